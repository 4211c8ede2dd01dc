#include "cache_converter/converter_run.h"

#include "cache_index/byte_reader.h"
#include "cache_index/cache_index_reader.h"
#include "cache_index/document_name.h"
#include "platform/exit_status.h"
#include "text/printable_name.h"

namespace cache_converter {
namespace {

using platform::printable_name;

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

/// Finds the file that a name from the index stands for: the name itself
/// when it opens, else the one name of the directory equal to it in other
/// letter cases (see NameLookup). False, with `file_name` as the name that
/// was tried last, when neither opens or several names match.
bool find_file(platform::Platform& system, platform::ListingOnDemand& names,
               const std::string& name, std::string* file_name) {
  *file_name = name;
  if (system.can_open_for_reading(name)) return true;
  platform::FoundName found = names.find(name);
  if (found.ambiguous() || found.name == name) return false;
  *file_name = std::move(found.name);
  return system.can_open_for_reading(*file_name);
}

enum class RecordStatus { RECORD_OK, RECORD_SKIP, RUN_STOP };

/// Reads the next record and prints its warnings. RECORD_OK leaves the
/// document name at the front of the name window, the cache file name as
/// the index gives it in `cache_name` and as the directory holds it in
/// `file_name`; RUN_STOP comes at the end of the index.
RecordStatus read_record(CacheIndexReader& reader, WindowBuffer& name_window,
                         platform::Platform& system, platform::ListingOnDemand& names,
                         std::string* cache_name, std::string* file_name) {
  const RecordRead read = reader.read_record([&](const unsigned char* run, std::size_t size) {
    shift_into_name_window(name_window, run, size);
  });
  if (read == RecordRead::kEnd) return RecordStatus::RUN_STOP;
  RecordStatus status = RecordStatus::RECORD_OK;
  if (!derive_document_name(name_window)) {
    system.write_console(kNoFileName);
    status = RecordStatus::RECORD_SKIP;
  }
  // A record cut short by the end of the index is not acted on.
  if (read == RecordRead::kCutShort) return RecordStatus::RUN_STOP;
  *cache_name = reader.cache_file_name();
  if (status == RecordStatus::RECORD_SKIP) system.write_console(skipped_cache_name(*cache_name));
  // A cache file name from the index never leads out of the current
  // directory: one that would is a file that cannot be opened. Nor does a
  // name that several files match in other letter cases open any of them.
  if (!is_plain_file_name(cache_name->c_str()) ||
      !find_file(system, names, *cache_name, file_name)) {
    system.write_console(cache_file_not_opened(*cache_name));
    status = RecordStatus::RECORD_SKIP;
  }
  return status;
}

}  // namespace

int run_converter(const std::vector<std::string>& arguments, platform::Platform& system) {
  if (arguments.empty()) {
    system.write_console(usage_text());
    return platform::kExitFailure;
  }
  const Action action = action_of(arguments[0]);

  // A DOS cache copied to a system that tells letter cases apart may hold
  // INDEX.LST and c000001.htm: a name missing as it is given is looked for
  // in other letter cases, with one listing of the directory taken the
  // first time one is. One that cannot be listed is not reported: the
  // messages of quilbex are fixed.
  platform::ListingOnDemand names([&system] {
    platform::NameLookup listing;
    system.list_names_in_any_case(&listing);
    return listing;
  });
  std::unique_ptr<platform::InputFile> index = system.open_for_reading(kIndexName);
  if (!index) {
    const platform::FoundName found = names.find(kIndexName);
    if (!found.ambiguous() && found.name != kIndexName) index = system.open_for_reading(found.name);
  }
  if (!index) {
    system.write_console(usage_text());
    system.write_console(kIndexNotOpened);
    return platform::kExitFailure;
  }

  ByteReader bytes(index.get());
  CacheIndexReader reader(&bytes);
  WindowBuffer name_window = first_name_window();
  const bool has_line_end = reader.skip_header();
  bool action_failed_once = false;
  std::string cache_name;
  std::string file_name;
  for (;;) {
    const RecordStatus status =
        read_record(reader, name_window, system, names, &cache_name, &file_name);
    if (status == RecordStatus::RUN_STOP) break;
    if (status == RecordStatus::RECORD_SKIP) continue;

    const std::string document_name = name_window.data();
    system.write_console(pairing_line(cache_name, document_name));
    if (action == Action::kUnknown) {
      system.write_console(usage_text());
      system.write_console(kUnknownOption);
      break;
    }
    // Neither action ever replaces a file: a document name that exists
    // already is the designed reason to leave a cache file alone, and says
    // nothing. Any other failure is reported, and the run goes on.
    const platform::NoReplaceResult result =
        action == Action::kRename ? system.rename_no_replace(file_name, document_name)
                                  : system.copy_no_replace(file_name, document_name);
    if (result == platform::NoReplaceResult::kFailed) {
      system.write_console(
          action_failed(action == Action::kRename ? "rename" : "copy", cache_name));
      action_failed_once = true;
    }
  }
  index.reset();
  // A read error is not the end of the index: the records after it were
  // never seen, and the run must not look complete. An index without any
  // CR LF was most likely copied as text, and none of it was converted.
  const bool read_failed = bytes.read_failed();
  const bool no_line_end = !has_line_end && !read_failed;
  if (read_failed) system.write_console(kIndexNotRead);
  if (no_line_end) system.write_console(kNoLineEnd);
  system.write_console(closing_banner());
  system.flush_console();
  if (read_failed || no_line_end || action_failed_once) return platform::kExitFailure;
  return action == Action::kUnknown ? platform::kExitUsage : platform::kExitNormal;
}

}  // namespace cache_converter
