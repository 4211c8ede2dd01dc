// Generated documents and paths for the tree layout's tests.
#include "tests/support/tree_layout_generator.h"

#include <set>
#include <string>

namespace tree_export {
namespace {

/// Path segments that meet the rules' edge cases, in percent-encoded form.
const std::vector<std::string> kSegments = {
    "index.html", "Index.HTML", "INDEX.htm", "docs",      "Docs",      "DOCS",         "a",
    "A",          "%41",        "%61",       "_",         "",          "~deep",        "~DEEP",
    "con",        "CON.txt",    "com1",      "Com%C2%B9", "lpt9.gif",  "nul.tar.gz",   "aux%20",
    "conout$",    "x.",         "x%2E",      "y%20",      "...",       "%2F",          "a%2Fb",
    "%5C",        "a%3Ab",      "%E9",       "caf%C3%A9", "CAF%C3%89", "%C3",          "%25",
    "%",          "%%",         "100%25",    "100%",      "e%CC%81",   "%F0%9F%98%80", "@home",
    "page.asp",   "LICENSE",    "v1.2",      "%00",       "%7F",       "\xE9",         "\xC3\xA9",
    "a*b",        "a|b",        "%22q%22",   "%3C%3E",    "page@x",    "a~12345678",   "%CE%91",
    "%CE%B1",     "#",          "a^b",
};

const std::vector<std::string> kQueries = {"", "a=1", "A=1", "x/y?z", "q=%C3%A9", "%E9", "b"};

const std::vector<std::string> kHosts = {
    "www.example.com",
    "example.com",
    "con",
    "con_",
    "nul.example",
    "a.example.",
    "[::1]",
    "[2001:db8::1]",
    "x",
    "a*b",
    std::string(60, 'l') + ".example",
    std::string(47, 'm'),
};

std::string random_piece(Sequence* sequence) {
  static const std::vector<std::string> kPieces = {
      "a",        "B", "z", "0", ".",   "%20", "%2E", "%E9", "%C3%A9", "%C3%89",
      "\xC3\xA9", "-", "_", "~", "%25", "%3F", "%23", "%7C", "%CE%91", "%E2%82%AC"};
  return sequence->pick(kPieces);
}

std::string random_segment(Sequence* sequence) {
  if (sequence->chance(55)) return sequence->pick(kSegments);
  std::string segment;
  const std::size_t pieces =
      sequence->chance(15) ? 20 + sequence->below(120) : 1 + sequence->below(8);
  for (std::size_t i = 0; i < pieces; ++i) segment += random_piece(sequence);
  return segment;
}

}  // namespace

std::vector<GeneratedDocument> generate_documents(std::uint64_t seed, std::size_t count) {
  static const std::vector<TypeExtensions> kTypes = {
      {"html", {"html", "htm", "shtml"}}, {"txt", {"txt", "text"}}, {"gif", {"gif"}}, {"", {}}};
  static const std::vector<std::string> kSchemes = {"http", "https", "ftp"};
  Sequence sequence(seed);
  std::set<std::string> seen;
  std::vector<GeneratedDocument> generated;
  while (generated.size() < count) {
    GeneratedDocument g;
    g.address.scheme = sequence.pick(kSchemes);
    g.address.host = sequence.pick(kHosts);
    if (sequence.chance(20)) {
      g.address.port =
          static_cast<std::uint16_t>(sequence.chance(50) ? 8080 : 1 + sequence.below(65535));
    }
    const std::size_t depth = sequence.chance(10) ? 6 + sequence.below(10) : sequence.below(5);
    g.address.path = "/";
    for (std::size_t i = 0; i < depth; ++i) g.address.path += random_segment(&sequence) + "/";
    if (!sequence.chance(15)) g.address.path += random_segment(&sequence);
    if (sequence.chance(25)) g.address.query = sequence.pick(kQueries);
    g.type = sequence.pick(kTypes);
    const std::string whole = g.address.scheme + "://" + g.address.host + ":" +
                              std::to_string(g.address.port.value_or(0)) + g.address.path +
                              (g.address.query ? "?" + *g.address.query : "");
    if (seen.insert(whole).second) generated.push_back(std::move(g));
  }
  return generated;
}

std::string generate_link_path(Sequence* sequence, bool utf8_only) {
  static const std::vector<std::string> kPieces = {
      "a", "b",  ".", "..",   "%",    "%2e",      "%2E",  "%41",         ":", "?",
      "#", "\\", " ", "\"",   "<",    "`",        "{",    "^",           "|", "[",
      "~", "@",  ";", "\x01", "\x7f", "\xC3\xA9", "\xE9", "\xE2\x82\xAC"};
  std::string path;
  const std::size_t depth = 1 + sequence->below(4);
  for (std::size_t i = 0; i < depth; ++i) {
    std::string name;
    do {
      name.clear();
      for (std::size_t k = 1 + sequence->below(4); k > 0; --k) {
        const std::string& piece = sequence->pick(kPieces);
        if (!utf8_only || piece != "\xE9") name += piece;
      }
    } while (name.empty() || name == "." || name == "..");
    path += (i ? "/" : "") + name;
  }
  return path;
}

}  // namespace tree_export
