#include "tree_export/export_summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tree_export {
namespace {

/// A run that wrote `out` with one page and one link of each kind, and
/// skipped none of its two records.
SummaryFacts tree_run() {
  SummaryFacts facts;
  facts.out_dir = "out";
  facts.records = 2;
  facts.counts.documents = 2;
  facts.counts.pages = 1;
  facts.counts.local_links = 1;
  facts.counts.web_links = 1;
  return facts;
}

const std::string kTreeLine =
    "2 documents written to out, 1 page rewritten: 1 link made local, 1 left to the web\n";
const std::string kNoneSkipped = "0 of 2 records skipped\n";

// The lines that the whole runs' tests meet in one number only: each count
// of the package's line, the files kept and the pages read as bytes in one
// and in several, the ending of a run that finished an export and of one
// that left it unfinished, and a folder's name with a control byte in
// every line that names it.
TEST(ExportSummary, EachLineAgreesWithItsCountsAndTheStateOfTheExport) {
  struct Case {
    const char* name;
    std::function<void(SummaryFacts*)> prepare;  ///< changes tree_run()
    std::string expected;
  };
  const Case cases[] = {
      {"a tree left unfinished", [](SummaryFacts*) {},
       kTreeLine + kNoneSkipped +
           "the export to out is unfinished: run the same command again to finish it\n"},
      {"a tree finished at once", [](SummaryFacts* f) { f->finished = true; },
       kTreeLine + kNoneSkipped + "open out/@index.html\n"},
      {"an unfinished export finished, one file kept",
       [](SummaryFacts* f) {
         f->resumed = f->finished = true;
         f->kept = 1;
       },
       kTreeLine + kNoneSkipped +
           "finished the unfinished export to out: 1 file was there already\n"
           "open out/@index.html\n"},
      {"an unfinished export finished, none kept",
       [](SummaryFacts* f) { f->resumed = f->finished = true; },
       kTreeLine + kNoneSkipped +
           "finished the unfinished export to out: 0 files were there already\n"
           "open out/@index.html\n"},
      {"an unfinished export gone on with, still unfinished",
       [](SummaryFacts* f) {
         f->resumed = true;
         f->kept = 3;
       },
       kTreeLine + kNoneSkipped +
           "the export to out is unfinished: run the same command again to finish it\n"},
      {"two pages in one encoding not read",
       [](SummaryFacts* f) {
         f->finished = true;
         f->counts.pages_read_as_bytes = 2;
         f->counts.unread_encodings = {"big5"};
       },
       kTreeLine + "2 pages in an encoding not read (big5): their links read as bytes\n" +
           kNoneSkipped + "open out/@index.html\n"},
      {"a package of one record and one page, with a note, and no tree",
       [](SummaryFacts* f) {
         *f = SummaryFacts();
         f->records = 1;
         f->wacz_file = "a.wacz";
         f->wacz_records = 1;
         f->wacz_pages = 1;
         f->counts.notes = {"a note"};
       },
       "web archive a.wacz written, 1 record, 1 page\na note\n"},
      {"both archives of several records, and no tree",
       [](SummaryFacts* f) {
         *f = SummaryFacts();
         f->records = 3;
         f->counts.skipped[static_cast<int>(SkipReason::kNoWebAddress)] = 1;
         f->counts.warc_file = "a.warc.gz";
         f->counts.warc_records = 2;
         f->wacz_file = "a.wacz";
         f->wacz_records = 2;
         f->wacz_pages = 0;
       },
       "1 of 3 records skipped: 1 no web address\n"
       "web archive a.warc.gz written, 2 records\n"
       "web archive a.wacz written, 2 records, 0 pages\n"},
      {"a folder whose name holds a control byte",
       [](SummaryFacts* f) {
         f->out_dir = "o\x1bt";
         f->resumed = f->finished = true;
         f->kept = 2;
       },
       "2 documents written to o?t, 1 page rewritten: 1 link made local, 1 left to the web\n" +
           kNoneSkipped +
           "finished the unfinished export to o?t: 2 files were there already\n"
           "open o?t/@index.html\n"},
  };
  for (const Case& c : cases) {
    SummaryFacts facts = tree_run();
    c.prepare(&facts);
    EXPECT_EQ(export_summary(facts), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tree_export
