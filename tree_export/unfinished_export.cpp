#include "tree_export/unfinished_export.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/whole_file.h"
#include "tree_export/start_page.h"

namespace tree_export {
namespace {

/// The first line of the mark of an unfinished export, by which a rerun
/// knows it; the mark's other lines say which cache it exports.
constexpr char kUnfinishedFirstLine[] =
    "This folder is an export by cachetree that has not finished.\n";
constexpr char kUnfinishedHow[] = "Run the same command again to finish it.\n";
constexpr char kCacheLine[] = "cache: ";
constexpr char kIndexLine[] = "index.lst: ";
/// The mark's last line: the options that shape the files written. A mark
/// without it, of an earlier version, is finished with any options: each
/// file it left is compared, bytes and time, all the same.
constexpr char kOptionsLine[] = "options:";
constexpr char kWithOptions[] = "an unfinished export with ";
constexpr char kNoOptions[] = "no options";
constexpr char kThisRunWith[] = " (this run: ";
constexpr char kSameOptions[] = "): run it with the same options, or export into another folder";
/// A mark longer than this is none of cachetree's.
constexpr std::uint64_t kMaxMarkBytes = 64 * 1024;
constexpr char kAnotherCache[] = "an unfinished export of another cache (";
constexpr char kFinishWithIt[] = "): finish it with that cache, or export into another folder";
constexpr char kMoreNotOfThisExport[] = " more not written by this export";
constexpr char kNotCompared[] =
    "its cache file could not be read to compare it, so left as it is: move it away and run "
    "the same command again";
/// At most so many names that are not of the export are named one by one.
constexpr std::size_t kNamedStrangers = 10;

/// The mark, OUT_DIR/@unfinished.txt: a note for a person, the cache's path
/// as given, the size and digest of its index and the options that shape
/// the files written.
std::string mark_text(const ExportIdentity& identity) {
  return std::string(kUnfinishedFirstLine) + kUnfinishedHow + kCacheLine + identity.cache_dir +
         "\n" + kIndexLine + identity.index_facts + "\n" + kOptionsLine +
         (identity.options.empty() ? "" : " " + identity.options) + "\n";
}

/// What a mark says of the export it marks.
struct MarkFacts {
  std::string cache = "?";   ///< the cache's path as given
  std::string index;         ///< the size and digest of its index
  bool has_options = false;  ///< false for a mark of an earlier version
  std::string options;
};

/// Reads a mark's lines from its end: the options (none in a mark of an
/// earlier version), the index, and the cache's path, which may hold
/// anything.
MarkFacts read_mark(std::string mark) {
  MarkFacts facts;
  const auto last_line = [&mark]() {
    if (!mark.empty() && mark.back() == '\n') mark.pop_back();
    const std::size_t start = mark.rfind('\n');
    std::string line = start == std::string::npos ? mark : mark.substr(start + 1);
    mark.resize(start == std::string::npos ? 0 : start + 1);
    return line;
  };
  std::string line = last_line();
  if (line.rfind(kOptionsLine, 0) == 0) {
    facts.has_options = true;
    facts.options = line.substr(std::min(line.size(), std::strlen(kOptionsLine) + 1));
    line = last_line();
  }
  if (line.rfind(kIndexLine, 0) != 0) return facts;
  facts.index = line.substr(std::strlen(kIndexLine));
  const std::string cache_line = std::string("\n") + kCacheLine;
  const std::size_t cache = mark.find(cache_line);
  if (cache != std::string::npos) {
    facts.cache = mark.substr(cache + cache_line.size());
    if (!facts.cache.empty()) facts.cache.pop_back();
  }
  return facts;
}

/// The folders of `files`, views of their text.
PathSet folders_of(const PathSet& files) {
  PathSet folders;
  for (const std::string_view path : files) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }
  return folders;
}

/// Whether a file left in the tree has the time `modified` that the run
/// gives it, to the two seconds in which FAT, which may hold the tree,
/// keeps times.
bool same_time(const platform::FileFacts& left, const platform::FileTime& modified) {
  const std::int64_t difference = left.modified - modified.seconds;
  return difference > -2 && difference < 2;
}

/// Bytes in memory read as a file, so that they are compared as a source
/// file is.
class BytesInput : public platform::InputFile {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}

  long read(unsigned char* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return static_cast<long>(count);
  }

  std::string failure_reason() const override { return std::string(); }

 private:
  std::string_view bytes_;
};

/// How a file left in the tree compares with what the run writes there.
enum class Comparison { kSame, kDiffers, kTreeUnreadable, kSourceUnreadable };

/// Compares two open files in blocks; the reason says which read failed.
Comparison compare_files(platform::InputFile& tree_file, platform::InputFile& source,
                         std::string* reason) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<unsigned char> source_block, tree_block;
  for (;;) {
    source_block.clear();
    if (!platform::read_up_to(source, kBlock, &source_block)) {
      *reason = source.failure_reason();
      return Comparison::kSourceUnreadable;
    }
    // At the source's end, one byte more of the tree's shows whether it is
    // longer.
    tree_block.clear();
    if (!platform::read_up_to(tree_file, std::max<std::size_t>(source_block.size(), 1),
                              &tree_block)) {
      *reason = tree_file.failure_reason();
      return Comparison::kTreeUnreadable;
    }
    if (tree_block != source_block) return Comparison::kDiffers;
    if (source_block.empty()) return Comparison::kSame;
  }
}

}  // namespace

std::string other_options_reason(const std::string& marked, const std::string& given) {
  return kWithOptions + (marked.empty() ? std::string(kNoOptions) : marked) + kThisRunWith +
         (given.empty() ? std::string(kNoOptions) : given) + kSameOptions;
}

ExpectedFile ExpectedFile::copy_of(platform::InputFile& source, const platform::FileFacts& facts,
                                   std::string source_path) {
  ExpectedFile expected;
  expected.source = &source;
  expected.source_path = std::move(source_path);
  expected.size = facts.size;
  expected.modified = platform::FileTime{facts.modified, facts.modified_nanoseconds};
  return expected;
}

ExpectedFile ExpectedFile::bytes_of(std::string_view bytes, const platform::FileTime* modified) {
  ExpectedFile expected;
  expected.bytes = bytes;
  expected.size = bytes.size();
  if (modified != nullptr) expected.modified = *modified;
  return expected;
}

UnfinishedExport::UnfinishedExport(const std::string& out_dir, Console& console)
    : out_dir_(out_dir), console_(console) {}

std::unique_ptr<platform::Folder> UnfinishedExport::open(platform::System& system,
                                                         const ExportIdentity& identity,
                                                         bool may_be_finished) {
  identity_ = identity;
  std::string reason;
  bool holds_anything = false;
  std::unique_ptr<platform::Folder> out =
      system.open_output_folder(out_dir_, &holds_anything, &reason);
  if (!out) {
    console_.error(out_dir_, reason);
    return nullptr;
  }
  if (!holds_anything) return write_mark(*out) ? std::move(out) : nullptr;
  return finishes(*out, may_be_finished) ? std::move(out) : nullptr;
}

/// Whether the run finishes the export that `out`, which holds something,
/// is; reported when not.
bool UnfinishedExport::finishes(platform::Folder& out, bool may_be_finished) {
  std::string mark;
  bool missing = false;
  if (!read_mark_file(out, &mark, &missing)) return false;
  if (missing && may_be_finished) {
    resuming_ = true;
    return true;
  }
  const std::string reason = refusal(mark);
  if (!reason.empty()) {
    console_.error(out_dir_, reason);
    return false;
  }
  resuming_ = true;
  marked_ = true;
  return true;
}

/// Reads the mark of `out`, left empty when it is missing (`missing`) or
/// too long to be cachetree's; false, reported, when it cannot be read.
bool UnfinishedExport::read_mark_file(platform::Folder& out, std::string* mark, bool* missing) {
  const std::string mark_path = below(out_dir_, kUnfinishedName);
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> file = out.open_file(kUnfinishedName, &facts, &failure);
  if (!file) {
    if (!failure.missing) console_.error(mark_path, failure.reason);
    *missing = failure.missing;
    return failure.missing;
  }
  if (facts.size <= kMaxMarkBytes && !platform::read_whole(*file, mark)) {
    console_.error(mark_path, file->failure_reason());
    return false;
  }
  return true;
}

/// Why the export that `mark` marks is not this run's to finish; empty when
/// it is.
std::string UnfinishedExport::refusal(const std::string& mark) const {
  if (mark.rfind(kUnfinishedFirstLine, 0) != 0) return kNotEmpty;
  const MarkFacts marked = read_mark(mark);
  if (marked.index != identity_.index_facts) {
    const std::string which =
        marked.index.empty() ? "?" : marked.cache + ", " + kIndexLine + marked.index;
    return kAnotherCache + which + kFinishWithIt;
  }
  if (marked.has_options && marked.options != identity_.options) {
    return other_options_reason(marked.options, identity_.options);
  }
  return std::string();
}

bool UnfinishedExport::write_mark(platform::Folder& out) {
  std::string reason;
  marked_ =
      write_new_file({out, kUnfinishedName, kUnfinishedName, below(out_dir_, kUnfinishedName)},
                     mark_text(identity_), nullptr, console_, &reason);
  return marked_;
}

bool UnfinishedExport::remove_mark(platform::Folder& out) {
  std::string reason;
  if (!out.remove_file(kUnfinishedName, &reason)) {
    console_.error(below(out_dir_, kUnfinishedName), reason);
    return false;
  }
  marked_ = false;
  return true;
}

/// What survey() finds: the names that are not the export's, and the files
/// written aside that a run ended abruptly left.
struct UnfinishedExport::Survey {
  const PathSet& files;
  PathSet folders;
  std::vector<std::string> strangers;
  std::vector<std::string> leftovers;
};

bool UnfinishedExport::survey(platform::Folder& out, const PathSet& files) {
  Survey survey = {files, folders_of(files), {}, {}};
  if (!survey_folder(out, "", &survey)) return false;
  if (!survey.strangers.empty()) {
    report_strangers(&survey.strangers);
    return false;
  }
  for (const std::string& leftover : survey.leftovers) remove_leftover(out, leftover);
  return true;
}

/// survey() of one folder, whose names begin with `prefix` below OUT_DIR.
bool UnfinishedExport::survey_folder(platform::Folder& folder, const std::string& prefix,
                                     Survey* survey) {
  using Kind = platform::FolderEntry::Kind;
  std::vector<platform::FolderEntry> entries;
  std::string reason;
  if (!folder.list(&entries, &reason)) {
    console_.error(prefix.empty() ? out_dir_ : below(out_dir_, prefix.substr(0, prefix.size() - 1)),
                   reason);
    return false;
  }
  for (const platform::FolderEntry& entry : entries) {
    const std::string path = prefix + entry.name;
    const bool top_file =
        prefix.empty() && (entry.name == kStartPageName || entry.name == kManifestName ||
                           entry.name == kPicturesPageName || entry.name == kUnfinishedName);
    if (entry.kind == Kind::kFolder && survey->folders.count(path) != 0) {
      left_folders_.insert(path);
      std::unique_ptr<platform::Folder> below_it = folder.open_subfolder(entry.name, &reason);
      if (!below_it) {
        console_.error(below(out_dir_, path), reason);
        return false;
      }
      if (!survey_folder(*below_it, path + "/", survey)) return false;
    } else if (entry.kind == Kind::kFile && (top_file || survey->files.count(path) != 0)) {
      left_files_.insert(path);
    } else if (entry.kind == Kind::kFile && platform::is_temporary_tree_file_name(entry.name)) {
      survey->leftovers.push_back(path);
    } else {
      survey->strangers.push_back(path);
    }
  }
  return true;
}

/// Names the first few names that are not of the export, in order, and
/// counts the rest.
void UnfinishedExport::report_strangers(std::vector<std::string>* strangers) {
  std::sort(strangers->begin(), strangers->end());
  for (std::size_t i = 0; i < strangers->size() && i < kNamedStrangers; ++i) {
    console_.error(below(out_dir_, (*strangers)[i]), kNotOfThisExport);
  }
  if (strangers->size() > kNamedStrangers) {
    console_.error(out_dir_,
                   std::to_string(strangers->size() - kNamedStrangers) + kMoreNotOfThisExport);
  }
}

/// Removes a file written aside that a run ended abruptly left.
void UnfinishedExport::remove_leftover(platform::Folder& out, const std::string& path) {
  std::string reason;
  std::unique_ptr<platform::Folder> opened;
  platform::Folder* folder = &out;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    opened = folder->open_subfolder(path.substr(start, slash - start), &reason);
    if (!opened) break;
    folder = opened.get();
  }
  if (reason.empty() && folder->remove_file(path.substr(start), &reason)) return;
  console_.error(below(out_dir_, path), reason);
}

bool UnfinishedExport::left_file(std::string_view local_path) const {
  return left_files_.count(std::string(local_path)) != 0;
}

bool UnfinishedExport::left_folder(std::string_view local_path) const {
  return left_folders_.count(std::string(local_path)) != 0;
}

bool UnfinishedExport::holds(const FilePlace& there, const ExpectedFile& expected,
                             std::string* reason) {
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> file = there.folder.open_file(there.name, &facts, &failure);
  if (!file) {
    *reason = failure.reason;
    console_.error(there.path, *reason);
    return false;
  }
  if (facts.size != expected.size || (expected.modified && !same_time(facts, *expected.modified))) {
    return differs(there.path, reason);
  }
  BytesInput bytes(expected.bytes);
  switch (compare_files(*file, expected.source ? *expected.source : bytes, reason)) {
    case Comparison::kSame:
      return true;
    case Comparison::kDiffers:
      return differs(there.path, reason);
    case Comparison::kTreeUnreadable:
      console_.error(there.path, *reason);
      return false;
    case Comparison::kSourceUnreadable:
      console_.error(expected.source_path, *reason);
      not_compared(there);
      return false;
  }
  return false;
}

void UnfinishedExport::not_compared(const FilePlace& there) {
  console_.error(there.path, kNotCompared);
}

/// Reports the file at `path` as not the one this export writes there.
bool UnfinishedExport::differs(const std::string& path, std::string* reason) {
  *reason = kNotTheFile;
  console_.error(path, kNotTheFile);
  return false;
}

}  // namespace tree_export
