// UTF-8 one code point at a time, for the names of the exported tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

/// The length of the valid UTF-8 sequence that `bytes`, which is not empty,
/// starts with, with its code point in `code_point`; 0 when it starts with
/// none (a stray continuation byte, an overlong form, a surrogate or a cut
/// sequence).
std::size_t decode_utf8(std::string_view bytes, char32_t* code_point);

/// Appends `code_point`, a Unicode scalar value, as UTF-8.
void append_utf8(char32_t code_point, std::string* out);

}  // namespace text
