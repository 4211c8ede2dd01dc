// cachetree's console: its errors, "cachetree: PATH: reason", and its
// progress on standard error, and the exit status that follows from them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/system.h"

namespace tree_export {

/// The name every message of cachetree begins with.
constexpr char kProgramName[] = "cachetree";

/// Errors and progress on standard error.
class Console {
 public:
  /// Shows progress only when standard error is a terminal and not `quiet`.
  Console(platform::System& system, bool quiet);

  /// "cachetree: PATH: reason", control bytes shown as '?'; the run will end
  /// with status 1.
  void error(const std::string& path, const std::string& reason);
  /// Shows how far a step is, "cachetree: STEP DONE/TOTAL" on one line that
  /// each call overwrites, at most ten times a second but for the last.
  void progress(const char* step, std::size_t done, std::size_t total);
  /// Takes the progress line away, so that what follows starts a clean line.
  void clear_progress();
  /// Whether an error was given.
  bool failed() const { return failed_; }

 private:
  platform::System& system_;
  bool shows_progress_;
  std::chrono::steady_clock::time_point last_shown_;
  std::size_t shown_width_ = 0;
  bool failed_ = false;
};

/// Writes out standard output and gives the run's exit status: a failure to
/// write standard output is reported on standard error, and one to write
/// standard error ends the run with status 1 too.
int finish_output(platform::System& system, Console& console);

}  // namespace tree_export
