// The console of a program: its standard output and error, the one key a
// program may ask for, and the signals that would end it, which a change
// of several steps holds back. One part of the platform beside its
// folders (folder.h), implemented with them for each operating system.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace platform {

/// Starts a thread that runs a function, as std::thread does; a program
/// starts its threads through its console, so that no signal reaches them.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

class Console {
 public:
  virtual ~Console() = default;
  /// Writes text to standard output; "\n" is the platform's line break.
  /// On a terminal it shows at once; into a file or a pipe it goes out in
  /// large blocks.
  virtual void write_output(std::string_view text) = 0;
  /// Writes out standard output; false, and why (when `reason` is not
  /// null), when some of it could not be written, now or before.
  virtual bool flush_output(std::string* reason) = 0;
  /// Whether some text for standard output could not be written so far (a
  /// closed pipe, a full disk), without writing out what is buffered.
  virtual bool output_failed() = 0;
  /// Writes text to standard error, at once.
  virtual void write_error(std::string_view text) = 0;
  /// Whether some text for standard error could not be written so far.
  virtual bool error_failed() = 0;
  /// Whether standard error is a terminal, where progress can be shown.
  virtual bool error_is_terminal() = 0;
  /// Reads one key press without echo: a byte 0..255 (the interrupt key reads
  /// as 3, a special key such as an arrow as 0), or -1 when no key can be read.
  /// Standard output written before is shown first.
  virtual int read_key() = 0;
  /// Holds back every signal that would end the program and that it can
  /// catch (interrupt, hang-up, a closed pipe, abort, the real-time signals,
  /// ...) until release_interruptions(): a change of several steps is then
  /// never cut in the middle. Calls do not nest.
  virtual void hold_interruptions() = 0;
  /// Lets the signals held back take effect now.
  virtual void release_interruptions() = 0;
  /// Starts a thread for work that makes no file: the signals that end the
  /// program never reach it, so that they reach a thread that knows which
  /// files to remove.
  virtual std::thread start_worker(std::function<void()> work) {
    return std::thread(std::move(work));
  }
};

/// Holds the interruptions of `console` back for its lifetime.
class InterruptionHold {
 public:
  explicit InterruptionHold(Console& console) : console_(console) { console_.hold_interruptions(); }
  ~InterruptionHold() { console_.release_interruptions(); }
  InterruptionHold(const InterruptionHold&) = delete;
  InterruptionHold& operator=(const InterruptionHold&) = delete;

 private:
  Console& console_;
};

}  // namespace platform
