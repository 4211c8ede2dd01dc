/*
 * Maps a cache file's name and the start of its content to one of a fixed set of document types.
 * Both public functions share one extension lookup, so type_known_from_name() is true exactly when
 * content_type_of() decides without looking at the bytes. When the lookup finds nothing, the bytes
 * go through a chain of tests whose order matters, ending in a fallback, so there is always a type
 * to return. Callers get references to constants that live until the program ends.
 */
#include "web/content_type.h"

#include <array>
#include <cstring>

#include "text/ascii.h"

namespace web {
namespace {

const ContentType kHtml{"text/html", "html", {"html", "htm", "shtml", "shtm"}};
const ContentType kText{"text/plain", "txt", {"txt", "text"}};
const ContentType kGif{"image/gif", "gif", {"gif"}};
const ContentType kJpeg{"image/jpeg", "jpg", {"jpg", "jpeg", "jpe", "jfif"}};
const ContentType kPng{"image/png", "png", {"png"}};
const ContentType kBmp{"image/bmp", "bmp", {"bmp"}};
const ContentType kXbm{"image/x-xbitmap", "xbm", {"xbm"}};
const ContentType kCss{"text/css", "css", {"css"}};
const ContentType kJavascript{"text/javascript", "js", {"js"}};
const ContentType kPdf{"application/pdf", "pdf", {"pdf"}};
const ContentType kZip{"application/zip", "zip", {"zip"}};
const ContentType kMidi{"audio/midi", "mid", {"mid", "midi"}};
const ContentType kWave{"audio/wav", "wav", {"wav"}};
const ContentType kAu{"audio/basic", "au", {"au", "snd"}};
const ContentType kMpeg{"video/mpeg", "mpg", {"mpg", "mpeg"}};
const ContentType kQuicktime{"video/quicktime", "mov", {"mov", "qt"}};
const ContentType kOctets{"application/octet-stream", "", {}};

/// The types every cache extension stands for.
struct Extension {
  const char* name;
  const ContentType* type;
};
// Separate from the extension lists in the constants above: "midi" is in kMidi's list but not
// here, so a file C1.MIDI is typed by its content. Names must be lower case, as the lookup lowers
// only the file's extension.
const Extension kCacheExtensions[] = {
    {"htm", &kHtml}, {"html", &kHtml},     {"txt", &kText}, {"gif", &kGif},       {"jpg", &kJpeg},
    {"jpe", &kJpeg}, {"jpeg", &kJpeg},     {"png", &kPng},  {"bmp", &kBmp},       {"xbm", &kXbm},
    {"css", &kCss},  {"js", &kJavascript}, {"pdf", &kPdf},  {"zip", &kZip},       {"mid", &kMidi},
    {"wav", &kWave}, {"au", &kAu},         {"mpg", &kMpeg}, {"mov", &kQuicktime},
};

// Looks up what follows the last dot. Null when there is no dot, nothing after it, or an extension
// not in the table.
const ContentType* type_of_extension(std::string_view cache_file_name) {
  const std::string_view::size_type dot = cache_file_name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string extension = text::ascii_lowered(cache_file_name.substr(dot + 1));
  for (const Extension& known : kCacheExtensions) {
    if (extension == known.name) return known.type;
  }
  return nullptr;
}

// substr() stops at the end of the bytes, so content shorter than the prefix compares unequal.
bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

/// The tags that mark the start of an HTML document, as browsers sniff them:
/// the tag name in any letter case, then a space or '>'.
bool looks_like_html(std::string_view bytes) {
  std::size_t start = 0;
  // A UTF-8 byte order mark may precede the white space and the first tag.
  if (starts_with(bytes, "\xef\xbb\xbf")) start = 3;
  while (start < bytes.size() && std::strchr(" \t\n\r\f", bytes[start]) != nullptr) ++start;
  static const std::array<const char*, 17> kTags = {"<!doctype html",
                                                    "<html",
                                                    "<head",
                                                    "<script",
                                                    "<iframe",
                                                    "<h1",
                                                    "<div",
                                                    "<font",
                                                    "<table",
                                                    "<a",
                                                    "<style",
                                                    "<title",
                                                    "<b",
                                                    "<body",
                                                    "<br",
                                                    "<p",
                                                    "<!--"};
  for (const char* tag : kTags) {
    const std::size_t length = std::strlen(tag);
    // The byte after the tag name must exist too, since it is read below; content that ends right
    // after "<html" is no match.
    if (bytes.size() < start + length + 1) continue;
    const bool same = text::starts_ignoring_ascii_case(bytes, start, std::string_view(tag, length));
    const char after = bytes[start + length];
    // The byte after the name keeps short tags from matching longer words: "<ab>" starts with
    // "<a", but 'b' follows.
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

/// Whether the bytes hold none that text never holds.
bool looks_like_text(std::string_view bytes) {
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the first comparison;
    // unsigned, they pass as text. Tab, line feed, form feed, carriage return and escape (0x1b)
    // pass too.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x08 || byte == 0x0b || (byte >= 0x0e && byte <= 0x1a) ||
        (byte >= 0x1c && byte <= 0x1f)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool type_known_from_name(std::string_view cache_file_name) {
  return type_of_extension(cache_file_name) != nullptr;
}

const ContentType& content_type_of(std::string_view cache_file_name, std::string_view first_bytes) {
  if (const ContentType* known = type_of_extension(cache_file_name)) return *known;
  if (looks_like_html(first_bytes)) return kHtml;
  if (starts_with(first_bytes, "GIF87a") || starts_with(first_bytes, "GIF89a")) return kGif;
  if (starts_with(first_bytes, "\xff\xd8\xff")) return kJpeg;
  if (starts_with(first_bytes, "\x89PNG\r\n\x1a\n")) return kPng;
  if (starts_with(first_bytes, "%PDF-")) return kPdf;
  if (starts_with(first_bytes, std::string_view("PK\x03\x04", 4))) return kZip;
  if (starts_with(first_bytes, "BM")) return kBmp;
  // Must follow the signature tests: "%PDF-1.2" is all printable and would pass as text here.
  // Empty content holds no binary byte, so it becomes text/plain.
  if (looks_like_text(first_bytes)) return kText;
  return kOctets;
}

}  // namespace web
