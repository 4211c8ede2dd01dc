#include "tree_export/start_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

#include "archive/warc_writer.h"
#include "tree_export/tree_layout.h"

namespace tree_export {
namespace {

/// Text of the index as it may stand in the page: markup characters as
/// references, control bytes as '?'.
void append_html_text(std::string_view text, std::string* escaped_text) {
  std::string& escaped = *escaped_text;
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
}

std::string with_thousands(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

/// The site of a local path: its first name.
std::string_view site_of(std::string_view path) { return path.substr(0, path.find('/')); }

void append_manifest_field(std::string_view text, std::string* field_text) {
  std::string& field = *field_text;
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
}

/// Text collected into pieces of about kPieceBytes, each handed on when full.
class Pieces {
 public:
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  explicit Pieces(const PieceSink& write) : write_(write) { text_.reserve(kPieceBytes + 4096); }

  /// The text of the current piece, to append to.
  std::string& text() { return text_; }
  /// Hands the piece on when it is full; false once a piece failed.
  bool flush_when_full() { return text_.size() < kPieceBytes || flush(); }
  /// Hands the last piece on; false when any failed.
  bool flush() {
    if (!failed_ && !text_.empty()) failed_ = !write_(text_);
    text_.clear();
    return !failed_;
  }

 private:
  const PieceSink& write_;
  std::string text_;
  bool failed_ = false;
};

/// The documents of each site, by the site's name, each site's in the order
/// of their paths.
using Sites = std::map<std::string, std::vector<std::uint32_t>, std::less<>>;

/// The records with a local path for which `wanted` holds, by site.
Sites sites_of(const std::vector<CacheRecord>& records, const LocalPathOfRecord& local_path,
               const std::function<bool(const CacheRecord&)>& wanted) {
  Sites sites;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (local_path(n).empty() || !wanted(records[n])) continue;
    const std::string_view site = site_of(local_path(n));
    auto found = sites.find(site);
    if (found == sites.end()) found = sites.emplace(std::string(site), Sites::mapped_type()).first;
    found->second.push_back(static_cast<std::uint32_t>(n));
  }
  for (auto& [site, documents] : sites) {
    std::stable_sort(documents.begin(), documents.end(), [&](std::uint32_t a, std::uint32_t b) {
      return local_path(a) < local_path(b);
    });
  }
  return sites;
}

/// The page's head up to its style sheet's end: `title` is the page's own,
/// `style` its rules besides those both pages share.
void append_head(const char* title, const char* style, std::string* page) {
  *page +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
  *page += title;
  *page +=
      "</title>\n<style>body{font-family:sans-serif;margin:2em}"
      "p.note{border-left:.3em solid #c60;padding-left:.6em}";
  *page += style;
  *page += "</style>\n</head><body>\n";
}

/// A link from a page at the top of the tree to a document's file, as the
/// value of an href or src, quotes included.
void append_reference(std::string_view from, std::string_view local_path, std::string* page) {
  std::string reference;
  append_relative_reference(from, local_path, &reference);
  *page += '"';
  append_html_text(reference, page);
  *page += '"';
}

/// The rows of a list go into tables of so many rows, each in a box that
/// the browser lays out only when it comes into view, so that a list of tens
/// of thousands of rows opens, and shows them again after a filter, fast.
constexpr std::size_t kRowsPerTable = 500;

// Long addresses and titles wrap anywhere, so that the tables fit the
// window; each table's columns have the shares of its width that their
// classes give, so that the tables of one list line up, no row of a later
// table widens them, and the address has the most room.
// The rows that the filter hides take the hidden attribute.
constexpr char kStartPageStyle[] =
    "table{border-collapse:collapse;width:100%;table-layout:fixed}"
    "td,th{padding:.2em .5em;text-align:left;vertical-align:top;overflow-wrap:anywhere}"
    ".address{width:40%}.title{width:22%}.type{width:15%}.size{width:9%;text-align:right;"
    "white-space:nowrap}.time{width:14%}.record{width:8%}.file{width:16%}"
    "tbody tr:nth-child(even){background:#f2f2f2}"
    "div.rows{content-visibility:auto}"
    "ul.sites{columns:20em}#filter input{width:20em;max-width:90%}";

/// Writes the tables of a list, the rows of each handed by `write_row`
/// (number i of `count`), `header` the row of headings above the first
/// table; false when a piece could not be written.
bool write_rows(std::size_t count, const char* header, Pieces* pieces,
                const std::function<void(std::size_t i, std::string* page)>& write_row) {
  std::string& page = pieces->text();
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kRowsPerTable == 0) {
      if (i > 0) page += "</tbody></table></div>\n";
      // Until the browser lays a table out, its box is as tall as its rows
      // would be on one line each.
      const std::size_t rows = std::min(kRowsPerTable, count - i);
      page += "<div class=\"rows\" style=\"contain-intrinsic-size:auto " +
              std::to_string((rows * 8 + 4) / 5 + (i == 0 ? 2 : 0)) + "em\"><table>\n";
      if (i == 0) page += std::string("<thead><tr>") + header + "</tr></thead>\n";
      page += "<tbody>\n";
    }
    write_row(i, &page);
    if (!pieces->flush_when_full()) return false;
  }
  if (count > 0) page += "</tbody></table></div>\n";
  return true;
}

// The filter: each row's address and title read once, in lower case; at
// each change of the box (after a pause in the typing), the rows that hold
// every word of the box shown and the others hidden, each site's part and
// its entry in the list hidden when none of its rows shows. Without script
// the box stays hidden and every row shows.
constexpr char kFilterScript[] =
    "<script>\n"
    "(function () {\n"
    "  const box = document.getElementById('words');\n"
    "  const shown = document.getElementById('shown');\n"
    "  const sections = Array.from(document.querySelectorAll('section.site'));\n"
    "  const entries = Array.from(document.querySelectorAll('ul.sites li'));\n"
    "  const rows = [];\n"
    "  sections.forEach((section, site) => {\n"
    "    for (const row of section.querySelectorAll('tbody tr')) {\n"
    "      const text = row.cells[0].textContent + ' ' + row.cells[1].textContent;\n"
    "      rows.push({ row, site, text: text.toLowerCase() });\n"
    "    }\n"
    "  });\n"
    "  function filter() {\n"
    "    const words = box.value.toLowerCase().split(/\\s+/).filter(word => word !== '');\n"
    "    const showing = sections.map(() => 0);\n"
    "    let count = 0;\n"
    "    for (const { row, site, text } of rows) {\n"
    "      const show = words.every(word => text.includes(word));\n"
    "      if (row.hidden === show) row.hidden = !show;\n"
    "      if (show) { ++count; ++showing[site]; }\n"
    "    }\n"
    "    sections.forEach((section, site) => {\n"
    "      section.hidden = entries[site].hidden = showing[site] === 0;\n"
    "    });\n"
    "    shown.textContent = words.length === 0 ? '' : count + ' of ' + rows.length + ' shown';\n"
    "  }\n"
    "  let timer = 0;\n"
    "  box.addEventListener('input', () => {\n"
    "    clearTimeout(timer);\n"
    "    timer = setTimeout(filter, rows.length > 2000 ? 150 : 0);\n"
    "  });\n"
    "  document.getElementById('filter').hidden = false;\n"
    "  if (box.value !== '') filter();\n"
    "})();\n"
    "</script>\n";

constexpr char kPicturesStyle[] =
    "div.pictures{display:grid;grid-template-columns:repeat(auto-fill,minmax(12em,1fr));"
    "gap:1em}"
    "figure{margin:0;padding:.5em;background:#f2f2f2;overflow-wrap:anywhere;font-size:small}"
    "figure img{display:block;width:100%;height:9em;object-fit:scale-down}";

}  // namespace

std::string html_text(std::string_view text) {
  std::string escaped;
  append_html_text(text, &escaped);
  return escaped;
}

std::string display_time(std::int64_t seconds) {
  std::string text = archive::warc_date(seconds).value_or("");
  if (text.empty()) return text;
  text[10] = ' ';
  text.pop_back();  // the 'Z'
  return text;
}

std::string one_time_note(std::int64_t time) {
  return "all cache files have the same time, " + display_time(time) +
         " UTC: copied without their times, they no longer tell when each was captured "
         "(cp -Rp, mcopy -m, xcopy and robocopy /COPY:DAT keep them)";
}

bool is_picture(const CacheRecord& record) {
  return record.type != nullptr && record.type->mime.rfind("image/", 0) == 0;
}

DocumentFacts::DocumentFacts(std::size_t records)
    : title_at_(records, 0), title_size_(records, 0), first_page_(records, kNone) {}

void DocumentFacts::set_title(std::size_t n, std::string_view title) {
  constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026
  bool cut = false;
  if (title.size() > kMaxTitleBytes) {
    // Cut before a character, never inside one: a UTF-8 continuation byte
    // is 10xxxxxx.
    std::size_t end = kMaxTitleBytes - kEllipsis.size();
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xc0) == 0x80) --end;
    title = title.substr(0, end);
    cut = true;
  }
  title_at_[n] = titles_.size();
  titles_.append(title);
  if (cut) titles_.append(kEllipsis);
  title_size_[n] = static_cast<std::uint16_t>(titles_.size() - title_at_[n]);
}

std::string_view DocumentFacts::title(std::size_t n) const {
  return std::string_view(titles_).substr(title_at_[n], title_size_[n]);
}

void DocumentFacts::add_showing(std::size_t picture, std::uint32_t page) {
  if (first_page_[picture] == kNone) first_page_[picture] = page;
}

std::uint32_t DocumentFacts::first_page_showing(std::size_t picture) const {
  return first_page_[picture];
}

bool write_start_page(const std::vector<CacheRecord>& records, const LocalPathOfRecord& local_path,
                      const DocumentFacts& facts, const ExportCounts& counts,
                      const PieceSink& write) {
  const Sites sites = sites_of(records, local_path, [](const CacheRecord&) { return true; });
  std::vector<std::uint32_t> skipped;
  std::size_t pictures = 0;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (local_path(n).empty()) {
      skipped.push_back(static_cast<std::uint32_t>(n));
    } else if (is_picture(records[n])) {
      ++pictures;
    }
  }
  Pieces pieces(write);
  std::string& page = pieces.text();
  append_head("Recovered cache", kStartPageStyle, &page);
  page += "<h1>Recovered cache</h1>\n";
  page += "<p>" + with_thousands(counts.documents) + " " +
          plural(counts.documents, "document", "documents") + " from " +
          with_thousands(sites.size()) + " " + plural(sites.size(), "site", "sites") + "; " +
          with_thousands(counts.pages) + " " + plural(counts.pages, "page", "pages") +
          " rewritten: " + with_thousands(counts.local_links) + " " +
          plural(counts.local_links, "link leads", "links lead") + " to documents here, " +
          with_thousands(counts.web_links) + " to the web. " + with_thousands(skipped.size()) +
          " " + plural(skipped.size(), "record", "records") + " skipped.</p>\n";
  for (const std::string& note : counts.notes) {
    page += "<p class=\"note\">" + html_text(note) + "</p>\n";
  }
  if (!counts.warc_file.empty()) {
    page += "<p>Web archive: " + html_text(counts.warc_file) + ", " +
            with_thousands(counts.warc_records) + " " +
            plural(counts.warc_records, "record", "records") + ".</p>\n";
  }
  if (pictures > 0) {
    page += std::string("<p><a href=\"") + kPicturesPageName +
            "\">Pictures</a>: " + with_thousands(pictures) + " " +
            plural(pictures, "image", "images") +
            " as thumbnails, each with the page that shows it.</p>\n";
  }
  if (!sites.empty()) {
    page += "<h2>Sites</h2>\n<ul class=\"sites\">\n";
    std::size_t site_number = 0;
    for (const auto& [site, documents] : sites) {
      page += "<li><a href=\"#site-" + std::to_string(++site_number) + "\">" + html_text(site) +
              "</a> (" + with_thousands(documents.size()) + ")</li>\n";
    }
    page +=
        "</ul>\n<p id=\"filter\" hidden><label>Show the documents whose address or title holds "
        "<input type=\"search\" id=\"words\" autocomplete=\"off\"></label> "
        "<output id=\"shown\"></output></p>\n";
  }
  std::size_t site_number = 0;
  for (const auto& site : sites) {
    // A name, not a structured binding, since the lambda below takes it.
    const std::vector<std::uint32_t>& documents = site.second;
    page += "<section class=\"site\" id=\"site-" + std::to_string(++site_number) + "\"><h2>" +
            html_text(site.first) + "</h2>\n";
    const bool written = write_rows(
        documents.size(),
        "<th class=\"address\">Document</th><th class=\"title\">Title</th>"
        "<th class=\"type\">Type</th><th class=\"size\">Size</th>"
        "<th class=\"time\">Captured (UTC)</th>",
        &pieces, [&](std::size_t i, std::string* row) {
          const std::uint32_t n = documents[i];
          const CacheRecord& record = records[n];
          *row += "<tr><td class=\"address\"><a href=";
          append_reference(kStartPageName, local_path(n), row);
          *row += '>';
          append_html_text(record.web_href(), row);
          *row += "</a>";
          if (record.recovered) *row += " (recovered)";
          *row += "</td><td class=\"title\">";
          append_html_text(facts.title(n), row);
          *row += "</td><td class=\"type\">";
          append_html_text(record.type->mime, row);
          *row += "</td><td class=\"size\">" + with_thousands(record.size) +
                  "</td><td class=\"time\">" + display_time(record.modified) + "</td></tr>\n";
        });
    if (!written) return false;
    page += "</section>\n";
  }
  if (!skipped.empty()) {
    page += "<h2>Skipped records</h2>\n";
    const bool written =
        write_rows(skipped.size(),
                   "<th class=\"record\">Record</th><th class=\"address\">Address</th>"
                   "<th class=\"file\">Cache file</th><th>Reason</th>",
                   &pieces, [&](std::size_t i, std::string* row) {
                     const std::uint32_t n = skipped[i];
                     const CacheRecord& record = records[n];
                     *row += "<tr><td class=\"record\">" + std::to_string(n + 1) +
                             "</td><td class=\"address\">";
                     append_html_text(record.address, row);
                     *row += "</td><td class=\"file\">";
                     append_html_text(record.cache_file, row);
                     *row += "</td><td>";
                     append_html_text(skip_text(record), row);
                     *row += "</td></tr>\n";
                   });
    if (!written) return false;
  }
  if (!sites.empty()) page += kFilterScript;
  page += "</body></html>\n";
  return pieces.flush();
}

bool write_pictures_page(const std::vector<CacheRecord>& records,
                         const LocalPathOfRecord& local_path, const DocumentFacts& facts,
                         const PieceSink& write) {
  const Sites sites = sites_of(records, local_path, is_picture);
  std::size_t pictures = 0;
  for (const auto& [site, documents] : sites) pictures += documents.size();
  Pieces pieces(write);
  std::string& page = pieces.text();
  append_head("Pictures of the recovered cache", kPicturesStyle, &page);
  page += std::string("<p><a href=\"") + kStartPageName + "\">Recovered cache</a></p>\n" +
          "<h1>Pictures</h1>\n<p>" + with_thousands(pictures) + " " +
          plural(pictures, "image", "images") + " from " + with_thousands(sites.size()) + " " +
          plural(sites.size(), "site", "sites") + ".</p>\n";
  for (const auto& [site, documents] : sites) {
    page += "<h2>" + html_text(site) + "</h2>\n<div class=\"pictures\">\n";
    for (std::uint32_t n : documents) {
      page += "<figure><a href=";
      append_reference(kPicturesPageName, local_path(n), &page);
      page += "><img src=";
      append_reference(kPicturesPageName, local_path(n), &page);
      page += " loading=\"lazy\" alt=\"\"></a><figcaption>";
      append_html_text(records[n].web_href(), &page);
      const std::uint32_t shown_on = facts.first_page_showing(n);
      if (shown_on == DocumentFacts::kNone || local_path(shown_on).empty()) {
        page += "<br>on no page";
      } else {
        page += "<br>on <a href=";
        append_reference(kPicturesPageName, local_path(shown_on), &page);
        page += '>';
        const std::string_view title = facts.title(shown_on);
        append_html_text(title.empty() ? records[shown_on].web_href() : title, &page);
        page += "</a>";
      }
      page += "</figcaption></figure>\n";
      if (!pieces.flush_when_full()) return false;
    }
    page += "</div>\n";
  }
  page += "</body></html>\n";
  return pieces.flush();
}

bool write_manifest(const std::vector<CacheRecord>& records, const LocalPathOfRecord& local_path,
                    const PieceSink& write) {
  Pieces pieces(write);
  std::string& text = pieces.text();
  // An export with recovered cache files (from a disk image) says which, in
  // a column of its own.
  const bool any_recovered = std::any_of(
      records.begin(), records.end(), [](const CacheRecord& record) { return record.recovered; });
  text += "record\taddress\tcache file\tlocal path\tskipped\tcaptured";
  text += any_recovered ? "\trecovered\n" : "\n";
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CacheRecord& record = records[n];
    text += std::to_string(n + 1);
    text += '\t';
    append_manifest_field(record.address, &text);
    text += '\t';
    append_manifest_field(record.cache_file, &text);
    text += '\t';
    append_manifest_field(local_path(n), &text);
    text += '\t';
    append_manifest_field(skip_text(record), &text);
    text += '\t';
    if (record.type != nullptr) text += archive::warc_date(record.modified).value_or("");
    if (any_recovered) text += record.recovered ? "\trecovered" : "\t";
    text += '\n';
    if (!pieces.flush_when_full()) return false;
  }
  return pieces.flush();
}

}  // namespace tree_export
