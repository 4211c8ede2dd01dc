#include "tests/support/fake_system.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/memory_files.h"

namespace testing_support {
namespace {

using Kind = FakeEntry::Kind;

std::vector<std::string> split(const std::string& path);

/// A path as the names it goes through, joined by '/'.
std::string normal_path(const std::string& path) {
  std::string joined_names;
  for (const std::string& name : split(path)) {
    joined_names += (joined_names.empty() ? "" : "/") + name;
  }
  return joined_names;
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> names;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = slash + 1;
  }
  return names;
}

bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

/// A file of the fake tree being read: its name and its time when opened.
class FakeInput : public MemoryInput {
 public:
  FakeInput(std::shared_ptr<const std::string> bytes, ReadLimit limit, std::string failure,
            std::string name, const FakeEntry& file)
      : MemoryInput(std::move(bytes), std::move(limit), std::move(failure)),
        name_(std::move(name)),
        modified_(file.modified),
        modified_nanoseconds_(file.modified_nanoseconds) {}

  const std::string& name() const { return name_; }
  std::int64_t modified() const { return modified_; }
  std::int64_t modified_nanoseconds() const { return modified_nanoseconds_; }

 private:
  std::string name_;
  std::int64_t modified_;
  std::int64_t modified_nanoseconds_;
};

/// A file of the fake tree being written: each write gives it the fake's
/// present time, as a system does.
class FakeOutput : public MemoryOutput {
 public:
  FakeOutput(std::shared_ptr<std::string> bytes, std::function<bool(bool is_write)> fails,
             std::string failure, std::function<void()> on_write)
      : MemoryOutput(std::move(bytes), std::move(fails), std::move(failure)),
        on_write_(std::move(on_write)) {}

  bool write(const unsigned char* data, std::size_t size) override {
    if (!MemoryOutput::write(data, size)) return false;
    on_write_();
    return true;
  }

 private:
  std::function<void()> on_write_;
};

/// A file written aside: its bytes belong to no entry until its close()
/// enters them under its name, which fails when that name is taken.
class AsideOutput : public platform::OutputFile {
 public:
  AsideOutput(FakeSystem* owner, FakeEntry* folder, std::string name, std::string path,
              std::shared_ptr<std::string> bytes)
      : owner_(owner),
        folder_(folder),
        name_(std::move(name)),
        path_(std::move(path)),
        bytes_(std::move(bytes)),
        unwritable_(owner->unwritable.count(name_) != 0),
        modified_(owner->now) {}

  const std::string& name() const { return name_; }

  bool write(const unsigned char* data, std::size_t size) override {
    std::string injected;
    if (owner_->should_fail(Call::kWrite, path_, &injected)) return fail(injected);
    if (unwritable_) return fail("No space left on device");
    bytes_->append(reinterpret_cast<const char*>(data), size);
    // Each write gives the file the fake's present time, as a system does.
    modified_ = owner_->now;
    modified_nanoseconds_ = 0;
    return true;
  }

  /// The time the file takes when it gets its name.
  void set_time(std::int64_t seconds, std::int64_t nanoseconds) {
    modified_ = seconds;
    modified_nanoseconds_ = nanoseconds;
  }

  bool close() override {
    std::string injected;
    if (!reason_.empty()) return false;
    if (owner_->should_fail(Call::kClose, path_, &injected)) return fail(injected);
    if (folder_->children.count(name_) != 0) return fail("File exists");
    FakeEntry& file = folder_->children[name_];
    file.kind = FakeEntry::Kind::kFile;
    file.bytes = bytes_;
    file.modified = modified_;
    file.modified_nanoseconds = modified_nanoseconds_;
    return true;
  }

  std::string failure_reason() const override { return reason_; }

 private:
  bool fail(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
    return false;
  }

  FakeSystem* owner_;
  FakeEntry* folder_;
  std::string name_;
  std::string path_;
  std::shared_ptr<std::string> bytes_;
  bool unwritable_;
  std::int64_t modified_;
  std::int64_t modified_nanoseconds_ = 0;
  std::string reason_;
};

class FakeFolder : public platform::Folder {
 public:
  FakeFolder(FakeSystem* owner, FakeEntry* entry, std::string path)
      : owner_(owner), entry_(entry), path_(std::move(path)) {}

  std::unique_ptr<platform::InputFile> open_file(const std::string& name,
                                                 platform::FileFacts* facts,
                                                 platform::OpenFailure* failure) override {
    if (!is_single_name(name)) {
      failure->reason = "not a plain file name";
      return nullptr;
    }
    if (owner_->should_fail(Call::kOpenFile, joined(path_, name), &failure->reason)) {
      return nullptr;
    }
    auto found = child(name);
    if (found == entry_->children.end()) {
      failure->missing = true;
      failure->reason = "No such file or directory";
      return nullptr;
    }
    if (found->second.kind != Kind::kFile) {
      failure->reason =
          found->second.kind == Kind::kLink ? "is a symbolic link" : "not an ordinary file";
      return nullptr;
    }
    FakeEntry* file = &found->second;
    facts->size = file->bytes->size();
    facts->modified = file->modified;
    facts->modified_nanoseconds = file->modified_nanoseconds;
    const std::string path = joined(path_, name);
    const bool fails = owner_->unreadable.count(name) != 0;
    return std::make_unique<FakeInput>(
        file->bytes,
        // The file may outlive its folder, as on a real system.
        [owner = owner_, fails, path, file](std::size_t wanted) {
          if (owner->during_read) owner->during_read(path, file);
          std::string injected;
          if (owner->should_fail(Call::kRead, path, &injected) || fails) return -1L;
          return static_cast<long>(std::min(wanted, owner->read_size));
        },
        fails ? "Input/output error" : owner_->injected_reason(), name, *file);
  }

  bool is_same_file(const std::string& name, const platform::InputFile& file) override {
    std::string reason;
    if (owner_->should_fail(Call::kSameFile, joined(path_, name), &reason)) return false;
    auto found = child(name);
    return found != entry_->children.end() && found->second.kind == Kind::kFile &&
           found->second.bytes.get() == static_cast<const MemoryInput&>(file).bytes();
  }

  std::unique_ptr<platform::OutputFile> create_file_like(const std::string& name,
                                                         const platform::InputFile&,
                                                         std::string* reason) override {
    std::unique_ptr<platform::OutputFile> file = create_file(name, reason);
    if (file) owner_->record("create " + joined(path_, name));
    return file;
  }

  std::unique_ptr<platform::Folder> make_folder(const std::string& name,
                                                std::string* reason) override {
    if (!take(name, reason) ||
        owner_->should_fail(Call::kMakeFolder, joined(path_, name), reason)) {
      return nullptr;
    }
    FakeEntry& folder = entry_->children[name];
    folder.kind = Kind::kFolder;
    return std::make_unique<FakeFolder>(owner_, &folder, joined(path_, name));
  }

  std::unique_ptr<platform::OutputFile> create_file(const std::string& name,
                                                    std::string* reason) override {
    const std::string path = joined(path_, name);
    if (!take(name, reason) || owner_->should_fail(Call::kCreate, path, reason)) {
      return nullptr;
    }
    FakeEntry& file = entry_->children[name];
    file.kind = Kind::kFile;
    file.bytes = std::make_shared<std::string>();
    file.modified = owner_->now;
    const bool fails = owner_->unwritable.count(name) != 0;
    return std::make_unique<FakeOutput>(
        file.bytes,
        [owner = owner_, fails, path](bool is_write) {
          std::string injected;
          return owner->should_fail(is_write ? Call::kWrite : Call::kClose, path, &injected) ||
                 (fails && is_write);
        },
        fails ? "No space left on device" : owner_->injected_reason(),
        [owner = owner_, folder = entry_, bytes = file.bytes.get()] {
          if (FakeEntry* written = file_writing_to(*folder, bytes)) {
            written->modified = owner->now;
            written->modified_nanoseconds = 0;
          }
        });
  }

  std::unique_ptr<platform::OutputFile> create_file_aside(const std::string& name,
                                                          std::string* reason) override {
    const std::string path = joined(path_, name);
    if (!is_single_name(name)) {
      *reason = "not a plain file name";
      return nullptr;
    }
    if (owner_->should_fail(Call::kCreate, path, reason)) return nullptr;
    return std::make_unique<AsideOutput>(owner_, entry_, name, path,
                                         std::make_shared<std::string>());
  }

  std::unique_ptr<platform::OutputFile> copy_aside(platform::InputFile& from,
                                                   const std::string& name,
                                                   std::string* reason) override {
    const std::string path = joined(path_, name);
    if (!is_single_name(name)) {
      *reason = "not a plain file name";
      return nullptr;
    }
    if (owner_->should_fail(Call::kCopy, path, reason)) return nullptr;
    if (owner_->unwritable.count(name) != 0) {
      *reason = "No space left on device";
      return nullptr;
    }
    unsigned char probe = 0;
    MemoryInput& input = static_cast<MemoryInput&>(from);
    if (input.read(&probe, 0) < 0) {
      *reason = input.failure_reason();
      return nullptr;
    }
    auto copy = std::make_unique<AsideOutput>(owner_, entry_, name, path,
                                              std::make_shared<std::string>(input.rest()));
    const FakeInput& source = static_cast<const FakeInput&>(from);
    copy->set_time(source.modified(), source.modified_nanoseconds());
    return copy;
  }

  std::unique_ptr<platform::Folder> open_subfolder(const std::string& name,
                                                   std::string* reason) override {
    const std::string path = joined(path_, name);
    if (owner_->should_fail(Call::kOpenFolder, path, reason)) return nullptr;
    auto found = entry_->children.find(name);
    if (!is_single_name(name) || found == entry_->children.end()) {
      *reason = "No such file or directory";
      return nullptr;
    }
    if (found->second.kind != Kind::kFolder) {
      *reason = found->second.kind == Kind::kLink ? "is a symbolic link" : "not a folder";
      return nullptr;
    }
    return std::make_unique<FakeFolder>(owner_, &found->second, path);
  }

  bool list(std::vector<platform::FolderEntry>* entries, std::string* reason) override {
    if (owner_->should_fail(Call::kList, path_, reason)) return false;
    entries->clear();
    for (const auto& [name, entry] : entry_->children) {
      using Listed = platform::FolderEntry::Kind;
      entries->push_back({name,
                          entry.kind == Kind::kFile     ? Listed::kFile
                          : entry.kind == Kind::kFolder ? Listed::kFolder
                                                        : Listed::kOther,
                          name[0] == '.'});
    }
    if (owner_->after) owner_->after("list");
    return true;
  }

  bool set_modified_time(platform::OutputFile& file, const platform::FileTime& time,
                         std::string* reason) override {
    auto* aside = dynamic_cast<AsideOutput*>(&file);
    if (aside == nullptr) {
      *reason = "Bad file descriptor";
      return false;
    }
    if (owner_->should_fail(Call::kSetTime, joined(path_, aside->name()), reason)) {
      return false;
    }
    aside->set_time(time.seconds, time.nanoseconds);
    return true;
  }

  platform::NoReplaceResult copy_into_new_file(platform::InputFile& from, const std::string& name,
                                               platform::CopyKeeps, std::string* reason) override {
    if (platform::is_dot_name(name)) {
      *reason = "File exists";
      return platform::NoReplaceResult::kTargetExists;
    }
    if (!is_single_name(name)) {
      *reason = "not a plain file name";
      return platform::NoReplaceResult::kFailed;
    }
    if (child(name) != entry_->children.end()) {
      *reason = "File exists";
      return platform::NoReplaceResult::kTargetExists;
    }
    std::unique_ptr<platform::OutputFile> file = copy_aside(from, name, reason);
    if (!file) return platform::NoReplaceResult::kFailed;
    if (!file->close()) {
      *reason = file->failure_reason();
      return platform::NoReplaceResult::kFailed;
    }
    owner_->record("copy " + joined(path_, static_cast<const FakeInput&>(from).name()) + " " +
                   joined(path_, name));
    return platform::NoReplaceResult::kDone;
  }

  platform::NoReplaceResult rename_file(const std::string& from, const std::string& to,
                                        std::string* reason) override {
    if (owner_->should_fail(Call::kRename, joined(path_, to), reason)) {
      return platform::NoReplaceResult::kFailed;
    }
    auto found = child(from);
    if (platform::is_dot_name(to)) {
      *reason = "File exists";
      return platform::NoReplaceResult::kTargetExists;
    }
    if (!is_single_name(from) || found == entry_->children.end() || !is_single_name(to)) {
      *reason = "No such file or directory";
      return platform::NoReplaceResult::kFailed;
    }
    if (child(to) != entry_->children.end()) {
      *reason = "File exists";
      return platform::NoReplaceResult::kTargetExists;
    }
    FakeEntry moved = found->second;
    const std::string old_name = found->first;
    entry_->children.erase(found);
    entry_->children[to] = moved;
    owner_->record("rename " + joined(path_, old_name) + " " + joined(path_, to));
    return platform::NoReplaceResult::kDone;
  }

  bool remove_file(const std::string& name, std::string* reason) override {
    if (owner_->should_fail(Call::kRemove, joined(path_, name), reason)) return false;
    auto found = child(name);
    if (found == entry_->children.end() || found->second.kind == Kind::kFolder) {
      *reason = found == entry_->children.end() ? "No such file or directory" : "Is a directory";
      return false;
    }
    const std::string removed = found->first;
    entry_->children.erase(found);
    owner_->record("remove " + joined(path_, removed));
    return true;
  }

  bool list_names_in_any_case(platform::NameLookup* lookup, std::string* reason) override {
    *lookup = platform::NameLookup();
    const bool failed = owner_->should_fail(Call::kList, path_, reason);
    if (owner_->ignores_letter_case) return !failed;
    std::string names;
    if (!failed) {
      for (const auto& entry : entry_->children) names += entry.first + '\0';
    }
    *lookup = platform::NameLookup(std::move(names), [this](const std::string& name) {
      return entry_->children.count(name) != 0;
    });
    return !failed;
  }

  bool facts_now(const platform::InputFile& file, platform::FileFacts* facts,
                 std::string* reason) override {
    const FakeInput& input = static_cast<const FakeInput&>(file);
    if (owner_->should_fail(Call::kFacts, joined(path_, input.name()), reason)) return false;
    // As on a real system, a file removed or renamed while open keeps its
    // bytes and its time.
    facts->size = input.bytes()->size();
    facts->modified = input.modified();
    facts->modified_nanoseconds = input.modified_nanoseconds();
    auto found = child(input.name());
    if (found != entry_->children.end() && found->second.bytes.get() == input.bytes()) {
      facts->modified = found->second.modified;
      facts->modified_nanoseconds = found->second.modified_nanoseconds;
    }
    return true;
  }

 private:
  /// The file of `folder` that a file being written writes `bytes` to;
  /// null when it is gone.
  static FakeEntry* file_writing_to(FakeEntry& folder, const std::string* bytes) {
    for (auto& entry : folder.children) {
      if (entry.second.kind == Kind::kFile && entry.second.bytes.get() == bytes) {
        return &entry.second;
      }
    }
    return nullptr;
  }

  bool take(const std::string& name, std::string* reason) {
    if (!is_single_name(name)) {
      *reason = "not a plain file name";
      return false;
    }
    if (child(name) != entry_->children.end()) {
      *reason = "File exists";
      return false;
    }
    return true;
  }

  /// The entry that `name` finds, or children.end().
  std::map<std::string, FakeEntry>::iterator child(const std::string& name) {
    auto found = entry_->children.find(name);
    if (found != entry_->children.end() || !owner_->ignores_letter_case) return found;
    return std::find_if(entry_->children.begin(), entry_->children.end(), [&](const auto& entry) {
      return platform::same_ignoring_ascii_case(entry.first, name);
    });
  }

  FakeSystem* owner_;
  FakeEntry* entry_;
  std::string path_;
};

void collect(const FakeEntry& folder, const std::string& prefix,
             std::map<std::string, std::string>* all) {
  for (const auto& [name, entry] : folder.children) {
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    switch (entry.kind) {
      case Kind::kFile:
        (*all)[path] = *entry.bytes;
        break;
      case Kind::kLink:
        (*all)[path] = "<link>";
        break;
      case Kind::kFolder:
        (*all)[path] = "<folder>";
        collect(entry, path, all);
        break;
    }
  }
}

}  // namespace

FakeEntry* FakeSystem::make_path(const std::string& path) {
  FakeEntry* entry = &root;
  for (const std::string& name : split(path)) {
    FakeEntry& child = entry->children[name];
    entry = &child;
  }
  return entry;
}

void FakeSystem::add_file(const std::string& path, const std::string& bytes, std::int64_t modified,
                          std::int64_t modified_nanoseconds) {
  FakeEntry* file = make_path(path);
  file->kind = Kind::kFile;
  file->bytes = std::make_shared<std::string>(bytes);
  file->modified = modified;
  file->modified_nanoseconds = modified_nanoseconds;
}

void FakeSystem::add_folder(const std::string& path) { make_path(path)->kind = Kind::kFolder; }

void FakeSystem::add_link(const std::string& path) { make_path(path)->kind = Kind::kLink; }

FakeEntry* FakeSystem::find(const std::string& path) {
  FakeEntry* entry = &root;
  for (const std::string& name : split(path)) {
    auto found = entry->children.find(name);
    if (entry->kind != Kind::kFolder || found == entry->children.end()) return nullptr;
    entry = &found->second;
  }
  return entry;
}

const FakeEntry* FakeSystem::find(const std::string& path) const {
  return const_cast<FakeSystem*>(this)->find(path);
}

std::map<std::string, std::string> FakeSystem::snapshot(const std::string& path) const {
  std::map<std::string, std::string> all;
  if (const FakeEntry* folder = find(path)) collect(*folder, "", &all);
  return all;
}

std::string FakeSystem::content(const std::string& path) const {
  const FakeEntry* file = find(path);
  return file != nullptr && file->kind == Kind::kFile ? *file->bytes : "<missing>";
}

std::map<std::string, std::string> FakeSystem::files() const {
  std::map<std::string, std::string> all;
  for (const auto& [name, entry] : root.children) {
    if (entry.kind == Kind::kFile) all[name] = *entry.bytes;
  }
  return all;
}

std::unique_ptr<platform::InputFile> FakeSystem::open_for_reading(const std::string& name) {
  platform::FileFacts facts;
  platform::OpenFailure failure;
  return current_folder()->open_file(name, &facts, &failure);
}

std::unique_ptr<platform::OutputFile> FakeSystem::create_for_writing(const std::string& name) {
  root.children.erase(name);
  std::string reason;
  return current_folder()->create_file(name, &reason);
}

std::unique_ptr<platform::Folder> FakeSystem::current_folder() {
  return std::make_unique<FakeFolder>(this, &root, "");
}

std::unique_ptr<platform::Folder> FakeSystem::open_folder(const std::string& path,
                                                          std::string* reason) {
  if (should_fail(Call::kOpenFolder, path, reason)) return nullptr;
  FakeEntry* folder = find(path);
  if (folder == nullptr || folder->kind != Kind::kFolder) {
    *reason = folder == nullptr ? "No such file or directory" : "Not a directory";
    return nullptr;
  }
  return std::make_unique<FakeFolder>(this, folder, normal_path(path));
}

bool FakeSystem::is_file(const std::string& path) {
  const FakeEntry* entry = find(path);
  return entry != nullptr && entry->kind == Kind::kFile;
}

std::unique_ptr<platform::Folder> FakeSystem::make_output_folder(const std::string& path,
                                                                 std::string* reason) {
  bool holds_anything = false;
  std::unique_ptr<platform::Folder> folder = open_output_folder(path, &holds_anything, reason);
  if (folder && holds_anything) {
    *reason = "folder is not empty";
    return nullptr;
  }
  return folder;
}

std::unique_ptr<platform::Folder> FakeSystem::open_output_folder(const std::string& path,
                                                                 bool* holds_anything,
                                                                 std::string* reason) {
  if (should_fail(Call::kOpenFolder, path, reason)) return nullptr;
  FakeEntry* folder = find(path);
  if (folder == nullptr) {
    std::vector<std::string> names = split(path);
    if (names.empty()) {
      *reason = "No such file or directory";
      return nullptr;
    }
    std::string parent_path =
        path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    FakeEntry* parent = find(parent_path);
    if (parent == nullptr || parent->kind != Kind::kFolder) {
      *reason = "No such file or directory";
      return nullptr;
    }
    folder = &parent->children[names.back()];
    folder->kind = Kind::kFolder;
  }
  if (folder->kind == Kind::kLink) {
    *reason = "is a symbolic link";
    return nullptr;
  }
  if (folder->kind != Kind::kFolder) {
    *reason = "not a folder";
    return nullptr;
  }
  *holds_anything = !folder->children.empty();
  return std::make_unique<FakeFolder>(this, folder, normal_path(path));
}

void FakeSystem::write_error(std::string_view text) {
  std::string reason;
  if (should_fail(Call::kError, "standard error", &reason)) error_failed_ = true;
  if (!error_failed_) error.append(text);
}

void FakeSystem::write_output(std::string_view text) {
  std::string reason;
  if (should_fail(Call::kOutput, "standard output", &reason) && output_failure_.empty()) {
    output_failure_ = reason;
  }
  if (output_failure_.empty() && !output_gone) output.append(text);
}

bool FakeSystem::flush_output(std::string* reason) {
  if (!output_failed()) return true;
  if (reason != nullptr) *reason = output_gone ? "Broken pipe" : output_failure_;
  return false;
}

int FakeSystem::read_key() {
  if (keys.empty()) return -1;
  int key = static_cast<unsigned char>(keys[0]);
  keys.erase(0, 1);
  return key;
}

void FakeSystem::hold_interruptions() {
  held = true;
  record("hold");
}

void FakeSystem::release_interruptions() {
  held = false;
  record("release");
}

void FakeSystem::record(const std::string& change) {
  changes.push_back(change);
  if (after) after(change);
}

}  // namespace testing_support
