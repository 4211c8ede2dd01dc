// One name of the exported tree at a time: a percent-encoded piece of an
// address made readable and acceptable to every file system the tree may be
// copied to (Linux, Windows, macOS), names compared as case-insensitive and
// normalizing file systems compare them, and names shortened to a byte budget
// with a hash mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tree_export {

/// Appends `encoded`, a percent-encoded piece of an address, as a name. Each
/// `%XX` escape is decoded where the decoded bytes form valid UTF-8 whose
/// characters may stand in a name (`may_stand_in_name`); every other byte,
/// decoded or raw, is written as `%XX` with upper-case digits. A '%' that
/// starts no escape stays a '%': in a name, '%' means itself.
void append_readable_name(std::string_view encoded, std::string* name);

/// Whether a character may stand raw in a name of the tree. Not: the
/// characters Windows refuses (`< > : " / \ | ? *`, U+0000-U+001F), DEL and
/// the C1 controls U+0080-U+009F, which no file manager shows, and what
/// canonical decomposition makes of accented Latin, Greek and Cyrillic
/// letters, kana and Hangul (the combining marks U+0300-U+036F, the kana
/// voicing marks U+3099-U+309A, the conjoining jamo U+1100-U+11FF), so that
/// a decomposed name never meets its precomposed twin on macOS, which
/// compares names after decomposing them.
bool may_stand_in_name(char32_t code_point);

/// Makes a name that `append_readable_name` wrote safe for Windows: an empty
/// name becomes "_", a dot or space at its end is written "%2E" or "%20", and
/// a device name gets '_' after its base ("CON.txt" becomes "CON_.txt").
void make_portable(std::string* name);

/// Whether Windows takes `name` for a device, whatever follows its first dot:
/// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 and COM or LPT
/// followed by a superscript 1, 2 or 3, in any letter case, also with spaces
/// after them.
bool is_device_name(std::string_view name);

/// Appends the name as case-insensitive and normalizing file systems compare
/// it: case folded and in NFC (`append_folded_nfc`), and the dotless small ı
/// read as i, as Windows upper-cases both to I; a byte that starts no UTF-8
/// sequence stands for itself. Two names whose keys are equal may not share a
/// folder. Full case folding joins more names than NTFS and exFAT do, whose
/// upcase tables map one character to one ("Straße" and "STRASSE" are two
/// names there, one key here); it is used all the same, as folding more than
/// a file system does only costs a rename, and folding less loses a file.
void append_case_key(std::string_view name, std::string* key);

/// FNV-1a, 64 bits, of `bytes`.
std::uint64_t fnv1a64(std::string_view bytes);

/// The mark that makes a name unique: '~' and eight lower-case hex digits,
/// the FNV-1a 64 hash of `bytes` folded to 32 bits by XOR of its halves.
std::string hash_mark(std::string_view bytes);

/// Where the extension of `name` starts: at its last dot when one to fifteen
/// bytes follow it; otherwise `name.size()` (no extension).
std::size_t extension_start(std::string_view name);

/// `base`, `mark` and `extension` one after another in at most `budget`
/// bytes: the end of `base` is cut when they do not fit, never inside a UTF-8
/// sequence or a `%XX` escape. The caller leaves room for mark and extension.
std::string fit_name(std::string_view base, std::string_view mark, std::string_view extension,
                     std::size_t budget);

}  // namespace tree_export
