#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ending_signals.h"

namespace testing_support {
namespace {

/// How a process that raises `signal_number` at its default action ends.
enum class DefaultAction { kEnds, kGoesOn, kCannotBeCaught };

DefaultAction default_action_of(int signal_number) {
  constexpr int kRefused = 100;
  pid_t child = ::fork();
  if (child == 0) {
    // SIGKILL, SIGSTOP and the C library's own signals take no action.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    if (::sigaction(signal_number, &action, nullptr) != 0) ::_exit(kRefused);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::raise(signal_number);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return DefaultAction::kGoesOn;  // stopped, not ended
  }
  if (WIFSIGNALED(status)) return DefaultAction::kEnds;
  return WEXITSTATUS(status) == kRefused ? DefaultAction::kCannotBeCaught : DefaultAction::kGoesOn;
}

/// Adds `option` to the options of a sanitizer's runtime in `variable`.
void add_option(const char* variable, const char* option) {
  const char* given = std::getenv(variable);
  std::string options = given != nullptr && *given != 0 ? std::string(given) + ":" : "";
  ::setenv(variable, (options + option).c_str(), 1);
}

}  // namespace

const std::vector<int>& signals_that_end_a_process() {
  static const std::vector<int> found = [] {
    std::vector<int> signals;
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
      if (default_action_of(signal_number) == DefaultAction::kEnds) {
        signals.push_back(signal_number);
      }
    }
    return signals;
  }();
  return found;
}

std::string signal_name(int signal_number) {
  return std::to_string(signal_number) + " (" + ::strsignal(signal_number) + ")";
}

void prepare_for_ending_signals() {
  struct rlimit no_core = {0, 0};
  ::getrlimit(RLIMIT_CORE, &no_core);
  no_core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &no_core);
  constexpr char kLeaveFaultSignals[] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
  add_option("ASAN_OPTIONS", kLeaveFaultSignals);
  add_option("TSAN_OPTIONS", kLeaveFaultSignals);
  signals_that_end_a_process();  // found now, before any child needs them
}

int wait_for_end(int process) {
  int status = 0;
  while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void restore_default_signal_actions() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  // Those that take no action refuse, and stay as they are.
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    ::sigaction(signal_number, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace testing_support
