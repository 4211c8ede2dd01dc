// salvorin's key read on a real pseudo-terminal: raw mode without echo, the
// interrupt key as a plain key, special keys swallowed whole, and the
// terminal's settings put back on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/ending_signals.h"
#include "tests/support/scratch_directory.h"

namespace {

const std::string kSalvorin = SALVORIN_PATH;
const std::string kQuestion = "Are you sure ? [Y/N]";

/// A shell script running on a new pseudo-terminal, driven from its master.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& script) {
    // The settings are read before the program can change them.
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    ::tcgetattr(master_, &initial_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      ::login_tty(slave);
      testing_support::restore_default_signal_actions();
      ::setenv("SALVORIN", kSalvorin.c_str(), 1);
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(slave);
  }
  ~TerminalSession() {
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Reads what the terminal shows until `text` appears; false after ten
  /// seconds without it or at the end of the output.
  bool wait_for(const std::string& text) {
    for (int waited = 0; output_.find(text) == std::string::npos; waited += 100) {
      if (waited > 10000 || !read_some(100)) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  /// Waits until the program has put the terminal into raw mode, so that a
  /// key typed now is read as a key; false after ten seconds.
  bool wait_for_raw_mode() {
    for (int waited = 0; waited < 10000; waited += 5) {
      struct termios now;
      if (::tcgetattr(master_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0) return true;
      read_some(5);
    }
    return false;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  /// Reads everything up to the end and returns the exit status, or 128 plus
  /// the signal that ended the script.
  int finish() {
    for (int waited = 0; waited < 10000 && read_some(100); waited += 100) {
    }
    finished_ = true;
    return testing_support::wait_for_end(pid_);
  }

  /// Whether the terminal's settings are those it had at the start.
  bool settings_restored() {
    struct termios now;
    if (::tcgetattr(master_, &now) != 0) return false;
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag &&
           now.c_oflag == initial_.c_oflag && std::memcmp(now.c_cc, initial_.c_cc, NCCS) == 0;
  }

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  /// Reads what is there within `timeout_ms`; false at the end of the output.
  bool read_some(int timeout_ms) {
    struct pollfd input = {master_, POLLIN, 0};
    int ready = ::poll(&input, 1, timeout_ms);
    if (ready == 0) return true;
    char block[4096];
    ssize_t n = ::read(master_, block, sizeof block);
    if (n <= 0) return false;  // EIO once the terminal's other side is closed
    output_.append(block, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool finished_ = false;
  struct termios initial_ = {};
  std::string output_;
};

TEST(SalvorinTerminal, ReadsTheKeyWithoutEcho) {
  testing_support::ScratchDirectory scratch;
  testing_support::write_file("a.htm", "<a href=b.html>");
  TerminalSession session("exec \"$SALVORIN\"");
  ASSERT_TRUE(session.wait_for(kQuestion));
  ASSERT_TRUE(session.wait_for_raw_mode());
  session.type("y");
  EXPECT_EQ(session.finish(), 0);
  // The terminal turns each line break into CR LF; the key is not shown.
  const std::string after = session.output().substr(session.output().find(kQuestion) + kQuestion.size());
  EXPECT_EQ(after, "\r\nedit : [a.htm       ]");
  EXPECT_EQ(testing_support::read_file("a.htm"), "<a href=b.htm >");
  EXPECT_TRUE(session.settings_restored());
}

TEST(SalvorinTerminal, TheInterruptKeyIsAKeyThatAborts) {
  testing_support::ScratchDirectory scratch;
  testing_support::write_file("a.htm", "<a href=b.html>");
  TerminalSession session("exec \"$SALVORIN\"");
  ASSERT_TRUE(session.wait_for(kQuestion));
  ASSERT_TRUE(session.wait_for_raw_mode());
  session.type("\x03");
  EXPECT_EQ(session.finish(), 1);  // not ended by SIGINT
  EXPECT_NE(session.output().find("NO! abort."), std::string::npos);
  EXPECT_EQ(testing_support::read_file("a.htm"), "<a href=b.html>");
  EXPECT_TRUE(session.settings_restored());
}

TEST(SalvorinTerminal, ASpecialKeyAbortsAndLeavesNoBytesBehind) {
  testing_support::ScratchDirectory scratch;
  // Whatever salvorin leaves unread reaches the shell's next read.
  TerminalSession session(
      "\"$SALVORIN\"; echo \"status=$?\"; IFS= read -r rest; printf '<%s>' \"$rest\"");
  ASSERT_TRUE(session.wait_for(kQuestion));
  ASSERT_TRUE(session.wait_for_raw_mode());
  session.type("\x1b[A");
  ASSERT_TRUE(session.wait_for("status=1"));
  session.type("\n");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_NE(session.output().find("NO! abort."), std::string::npos);
  EXPECT_NE(session.output().find("<>"), std::string::npos) << session.output();
  EXPECT_TRUE(session.settings_restored());
}

TEST(SalvorinTerminal, ASignalWhileTheKeyIsAwaitedRestoresTheTerminal) {
  // Every signal that would end it: Ctrl-C's and the hang-up's, those of a
  // fault or of abort(), SIGSTKFLT, SIGSYS and the real-time ones.
  testing_support::prepare_for_ending_signals();
  for (int signal_number : testing_support::signals_that_end_a_process()) {
    const std::string name = testing_support::signal_name(signal_number);
    testing_support::ScratchDirectory scratch;
    TerminalSession session("exec \"$SALVORIN\"");
    ASSERT_TRUE(session.wait_for(kQuestion)) << name;
    ASSERT_TRUE(session.wait_for_raw_mode()) << name;
    ::kill(session.pid(), signal_number);
    EXPECT_EQ(session.finish(), 128 + signal_number) << name;
    EXPECT_TRUE(session.settings_restored()) << name;
  }
}

}  // namespace
