#include "cache_converter/converter_run.h"

#include "cache_converter/byte_reader.h"
#include "cache_converter/cache_index_reader.h"
#include "cache_converter/document_name.h"

namespace cache_converter {
namespace {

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

std::string usage_text() {
  return std::string("\n") + kBannerName + kAuthorNotice + kBannerTitle + kUsage + kOptions;
}

std::string closing_banner() {
  return std::string("\n\n") + kBannerName + kAuthorNotice + kBannerTitle;
}

/// " [%s]": the cache file name that completes the no-file-name warning.
std::string skipped_cache_name(const std::string& cache_name) { return " [" + cache_name + "]"; }

std::string cache_file_not_opened(const std::string& cache_name) {
  return "\nwatning : can not open [" + cache_name + "]";
}

/// "\n[%s] -> [%-12s]": the document name is padded to twelve, never cut.
std::string pairing_line(const std::string& cache_name, std::string document_name) {
  if (document_name.size() < 12) document_name.resize(12, ' ');
  return "\n[" + cache_name + "] -> [" + document_name + "]";
}

enum class RecordStatus { RECORD_OK, RECORD_SKIP, RUN_STOP };

}  // namespace

int run_converter(const std::vector<std::string>& arguments, platform::Platform& system) {
  if (arguments.empty()) {
    system.write_console(usage_text());
    return kExitFailure;
  }
  const char option = arguments[0].empty() ? '\0' : arguments[0][0];
  const bool renames = (option == 'R' || option == 'r');
  const bool copies = (option == 'C' || option == 'c');

  std::unique_ptr<platform::InputFile> index = system.open_for_reading("index.lst");
  if (!index) {
    system.write_console(usage_text());
    system.write_console(kIndexNotOpened);
    return kExitFailure;
  }

  ByteReader bytes(index.get());
  CacheIndexReader reader(&bytes);
  reader.skip_line();
  RecordStatus status = RecordStatus::RECORD_OK;
  while (status != RecordStatus::RUN_STOP) {
    if (!reader.read_address_field()) break;
    const bool has_document_name = derive_document_name(reader.name_window());
    if (!has_document_name) {
      system.write_console(kNoFileName);
      status = RecordStatus::RECORD_SKIP;
    }
    // A record cut short by the end of the index is not acted on.
    if (!reader.read_cache_file_name()) break;
    const std::string cache_name = reader.cache_file_name();
    if (status == RecordStatus::RECORD_SKIP) system.write_console(skipped_cache_name(cache_name));
    reader.skip_line();

    // A cache file name from the index never leads out of the current
    // directory: one that would is a file that cannot be opened.
    if (!is_plain_file_name(cache_name.c_str()) || !system.can_open_for_reading(cache_name)) {
      system.write_console(cache_file_not_opened(cache_name));
      status = RecordStatus::RECORD_SKIP;
    }
    if (status != RecordStatus::RECORD_OK) {
      status = RecordStatus::RECORD_OK;
      continue;
    }

    const std::string document_name = reader.name_window().data();
    system.write_console(pairing_line(cache_name, document_name));
    // A failed rename or copy is not reported: the run goes on either way,
    // and neither ever replaces an existing file.
    if (renames) {
      system.rename_no_replace(cache_name, document_name);
    } else if (copies) {
      system.copy_no_replace(cache_name, document_name);
    } else {
      system.write_console(usage_text());
      system.write_console(kUnknownOption);
      status = RecordStatus::RUN_STOP;
    }
  }
  index.reset();
  // A read error is not the end of the index: the records after it were
  // never seen, and the run must not look complete.
  const bool read_failed = bytes.read_failed();
  if (read_failed) system.write_console(kIndexNotRead);
  system.write_console(closing_banner());
  system.flush_console();
  if (read_failed) return kExitFailure;
  return (renames || copies) ? kExitNormal : kExitUnknownOption;
}

}  // namespace cache_converter
