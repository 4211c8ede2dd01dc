// The converter fed arbitrary index.lst bytes over a directory of a few cache
// files. Input: one byte choosing the option (bit 0: R or C) and the read
// size (the rest), then the index. Whatever the index holds, the run ends,
// renames and copies only between plain names of the current directory,
// creates nothing but the document names it printed, loses no file's bytes,
// and with C changes none.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cache_converter/converter_run.h"
#include "platform/forwarding_folder.h"
#include "tests/support/fake_system.h"
#include "text/printable_name.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "converter_fuzzer: %s\n", what);
    std::abort();
  }
}

bool is_plain(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos;
}

/// A rename or a copy the converter asked for.
struct Move {
  std::string from, to;
};

/// The current directory of the fake, checking every name that reaches an
/// open, a rename or a copy, and that nothing is written but copies.
class CheckingFolder : public platform::ForwardingFolder {
 public:
  CheckingFolder(std::unique_ptr<platform::Folder> inner, std::vector<Move>* moves)
      : ForwardingFolder(std::move(inner)), moves_(moves) {}

  std::unique_ptr<platform::InputFile> open_file(const std::string& name,
                                                 platform::FileFacts* facts,
                                                 platform::OpenFailure* failure) override {
    // An empty name (a zero at the window's front) is tried and never opens.
    require(name.empty() || is_plain(name), "an open outside the current directory");
    std::unique_ptr<platform::InputFile> file = inner().open_file(name, facts, failure);
    if (file) last_opened_ = name;
    return file;
  }
  platform::NoReplaceResult copy_into_new_file(platform::InputFile& from, const std::string& name,
                                               platform::CopyKeeps keeps,
                                               std::string* reason) override {
    require(is_plain(name), "a copy outside the current directory");
    moves_->push_back({last_opened_, name});
    return inner().copy_into_new_file(from, name, keeps, reason);
  }
  platform::NoReplaceResult rename_file(const std::string& from, const std::string& to,
                                        std::string* reason) override {
    require(is_plain(from) && is_plain(to), "a rename outside the current directory");
    moves_->push_back({from, to});
    return inner().rename_file(from, to, reason);
  }
  std::unique_ptr<platform::Folder> make_folder(const std::string&, std::string*) override {
    return refused("a folder");
  }
  std::unique_ptr<platform::OutputFile> create_file(const std::string&, std::string*) override {
    return refused("a file");
  }
  std::unique_ptr<platform::OutputFile> create_file_like(const std::string&,
                                                         const platform::InputFile&,
                                                         std::string*) override {
    return refused("a file");
  }
  std::unique_ptr<platform::OutputFile> create_file_aside(const std::string&,
                                                          std::string*) override {
    return refused("a file");
  }
  bool remove_file(const std::string&, std::string*) override {
    return refused("a removal") != nullptr;
  }

 private:
  static std::nullptr_t refused(const char* what) {
    std::fprintf(stderr, "converter_fuzzer: the converter makes %s\n", what);
    std::abort();
  }

  std::vector<Move>* moves_;
  /// The name of the file opened last: the one a copy copies.
  std::string last_opened_;
};

/// The fake system, whose current directory checks what the converter does.
class CheckingSystem : public testing_support::FakeSystem {
 public:
  std::vector<Move> moves;

  std::unique_ptr<platform::Folder> current_folder() override {
    return std::make_unique<CheckingFolder>(FakeSystem::current_folder(), &moves);
  }
};

/// Whether the console holds the pairing line of `to` after a cache file
/// name that finds `from`: the name itself, or it in other letter cases,
/// both shown as printable names.
bool has_pairing_line(const std::string& console, const std::string& from, const std::string& to) {
  std::string shown = text::printable_name(to);
  if (shown.size() < 12) shown.resize(12, ' ');
  const std::string document = "] -> [" + shown + "]";
  for (std::size_t at = console.find(document); at != std::string::npos;
       at = console.find(document, at + 1)) {
    const std::size_t start = console.rfind("\n[", at);
    if (start != std::string::npos &&
        platform::same_ignoring_ascii_case(console.substr(start + 2, at - start - 2),
                                           text::printable_name(from))) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool renames = (data[0] & 1) != 0;
  CheckingSystem fake;
  fake.read_size = 1 + (data[0] >> 1);
  fake.add_file("index.lst", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  // Cache files, one of them in two letter cases and one in small letters,
  // and names the windows' first contents and short fields make.
  for (const char* name : {"C000001.HTM", "C000002.GIF", "c000002.gif", "C000003.JPG",
                           "c000004.htm", "7.89Aab.htm", "index.htm", "1234567.89A", "a.htm"}) {
    fake.add_file(name, std::string("bytes of ") + name);
  }
  const std::map<std::string, std::string> before = fake.files();

  const int status = cache_converter::run_converter({renames ? "R" : "C"}, fake);
  // An index without any carriage return was copied as text: reported.
  const std::string index = fake.content("index.lst");
  const bool no_line_end = !index.empty() && index.find('\r') == std::string::npos;
  require(status == (no_line_end ? 1 : 0), "a run over a readable index ends normally");

  for (const auto& move : fake.moves) {
    require(has_pairing_line(fake.output, move.from, move.to),
            "a rename or copy without its pairing line");
  }
  const std::map<std::string, std::string> after = fake.files();
  std::vector<std::string> old_bytes, new_bytes;
  for (const auto& [name, bytes] : before) old_bytes.push_back(bytes);
  for (const auto& file : after) {
    new_bytes.push_back(file.second);
    auto was = before.find(file.first);
    const bool unchanged = was != before.end() && was->second == file.second;
    // A rename may free a name that a later record's rename then takes, so
    // a name may hold other bytes afterwards, but only as a record's target.
    bool moved_in = std::any_of(fake.moves.begin(), fake.moves.end(),
                                [&](const Move& m) { return m.to == file.first; });
    require(unchanged || moved_in, "a file appeared or changed that no record named");
    require(unchanged || renames || was == before.end(), "a copy changed a file's bytes");
  }
  std::sort(old_bytes.begin(), old_bytes.end());
  std::sort(new_bytes.begin(), new_bytes.end());
  if (renames) {
    require(old_bytes == new_bytes, "a rename lost or doubled a file");
  } else {
    for (const auto& [name, bytes] : before) require(after.count(name) != 0, "a copy moved a file");
  }
  return 0;
}
