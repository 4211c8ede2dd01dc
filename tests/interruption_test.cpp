// salvorin killed with SIGKILL at spread-out points of a long run: at every
// moment each page's original bytes exist under its own name or its backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/support/scratch_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::read_file;
using testing_support::write_file;

const std::string kSalvorin = SALVORIN_PATH;
constexpr int kPages = 40;
constexpr int kKillPoints = 12;

std::map<std::string, std::string> write_pages() {
  std::map<std::string, std::string> pages;
  for (int i = 0; i < kPages; ++i) {
    std::string name = "page" + std::to_string(i) + ".htm";
    std::string bytes = "<title>page " + std::to_string(i) + "</title>";
    while (bytes.size() < 512 * 1024) bytes += "<a href=\"p" + std::to_string(i) + ".html#s\">x</a>\r\n";
    write_file(name, bytes);
    pages[name] = bytes;
  }
  return pages;
}

/// Starts salvorin in the current directory with the key y on its input.
pid_t start_salvorin() {
  int key[2];
  if (::pipe(key) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(key[0], STDIN_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(key[0]);
    ::close(key[1]);
    ::execl(kSalvorin.c_str(), "salvorin", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(key[0]);
  if (::write(key[1], "y", 1) != 1) return -1;
  ::close(key[1]);
  return child;
}

TEST(SalvorinInterrupted, NoPageIsLostWhereverTheRunIsKilled) {
  Clock::duration full_run;
  {
    testing_support::ScratchDirectory scratch;
    write_pages();
    Clock::time_point start = Clock::now();
    pid_t child = start_salvorin();
    int status = 0;
    ::waitpid(child, &status, 0);
    full_run = Clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int point = 1; point <= kKillPoints; ++point) {
    testing_support::ScratchDirectory scratch;
    const std::map<std::string, std::string> pages = write_pages();
    pid_t child = start_salvorin();
    std::this_thread::sleep_for(full_run * point / (kKillPoints + 1));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    int rewritten = 0;
    for (const auto& [name, bytes] : pages) {
      const std::string backup = name.substr(0, name.find('.')) + ".bak";
      const bool kept = read_file(name) == bytes;
      const bool backed_up = read_file(backup) == bytes;
      EXPECT_TRUE(kept || backed_up) << name << " lost at kill point " << point;
      if (backed_up) ++rewritten;
    }
    std::printf("kill point %d: %d of %d pages moved aside\n", point, rewritten, kPages);
  }
}

}  // namespace
