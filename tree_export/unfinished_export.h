// The unfinished export in OUT_DIR. A run marks the folder it begins a tree
// in with @unfinished.txt at once, and takes the mark away only once the
// tree's last file stands: a folder that holds the mark is an export that
// did not finish, and the same command finishes it. The mark says which
// cache it exports (its path as given, and the size and digest of its index,
// by which a rerun knows it wherever it is) and the options that shape the
// files; a rerun of another cache or with other options is refused, and so
// is a folder that holds anything and no mark. A rerun first goes through
// what the earlier one left, before it writes anything: every name must be
// one that the run writes, but for files written aside that a run ended
// abruptly left, which go; anything else is named and the run refused.
// Then every file the run would write where one was left (a document copied
// or rewritten, a recovered file, a file at the top) is compared instead,
// by holds(), the one comparison: it is kept when it is the file this
// export writes there (its size, its time where the run gives one, its
// bytes), and otherwise reported and left as it is, and the export stays
// unfinished.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/system.h"
#include "tree_export/export_console.h"
#include "tree_export/tree_files.h"

namespace tree_export {

/// Why a name below OUT_DIR stops a folder from being finished.
constexpr char kNotOfThisExport[] =
    "not written by this export; only a folder that holds nothing else can be finished: move "
    "it away, or export into another folder";
/// Why a file that an unfinished export left is not kept.
constexpr char kNotTheFile[] =
    "not the file this export writes there, so left as it is (written by another program, or "
    "the cache changed): move it away and run the same command again";
/// Why a folder that holds anything, and no mark of an unfinished export, is
/// refused.
constexpr char kNotEmpty[] = "folder is not empty";

/// Why an unfinished export marked with the options `marked` is not
/// finished by a run with `given` (both as shaping_options() gives them).
std::string other_options_reason(const std::string& marked, const std::string& given);

/// Local paths below OUT_DIR, as views of text that the caller keeps.
using PathSet = std::unordered_set<std::string_view>;

/// Which export a mark is of: what a run writes into its mark, and what the
/// mark of an export that it finishes must say.
struct ExportIdentity {
  std::string cache_dir;    ///< the cache's path as given
  std::string index_facts;  ///< the size and digest of its index.lst
  std::string options;      ///< the options that shape the files, as shaping_options() gives them
};

/// What the run writes at a place, which a file left there must be.
struct ExpectedFile {
  /// The bytes of `source` (a cache file, a recovered file), open at its
  /// start with its `facts`, known as `source_path`, with its time.
  static ExpectedFile copy_of(platform::InputFile& source, const platform::FileFacts& facts,
                              std::string source_path);
  /// `bytes` (a page, a file at the top), with the time `modified` unless
  /// that is null.
  static ExpectedFile bytes_of(std::string_view bytes, const platform::FileTime* modified);

  platform::InputFile* source = nullptr;  ///< null for `bytes`
  std::string source_path;                ///< for a failure to read `source`
  std::string_view bytes;
  std::uint64_t size = 0;
  std::optional<platform::FileTime> modified;  ///< none when the run gives no time
};

/// OUT_DIR as an unfinished export, for one run: its mark, the survey of
/// what an earlier run left there and the comparison of each file left.
/// Every failure is reported on the console, under the path it concerns.
class UnfinishedExport {
 public:
  /// For the tree in `out_dir`, as the command line gives it.
  UnfinishedExport(const std::string& out_dir, Console& console);

  /// Opens OUT_DIR for the export `identity`. Made, or found empty, it is
  /// marked at once; holding anything, it must be marked as an unfinished
  /// export of this cache with the same options (or, when it
  /// `may_be_finished`, hold no mark), which the run then finishes. Null
  /// otherwise.
  std::unique_ptr<platform::Folder> open(platform::System& system, const ExportIdentity& identity,
                                         bool may_be_finished);
  /// Whether OUT_DIR held an export that this run finishes.
  bool resuming() const { return resuming_; }
  /// Whether OUT_DIR holds the mark.
  bool marked() const { return marked_; }
  /// Writes the mark into `out`, OUT_DIR; false when it cannot.
  bool write_mark(platform::Folder& out);
  /// Takes the mark away from `out`, OUT_DIR, once the tree is whole; false
  /// when it cannot.
  bool remove_mark(platform::Folder& out);

  /// Goes through what the earlier run left in `out`, OUT_DIR, before
  /// anything is written: `files` are the local paths of every file that
  /// the run writes but those at the top (the start page, the pictures
  /// page, the manifest, the mark), and their folders its folders. Files
  /// written aside and left go; false, when anything else stands there,
  /// with each such name reported (the first few by name).
  bool survey(platform::Folder& out, const PathSet& files);
  /// Whether the earlier run left a file at `local_path`.
  bool left_file(std::string_view local_path) const;
  /// Whether the earlier run made the folder `local_path`.
  bool left_folder(std::string_view local_path) const;

  /// Whether the file left at `there` is `expected`, as it is kept; false
  /// otherwise, reported, with the reason: the file this export writes
  /// there is not (kNotTheFile), or a read failed.
  bool holds(const FilePlace& there, const ExpectedFile& expected, std::string* reason);
  /// Reports that the file left at `there` is left as it is because what
  /// the run writes there could not be read.
  void not_compared(const FilePlace& there);

 private:
  struct Survey;

  bool finishes(platform::Folder& out, bool may_be_finished);
  bool read_mark_file(platform::Folder& out, std::string* mark, bool* missing);
  std::string refusal(const std::string& mark) const;
  bool survey_folder(platform::Folder& folder, const std::string& prefix, Survey* survey);
  void report_strangers(std::vector<std::string>* strangers);
  void remove_leftover(platform::Folder& out, const std::string& path);
  bool differs(const std::string& path, std::string* reason);

  std::string out_dir_;
  Console& console_;
  ExportIdentity identity_;
  bool resuming_ = false;
  bool marked_ = false;
  /// What the earlier run left in OUT_DIR, by local path.
  std::unordered_set<std::string> left_files_, left_folders_;
};

}  // namespace tree_export
