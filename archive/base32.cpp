// Base 32: each group of five bytes becomes eight five-bit characters.
#include "archive/base32.h"

#include <algorithm>
#include <cstdint>

namespace archive {

std::string base32(const unsigned char* data, std::size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // A group of n bytes gives the characters its 8n bits start: 2, 4, 5, 7 or 8.
  static const int kCharactersOfGroup[] = {0, 2, 4, 5, 7, 8};
  std::string text;
  text.reserve((size + 4) / 5 * 8);
  for (std::size_t start = 0; start < size; start += 5) {
    std::size_t group = std::min<std::size_t>(5, size - start);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 5; ++i) bits = (bits << 8) | (i < group ? data[start + i] : 0);
    int characters = kCharactersOfGroup[group];
    for (int i = 0; i < 8; ++i) {
      text += i < characters ? kAlphabet[(bits >> (35 - 5 * i)) & 31] : '=';
    }
  }
  return text;
}

}  // namespace archive
