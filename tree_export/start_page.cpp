#include "tree_export/start_page.h"

#include <cstdio>
#include <map>

#include "tree_export/tree_layout.h"

namespace tree_export {
namespace {

/// Text of the index as it may stand in the page: markup characters as
/// references, control bytes as '?'.
std::string html_text(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '"') {
      escaped += "&quot;";
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped += '?';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string with_thousands(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

/// The site of a local path: its first name.
std::string site_of(const std::string& path) { return path.substr(0, path.find('/')); }

std::string manifest_field(const std::string& text) {
  std::string field;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      field += "\\t";
    } else if (c == '\n') {
      field += "\\n";
    } else if (c == '\r') {
      field += "\\r";
    } else if (c == '\\') {
      field += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      field += hex;
    } else {
      field += c;
    }
  }
  return field;
}

}  // namespace

std::string start_page(const std::vector<CacheRecord>& records,
                       const std::vector<std::string>& local_paths, const ExportCounts& counts) {
  std::map<std::string, std::vector<std::size_t>> sites;
  std::vector<std::size_t> skipped;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (!local_paths[n].empty()) {
      sites[site_of(local_paths[n])].push_back(n);
    } else {
      skipped.push_back(n);
    }
  }
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>Recovered cache</title>\n"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
      "td,th{padding:.2em .8em;text-align:left;vertical-align:top}"
      "td.size{text-align:right}tr:nth-child(even){background:#f2f2f2}</style>\n"
      "</head><body>\n<h1>Recovered cache</h1>\n";
  page += "<p>" + with_thousands(counts.documents) + " documents from " +
          with_thousands(sites.size()) + " sites; " + with_thousands(counts.pages) +
          " pages rewritten: " + with_thousands(counts.local_links) +
          " links lead to documents here, " + with_thousands(counts.web_links) + " to the web. " +
          with_thousands(skipped.size()) + " records skipped.</p>\n";
  if (!counts.warc_file.empty()) {
    page += "<p>Web archive: " + html_text(counts.warc_file) + ", " +
            with_thousands(counts.warc_records) + " records.</p>\n";
  }
  for (const auto& [site, documents] : sites) {
    page += "<h2>" + html_text(site) +
            "</h2>\n<table>\n"
            "<tr><th>Document</th><th>Type</th><th>Size</th></tr>\n";
    for (std::size_t n : documents) {
      const CacheRecord& record = records[n];
      page += "<tr><td><a href=\"" + html_text(relative_reference(kStartPageName, local_paths[n])) +
              "\">" + html_text(record.href) + "</a></td><td>" + html_text(record.type->mime) +
              "</td><td class=\"size\">" + with_thousands(record.size) + "</td></tr>\n";
    }
    page += "</table>\n";
  }
  if (!skipped.empty()) {
    page +=
        "<h2>Skipped records</h2>\n<table>\n"
        "<tr><th>Record</th><th>Address</th><th>Cache file</th><th>Reason</th></tr>\n";
    for (std::size_t n : skipped) {
      const CacheRecord& record = records[n];
      page += "<tr><td>" + std::to_string(n + 1) + "</td><td>" + html_text(record.address) +
              "</td><td>" + html_text(record.cache_file) + "</td><td>" +
              html_text(skip_text(record)) + "</td></tr>\n";
    }
    page += "</table>\n";
  }
  page += "</body></html>\n";
  return page;
}

std::string manifest(const std::vector<CacheRecord>& records,
                     const std::vector<std::string>& local_paths) {
  std::string text = "record\taddress\tcache file\tlocal path\tskipped\n";
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CacheRecord& record = records[n];
    text += std::to_string(n + 1) + "\t" + manifest_field(record.address) + "\t" +
            manifest_field(record.cache_file) + "\t" + manifest_field(local_paths[n]) + "\t" +
            manifest_field(skip_text(record)) + "\n";
  }
  return text;
}

}  // namespace tree_export
