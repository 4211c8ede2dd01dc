/*
 * Plans a whole made-up site in the CacheSite constructor and makes the bytes of its files later,
 * one document at a time. The constructor lays out folders, then documents, then lists of document
 * numbers by folder, host and kind. The nested Writer draws its links from these lists, so the
 * plan must be complete before any contents are made. The plan comes from one fixed-seed random
 * stream, and each file's bytes from a stream seeded by the document's number. Adding, removing or
 * reordering a draw therefore changes what follows it in that stream, and with it the bytes that
 * benchmarks measure.
 */
#include "bench/cache_site.h"

#include <cstdio>

#include "tests/support/random.h"

namespace bench {

// The header's extern declaration gives this const array external linkage; a const at namespace
// scope would otherwise be local to this file.
const char kIndexHeader[] = "WTALK 1.5.1 CACHE INDEX\r\n";

namespace {

using testing_support::Random;

// Each entry ends in '/', so a folder path ("" or "a/b/") and a name can be appended as they are.
const char* const kHosts[] = {"http://www.harbourside.example/",
                              "http://library.harbourside.example:8080/",
                              "ftp://ftp.harbourside.example/"};
// Positions in kHosts, and also in pages_of_host_ and images_of_host_; they must follow the order
// of kHosts.
constexpr std::uint32_t kMainHost = 0, kLibraryHost = 1, kFtpHost = 2;

const char* const kLibraryFolders[] = {"", "catalogue/", "catalogue/fiction/", "catalogue/history/",
                                       "opening/"};
const char* const kFtpFolders[] = {"", "pub/", "pub/maps/", "pub/software/", "pub/minutes/"};

// The constructor takes these in order for the main host's folders and numbers them once they run
// out, so a change here changes addresses throughout the site.
const char* const kFolderWords[] = {
    "news",    "council", "clubs",     "rowing",  "chess",   "tourism", "hotels", "images",
    "photos",  "events",  "schools",   "history", "weather", "maps",    "people", "minutes",
    "library", "sports",  "downloads", "harbour", "ferry",   "market",  "museum", "church",
    "police",  "health",  "jobs",      "faq",     "archive", "1996",    "1997",   "1998"};

// Plain lower-case letters only: the words go unescaped into markup, addresses, comments and the
// parenthesised strings of the PDF files. A quote, a parenthesis or "--" in one of them would end
// such a piece early.
const char* const kWords[] = {
    "harbour", "ferry",    "council", "meeting",  "summer", "regatta",    "results", "photos",
    "the",     "and",      "of",      "town",     "market", "news",       "boats",   "museum",
    "opening", "hours",    "winter",  "festival", "school", "report",     "minutes", "notice",
    "welcome", "visitors", "map",     "tide",     "tables", "lighthouse", "club",    "season"};

// Takes the array by reference, so passing a pointer fails to compile instead of giving a wrong
// count.
template <typename T, std::size_t N>
constexpr std::size_t count_of(T (&)[N]) {
  return N;
}

std::string word(Random* random) { return kWords[random->below(count_of(kWords))]; }

// Takes one word per count, parted by single spaces; a count of 0 draws nothing and gives "".
std::string words(Random* random, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) text += ' ';
    text += word(random);
  }
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) {
    // Shifts ASCII letters only, whatever the locale; digits pass through, so "tide57" becomes
    // "TIDE57".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

/// The folder names of a path, "a/b/" giving {"a", "b"}.
std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  // The condition both finds the next slash and ends the loop. For "a/b/" it stops at 1 and 3,
  // then finds nothing from 4 on. Text after the last slash is dropped, and "" gives no names,
  // which is how a host's root has depth 0.
  for (std::size_t start = 0, slash; (slash = path.find('/', start)) != std::string::npos;
       start = slash + 1) {
    names.push_back(path.substr(start, slash - start));
  }
  return names;
}

/// An attribute as pages write it: unquoted where the value allows, '&' as
/// "&amp;".
std::string attribute(const char* name, const std::string& value, Random* random) {
  // About one value in five may go unquoted, and the loop below takes that back if a character
  // needs quotes, such as the '?' of a query. An empty value is quoted without a draw. Only '&' is
  // escaped further down, so a value must not hold a double quote.
  bool plain = !value.empty() && random->below(5) == 0;
  for (char c : value) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '/' || c == '_' || c == '-' || c == ':' || c == '#';
    if (!safe) plain = false;
  }
  std::string text = std::string(" ") + name + '=';
  if (!plain) text += '"';
  for (char c : value) text += c == '&' ? std::string("&amp;") : std::string(1, c);
  if (!plain) text += '"';
  return text;
}

/// Random bytes behind a magic number.
std::string random_bytes(Random* random, const std::string& magic, std::size_t size) {
  std::string bytes = magic;
  while (bytes.size() < size) {
    std::uint64_t value = random->next();
    // One draw gives up to eight bytes, lowest first. Shifting them out, rather than copying the
    // integer's memory, keeps the files the same on machines of either byte order.
    for (int k = 0; k < 8 && bytes.size() < size; ++k, value >>= 8) {
      bytes += static_cast<char>(value & 0xff);
    }
  }
  // Matters only when the magic number is longer than the size asked for: the loop is then skipped
  // and the magic is cut.
  bytes.resize(size);
  return bytes;
}

/// Lines of words, as a text file or a document's text objects hold them.
std::string text_lines(Random* random, std::size_t size) {
  std::string text;
  while (text.size() < size) text += words(random, random->between(4, 14)) + "\r\n";
  // Cuts to the exact size, which may fall inside a word or between CR and LF.
  text.resize(size);
  return text;
}

}  // namespace

/// Writes one page: its links chosen among the site's documents.
class CacheSite::Writer {
 public:
  // Seeds the stream from the page's number alone, so a page has the same bytes whichever pages
  // were made before it. The writer keeps references into the site, which must outlive it.
  Writer(const CacheSite& site, std::size_t n, bool small)
      : site_(site),
        page_(site.documents_[n]),
        random_(n * 0x2545F4914F6CDD1Du + 7),
        small_(small) {}

  std::string page() {
    const SiteDocument& self = page_;
    std::string text = small_ ? "<HTML><HEAD><TITLE>" + words(&random_, 3) + "</TITLE>"
                              : "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\r\n"
                                "<HTML>\r\n<HEAD>\r\n<TITLE>" +
                                    words(&random_, 4) + "</TITLE>\r\n";
    if (random_.below(20) == 0) text += "<BASE" + attribute("HREF", self.address, &random_) + ">";
    // Passes false because a refresh needs an address to load, not a mailto: or javascript: link.
    if (random_.below(30) == 0) {
      text += "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"10; URL=" + page_link(false) + "\">";
    }
    if (!small_) {
      text += "<META NAME=\"keywords\" CONTENT=\"" + words(&random_, 6) +
              "\">\r\n"
              "<SCRIPT LANGUAGE=\"JavaScript\">\r\n<!--\r\nfunction over(n) { if "
              "(document.images) document.images[n].src = 'images/on' + n + '.gif'; }\r\n"
              "// -->\r\n</SCRIPT>\r\n";
    }
    // Marks where the head's content stops, so that the cut further down cannot fall inside it.
    const std::size_t head_end = text.size();
    text += "</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\"";
    text += attribute("BACKGROUND", image_link(), &random_);
    text += " LINK=#0000FF>\r\n<CENTER><IMG";
    text += attribute("SRC", image_link(), &random_);
    text += " WIDTH=400 HEIGHT=80 ALT=\"";
    text += words(&random_, 2);
    text += "\"></CENTER>\r\n";
    static const char kFooter[] =
        "<HR><ADDRESS><A HREF=\"mailto:webmaster@harbourside.example\">webmaster</A>"
        "</ADDRESS>\r\n</BODY>\r\n</HTML>\r\n";
    // Where the body must end for the footer to bring the page to its planned size; sizeof counts
    // the closing zero byte, hence the - 1. The comparison keeps the unsigned subtraction from
    // wrapping round when the size is smaller than the footer.
    const std::size_t body_end =
        self.size > sizeof kFooter - 1 ? self.size - (sizeof kFooter - 1) : 0;
    while (text.size() < body_end) text += block();
    // The last block is cut where one of its lines ends, and words fill up
    // to the planned size when the page's head left room.
    const std::size_t line_end = text.rfind("\r\n", body_end >= 2 ? body_end - 2 : 0);
    // If the break found lies in the head, nothing is cut and the page comes out longer than
    // planned, so planned sizes must leave room for the head.
    if (text.size() > body_end && line_end != std::string::npos && line_end > head_end) {
      text.resize(line_end + 2);
    }
    // Covers both the gap left by the cut and a body that was short already. The filling is made
    // at least as long as the gap, then trimmed to it, so the footer starts exactly at body_end.
    if (text.size() < body_end) {
      std::string filling = "<P>";
      while (text.size() + filling.size() < body_end) filling += word(&random_) + ' ';
      text += filling.substr(0, body_end - text.size());
    }
    return text + kFooter;
  }

 private:
  /// A link to a page, relative or absolute, in the page's own folder, up and
  /// down the tree, on another host, missing from the cache or on another
  /// site; `any_scheme` allows mailto: and javascript:.
  std::string page_link(bool any_scheme) {
    const std::uint32_t host = site_.folders_[page_.folder].host;
    // Both lists hold this page too, so a page may link to itself.
    const std::vector<std::uint32_t>& near = site_.pages_of_folder_[page_.folder];
    const std::vector<std::uint32_t>& same_host = site_.pages_of_host_[host];
    // The bounds below are running totals: of 100, 35 go to the same folder, 22 to the same host,
    // 8 to a path from the root, 10 to any of the three hosts, 10 to a missing page, 10 to another
    // site and 5 to mailto: or javascript:. Drawing below 95 leaves the last group out. A choice
    // whose list is empty falls through to a later branch.
    const std::size_t choice = random_.below(any_scheme ? 100 : 95);
    std::string link;
    if (choice < 35 && !near.empty()) {
      link = relative(near[random_.below(near.size())]);
    } else if (choice < 57 && !same_host.empty()) {
      link = relative(same_host[random_.below(same_host.size())]);
    } else if (choice < 65 && !same_host.empty()) {
      const SiteDocument& target = site_.documents_[same_host[random_.below(same_host.size())]];
      link = "/" + site_.folders_[target.folder].path + target.name;
    } else if (choice < 75) {
      // The page's own host may be drawn as well. In a very small cache a host can have no pages,
      // as folder pages are made in folder order with the main host first; the link then goes to
      // the main host's root.
      const std::vector<std::uint32_t>& hosts = site_.pages_of_host_[random_.below(3)];
      link = hosts.empty() ? std::string(kHosts[0])
                           : site_.documents_[hosts[random_.below(hosts.size())]].address;
    } else if (choice < 85) {
      // Names the constructor makes hold no hyphen, so a link with "-old" matches no document of
      // the cache.
      link = word(&random_) + "-old";
      link += std::to_string(random_.below(5000)) + ".html";
    } else if (choice < 95) {
      link = "http://www." + word(&random_);
      link += "-" + word(&random_);
      link += ".example/" + word(&random_) + ".html";
    } else {
      // Returns at once, so that no fragment is added to a mailto: or javascript: link.
      return random_.below(2) == 0 ? "mailto:" + word(&random_) + "@harbourside.example"
                                   : "javascript:history.back()";
    }
    if (random_.below(8) == 0) link += "#" + word(&random_);
    return link;
  }

  /// A link to one of the host's images, or to the main host's when it has
  /// none.
  std::string image_link() {
    // A pointer, not a reference, because it may be turned to the main host's list. Library and
    // FTP documents are never images, so pages there take that path and relative() gives them
    // absolute addresses.
    const std::vector<std::uint32_t>* images =
        &site_.images_of_host_[site_.folders_[page_.folder].host];
    if (images->empty()) images = &site_.images_of_host_[kMainHost];
    if (images->empty()) return "images/missing.gif";
    return relative((*images)[random_.below(images->size())]);
  }

  std::string download_link() {
    // True for a cache with no more documents than folders, since all of them are then folder
    // pages. The fixed name is returned without a draw.
    if (site_.downloads_.empty()) return "files/missing.zip";
    return relative(site_.downloads_[random_.below(site_.downloads_.size())]);
  }

  /// The link from this page to a document: a relative path on the same
  /// host, the address on another.
  std::string relative(std::uint32_t n) const {
    const SiteDocument& target = site_.documents_[n];
    const Folder& from = site_.folders_[page_.folder];
    const Folder& to = site_.folders_[target.folder];
    if (from.host != to.host) return target.address;
    const std::vector<std::string> from_names = folder_names(from.path);
    const std::vector<std::string> to_names = folder_names(to.path);
    // Counts the leading folders both paths share. From "news/clubs/" to "a.html" in "news/maps/"
    // it is 1, so the link climbs once and goes down once: "../maps/a.html".
    std::size_t common = 0;
    while (common < from_names.size() && common < to_names.size() &&
           from_names[common] == to_names[common]) {
      ++common;
    }
    std::string link;
    for (std::size_t k = common; k < from_names.size(); ++k) link += "../";
    for (std::size_t k = common; k < to_names.size(); ++k) link += to_names[k] + "/";
    link += target.name;
    // A folder page with an empty name, linked from its own folder, would give "", which a browser
    // reads as the current page; "./" names the folder.
    return link.empty() ? "./" : link;
  }

  /// One block of the page's body: a table or a list of links, a paragraph,
  /// an image link, a comment, a row of images, a download or a heading.
  /// Each piece that draws numbers is appended by a statement of its own, so
  /// that they are drawn in the same order whatever the compiler.
  std::string block() {
    std::string text;
    // Eight equally likely shapes, the default being number 7. Each one ends in CR LF, and the
    // longer ones hold more, which gives page() places to cut. A cut can leave a table or list
    // open.
    switch (random_.below(8)) {
      case 0:
        text += "<TABLE BORDER=0 CELLPADDING=2 WIDTH=\"100%\">\r\n";
        // The row count is drawn once, before any row draws its own numbers. The rows leave out
        // their closing TR and TD tags, as HTML allows.
        for (std::size_t row = 0, rows = random_.between(2, 7); row < rows; ++row) {
          text += "<TR><TD VALIGN=TOP><FONT FACE=\"Arial,Helvetica\" SIZE=2><A";
          text += attribute("HREF", page_link(false), &random_);
          text += ">" + words(&random_, 2);
          text += "</A></FONT>\r\n<TD>" + words(&random_, 8);
          text += "&nbsp;\r\n";
        }
        text += "</TABLE>\r\n";
        break;
      case 1:
        text += "<P>" + words(&random_, 30);
        // page_link() runs before attribute() starts, as its argument, so the link's draws come
        // before the one for quoting.
        text += " <A" + attribute("HREF", page_link(true), &random_);
        text += ">" + words(&random_, 3);
        text += "</A>, " + words(&random_, 12);
        text += ".\r\n";
        break;
      case 2:
        text += "<A" + attribute("HREF", page_link(false), &random_);
        text += " onMouseOver=\"over(1)\"><IMG" + attribute("SRC", image_link(), &random_);
        text += " BORDER=0 WIDTH=88 HEIGHT=31 ALT=\"" + words(&random_, 2);
        text += "\"></A>\r\n";
        break;
      case 3:
        // The tag inside the comment is there to be passed over: a reader that rewrites it has
        // mistaken comment text for markup.
        text += "<!-- " + words(&random_, 10);
        text += " <a href=\"old.html\">old</a> -->\r\n";
        break;
      case 4:
        text += "<UL>\r\n";
        for (std::size_t item = 0, items = random_.between(3, 10); item < items; ++item) {
          text += "<LI><A" + attribute("HREF", page_link(true), &random_);
          text += ">" + words(&random_, 3);
          text += "</A>\r\n";
        }
        text += "</UL>\r\n";
        break;
      case 5:
        text += "<CENTER>";
        for (std::size_t image = 0, images = random_.between(2, 5); image < images; ++image) {
          // Two separate draws, so the picture shown and the one it links to usually differ.
          text += "<A" + attribute("HREF", image_link(), &random_);
          text += "><IMG" + attribute("SRC", image_link(), &random_);
          text += " WIDTH=120 HEIGHT=90></A>\r\n";
        }
        text += "</CENTER>\r\n";
        break;
      case 6:
        text += "<P><B>Download:</B> <A" + attribute("HREF", download_link(), &random_);
        text += ">" + words(&random_, 3);
        // The size shown is drawn on its own and has no tie to the linked file's real size.
        text += "</A> (" + std::to_string(random_.between(10, 900));
        text += " KB)\r\n";
        break;
      default:
        text += "<H2>" + words(&random_, 3);
        text += "</H2>\r\n<P><B>" + words(&random_, 5);
        text += "</B> " + words(&random_, 40);
        text += "\r\n";
        break;
    }
    return text;
  }

  const CacheSite& site_;
  const SiteDocument& page_;
  Random random_;
  bool small_;
};

CacheSite::CacheSite(std::size_t documents, FileSizes sizes) : sizes_(sizes) {
  // The fixed seed makes the plan repeatable. All draws of the constructor share this stream, so
  // their order is part of the result.
  Random random(1997);
  const bool small = sizes == FileSizes::kSmall;
  folders_.push_back({kMainHost, ""});
  // Counts the root added above, so the loop starts at 1. 20,000 documents give 12 + 50 = 62
  // folders on the main host.
  const std::size_t main_folders = 12 + documents / 400;
  for (std::size_t k = 1; k < main_folders; ++k) {
    // Draws again while the parent already has three names, so no path is deeper than three. The
    // loop can end because the root, with none, can be drawn.
    std::size_t parent = random.below(folders_.size());
    while (folder_names(folders_[parent].path).size() >= 3) parent = random.below(folders_.size());
    // The first 32 folders use the bare words; k = 33 gives "news1" and k = 65 "news2". No two
    // folders of the main host share a name, so their paths differ even under one parent.
    std::string name = kFolderWords[(k - 1) % count_of(kFolderWords)];
    if (k - 1 >= count_of(kFolderWords)) name += std::to_string((k - 1) / count_of(kFolderWords));
    folders_.push_back({kMainHost, folders_[parent].path + name + "/"});
  }
  for (const char* path : kLibraryFolders) folders_.push_back({kLibraryHost, path});
  for (const char* path : kFtpFolders) folders_.push_back({kFtpHost, path});

  // Each folder's own page comes first, then documents anywhere.
  for (std::size_t n = 0; n < documents; ++n) {
    SiteDocument document;
    std::uint32_t host;
    // Document n is the page of folder n while folders last, which ties these documents to the
    // order in which folders_ was filled. FTP folders and even numbers get an empty name, so their
    // address is the folder itself.
    if (n < folders_.size()) {
      document.folder = static_cast<std::uint32_t>(n);
      host = folders_[n].host;
      document.kind = DocumentKind::kPage;
      document.name = (host == kFtpHost || n % 2 == 0) ? "" : "index.html";
    } else {
      const std::size_t where = random.below(100);
      host = where < 90 ? kMainHost : where < 95 ? kLibraryHost : kFtpHost;
      do {
        // Draws among all folders until one is on the chosen host, which gives each of that host's
        // folders the same chance. With 72 folders, 5 of them on the library host, that takes
        // about 14 draws. A host without folders would make it loop for ever.
        document.folder = static_cast<std::uint32_t>(random.below(folders_.size()));
      } while (folders_[document.folder].host != host);
      const std::size_t what = random.below(100);
      if (host == kMainHost) {
        // The bounds are running totals: 62 pages, 14 GIF, 12 JPEG, 3 PDF, 3 zip, 2 MIDI and 4
        // text in 100. With 90 in 100 documents here and 5 on the library host, 80 in 100 of those
        // pages, about 60 in 100 are pages.
        document.kind = what < 62   ? DocumentKind::kPage
                        : what < 76 ? DocumentKind::kGif
                        : what < 88 ? DocumentKind::kJpeg
                        : what < 91 ? DocumentKind::kPdf
                        : what < 94 ? DocumentKind::kZip
                        : what < 96 ? DocumentKind::kMidi
                                    : DocumentKind::kText;
      } else if (host == kLibraryHost) {
        document.kind = what < 80 ? DocumentKind::kPage : DocumentKind::kPdf;
      } else {
        document.kind = what < 50   ? DocumentKind::kZip
                        : what < 80 ? DocumentKind::kText
                                    : DocumentKind::kPdf;
      }
      const std::string number = std::to_string(n);
      // The document's number is part of every name made here, so no two of these addresses are
      // alike, whatever words are drawn.
      const std::string stem = word(&random) + number;
      switch (document.kind) {
        case DocumentKind::kPage: {
          const std::size_t style = random.below(100);
          // The search form alone draws a second word. The two query forms hold a bare '&', which
          // attribute() escapes in pages while the index keeps it as it is.
          document.name = style < 45   ? stem + ".html"
                          : style < 70 ? stem + ".htm"
                          : style < 78 ? upper(stem) + ".HTM"
                          : style < 86 ? "events.asp?id=" + number + "&lang=en"
                          : style < 94 ? "search?q=" + word(&random) + "&page=" + number
                                       : stem;
          break;
        }
        case DocumentKind::kGif:
          document.name = stem + ".gif";
          break;
        case DocumentKind::kJpeg:
          document.name = stem + ".jpg";
          break;
        case DocumentKind::kPdf:
          document.name = stem + ".pdf";
          break;
        case DocumentKind::kZip:
          document.name = stem + ".zip";
          break;
        case DocumentKind::kMidi:
          document.name = stem + ".mid";
          break;
        case DocumentKind::kText:
          document.name = stem + ".txt";
          break;
      }
    }
    document.address = kHosts[host] + folders_[document.folder].path + document.name;
    switch (document.kind) {
      case DocumentKind::kPage:
        document.size = small ? random.between(512, 2048) : random.between(2048, 50 * 1024);
        break;
      case DocumentKind::kGif:
        document.size = random.between(512, 20 * 1024);
        break;
      case DocumentKind::kJpeg:
        document.size = random.between(4 * 1024, 64 * 1024);
        break;
      case DocumentKind::kPdf:
        document.size = random.between(16 * 1024, 128 * 1024);
        break;
      case DocumentKind::kZip:
        document.size = random.between(8 * 1024, 96 * 1024);
        break;
      case DocumentKind::kMidi:
        document.size = random.between(2 * 1024, 24 * 1024);
        break;
      case DocumentKind::kText:
        document.size = random.between(1024, 16 * 1024);
        break;
    }
    // Replaces the size just drawn instead of skipping that draw. Small caches thus use one more
    // draw for each document that is not a page, and their plan may differ from the realistic one
    // of the same count in more than sizes.
    if (small && document.kind != DocumentKind::kPage) document.size = random.between(64, 1024);
    documents_.push_back(std::move(document));
  }

  pages_of_folder_.resize(folders_.size());
  // Sized for every host, so that one without pages or images has an empty list to look up rather
  // than no entry.
  pages_of_host_.resize(count_of(kHosts));
  images_of_host_.resize(count_of(kHosts));
  for (std::uint32_t n = 0; n < documents_.size(); ++n) {
    const SiteDocument& document = documents_[n];
    const std::uint32_t host = folders_[document.folder].host;
    switch (document.kind) {
      case DocumentKind::kPage:
        pages_of_folder_[document.folder].push_back(n);
        pages_of_host_[host].push_back(n);
        break;
      case DocumentKind::kGif:
      case DocumentKind::kJpeg:
        images_of_host_[host].push_back(n);
        break;
      default:
        // PDF, zip, MIDI and text files of all hosts share one list, so a page may offer a
        // download from another host.
        downloads_.push_back(n);
        break;
    }
  }
}

std::string CacheSite::cache_file_name(std::size_t n) const {
  // In the order of DocumentKind, whose value is the index; a new kind needs an entry here and in
  // kTypes of index_line().
  static const char* const kExtensions[] = {"HTM", "GIF", "JPG", "PDF", "ZIP", "MID", "TXT"};
  char name[16];
  // Numbers start from 1 in file names: document 41, a GIF, is "C000042.GIF".
  std::snprintf(name, sizeof name, "C%06u.%s", static_cast<unsigned>(n + 1),
                kExtensions[static_cast<int>(documents_[n].kind)]);
  return name;
}

std::string CacheSite::index_line(std::size_t n) const {
  static const char* const kTypes[] = {"text/html",       "image/gif",       "image/jpeg",
                                       "application/pdf", "application/zip", "audio/midi",
                                       "text/plain"};
  char date[32];
  // The date is worked out from n, without a draw. Days stop at 28, so every month has them: n =
  // 100 gives "1997-05-17 04:40".
  std::snprintf(date, sizeof date, "1997-%02u-%02u %02u:%02u", static_cast<unsigned>(n % 12 + 1),
                static_cast<unsigned>(n % 28 + 1), static_cast<unsigned>(n % 24),
                static_cast<unsigned>(n % 60));
  return documents_[n].address + "\f" + "C:\\WTALK\\CACHE\\" + cache_file_name(n) + " " +
         std::to_string(documents_[n].size) + " " + date + " " +
         kTypes[static_cast<int>(documents_[n].kind)] + "\r\n";
}

std::string CacheSite::contents(std::size_t n) const {
  const SiteDocument& document = documents_[n];
  // A stream of its own for each document, so repeated calls in any order give the same bytes.
  // Pages do not use it, as Writer seeds its own.
  Random random(n * 0x9E3779B97F4A7C15u + 1);
  switch (document.kind) {
    case DocumentKind::kPage:
      return Writer(*this, n, sizes_ == FileSizes::kSmall).page();
    case DocumentKind::kGif:
      // The length is given because the literal holds zero bytes, at the first of which a plain C
      // string would end. It must be changed along with the literal, here and in the cases below.
      return random_bytes(&random, std::string("GIF89a\x78\x00\x5a\x00", 10), document.size);
    case DocumentKind::kJpeg:
      return random_bytes(&random, std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11),
                          document.size);
    case DocumentKind::kPdf: {
      // Text objects between compressed streams, as the documents of the time have.
      std::string bytes = "%PDF-1.2\n";
      // Each pass adds 1,264 bytes, 200 of them text and 1,024 random. A file of 16,384 bytes
      // takes 13 passes, reaches 16,441 and is cut back, so it may end in the middle of a stream.
      while (bytes.size() < document.size) {
        bytes += "BT /F1 12 Tf (" + text_lines(&random, 200) + ") Tj ET\nstream\n";
        bytes += random_bytes(&random, "", 1024) + "\nendstream\n";
      }
      bytes.resize(document.size);
      return bytes;
    }
    case DocumentKind::kZip:
      return random_bytes(&random, std::string("PK\x03\x04\x14\x00", 6), document.size);
    case DocumentKind::kMidi:
      return random_bytes(&random, std::string("MThd\x00\x00\x00\x06\x00\x01", 10), document.size);
    case DocumentKind::kText:
      return text_lines(&random, document.size);
  }
  // Reached only by a value outside DocumentKind, as each case above returns.
  return std::string();
}

}  // namespace bench
