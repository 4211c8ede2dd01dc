// Names from the cache index and from the directory reach the console inside
// messages; a name is shown so that it cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// `name` as it is shown: every control byte but carriage return and line
/// feed, and 0x7F, becomes '?', so that no name can move the cursor, clear
/// the screen or set the terminal's title. Every other byte stays as it is.
inline std::string printable_name(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace platform
