// salvorin interrupted part-way through a run: killed with SIGKILL at
// spread-out points, and sent every signal that ends a program while a page
// is between its backup and its new file. At every moment each page's
// original bytes exist under its own name or its backup. cachetree
// interrupted the same way, with SIGINT and with SIGKILL: a name of its tree
// never holds a part of a file, and the same command run again finishes the
// export, with the very tree of a run never interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cache_index.h"
#include "tests/support/ending_signals.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scratch_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::read_file;
using testing_support::write_file;

const std::string kSalvorin = SALVORIN_PATH;
const std::string kCachetree = CACHETREE_PATH;
const std::string kStart = testing_support::kSalvorinStart;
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

/// Starts salvorin in the current directory with the key y on its input and
/// its output into `output`, or /dev/null when it is -1; `yielding`, at the
/// lowest priority.
pid_t start_salvorin(int output = -1, bool yielding = false) {
  int key[2];
  if (::pipe(key) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(key[0], STDIN_FILENO);
    if (output < 0) output = ::open("/dev/null", O_WRONLY);
    ::dup2(output, STDOUT_FILENO);
    ::close(key[0]);
    ::close(key[1]);
    testing_support::restore_default_signal_actions();
    // On a busy machine the run then leaves the processors to the test that
    // watches it, so that a kill meant for a point of the run lands there.
    if (yielding && ::setpriority(PRIO_PROCESS, 0, 19) != 0) ::_exit(126);
    ::execl(kSalvorin.c_str(), "salvorin", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(key[0]);
  if (::write(key[1], "y", 1) != 1) return -1;
  ::close(key[1]);
  return child;
}

/// Waits until the pipe read through `fd` holds `capacity` bytes, full, so
/// that its writer waits; false after ten seconds.
bool wait_until_full(int fd, int capacity) {
  for (int waited = 0; waited < 10000; ++waited) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) == 0 && queued >= capacity) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

/// The next `count` bytes read through `fd`, fewer at its end or after ten
/// seconds.
std::string read_bytes(int fd, std::size_t count) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  std::string bytes;
  char block[4096];
  while (bytes.size() < count && Clock::now() < give_up) {
    struct pollfd input = {fd, POLLIN, 0};
    if (::poll(&input, 1, 100) != 1) continue;
    const ssize_t n = ::read(fd, block, std::min(sizeof block, count - bytes.size()));
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

/// How many of the pages have a backup.
int backups(const std::map<std::string, std::string>& pages) {
  int count = 0;
  for (const auto& page : pages) {
    const std::string backup = page.first.substr(0, page.first.find('.')) + ".bak";
    count += ::access(backup.c_str(), F_OK) == 0 ? 1 : 0;
  }
  return count;
}

/// Reads `fd` to its end; false when that takes more than ten seconds.
bool read_to_end(int fd) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  char block[65536];
  for (;;) {
    struct pollfd input = {fd, POLLIN, 0};
    if (::poll(&input, 1, 100) == 1 && ::read(fd, block, sizeof block) <= 0) return true;
    if (Clock::now() > give_up) return false;
  }
}

/// How one run that was to be killed at a point ended.
struct KilledRun {
  int status = 0;     ///< as waitpid() gives it
  int rewritten = 0;  ///< pages moved aside
};

/// Runs salvorin over fresh pages and kills it once `kill_at` of them are
/// moved aside; checks that every page is whole under its name or its
/// backup.
KilledRun run_killed_at(int kill_at, int point) {
  testing_support::ScratchDirectory scratch;
  const std::map<std::string, std::string> pages = write_pages();
  pid_t child = start_salvorin(-1, true);
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  KilledRun run;
  bool ended = false;
  while (backups(pages) < kill_at && Clock::now() < give_up) {
    if (::waitpid(child, &run.status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &run.status, 0);
  }
  for (const auto& [name, bytes] : pages) {
    const std::string backup = name.substr(0, name.find('.')) + ".bak";
    const bool kept = read_file(name) == bytes;
    const bool backed_up = read_file(backup) == bytes;
    EXPECT_TRUE(kept || backed_up) << name << " lost at kill point " << point;
    if (backed_up) ++run.rewritten;
  }
  return run;
}

TEST(SalvorinInterrupted, NoPageIsLostWhereverTheRunIsKilled) {
  // The kill points are spread over the first three quarters of the pages,
  // each reached when that many pages are moved aside, whatever the speed
  // of the machine: a quarter of the pages, megabytes of work, is still
  // ahead of the last, so that a kill lands inside the run. On a machine so
  // busy that the run finished before the kill came, that point is run
  // again, a few times at most; every run checks that no page is lost.
  constexpr int kTries = 5;
  for (int point = 1; point <= kKillPoints; ++point) {
    const int kill_at = 1 + (point - 1) * (kPages * 3 / 4 - 1) / (kKillPoints - 1);
    KilledRun run;
    for (int tried = 0; tried < kTries; ++tried) {
      run = run_killed_at(kill_at, point);
      if (WIFSIGNALED(run.status) && run.rewritten < kPages) break;
    }
    // The kill landed mid-run: it ended salvorin, after the pages it waited
    // for were moved aside and before the last was.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
        << "kill point " << point;
    EXPECT_GE(run.rewritten, kill_at) << "kill point " << point;
    EXPECT_LT(run.rewritten, kPages) << "kill point " << point;
    std::printf("kill point %d: %d of %d pages moved aside\n", point, run.rewritten, kPages);
  }
}

TEST(SalvorinInterrupted, EverySignalThatEndsItWaitsUntilThePageIsWhole) {
  testing_support::ScratchDirectory scratch;
  testing_support::prepare_for_ending_signals();
  // salvorin writes its output into a pipe in blocks of 64 KiB, from inside
  // a page's turn: after the page was renamed to its backup and before its
  // new file is made. Into a pipe of 4 KiB that nobody reads, that write
  // waits there, the page only in its backup, for as long as the test needs.
  // Long names fill the block within a few hundred pages.
  constexpr int kNamedPages = 700;
  const std::string page = "<a href=\"next.html\">next</a>";
  const std::string rewritten = "<a href=\"next.htm \">next</a>";
  std::vector<std::string> bases;
  for (int i = 0; i < kNamedPages; ++i) {
    bases.push_back("p" + std::to_string(1000 + i) + std::string(200, 'x'));
    write_file(bases.back() + ".htm", page);
  }
  for (int signal_number : testing_support::signals_that_end_a_process()) {
    const std::string name = testing_support::signal_name(signal_number);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const int capacity = ::fcntl(output[0], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const pid_t child = start_salvorin(output[1]);
    ::close(output[1]);
    // The question went out before the key was read; what follows comes
    // from the pages.
    ASSERT_EQ(read_bytes(output[0], kStart.size()), kStart) << name;
    ASSERT_TRUE(wait_until_full(output[0], capacity)) << name;
    // One page is now only in its backup: the one whose turn it is.
    std::vector<std::string> in_turn;
    for (const std::string& base : bases) {
      if (read_file(base + ".htm") == "<missing>") in_turn.push_back(base);
    }
    ASSERT_EQ(in_turn.size(), 1u) << name;
    ASSERT_EQ(read_file(in_turn[0] + ".bak"), page) << name;
    ::kill(child, signal_number);
    ASSERT_TRUE(read_to_end(output[0])) << name;
    ::close(output[0]);
    EXPECT_EQ(testing_support::wait_for_end(child), 128 + signal_number) << name;
    // The page in its turn came out whole, with its backup, and the run
    // ended there; every page is as it was, or rewritten beside its backup.
    EXPECT_EQ(read_file(in_turn[0] + ".htm"), rewritten) << name;
    EXPECT_EQ(read_file(in_turn[0] + ".bak"), page) << name;
    for (const std::string& base : bases) {
      const std::string now = read_file(base + ".htm");
      const std::string backup = read_file(base + ".bak");
      const bool untouched = now == page && backup == "<missing>";
      const bool done = now == rewritten && backup == page;
      ASSERT_TRUE(untouched || done) << name << " " << base << ": " << now << " / " << backup;
      // The next signal finds every page as it was.
      if (done) {
        ASSERT_EQ(::rename((base + ".bak").c_str(), (base + ".htm").c_str()), 0);
      }
    }
  }
}

/// Writes a cache of `sites` sites, each of pages in a few folders, every
/// page linking the next, its folder's first page and an image, beside
/// images of some KiB: http://siteS.example/dirD/pageP.html in CnnnnnnN.HTM.
void write_generated_cache(int sites, int pages_per_site) {
  testing_support::make_directory("cache");
  std::string index = testing_support::kIndexHeader;
  int file = 0;
  for (int site = 0; site < sites; ++site) {
    const std::string host = "http://site" + std::to_string(site) + ".example/";
    for (int page = 0; page < pages_per_site; ++page) {
      const std::string folder = "dir" + std::to_string(page % 7) + "/";
      char name[24];
      std::snprintf(name, sizeof name, "C%06d.HTM", ++file);
      index += host + folder + "page" + std::to_string(page) + ".html\x0c" + name + "\r\n";
      std::string bytes = "<title>" + std::to_string(page) + "</title><a href=\"page" +
                          std::to_string(page + 7) + ".html\">next</a> <a href=\"/dir" +
                          std::to_string(page % 7) + "/page0.html\">first</a> <img src=\"/img" +
                          std::to_string(page) + ".gif\">";
      while (bytes.size() < 3000 + 97 * static_cast<std::size_t>(page % 13)) bytes += " text";
      write_file(std::string("cache/") + name, bytes);
      std::snprintf(name, sizeof name, "C%06d.GIF", ++file);
      index += host + "img" + std::to_string(page) + ".gif\x0c" + name + "\r\n";
      write_file(std::string("cache/") + name,
                 "GIF89a" + std::string(2000 + 131 * static_cast<std::size_t>(page % 17),
                                        static_cast<char>('a' + page % 26)));
    }
  }
  write_file("cache/index.lst", index);
}

/// Starts cachetree on cache into `out`, its output into /dev/null.
pid_t start_cachetree(const std::string& out) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    testing_support::restore_default_signal_actions();
    ::execl(kCachetree.c_str(), "cachetree", "-q", "cache", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

/// How many files of its own a run wrote into `out` so far, the mark of an
/// unfinished export among them; what is written aside does not count.
int files_written(const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code failure;
  int count = 0;
  for (fs::recursive_directory_iterator it(out, failure), end; !failure && it != end;
       it.increment(failure)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(failure) && name.rfind("cachetree-part-", 0) != 0) ++count;
  }
  return count;
}

TEST(CachetreeInterrupted, TheSameCommandRunAgainFinishesTheTreeWhereverTheRunWasEnded) {
  testing_support::ScratchDirectory scratch;
  testing_support::prepare_for_ending_signals();
  write_generated_cache(6, 250);  // 3,000 documents
  ASSERT_EQ(testing_support::wait_for_end(start_cachetree("clean")), 0);
  const std::map<std::string, std::string> clean = testing_support::tree_snapshot("clean");
  ASSERT_EQ(clean.count("@index.html"), 1u);
  // The kill points are spread from the mark of an unfinished export, the
  // first file, over three quarters of the files, each reached when the run
  // has written that many, whatever the speed of the machine: a quarter of
  // the tree is still ahead of the last, so that every signal lands inside
  // the run.
  const int documents = static_cast<int>(clean.size());
  int interrupted = 0;
  for (int signal_number : {SIGINT, SIGKILL}) {
    for (int point = 1; point <= kKillPoints; ++point) {
      const std::string where = testing_support::signal_name(signal_number) + " at point " +
                                std::to_string(point);
      const std::string out = "out" + std::to_string(signal_number) + "-" + std::to_string(point);
      const int kill_at = 1 + (point - 1) * (documents * 3 / 4 - 1) / (kKillPoints - 1);
      const pid_t child = start_cachetree(out);
      const auto give_up = Clock::now() + std::chrono::seconds(20);
      while (files_written(out) < kill_at && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::kill(child, signal_number);
      const int ended = testing_support::wait_for_end(child);
      const std::map<std::string, std::string> left = testing_support::tree_snapshot(out);
      for (const auto& [path, bytes] : left) {
        if (path == "@unfinished.txt") continue;
        const std::string name = path.substr(path.rfind('/') + 1);
        // Only a run that could not clean up leaves a file written aside,
        // and only under its temporary name.
        if (name.rfind("cachetree-part-", 0) == 0) {
          EXPECT_EQ(signal_number, SIGKILL) << where << ": " << path;
          continue;
        }
        const auto found = clean.find(path);
        ASSERT_NE(found, clean.end()) << where << ": " << path;
        EXPECT_EQ(bytes, found->second) << where << ": " << path << " is not whole";
      }
      // A run that ended after it took its mark away, on its way out, has
      // finished.
      if (ended == 0 || left == clean) {
        EXPECT_EQ(left, clean) << where;
        continue;
      }
      EXPECT_EQ(ended, 128 + signal_number) << where;
      ++interrupted;
      EXPECT_EQ(testing_support::wait_for_end(start_cachetree(out)), 0) << where;
      EXPECT_TRUE(testing_support::tree_snapshot(out) == clean) << where;
      std::printf("%s: %zu of %zu names left, finished\n", where.c_str(), left.size(),
                  clean.size());
    }
  }
  EXPECT_EQ(interrupted, 2 * kKillPoints);
}

}  // namespace
