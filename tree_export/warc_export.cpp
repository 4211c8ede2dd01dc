#include "tree_export/warc_export.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "tree_export/export_run.h"
#include "tree_export/warc_writer.h"

namespace tree_export {
namespace {

// The messages of the archive that are no system's reason.
constexpr char kNotCompressed[] = "the archive could not be compressed";
constexpr char kFileExists[] = "file exists";
constexpr char kRefused[] = "cannot be archived under its address or time";

/// The folder and the name of a path given on the command line.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::string::size_type slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

/// The index's header line as a field value: a line of its own, so every
/// control byte, line ends included, is shown as '?'.
std::string header_field(std::string line) {
  for (char& c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return line;
}

bool allowed_in_uri(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || std::strchr("-._~:/?#@!$&'()*+,;=%", byte) != nullptr;
}

}  // namespace

std::string target_uri(std::string_view href) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string_view::size_type authority = href.find("//");
  const std::string_view::size_type host_end =
      authority == std::string_view::npos ? 0 : href.find('/', authority + 2);
  std::string uri;
  for (std::size_t i = 0; i < href.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(href[i]);
    const bool in_host = authority != std::string_view::npos && i > authority && i < host_end;
    if (allowed_in_uri(byte) || (in_host && (byte == '[' || byte == ']'))) {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

WarcExport write_warc(const std::string& path, const std::vector<CacheRecord>& records,
                      const std::string& index_header_line, platform::Folder& cache,
                      const std::string& cache_dir, platform::TreePlatform& system,
                      const std::function<void(std::size_t, std::size_t)>& progress) {
  WarcExport result;
  const auto [folder_path, name] = split_path(path);
  const std::string partial = name + ".partial";
  const std::string partial_path = path + ".partial";
  std::string reason;
  std::unique_ptr<platform::Folder> folder = system.open_folder(folder_path, &reason);
  if (!folder) {
    result.errors.emplace_back(folder_path, reason);
    return result;
  }
  // An existing archive is never replaced; finding it first saves the work.
  // What cannot be opened and is not missing is something else of that
  // name, or a name the system cannot look up: its reason says which.
  platform::FileFacts facts;
  platform::OpenFailure failure;
  if (folder->open_file(name, &facts, &failure) || !failure.missing) {
    result.errors.emplace_back(path, failure.reason.empty() ? kFileExists : failure.reason);
    return result;
  }
  std::unique_ptr<platform::OutputFile> output = folder->create_file(partial, &reason);
  if (!output) {
    result.errors.emplace_back(partial_path, reason);
    return result;
  }
  WarcWriter writer(
      [&](const unsigned char* data, std::size_t size) { return output->write(data, size); },
      random_record_id_seed());
  bool output_lost =
      writer.write_warcinfo({std::string("cachetree ") + kVersion, header_field(index_header_line),
                             static_cast<std::int64_t>(std::time(nullptr))}) !=
      WarcWriteStatus::kWritten;
  bool lost_for_a_cache_file = false;

  std::vector<std::size_t> archived;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (!records[n].web_href().empty() && records[n].type != nullptr) archived.push_back(n);
  }
  std::size_t done = 0;
  for (std::size_t n : archived) {
    if (output_lost) break;
    progress(++done, archived.size());
    const CacheRecord& record = records[n];
    const std::string cache_path =
        cache_dir + (cache_dir.empty() || cache_dir.back() == '/' ? "" : "/") + record.cache_file;
    std::string payload_reason;
    const PayloadSource payload = [&](const ByteSink& sink) {
      platform::FileFacts now;
      platform::OpenFailure open_failure;
      std::unique_ptr<platform::InputFile> file =
          cache.open_file(record.cache_file, &now, &open_failure);
      if (!file) {
        payload_reason = open_failure.reason;
        return false;
      }
      unsigned char block[64 * 1024];
      for (;;) {
        long count = file->read(block, sizeof block);
        if (count == 0) return true;
        if (count < 0) {
          payload_reason = file->failure_reason();
          return false;
        }
        if (!sink(block, static_cast<std::size_t>(count))) return false;
      }
    };
    const WarcWriteStatus status = writer.write_resource(
        {target_uri(record.web_href()), record.modified, record.type->mime, record.size}, payload);
    switch (status) {
      case WarcWriteStatus::kWritten:
        break;
      case WarcWriteStatus::kRefused:
        result.errors.emplace_back(cache_path, kRefused);
        break;
      case WarcWriteStatus::kPayloadFailed:
        result.errors.emplace_back(
            cache_path, payload_reason.empty() ? "changed while it was read" : payload_reason);
        break;
      case WarcWriteStatus::kPayloadFailedMidRecord:
        // Part of the record had gone out: the archive is lost, and for
        // the cache file's sake.
        result.errors.emplace_back(
            cache_path, payload_reason.empty() ? "changed while it was read" : payload_reason);
        output_lost = true;
        lost_for_a_cache_file = true;
        break;
      case WarcWriteStatus::kOutputFailed:
        output_lost = true;
        break;
    }
  }
  const bool closed = output->close();
  if (output_lost || !closed) {
    // The reason of the write or the close that failed; none when zlib
    // itself failed.
    const std::string written_reason = output->failure_reason();
    if (!written_reason.empty()) {
      result.errors.emplace_back(partial_path, written_reason);
    } else if (!lost_for_a_cache_file) {
      result.errors.emplace_back(partial_path, kNotCompressed);
    }
    output.reset();
    if (!folder->remove_file(partial, &reason)) result.errors.emplace_back(partial_path, reason);
    return result;
  }
  const platform::NoReplaceResult placed = folder->rename_file(partial, name, &reason);
  if (placed != platform::NoReplaceResult::kDone) {
    result.errors.emplace_back(path, placed == platform::NoReplaceResult::kTargetExists
                                         ? std::string(kFileExists)
                                         : reason);
    std::string removal;
    if (!folder->remove_file(partial, &removal)) result.errors.emplace_back(partial_path, removal);
    return result;
  }
  result.complete = true;
  result.records = writer.records_written();
  return result;
}

}  // namespace tree_export
