#include "cache_converter/converter_run.h"

#include "cache_index/byte_reader.h"
#include "cache_index/cache_index_reader.h"
#include "cache_index/document_name.h"
#include "platform/exit_status.h"
#include "text/printable_name.h"

namespace cache_converter {
namespace {

using text::printable_name;

constexpr char kIndexName[] = "index.lst";

// Every message of quilbex. A message starts with its line break.
constexpr char kBannerName[] = "QUILBEX ver 0.5 ";
constexpr char kAuthorNotice[] = "(C) 2026 the QUILBEX project";
constexpr char kBannerTitle[] = "\nWorld TALK (C)ZELM v1.5.1 cache converter for MS-DOS\n";
constexpr char kUsage[] = "\nusage : quilbex [R or C]";
constexpr char kOptions[] = "\noption: R:rename , C:convert\n";
constexpr char kIndexNotOpened[] = "\x1b[31mError : can not open [index.lst]\x1b[37m\n";
constexpr char kNoFileName[] = "\nwarning : not found file name....skip";
constexpr char kUnknownOption[] = "\x1b[31m\nError : unknown option\x1b[37m\n";
constexpr char kIndexNotRead[] = "\x1b[31m\nError : can not read [index.lst]\x1b[37m\n";
constexpr char kNoLineEnd[] = "\nwarning : no CR LF in [index.lst] (copied as text?)";

std::string usage_text() {
  return std::string("\n") + kBannerName + kAuthorNotice + kBannerTitle + kUsage + kOptions;
}

std::string closing_banner() {
  return std::string("\n\n") + kBannerName + kAuthorNotice + kBannerTitle;
}

/// " [%s]": the cache file name that completes the no-file-name warning.
std::string skipped_cache_name(const std::string& cache_name) {
  return " [" + printable_name(cache_name) + "]";
}

std::string cache_file_not_opened(const std::string& cache_name) {
  return "\nwatning : can not open [" + printable_name(cache_name) + "]";
}

/// "\n[%s] -> [%-12s]": the document name is padded to twelve, never cut.
std::string pairing_line(const std::string& cache_name, const std::string& document_name) {
  std::string shown = printable_name(document_name);
  if (shown.size() < 12) shown.resize(12, ' ');
  return "\n[" + printable_name(cache_name) + "] -> [" + shown + "]";
}

/// A rename or copy that failed for another reason than an existing name.
std::string action_failed(const char* action, const std::string& cache_name) {
  return std::string("\x1b[31m\nError : can not ") + action + " [" + printable_name(cache_name) +
         "]\x1b[37m";
}

enum class Action { kRename, kCopy, kUnknown };

/// The option letter decides the action: R or r renames, C or c copies.
Action action_of(const std::string& option) {
  const char letter = option.empty() ? '\0' : option[0];
  if (letter == 'R' || letter == 'r') return Action::kRename;
  if (letter == 'C' || letter == 'c') return Action::kCopy;
  return Action::kUnknown;
}

/// Opens the file that a name from the index stands for: the name itself
/// when it opens, else the one name of the folder equal to it in other
/// letter cases (see NameLookup). Null, with `file_name` as the name that
/// was tried last, when neither opens or several names match.
std::unique_ptr<platform::InputFile> open_cache_file(platform::Folder& folder,
                                                     platform::ListingOnDemand& names,
                                                     const std::string& name,
                                                     std::string* file_name) {
  *file_name = name;
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> file = folder.open_file(name, &facts, &failure);
  if (file) return file;
  platform::FoundName found = names.find(name);
  if (found.ambiguous() || found.name == name) return nullptr;
  *file_name = std::move(found.name);
  return folder.open_file(*file_name, &facts, &failure);
}

enum class RecordStatus { RECORD_OK, RECORD_SKIP, RUN_STOP };

/// Reads the next record and prints its warnings. RECORD_OK leaves the
/// document name at the front of the name window, the cache file name as
/// the index gives it in `cache_name` and as the directory holds it in
/// `file_name`, and the cache file open in `cache_file`; RUN_STOP comes at
/// the end of the index.
RecordStatus read_record(cache_index::CacheIndexReader& reader,
                         cache_index::WindowBuffer& name_window, platform::Folder& folder,
                         platform::Console& console, platform::ListingOnDemand& names,
                         std::string* cache_name, std::string* file_name,
                         std::unique_ptr<platform::InputFile>* cache_file) {
  const cache_index::RecordRead read =
      reader.read_record([&](const unsigned char* run, std::size_t size) {
        cache_index::shift_into_name_window(name_window, run, size);
      });
  if (read == cache_index::RecordRead::kEnd) return RecordStatus::RUN_STOP;
  RecordStatus status = RecordStatus::RECORD_OK;
  if (!cache_index::derive_document_name(name_window)) {
    console.write_output(kNoFileName);
    status = RecordStatus::RECORD_SKIP;
  }
  // A record cut short by the end of the index is not acted on.
  if (read == cache_index::RecordRead::kCutShort) return RecordStatus::RUN_STOP;
  *cache_name = reader.cache_file_name();
  if (status == RecordStatus::RECORD_SKIP) console.write_output(skipped_cache_name(*cache_name));
  // A cache file name from the index never leads out of the current
  // directory: one that would is a file that cannot be opened. Nor does a
  // name that several files match in other letter cases open any of them.
  cache_file->reset();
  if (cache_index::is_plain_file_name(cache_name->c_str())) {
    *cache_file = open_cache_file(folder, names, *cache_name, file_name);
  }
  if (!*cache_file) {
    console.write_output(cache_file_not_opened(*cache_name));
    status = RecordStatus::RECORD_SKIP;
  }
  return status;
}

}  // namespace

int run_converter(const std::vector<std::string>& arguments, platform::System& system) {
  platform::Console& console = system.console();
  if (arguments.empty()) {
    console.write_output(usage_text());
    return platform::kExitFailure;
  }
  const Action action = action_of(arguments[0]);
  std::unique_ptr<platform::Folder> folder = system.current_folder();

  // A DOS cache copied to a system that tells letter cases apart may hold
  // INDEX.LST and c000001.htm: a name missing as it is given is looked for
  // in other letter cases, with one listing of the directory taken the
  // first time one is. One that cannot be listed is not reported: the
  // messages of quilbex are fixed.
  platform::ListingOnDemand names([&folder] {
    platform::NameLookup listing;
    std::string reason;
    folder->list_names_in_any_case(&listing, &reason);
    return listing;
  });
  std::string index_name;
  std::unique_ptr<platform::InputFile> index =
      open_cache_file(*folder, names, kIndexName, &index_name);
  if (!index) {
    console.write_output(usage_text());
    console.write_output(kIndexNotOpened);
    return platform::kExitFailure;
  }

  cache_index::ByteReader bytes(index.get());
  cache_index::CacheIndexReader reader(&bytes);
  cache_index::WindowBuffer name_window = cache_index::first_name_window();
  const bool has_line_end = reader.skip_header();
  bool action_failed_once = false;
  std::string cache_name;
  std::string file_name;
  std::unique_ptr<platform::InputFile> cache_file;
  for (;;) {
    const RecordStatus status = read_record(reader, name_window, *folder, console, names,
                                            &cache_name, &file_name, &cache_file);
    if (status == RecordStatus::RUN_STOP) break;
    if (status == RecordStatus::RECORD_SKIP) continue;

    const std::string document_name = name_window.data();
    console.write_output(pairing_line(cache_name, document_name));
    if (action == Action::kUnknown) {
      console.write_output(usage_text());
      console.write_output(kUnknownOption);
      break;
    }
    // Neither action ever replaces a file: a document name that exists
    // already is the designed reason to leave a cache file alone, and says
    // nothing. Any other failure is reported, and the run goes on.
    std::string reason;
    platform::NoReplaceResult result;
    if (action == Action::kRename) {
      cache_file.reset();
      result = folder->rename_file(file_name, document_name, &reason);
    } else {
      result = folder->copy_into_new_file(*cache_file, document_name,
                                          platform::CopyKeeps::kPermissions, &reason);
      cache_file.reset();
    }
    if (result == platform::NoReplaceResult::kFailed) {
      console.write_output(
          action_failed(action == Action::kRename ? "rename" : "copy", cache_name));
      action_failed_once = true;
    }
  }
  index.reset();
  cache_file.reset();
  // A read error is not the end of the index: the records after it were
  // never seen, and the run must not look complete. An index without any
  // CR LF was most likely copied as text, and none of it was converted.
  const bool read_failed = bytes.read_failed();
  const bool no_line_end = !has_line_end && !read_failed;
  if (read_failed) console.write_output(kIndexNotRead);
  if (no_line_end) console.write_output(kNoLineEnd);
  console.write_output(closing_banner());
  console.flush_output(nullptr);
  if (read_failed || no_line_end || action_failed_once) return platform::kExitFailure;
  return action == Action::kUnknown ? platform::kExitUsage : platform::kExitNormal;
}

}  // namespace cache_converter
