// The C++ half of the reference test of the text encodings against headless
// Chromium (encoding_reference_test.sh runs both halves): writes, as JSON,
// what this program makes of
// - every label of the table, and a few that are none or are spelled
//   loosely: the name of its encoding, or null;
// - for each encoding read here, byte strings decoded to UTF-8: every byte,
//   every two bytes from a lead of 0x80 and more, EUC-JP's three bytes after
//   0x8F, and generated strings of bytes that CJK decoders treat apart;
// - for each encoding read here, the query of "?" and each code point of
//   the Basic Multilingual Plane and some beyond, parsed as a link of a page
//   in that encoding, where the encoding has bytes for it.
//   encoding_reference FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/random.h"
#include "web/text_encoding.h"
#include "web/text_encoding_tables.h"
#include "web/url.h"

namespace {

using web::TextEncoding;

using testing_support::to_hex;

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

/// The byte strings each encoding is decoded on.
std::vector<std::string> decode_cases(std::string_view name) {
  std::vector<std::string> cases;
  for (int b = 0; b < 256; ++b) cases.push_back(std::string(1, static_cast<char>(b)));
  const bool double_byte = name == "shift_jis" || name == "euc-jp" || name == "euc-kr";
  if (!double_byte) return cases;
  for (int lead = 0x80; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      cases.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  if (name == "euc-jp") {
    for (int lead = 0xA0; lead < 256; ++lead) {
      for (int trail = 0; trail < 256; ++trail) {
        cases.push_back({'\x8f', static_cast<char>(lead), static_cast<char>(trail)});
      }
    }
  }
  // Leads, trails, ASCII and the bytes the decoders read apart, in random
  // strings, with ends cut inside a character.
  static const std::string kBytes =
      "\x80\x81\x8e\x8f\x9f\xa0\xa1\xdf\xe0\xfc\xfd\xfe\xff\x40\x7e\x7f\x41\"\x5c\x20";
  testing_support::Random random(19970601);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    const std::size_t length = random.between(1, 10);
    for (std::size_t k = 0; k < length; ++k) bytes += kBytes[random.below(kBytes.size())];
    cases.push_back(bytes);
  }
  return cases;
}

/// The code points each encoder is tried on.
std::vector<char32_t> encode_cases() {
  std::vector<char32_t> code_points;
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) code_points.push_back(c);
  }
  for (char32_t c : {0x10000, 0x1F600, 0x20000, 0x2A6D6, 0xE0001, 0x10FFFF})
    code_points.push_back(c);
  return code_points;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: encoding_reference FILE\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "{\"labels\":{";
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < web::encoding_tables::kLabelCount; ++i) {
    labels.push_back(web::encoding_tables::kLabels[i].label);
  }
  for (const char* loose :
       {" Shift_JIS ", "\tUTF8\n", "LATIN1", "x-unknown", "utf-7", "iso-8859-1;"}) {
    labels.push_back(loose);
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const TextEncoding* encoding = TextEncoding::for_label(labels[i]);
    out << (i ? "," : "") << json_string(labels[i]) << ":"
        << (encoding ? json_string(encoding->name()) : "null");
  }
  out << "},\"encodings\":[";
  const std::optional<web::Url> base = web::parse_url("http://enc.example/");
  bool first = true;
  for (std::size_t i = 0; i < web::encoding_tables::kEncodingCount; ++i) {
    const TextEncoding& encoding =
        *TextEncoding::for_label(web::encoding_tables::kEncodings[i].name);
    if (!encoding.is_supported()) continue;
    out << (first ? "" : ",") << "{\"name\":" << json_string(encoding.name()) << ",\"decoded\":[";
    first = false;
    bool first_case = true;
    for (const std::string& bytes : decode_cases(encoding.name())) {
      std::string text;
      encoding.decode(bytes, &text);
      out << (first_case ? "" : ",") << "[\"" << to_hex(bytes) << "\",\"" << to_hex(text) << "\"]";
      first_case = false;
    }
    out << "],\"queries\":{";
    first_case = true;
    const std::string unmappable_start = "%26%23";
    for (char32_t code_point : encode_cases()) {
      std::string link = "?";
      text::append_utf8(code_point, &link);
      const std::optional<web::Url> url = web::parse_url(link, &*base, nullptr, encoding);
      const std::string& query = *url->query;
      if (query == unmappable_start + std::to_string(code_point) + "%3B") continue;
      out << (first_case ? "" : ",") << "\"" << std::hex << code_point << std::dec
          << "\":" << json_string(query);
      first_case = false;
    }
    out << "}}";
  }
  out << "]}\n";
  out.close();
  if (!out) {
    std::cerr << "encoding_reference: " << argv[1] << ": cannot write\n";
    return 1;
  }
  return 0;
}
