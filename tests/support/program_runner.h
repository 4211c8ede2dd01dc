// Runs a built program the way a user does: in the current directory, with
// arguments and bytes on standard input, and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  std::string output;  ///< every byte written to standard output
  std::string errors;  ///< every byte written to standard error
  int status = -1;     ///< the exit status, or -1 when it did not exit normally
};

/// Message text as it reaches standard output here: "\n" becomes the
/// platform's line break (CR LF on Windows).
std::string console_text(const std::string& text);

/// Runs `program` with `arguments` in the current directory; `input` is its
/// whole standard input, which then ends. A `file_size_limit` above 0 makes
/// every write past that many bytes of a file fail, as on a full disk.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input = "", long file_size_limit = 0);

}  // namespace testing_support
