// The part of a console that the C library's standard streams give alike
// on every system: text to standard output and standard error, and whether
// any of it failed, with the reason of the first failure. Each system's
// console (platform_posix.cpp, platform_win32.cpp) adds the key, the
// signals and its workers.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

class StdioConsole : public Console {
 public:
  void write_output(std::string_view text) override {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_output_failure();
    if (output_is_terminal_ && std::fflush(stdout) != 0) note_output_failure();
  }

  bool flush_output(std::string* reason) override {
    if (std::fflush(stdout) != 0) note_output_failure();
    if (!output_failed()) return true;
    if (reason != nullptr) *reason = std::strerror(output_error_ != 0 ? output_error_ : EIO);
    return false;
  }

  bool output_failed() override { return output_error_ != 0 || std::ferror(stdout) != 0; }

  void write_error(std::string_view text) override {
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) error_failed_ = true;
  }

  bool error_failed() override { return error_failed_ || std::ferror(stderr) != 0; }

 protected:
  /// On a terminal each text shows at once. Into a file or a pipe, standard
  /// output goes out in large blocks: one write per couple of thousand
  /// records rather than one per hundred.
  explicit StdioConsole(bool output_is_terminal) : output_is_terminal_(output_is_terminal) {
    static char output_buffer[64 * 1024];
    if (!output_is_terminal_) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  }

 private:
  /// Keeps the reason of the first write to standard output that failed,
  /// as the C library gives it: the ones after it may say something else.
  void note_output_failure() {
    if (output_error_ == 0) output_error_ = errno != 0 ? errno : EIO;
  }

  const bool output_is_terminal_;
  bool error_failed_ = false;
  int output_error_ = 0;
};

}  // namespace platform
