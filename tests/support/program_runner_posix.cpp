#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_directory.h"

namespace testing_support {

std::string console_text(const std::string& text) { return text; }

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input, long file_size_limit) {
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Standard error goes to a file beside the current directory, so that
  // reading standard output to its end never waits on a full error pipe.
  const std::string errors_name = "../stderr." + std::to_string(::getpid());
  const int errors_file = ::open(errors_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (errors_file < 0) throw std::runtime_error("cannot open " + errors_name);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    ::dup2(errors_file, STDERR_FILENO);
    ::close(to_child[0]);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::close(from_child[1]);
    if (file_size_limit > 0) {
      // An ignored SIGXFSZ turns a write past the limit into an EFBIG error.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(file_size_limit),
                             static_cast<rlim_t>(file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);

  // The input goes in from a thread of its own, so that a program that
  // prints before it reads never waits on a full pipe.
  ::signal(SIGPIPE, SIG_IGN);
  std::thread feeder([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(to_child[1], input.data() + done, input.size() - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    ::close(to_child[1]);
  });

  ProgramResult result;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(from_child[0], block, sizeof block);
    if (n > 0) {
      result.output.append(block, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(from_child[0]);
  feeder.join();
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  ::close(errors_file);
  result.errors = read_file(errors_name);
  ::unlink(errors_name.c_str());
  return result;
}

}  // namespace testing_support
