// A page's title and text beside the tree Gumbo builds of it, on a table of
// pages and on the tokenizer fuzzer's seed pages, all read as UTF-8 (as
// Gumbo reads them).
//
// Gumbo's title is the text of the first HTML title element in tree order,
// outside template contents and noscript (a browser with scripting reads a
// noscript's content as text), stripped and collapsed as document.title is.
// Its text is every text node outside the HTML elements that hold no text
// that a person sees (script, style, title, iframe, noembed, noframes,
// noscript, template), one word boundary after each.
//
// The text is compared normalised: without its white space, since a text
// node of Gumbo may be two runs of the tokenizer where markup that the tree
// builder drops stands between them, and with each control character as
// U+FFFD, as Gumbo reads them (a browser keeps them). The tree builder also
// moves text: out of a table, before it (foster parenting), so a page with
// a table compares its text's characters as a sorted multiset instead. And
// the text of a page with a `<select>`, `<frameset>` or `<isindex>` is not
// compared: the tree builder drops the text states opened there, and the
// text that follows a frameset, which the tokenizer does not follow, and
// makes the prompt of an isindex.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web/page_text.h"

namespace tree_export {
namespace {

using namespace std::string_literals;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (is_ascii_space(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string normalised(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (is_ascii_space(c)) continue;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool holds_no_seen_text(const GumboElement& element) {
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

/// Gumbo's title and text, walking its tree in order.
struct GumboText {
  bool has_title = false;
  std::string title;
  std::string text;

  void walk(const GumboNode& node) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        text += node.v.text.text;
        text += ' ';
        return;
      case GUMBO_NODE_DOCUMENT:
        walk_children(node.v.document.children);
        return;
      case GUMBO_NODE_ELEMENT: {
        const GumboElement& element = node.v.element;
        if (element.tag_namespace == GUMBO_NAMESPACE_HTML && element.tag == GUMBO_TAG_NOSCRIPT) {
          return;
        }
        if (!has_title && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
            element.tag == GUMBO_TAG_TITLE) {
          has_title = true;
          std::string characters;
          for (unsigned k = 0; k < element.children.length; ++k) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[k]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
              characters += child->v.text.text;
            }
          }
          title = collapsed(characters);
        }
        if (!holds_no_seen_text(element)) walk_children(element.children);
        return;
      }
      case GUMBO_NODE_TEMPLATE:
      case GUMBO_NODE_COMMENT:
        return;
    }
  }

  void walk_children(const GumboVector& children) {
    for (unsigned k = 0; k < children.length; ++k) {
      walk(*static_cast<const GumboNode*>(children.data[k]));
    }
  }
};

GumboText gumbo_text(const std::string& page) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  GumboText read;
  read.walk(*output->document);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  read.text = collapsed(read.text);
  return read;
}

bool has_tag(const std::string& page, const std::string& lower_start) {
  std::string lower(page);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(lower_start) != std::string::npos;
}

/// Compares one page; returns the difference, or empty when they agree.
std::string compare(const std::string& page) {
  const web::PageText ours = web::read_page_text(page, web::TextEncoding::utf8());
  const GumboText reference = gumbo_text(page);
  if (ours.title != reference.title) {
    return "title \"" + ours.title + "\", Gumbo \"" + reference.title + "\"";
  }
  if (has_tag(page, "<select") || has_tag(page, "<frameset") || has_tag(page, "<isindex")) {
    return "";
  }
  std::string text = normalised(ours.text);
  std::string expected = normalised(reference.text);
  if (has_tag(page, "<table")) {
    std::sort(text.begin(), text.end());
    std::sort(expected.begin(), expected.end());
  }
  if (text != expected) return "text \"" + ours.text + "\", Gumbo \"" + reference.text + "\"";
  return "";
}

TEST(PageTextGumboReference, TablePages) {
  const std::vector<std::string> pages = {
      "<html><head><title> Riverside  Books </title></head><body><h1>Welcome</h1>"
      "<p>Our <b>shop</b> &amp; caf&eacute;.</p></body></html>",
      "<title>a &lt;b&gt; &notit; &#x20AC; &#150;</title>",
      "<!-- <title>no</title> --><title>yes</title>",
      "<svg><title>in svg</title></svg><title>html</title>",
      "<template><title>t</title><p>u</p></template><title>real</title>",
      "<body><p>first</p><title>in body</title><p>after</p>",
      "<title></title><title>second</title>",
      "<title>never closed <b>x",
      "<script>document.write('<title>s</title>')</script><style>p{}</style>seen",
      "<script><!--<script></script>--></script>after",
      "<p>1 < 2 and 3 > 2 &lt;tag&gt;</p>",
      "<textarea>typed &amp; kept</textarea><xmp>&amp;</xmp>",
      "<iframe><p>fallback</p></iframe><noembed>n</noembed><noframes>f</noframes>x",
      "<table><tr><td>cell</td></tr>stray</table>tail",
      "<math><mi>x</mi><annotation-xml encoding=text/html><p>h</p></annotation-xml></math>",
      "<svg><![CDATA[a<b]]><desc>d</desc></svg>",
      "<p>caf\xC3\xA9 \xE2\x82\xAC</p><plaintext><b>raw</b>",
      "<p>nul\0byte</p><title>t\0u</title>"s,
      "<ul><li>one<li>two</ul><p>a<!-- c -->b</p>\x01",
  };
  for (const std::string& page : pages) {
    const std::string difference = compare(page);
    EXPECT_EQ(difference, "") << page;
  }
}

TEST(PageTextGumboReference, SeedPages) {
  std::size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SEED_CORPUS_DIR)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(compare(page), "") << entry.path().filename();
    ++pages;
  }
  EXPECT_GE(pages, 10u);
}

}  // namespace
}  // namespace tree_export
