/*
 * Builds the text a run prints about itself by joining small helpers, each of which turns some of
 * the facts into whole lines or into an empty string. An empty string is how a helper drops its
 * part, so the caller can join results without checking them. The order is fixed: tree, skipped
 * records, archives, notes, then the state of the export. Folder and file names pass through
 * text::printable_name before they are shown.
 */
#include "tree_export/export_summary.h"

#include "text/printable_name.h"
#include "tree_export/cache_records.h"
#include "tree_export/tree_files.h"

namespace tree_export {
namespace {

// These pieces carry their own spaces, and the notes their closing newline, so the code that joins
// them adds neither.
constexpr char kUnfinishedStart[] = "the export to ";
constexpr char kUnfinishedNote[] = " is unfinished: run the same command again to finish it\n";
constexpr char kFinishedStart[] = "finished the unfinished export to ";
constexpr char kKeptNote[] = " files were there already\n";
constexpr char kKeptOneNote[] = " file was there already\n";

/// What the tree holds, and the pages whose links were read as bytes.
std::string tree_lines(const std::string& out_dir, const ExportCounts& counts) {
  std::string lines = counted(counts.documents, "document", "documents") + " written to " +
                      text::printable_name(out_dir) + ", " +
                      counted(counts.pages, "page", "pages") +
                      " rewritten: " + counted(counts.local_links, "link", "links") +
                      " made local, " + std::to_string(counts.web_links) + " left to the web\n";
  if (counts.pages_read_as_bytes == 0) return lines;
  std::string names;
  for (const std::string& name : counts.unread_encodings) {
    names += (names.empty() ? "" : ", ") + name;
  }
  // The two plurals follow different numbers: two pages in one encoding give "2 pages in an
  // encoding not read (big5): their links read as bytes".
  return lines + counted(counts.pages_read_as_bytes, "page", "pages") + " in " +
         plural(counts.unread_encodings.size(), "an encoding", "encodings") + " not read (" +
         names + "): " + plural(counts.pages_read_as_bytes, "its", "their") +
         " links read as bytes\n";
}

/// How many records were skipped, and why; nothing when none were and no
/// tree was written.
std::string skipped_line(const SummaryFacts& facts) {
  std::string skipped;
  std::size_t skipped_count = 0;
  // Starts at 1, so entry 0 is in neither the list nor the total.
  for (int reason = 1; reason < kSkipReasons; ++reason) {
    const std::size_t count = facts.counts.skipped[reason];
    if (count == 0) continue;
    skipped += (skipped.empty() ? "" : ", ") +
               counted(count, kSkipReasonTexts[reason].one, kSkipReasonTexts[reason].more);
    skipped_count += count;
  }
  // With a tree, a run that skipped nothing still reports "0 of 2 records skipped".
  if (facts.out_dir.empty() && skipped_count == 0) return std::string();
  return std::to_string(skipped_count) + " of " + counted(facts.records, "record", "records") +
         " skipped" + (skipped.empty() ? "" : ": " + skipped) + "\n";
}

/// The web archive and its package, each when written.
std::string archive_lines(const SummaryFacts& facts) {
  std::string lines;
  if (!facts.counts.warc_file.empty()) {
    lines += "web archive " + text::printable_name(facts.counts.warc_file) + " written, " +
             counted(facts.counts.warc_records, "record", "records") + "\n";
  }
  if (!facts.wacz_file.empty()) {
    lines += "web archive " + text::printable_name(facts.wacz_file) + " written, " +
             counted(facts.wacz_records, "record", "records") + ", " +
             counted(facts.wacz_pages, "page", "pages") + "\n";
  }
  return lines;
}

/// Whether the export is unfinished, or finished by this run, and where to
/// open it.
std::string end_lines(const SummaryFacts& facts) {
  std::string lines;
  const std::string out_dir = text::printable_name(facts.out_dir);
  // Tested before resumed, so a resumed run that is still unfinished gets the hint to run again
  // and not the count of kept files.
  if (!facts.out_dir.empty() && !facts.finished) {
    lines += kUnfinishedStart + out_dir + kUnfinishedNote;
  } else if (facts.resumed) {
    lines += kFinishedStart + out_dir + ": " + std::to_string(facts.kept) +
             (facts.kept == 1 ? kKeptOneNote : kKeptNote);
  }
  if (facts.finished) {
    // The path is joined from the raw folder name and made printable afterwards as a whole.
    lines += "open " + text::printable_name(below(facts.out_dir, kStartPageName)) + "\n";
  }
  return lines;
}

}  // namespace

std::string export_summary(const SummaryFacts& facts) {
  std::string summary;
  if (!facts.out_dir.empty()) summary += tree_lines(facts.out_dir, facts.counts);
  summary += skipped_line(facts) + archive_lines(facts);
  // Notes come without a newline, which is added here.
  for (const std::string& note : facts.counts.notes) summary += note + "\n";
  return summary + end_lines(facts);
}

}  // namespace tree_export
