// Case folding and NFC with utf8proc (Debian: libutf8proc-dev).
#include <utf8proc.h>

#include <vector>

#include "text/case_fold.h"

namespace text {
namespace {

constexpr auto kOptions =
    static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE);

/// Code points a name of up to 255 bytes folds into, as a rule: it is held
/// on the stack, and a longer one on the heap.
constexpr utf8proc_ssize_t kStackCodePoints = 512;

}  // namespace

void append_folded_nfc(std::string_view text, std::string* out) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  // utf8proc_reencode writes the UTF-8 over the code points and ends it with
  // a NUL: one code point more than the folding gives makes room for it.
  utf8proc_int32_t on_stack[kStackCodePoints];
  std::vector<utf8proc_int32_t> on_heap;
  utf8proc_int32_t* buffer = on_stack;
  utf8proc_ssize_t length = utf8proc_decompose(bytes, size, buffer, kStackCodePoints - 1, kOptions);
  if (length >= kStackCodePoints) {
    on_heap.resize(static_cast<std::size_t>(length) + 1);
    buffer = on_heap.data();
    length = utf8proc_decompose(bytes, size, buffer, length, kOptions);
  }
  if (length >= 0) length = utf8proc_reencode(buffer, length, kOptions);
  if (length < 0) {
    out->append(text);  // not UTF-8, which the caller never passes
    return;
  }
  out->append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string_view case_fold_unicode_version() { return utf8proc_unicode_version(); }

}  // namespace text
