#include "cache_index/document_name.h"

#include <cstring>

namespace cache_index {
namespace {

/// Keeps the part after the last '/'; true when a '/' was met. Every scan of
/// the window ends at its first zero byte.
bool keep_last_segment(WindowBuffer& window) {
  bool slash_met = false;
  std::size_t position = 0;
  while (position < kNameWindowWidth && window[position] != 0) {
    if (window[position] == '/') {
      std::size_t rest = std::strlen(window.data() + position + 1);
      std::memmove(window.data(), window.data() + position + 1, rest + 1);
      slash_met = true;
      position = 0;
      continue;
    }
    ++position;
  }
  return slash_met;
}

/// Drops the window's first byte unless it ends in l or L: a window that
/// ends in l keeps all thirteen characters, so that an eight-character base
/// with an html extension is not cut early.
void keep_twelve_unless_html(WindowBuffer& window) {
  char last = window[kNameWindowWidth - 1];
  if (last == 'l' || last == 'L') return;
  std::memmove(window.data(), window.data() + 1, kNameWindowWidth - 1);
  window[kNameWindowWidth - 1] = 0;
}

/// Cuts the text three characters after its first dot; false when no dot
/// comes before the first zero or within the window.
bool cut_extension(WindowBuffer& window) {
  for (std::size_t position = 0; position < kNameWindowWidth && window[position] != 0; ++position) {
    if (window[position] == '.') {
      window[position + 4] = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

WindowBuffer first_name_window() { return window_with("123456789ABCD"); }

void shift_into_name_window(WindowBuffer& window, const unsigned char* run, std::size_t size) {
  shift_into_window(window, kNameWindowWidth, run, size);
}

bool derive_document_name(WindowBuffer& window) {
  if (!keep_last_segment(window)) keep_twelve_unless_html(window);
  // A zero at the window's front can hide a '/' from the segment scan, so the
  // result is checked for every separator.
  return cut_extension(window) && is_plain_file_name(window.data());
}

}  // namespace cache_index
