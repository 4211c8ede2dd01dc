/*
 * Writes errors and a self-overwriting progress line to standard error, then derives the exit
 * status from them. The width of the progress line last shown is kept, so that an error can blank
 * it first. An error also sets a flag that finish_output reads at the end.
 */
#include "tree_export/export_console.h"

#include "platform/exit_status.h"
#include "text/printable_name.h"

namespace tree_export {
namespace {

constexpr char kStandardOutput[] = "standard output";

}  // namespace

Console::Console(platform::System& system, bool quiet)
    : system_(system), shows_progress_(!quiet && system.console().error_is_terminal()) {}

void Console::error(const std::string& path, const std::string& reason) {
  clear_progress();
  system_.console().write_error(std::string(kProgramName) + ": " + text::printable_name(path) +
                                ": " + text::printable_name(reason) + "\n");
  failed_ = true;
}

void Console::progress(const char* step, std::size_t done, std::size_t total) {
  if (!shows_progress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (done != total && now - last_shown_ < std::chrono::milliseconds(100)) return;
  last_shown_ = now;
  const std::string line = std::string("\r") + kProgramName + ": " + step + " " +
                           std::to_string(done) + "/" + std::to_string(total);
  system_.console().write_error(line);
  // The carriage return is counted too: "cachetree: writing 3/10" takes 23 columns and gives 24,
  // so clearing blanks one column more.
  shown_width_ = line.size();
}

void Console::clear_progress() {
  if (shown_width_ == 0) return;
  system_.console().write_error("\r" + std::string(shown_width_, ' ') + "\r");
  shown_width_ = 0;
}

int finish_output(platform::System& system, Console& console) {
  std::string reason;
  // The flush comes before the status is worked out, because its failure sets the flag read below,
  // and reporting it may itself fail on standard error.
  if (!system.console().flush_output(&reason)) console.error(kStandardOutput, reason);
  return console.failed() || system.console().error_failed() ? platform::kExitFailure
                                                             : platform::kExitNormal;
}

}  // namespace tree_export
