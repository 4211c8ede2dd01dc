/*
 * Checks how a document's type is chosen from its name and first bytes, and that the chosen types
 * agree with their own extension lists.
 */
#include "web/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web {
namespace {

using namespace std::string_literals;

TEST(ContentType, TheCacheFileExtensionDecidesAndTheContentWhereItCannot) {
  struct Case {
    const char* cache_file;
    // A std::string, so that the cases written with the s suffix keep their NUL bytes. As a plain
    // literal, "\x00\x01\x02" would arrive empty and be typed text/plain instead of
    // application/octet-stream.
    std::string first_bytes;
    const char* mime;
    bool known_from_name;
  };
  // The first four names decide alone, even against the content, as with GIF bytes in an .HTM
  // file. The rest have an unlisted extension or none, so the bytes decide.
  const std::vector<Case> cases = {
      {"C000001.HTM", "GIF89a", "text/html", true},  // the browser named it after its type
      {"C000002.gif", "", "image/gif", true},
      {"C000003.JPG", "", "image/jpeg", true},
      {"C000004.TXT", "<html>", "text/plain", true},
      {"C000005.CLS", "<HTML><BODY>", "text/html", false},
      {"C000006.DAT", "\xef\xbb\xbf  <!DOCTYPE html>", "text/html", false},
      {"C000007.DAT", "<a href=x>", "text/html", false},
      {"C000008.DAT", "<ab>", "text/plain", false},  // no tag of an HTML page
      {"C000009.DAT", "GIF87a\x01\x00"s, "image/gif", false},
      {"C000010.DAT", "\xff\xd8\xff\xe0"s, "image/jpeg", false},
      {"C000011.DAT", "\x89PNG\r\n\x1a\n"s, "image/png", false},
      {"C000012.DAT", "%PDF-1.2", "application/pdf", false},
      {"C000013.DAT", "Copyright 1997\r\nAll rights reserved.\r\n", "text/plain", false},
      {"C000014.DAT", "", "text/plain", false},
      {"C000015.DAT", "\x00\x01\x02"s, "application/octet-stream", false},
      {"C000016", "plain", "text/plain", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_of(c.cache_file, c.first_bytes).mime, c.mime) << c.cache_file;
    EXPECT_EQ(type_known_from_name(c.cache_file), c.known_from_name) << c.cache_file;
  }
}

TEST(ContentType, EachTypeAcceptsItsPreferredExtension) {
  for (const char* name : {"a.htm", "a.txt", "a.gif", "a.jpg", "a.png", "a.css", "a.js", "a.pdf"}) {
    const ContentType& type = content_type_of(name, "");
    EXPECT_FALSE(type.preferred_extension.empty()) << name;
    EXPECT_NE(std::find(type.extensions.begin(), type.extensions.end(), type.preferred_extension),
              type.extensions.end())
        << name;
  }
  EXPECT_TRUE(content_type_of("a.HTM", "").is_html());
  // The 0x01 byte is needed to reach application/octet-stream, the type without a preferred
  // extension; empty content would give text/plain and "txt".
  EXPECT_EQ(content_type_of("a.DAT", "\x01"s).preferred_extension, "");
}

}  // namespace
}  // namespace web
