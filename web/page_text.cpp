// A page's title and text, read from the runs of text that the tokenizer
// passes over the page decoded to UTF-8, as a browser decodes a page before
// it tokenizes it.
#include "web/page_text.h"

#include <vector>

#include "web/html_tokenizer.h"

namespace web {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// ASCII white space, which a title strips and collapses.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

/// Whether a character counts as white space: ASCII white space, and in a
/// title, where a browser shows each control character as a space, those
/// too.
bool is_space(char c, bool in_title) {
  return is_ascii_space(c) || (in_title && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F));
}

/// Appends `text` to `out` with each run of white space made one space,
/// none at the start of `out` or twice in a row; bytes that are no UTF-8
/// (from an encoding that is read as bytes) as U+FFFD.
void append_collapsed(std::string_view text, bool in_title, std::string* out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (is_space(c, in_title)) {
      if (!out->empty() && out->back() != ' ') out->push_back(' ');
      ++at;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out->push_back(c);
      ++at;
    } else {
      const std::size_t begin = at;
      if (next_code_point(text, &at) == kNotUtf8) {
        out->append(kReplacementCharacter);
      } else {
        out->append(text.substr(begin, at - begin));
      }
    }
  }
}

void drop_trailing_space(std::string* text) {
  if (!text->empty() && text->back() == ' ') text->pop_back();
}

/// Appends the characters a run of text stands for.
void append_characters(std::string_view page, const HtmlText& run, std::string* out) {
  const std::string_view bytes = page.substr(run.begin, run.end - run.begin);
  switch (run.kind) {
    case HtmlText::Kind::kData:
      append_decoded_text(bytes, true, out);
      break;
    case HtmlText::Kind::kRcdata:
      append_decoded_text(bytes, false, out);
      break;
    default:
      for (char c : bytes) {
        if (c == '\0') {
          out->append(kReplacementCharacter);
        } else {
          out->push_back(c);
        }
      }
      break;
  }
}

/// Whether a person sees the run in the page: ordinary text, CDATA, and
/// what `textarea`, `xmp` and `plaintext` hold, outside template contents
/// and noscript; not the title, scripts, styles and the fallbacks of
/// frames and embedded objects.
bool is_visible(const HtmlText& run) {
  if (run.in_template || run.in_noscript) return false;
  switch (run.kind) {
    case HtmlText::Kind::kData:
    case HtmlText::Kind::kCdata:
    case HtmlText::Kind::kPlaintext:
      return true;
    case HtmlText::Kind::kRcdata:
      return run.element == "textarea";
    case HtmlText::Kind::kRawtext:
      return run.element == "xmp";
    case HtmlText::Kind::kScriptData:
    case HtmlText::Kind::kNoscript:
      return false;
  }
  return false;
}

}  // namespace

PageText read_page_text(std::string_view page, const TextEncoding& encoding) {
  std::string decoded;
  if (&encoding == &TextEncoding::utf8() && page.substr(0, 3) == "\xEF\xBB\xBF") {
    page.remove_prefix(3);
  }
  encoding.decode(page, &decoded);

  PageText result;
  bool has_title = false;
  std::string characters;
  std::vector<HtmlText> runs;
  HtmlTokenizer tokenizer(decoded, HtmlTokenizer::Names::kSpans);
  tokenizer.report_text(&runs);
  HtmlStartTag tag;
  for (bool more = true; more;) {
    more = tokenizer.next_start_tag(&tag);
    for (const HtmlText& run : runs) {
      // The first title of the document: a title in foreign content opens
      // no RCDATA, and one in template contents or noscript is none.
      const bool is_title = run.kind == HtmlText::Kind::kRcdata && run.element == "title" &&
                            !run.in_template && !run.in_noscript;
      if (is_title && !has_title) {
        has_title = true;
        characters.clear();
        append_characters(decoded, run, &characters);
        append_collapsed(characters, true, &result.title);
        drop_trailing_space(&result.title);
      } else if (is_visible(run)) {
        // Each run is a word boundary: text cut by markup reads as two words.
        characters.clear();
        append_characters(decoded, run, &characters);
        append_collapsed(characters, false, &result.text);
        if (!result.text.empty() && result.text.back() != ' ') result.text.push_back(' ');
      }
    }
    runs.clear();
  }
  drop_trailing_space(&result.text);
  return result;
}

}  // namespace web
