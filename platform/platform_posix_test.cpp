// The POSIX platform's own cases: FIFOs, hidden dot files, names that differ
// only in letter case, failing writes, permission bits and signals.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/system.h"
#include "tests/support/bytes.h"
#include "tests/support/ending_signals.h"
#include "tests/support/scratch_directory.h"

namespace {

using testing_support::binary_bytes;
using testing_support::directory_snapshot;
using testing_support::signal_name;
using testing_support::signals_that_end_a_process;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

/// Makes writes past `bytes` of any file fail with EFBIG, as on a full disk,
/// for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignored before the limit drops: under its default action SIGXFSZ would end the whole test
    // program at the first write past the limit, and no write could return EFBIG.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Lowers the soft limit alone. The hard limit stays as it was, since a process without
    // privileges could not raise it again and the destructor could not restore the old value.
    struct rlimit limit = {bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse: the limit rises first, while SIGXFSZ is still ignored, so
  // that no write meets the low limit with the old handling in place.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  // A copy would put the limit and the handler back a second time, perhaps while another object
  // still relies on its own.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  // Both settings belong to the process, not to one file, so other files written during the
  // object's lifetime are limited too. Keep its scope small.
  struct rlimit previous_ = {};
  void (*previous_handler_)(int) = nullptr;
};

/// The permission bits of a file.
mode_t mode_of(const std::string& name) {
  struct stat info;
  // lstat() reports on a link itself, not on its target. The mask 07777 keeps the set-id and
  // sticky bits beside the nine usual ones. A missing file gives 0, which equals none of the modes
  // compared below, so it fails the comparison.
  return ::lstat(name.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

/// Opens `name` of `folder`; null when it does not open.
std::unique_ptr<platform::InputFile> open(platform::Folder& folder, const std::string& name) {
  // Both outputs are dropped, because the callers here need just the open file or the null.
  platform::FileFacts facts;
  platform::OpenFailure failure;
  return folder.open_file(name, &facts, &failure);
}

/// Copies `from` of the current directory to a new file `to` as quilbex
/// does, keeping its permission bits.
platform::NoReplaceResult copy_file(platform::System& os, const std::string& from,
                                    const std::string& to) {
  auto here = os.current_folder();
  auto input = open(*here, from);
  // An original that does not open ends the copy before the target's name is used at all.
  if (!input) return platform::NoReplaceResult::kFailed;
  std::string reason;
  return here->copy_into_new_file(*input, to, platform::CopyKeeps::kPermissions, &reason);
}

/// The names the system shows as ordinary files of the current directory,
/// sorted.
std::vector<std::string> visible_files(platform::System& os) {
  std::vector<platform::FolderEntry> entries;
  std::string reason;
  EXPECT_TRUE(os.current_folder()->list(&entries, &reason)) << reason;
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind == platform::FolderEntry::Kind::kFile && !entry.hidden) {
      names.push_back(entry.name);
    }
  }
  // A directory gives its names in no set order, so they are sorted before a test compares them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

/// Runs `body` in a child process and returns how the child ended: its exit
/// status, or 128 plus the signal that ended it.
int in_child(const std::function<int()>& body) {
  // fork() copies whatever still waits in the stdout buffer, and that text would appear twice if
  // the child flushed its copy.
  std::fflush(stdout);
  pid_t child = ::fork();
  // The child must not return from here, or it would run the rest of the test and the tests after
  // it a second time. A failed EXPECT inside `body` is recorded in the child's memory alone, so a
  // body has to report through its return value, its ending or the files it leaves.
  if (child == 0) ::_exit(body());
  return testing_support::wait_for_end(child);
}

TEST(PosixPlatform, ACopyThatFailsPartWayLeavesNoFileBehind) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  const std::string bytes = binary_bytes(300 * 1024);
  // Written before the limit applies; at 300 KiB this file could not be completed under it.
  write_file("C000001.JPG", bytes);
  {
    // The limit of 200 KiB lies below the 300 KiB to copy, so the copy starts well and fails on
    // the way, when a part of it is already on the disk.
    FileSizeLimit limit(200 * 1024);
    EXPECT_EQ(copy_file(*os, "C000001.JPG", "photo.jpg"), platform::NoReplaceResult::kFailed);
  }
  EXPECT_EQ(directory_snapshot(), (Files{{"C000001.JPG", bytes}}));
}

TEST(PosixPlatform, ACopyEndedByASignalRemovesItsTemporaryFile) {
  testing_support::ScratchDirectory scratch;
  const std::string bytes = binary_bytes(1024 * 1024);
  write_file("C000001.JPG", bytes);
  // Past the file size limit a write raises SIGXFSZ, which ends the program.
  const int ended = in_child([] {
    // Made inside the child, so that the signal handlers it installs belong to the process that is
    // to end. FileSizeLimit would not do here, as it ignores the very signal this test needs.
    auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
    struct rlimit limit = {64 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    copy_file(*os, "C000001.JPG", "photo.jpg");
    // Reached if no signal ended the child; the 0 then fails the comparison with 128 + SIGXFSZ.
    return 0;
  });
  EXPECT_EQ(ended, 128 + SIGXFSZ);
  EXPECT_EQ(directory_snapshot(), (Files{{"C000001.JPG", bytes}}));
}

TEST(PosixPlatform, WriteErrorsAreReported) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  write_file("model", "x");
  auto here = os->current_folder();
  auto model = open(*here, "model");
  std::string reason;
  auto output = here->create_file_like("page.htm", *model, &reason);
  ASSERT_TRUE(output);
  // Set after the output file exists, and declared after it, so that the limit is lifted again
  // before the file object is destroyed.
  FileSizeLimit limit(4096);
  // Twice the limit: the first 4096 bytes may still reach the file, and a write that stored just a
  // part must count as failed.
  const std::string bytes(8192, 'x');
  EXPECT_FALSE(output->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

TEST(PosixPlatform, NewFilesKeepThePermissionBitsOfTheirOriginalWhateverTheMask) {
  testing_support::ScratchDirectory scratch;
  // A mask of 022 takes write permission from group and others: a file merely created with 0666
  // would end as 0644. The mask belongs to the process, so the old one is put back after the loop.
  const mode_t previous_mask = ::umask(022);
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  for (mode_t mode : {0600, 0640, 0444, 0666, 0755}) {
    // The number is printed in decimal, so mode 0600 gives the name "C384" and each mode has its
    // own files.
    const std::string name = "C" + std::to_string(mode);
    // The bits are set after the bytes are written, because a file with mode 0444 could not be
    // opened for writing by an ordinary user.
    write_file(name, "bytes");
    ::chmod(name.c_str(), mode);
    auto here = os->current_folder();
    auto input = open(*here, name);
    ASSERT_TRUE(input);
    std::string reason;
    auto output = here->create_file_like(name + ".htm", *input, &reason);
    ASSERT_TRUE(output) << reason;
    EXPECT_TRUE(output->close());
    EXPECT_EQ(mode_of(name + ".htm"), mode) << std::oct << mode;
    // The copy takes another path than create_file_like() above, through copy_into_new_file() with
    // kPermissions, and has to give the same bits.
    EXPECT_EQ(copy_file(*os, name, name + ".gif"), platform::NoReplaceResult::kDone);
    EXPECT_EQ(mode_of(name + ".gif"), mode) << std::oct << mode;
  }
  ::umask(previous_mask);
}

bool ends_a_process(int signal_number) {
  const std::vector<int>& ending = signals_that_end_a_process();
  return std::find(ending.begin(), ending.end(), signal_number) != ending.end();
}

// Works in two steps. The list from the test support is first held against signals named by hand,
// then the handlers the system really installs are held against that list, so a mistake in the
// list cannot hide the same mistake in the system.
TEST(PosixPlatform, TheSystemCatchesEverySignalThatEndsAProcessAndNoOther) {
  testing_support::prepare_for_ending_signals();
  // The system's own answer: the faults, abort(), the real-time signals and
  // the rest, and none that stops, continues or is ignored by default.
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                            SIGSEGV, SIGPIPE, SIGTERM, SIGSYS, SIGXCPU, SIGXFSZ, SIGRTMIN,
                            SIGRTMIN + 1, SIGRTMAX}) {
    EXPECT_TRUE(ends_a_process(signal_number)) << signal_name(signal_number);
  }
#ifdef SIGSTKFLT
  EXPECT_TRUE(ends_a_process(SIGSTKFLT));
#endif
  // SIGKILL does end a process, but it can be neither caught nor ignored, so it belongs on this
  // side.
  for (int signal_number :
       {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH}) {
    EXPECT_FALSE(ends_a_process(signal_number)) << signal_name(signal_number);
  }
  // The first signal whose handling is wrong, or 0.
  const int wrong = in_child([] {
    // Handling inherited from the parent would blur the result: a signal ignored beforehand stays
    // ignored and would count as not caught.
    testing_support::restore_default_signal_actions();
    auto os = platform::make_native_system(platform::kTemporaryTreeFilePrefix);
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
      struct sigaction now = {};
      // A null new action just reads the present one. The call fails for numbers the C library
      // keeps for itself, and these are passed over.
      if (::sigaction(signal_number, nullptr, &now) != 0) continue;
      const bool caught = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
      // The number travels back as the exit status, which holds it whole because signal numbers
      // stay below 128.
      if (caught != ends_a_process(signal_number)) return signal_number;
    }
    return 0;
  });
  EXPECT_EQ(wrong, 0) << signal_name(wrong);
}

// The child's files show the order of events: "reached" proves that the held signal did not stop
// the step, and the absence of "after" proves that the release ended the process before its next
// statement.
TEST(PosixPlatform, AHeldSignalTakesEffectWhenReleased) {
  testing_support::ScratchDirectory scratch;
  testing_support::prepare_for_ending_signals();
  // Each signal ends its process, so each needs a new child. "reached" is deleted between rounds,
  // or an old one would satisfy the next check.
  for (int signal_number : signals_that_end_a_process()) {
    const int ended = in_child([signal_number] {
      testing_support::restore_default_signal_actions();
      auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
      os->console().hold_interruptions();
      ::raise(signal_number);
      write_file("reached", "the held step went on");
      os->console().release_interruptions();
      write_file("after", "released");
      return 0;
    });
    EXPECT_EQ(ended, 128 + signal_number) << signal_name(signal_number);
    EXPECT_EQ(directory_snapshot(), (Files{{"reached", "the held step went on"}}))
        << signal_name(signal_number);
    ::unlink("reached");
  }
}

TEST(PosixPlatform, ASignalTheCallerIgnoresStaysIgnored) {
  testing_support::prepare_for_ending_signals();
  const int ended = in_child([] {
    // Must come before the system is made, which is when it meets the caller's settings; nohup
    // starts a program with SIGHUP ignored in the same way.
    for (int signal_number : signals_that_end_a_process()) ::signal(signal_number, SIG_IGN);
    auto os = platform::make_native_system(platform::kTemporaryTreeFilePrefix);
    for (int signal_number : signals_that_end_a_process()) ::raise(signal_number);
    // Shows that the body ran to its end through all the raised signals; 7 is easily told from a
    // plain 0.
    return 7;
  });
  EXPECT_EQ(ended, 7);
}

TEST(PosixPlatform, AFileBeingWrittenIsRemovedWhenASignalEndsTheProgram) {
  testing_support::ScratchDirectory scratch;
  testing_support::prepare_for_ending_signals();
  for (int signal_number : signals_that_end_a_process()) {
    const int ended = in_child([signal_number] {
      testing_support::restore_default_signal_actions();
      auto os = platform::make_native_system(platform::kTemporaryTreeFilePrefix);
      std::string reason;
      auto out = os->make_output_folder("out", &reason);
      auto site = out->make_folder("site", &reason);
      auto done = site->create_file("done.html", &reason);
      const unsigned char byte = 'x';
      done->write(&byte, 1);
      // Closing marks the line between the files: this one is finished and stays, while the two
      // below are still open when the signal comes and must go.
      done->close();
      auto half = site->create_file("half.html", &reason);
      half->write(&byte, 1);
      // A file written aside goes too, under whatever name it has.
      auto aside = site->create_file_aside("aside.html", &reason);
      aside->write(&byte, 1);
      ::raise(signal_number);
      return 0;
    });
    EXPECT_EQ(ended, 128 + signal_number) << signal_name(signal_number);
    EXPECT_EQ(testing_support::tree_snapshot("out"),
              (Files{{"site", "<folder>"}, {"site/done.html", "x"}}))
        << signal_name(signal_number);
    // The next round makes "out" again and must not find the files of this one.
    ASSERT_EQ(std::system("rm -r out"), 0);
  }
}

TEST(PosixPlatform, AFaultOfTheProgramItselfRemovesTheFileBeingWrittenToo) {
  testing_support::ScratchDirectory scratch;
  testing_support::prepare_for_ending_signals();
  const int ended = in_child([] {
    testing_support::restore_default_signal_actions();
    auto os = platform::make_native_system(platform::kTemporaryTreeFilePrefix);
    std::string reason;
    auto out = os->make_output_folder("out", &reason);
    auto half = out->create_file("half.html", &reason);
    const unsigned char byte = 'x';
    half->write(&byte, 1);
    // Unlike raise(), this is a true fault: a handler that simply returned would run into the same
    // instruction again. It gives SIGILL on x86 and SIGTRAP on 64-bit ARM, hence the two accepted
    // endings.
    __builtin_trap();  // an instruction that faults, as a bug would
    return 0;
  });
  EXPECT_TRUE(ended == 128 + SIGILL || ended == 128 + SIGTRAP) << ended;
  EXPECT_EQ(testing_support::tree_snapshot("out"), Files{});
}

TEST(PosixPlatform, OpensNoFifo) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  ::mkfifo("fifo", 0644);  // opening it must not wait for a writer
  EXPECT_FALSE(open(*os->current_folder(), "fifo"));
  EXPECT_EQ(copy_file(*os, "fifo", "copy"), platform::NoReplaceResult::kFailed);
}

TEST(PosixPlatform, ListsNeitherDotFilesNorLinksNorFifos) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  write_file("index.htm", "x");
  write_file("INDEX.HTM", "x");  // another file here
  write_file(".hidden.htm", "x");
  ::mkfifo("fifo.htm", 0644);
  // The target is an ordinary file, so a listing that followed links would wrongly show link.htm.
  ASSERT_EQ(::symlink("index.htm", "link.htm"), 0);
  EXPECT_EQ(visible_files(*os), (std::vector<std::string>{"INDEX.HTM", "index.htm"}));
}

TEST(PosixPlatform, ALookupTakesNoneOfSeveralNamesInOtherLetterCases) {
  testing_support::ScratchDirectory scratch;
  for (const char* name : {"c000001.htm", "C000001.htm", "C000002.HTM", "c000002.htm", ".Hidden"}) {
    write_file(name, name);
  }
  testing_support::make_directory("SUB");
  const auto check = [](const platform::NameLookup& names) {
    // Neither stored name equals the one asked for, so no choice is made and both are reported.
    // For C000002.HTM below, one stored name matches exactly and wins over c000002.htm.
    EXPECT_EQ(names.find("C000001.HTM").several,
              (std::vector<std::string>{"C000001.htm", "c000001.htm"}));
    EXPECT_EQ(names.find("C000002.HTM").name, "C000002.HTM");
    // Unlike visible_files(), a lookup takes in dot files, and directories such as SUB as well.
    EXPECT_EQ(names.find(".hidden").name, ".Hidden");
    EXPECT_EQ(names.find("sub").name, "SUB");
    EXPECT_EQ(names.find("..").name, "..");
  };
  // The current directory and a folder opened by its path, each listed
  // twice, list all their names each time.
  auto os = platform::make_native_system(platform::kTemporaryTreeFilePrefix);
  std::string reason;
  auto opened = os->open_folder(".", &reason);
  ASSERT_TRUE(opened) << reason;
  auto current = os->current_folder();
  for (platform::Folder* folder : {current.get(), opened.get()}) {
    // An open directory remembers how far it has been read. Without a return to its start, the
    // second listing would come out empty.
    for (int listing = 0; listing < 2; ++listing) {
      // A new lookup each time, so that names left from an earlier listing cannot cover up an
      // empty one.
      platform::NameLookup names;
      ASSERT_TRUE(folder->list_names_in_any_case(&names, &reason)) << reason;
      check(names);
    }
  }
}

}  // namespace
