// Unicode's full case folding and NFC normalization of a name, the core of
// the key that tells which names a case-insensitive or normalizing file
// system takes for one. Two implementations give the same bytes: utf8proc's
// (case_fold_utf8proc.cpp, the Linux build) and one over tables generated at
// build time from the Unicode data files (case_fold_tables.cpp, the Windows
// build, which has no utf8proc); a reference test on Linux compares them
// over every code point and many strings.
#pragma once

#include <string>
#include <string_view>

namespace text {

/// Appends `text`, valid UTF-8, case folded and normalized: each character
/// replaced by its full case folding (CaseFolding.txt's mappings of status C
/// and F) and canonically decomposed, both again on what they give, then
/// the whole in canonical order and composed (NFC) — utf8proc's
/// `UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE`.
void append_folded_nfc(std::string_view text, std::string* out);

/// The version of Unicode whose data the folding follows, such as "15.0.0".
std::string_view case_fold_unicode_version();

}  // namespace text
