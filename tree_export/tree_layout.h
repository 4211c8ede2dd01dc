// The layout of the exported tree: where each cached document goes below the
// output folder, decided from all the documents' addresses at once, and the
// relative links between the files.
//
// A document of http://host:port/dir/page?query goes to
// `host^port/dir/page@query.ext`, a folder tree that mirrors the sites and
// that survives a copy to a Windows or macOS disk. The rules, in the order
// they apply:
//
// - Site folder: the host, and '^' and the port when the address has one
//   (not the scheme's default); no host holds '^'. http, https and ftp of the
//   same host and port share the folder. Only site folders stand at the top,
//   and none begins with '@' (no host holds one): the caller's own files
//   there begin with '@'.
// - Folders: each path segment but the last names a folder. An empty segment
//   ("//") names the folder "_"; a real "_" beside it is told apart by the
//   uniqueness rule below.
// - File name: the last segment; "index" for a folder address (a path ending
//   in '/'). A query follows it, '?' written as '@', all of it in the last
//   name even when it holds '/': /cgi-bin/results?season=1997 becomes
//   cgi-bin/results@season=1997.html.
// - Extension: when the file name has no extension (what follows its last
//   dot) among the type's accepted or preferred ones, ignoring case, '.' and
//   the preferred one are added (nothing when that is empty): LICENSE of a
//   text type becomes LICENSE.txt, page.asp of HTML page.asp.html.
// - Readable and portable names: escapes are decoded where they make valid
//   UTF-8 that may stand in a name, everything else stays "%XX"; a '%' in a
//   name means itself. See portable_name.h for the characters kept escaped,
//   the dot or space at the end and the device names.
// - Lengths: no path below the output folder is longer than 200 bytes.
//   Folder names are at most 48 bytes, file names get what the folders
//   leave. A longer name keeps its start and its extension, with '~' and the
//   hash of the whole name (portable_name.h) before the extension. When the
//   folders leave fewer than 24 bytes, the document goes to the folder
//   "~deep" directly in its site folder, named by its start, the hash of its
//   whole address and its extension. Every site folder keeps the name
//   "~deep" for this; a real folder or file of that name is renamed by the
//   uniqueness rule.
// - A document whose path is also a folder (/docs beside /docs/page.html)
//   and whose file name would be that folder's name (no query, no extension
//   added): the folder keeps its name and the document goes into it, named
//   as the folder's address would be ("index" and the extension), so that
//   both survive: /a.html beside /a.html/b.html becomes a.html/index.html.
//   An HTML /docs gets its extension and stands beside the folder as
//   docs.html. Whichever record comes first, the folder wins this one
//   contest.
// - Uniqueness: within a folder no two names, of files or folders, are equal
//   after Unicode's full case folding and NFC normalization (the case key of
//   portable_name.h), so that no copy to a case-insensitive or normalizing
//   disk joins two of them. The earlier record wins; a later one's name
//   gets '~' and the hash of its whole address (its path and, when it has
//   one, '?' and its query; for a folder, its path up to that folder; for a
//   site folder, host^port) before its extension, and when even that is
//   taken, '~' and a counter from 2 after it. A folder is the contest entry
//   of the first record placed in it or below it. (Names taken are kept as
//   64-bit hashes: about once in 10^9 layouts of 100,000 documents, a name
//   gets a mark it did not need.)
//
// Names are joined by '/'. The layout is a pure function of the documents
// in record order: the same documents always get the same paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tree_export {

/// No local path is longer than this.
constexpr std::size_t kMaxLocalPathBytes = 200;

/// A document's address, in the parts the URL parser serialized.
struct DocumentAddress {
  std::string scheme;                 ///< "http", "https" or "ftp"
  std::string host;                   ///< as serialized: lower case; "[::1]" for IPv6
  std::optional<std::uint16_t> port;  ///< absent when none or the scheme's default
  std::string path;                   ///< serialized, percent-encoded, starts with '/'
  std::optional<std::string> query;   ///< without '?', percent-encoded
};

/// The extensions that fit a document's type, lower case, without the dot.
struct TypeExtensions {
  std::string preferred;              ///< added when the name has none that fits; may be empty
  std::vector<std::string> accepted;  ///< e.g. {"html", "htm", "shtml"}
};

/// Places documents in the tree. All documents are added first, in record
/// order (earlier records win every contest), then placed at once.
class TreeLayout {
 public:
  /// Adds a document; returns its number (0, 1, ...). Two documents with
  /// the same scheme, host, port, path and query are the caller's to keep
  /// apart: it adds only the first.
  std::size_t add(const DocumentAddress& address, const TypeExtensions& type);
  /// Decides every document's local path, once, after the last add(), and
  /// hands each to `placed` as it is decided, in the documents' order: the
  /// path relative to the output folder, names joined by '/'. Then it lets
  /// go of the addresses and keeps no path. A document added later gets a
  /// number but never a local path.
  void place_all(const std::function<void(std::size_t n, std::string_view local_path)>& placed);

  /// How many documents were added.
  std::size_t size() const { return count_; }

 private:
  /// What the layout keeps of a document: its path and query live in text_.
  struct Document {
    std::uint32_t text;        ///< where its path, then '?' and its query, start in text_
    std::uint32_t path_size;   ///< bytes of the path
    std::uint32_t query_size;  ///< bytes of '?' and the query; 0 when it has none
    std::uint32_t site;        ///< index in site_keys_
    std::uint32_t type;        ///< index in types_
  };
  struct Placement;

  std::string text_;
  std::vector<Document> documents_;
  std::vector<std::string> site_keys_;  ///< "host" or "host^port"
  std::unordered_map<std::string, std::uint32_t> site_numbers_;
  std::vector<TypeExtensions> types_;  ///< each distinct type once, preferred among the accepted
  std::unordered_map<std::string, std::uint32_t> type_numbers_;
  std::string key_;  ///< add()'s site or type key, kept to spare an allocation a call
  std::size_t count_ = 0;
  bool placed_ = false;
};

/// Appends the relative reference from the file at local path `from` to the
/// file at `to` (e.g. "../img/logo.gif") to `out`, so that a browser opening
/// `from` from disk reaches `to`. Each name is percent-encoded as a browser
/// encodes a file's name in a file: URL: the bytes below 0x21 and from 0x7F,
/// '"', '#', '%', '<', '>', '?', '\', '`', '{' and '}'. A first name holding
/// ':' or '|' gets "./" before it, so that it is read neither as a scheme nor
/// as a Windows drive ("c|/x" would lead to file:///c:/x). A link from a file
/// to itself is its own file name. Paths hold no empty names, "." or "..".
void append_relative_reference(std::string_view from, std::string_view to, std::string* out);

/// append_relative_reference() from one file to many: where the folders of
/// `from` end is found once.
class RelativeReferences {
 public:
  /// References from `from`, which must outlive this.
  explicit RelativeReferences(std::string_view from);
  /// Appends the reference from `from` to `to` to `out`.
  void append(std::string_view to, std::string* out) const;

 private:
  std::string_view from_;
  std::vector<std::size_t> slashes_;  ///< where the '/' of from_ are
};

}  // namespace tree_export
