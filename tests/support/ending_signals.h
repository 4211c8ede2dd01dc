// The signals that end a process, as this system has them, and what lets a
// test end the programs it starts with each of them. POSIX systems only.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

/// Every signal a program can catch whose default action ends it, with a
/// core dump or without, in increasing order: each found by raising it in a
/// child process that left it at its default action, not taken from a list.
const std::vector<int>& signals_that_end_a_process();

/// A signal's number and description, for messages: "16 (Stack fault)".
std::string signal_name(int signal_number);

/// Readies the programs this process starts for being ended by each of
/// those signals: none writes a core file, and the runtime of a sanitizer,
/// in a build with one, leaves SIGSEGV, SIGBUS and SIGFPE to the program.
void prepare_for_ending_signals();

/// Waits for a child process to end: its exit status, or 128 plus the signal
/// that ended it, as a shell gives it.
int wait_for_end(int process);

/// Puts every signal back at its default action and lets it through, as a
/// program started from a shell has them; for a child between fork and exec
/// (a test run may have ignored SIGPIPE). Async-signal-safe.
void restore_default_signal_actions();

}  // namespace testing_support
