/*
 * Starts a program with posix_spawn, sends its output and errors to two files and collects its
 * exit code. RunChild does it in one go: it picks fresh file names, calls StartChild, waits in
 * WaitChild and only then reads the files. A caller that starts a child itself must pass the
 * process ID to WaitChild once, or the ended child stays behind as a zombie.
 */
#include "child_process.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

// A file that cannot be opened gives an empty string, as the iterators of a failed stream are at
// the end from the start.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int StartChild(const std::string& program, const std::vector<std::string>& arguments, ChildInput input,
               const std::string& outFile, const std::string& errFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With descriptor 0 closed, the first file the child opens itself gets number 0, since open
  // takes the lowest free one. The other choice gives it an input that ends at once.
  if (input == ChildInput::kClosed) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The pointers refer to the caller's strings without copying them, which is enough because they
  // are needed only during the spawn call. The list must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number and leaves pid unspecified on failure, hence the explicit
  // -1. It does not search PATH.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A wait interrupted by a signal is repeated. A child that exits with 3 gives 3; one killed by a
// signal gives -1.
int WaitChild(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& scratchFolder, ChildInput input) {
  // The counter is shared by all calls in this process and is atomic, so calls from several
  // threads get different stems: child-0, child-1 and so on.
  static std::atomic<unsigned> serial{0};
  const std::string stem = scratchFolder + "/child-" + std::to_string(serial++);
  ChildResult result;
  const int pid = StartChild(program, arguments, input, stem + ".out", stem + ".err");
  if (pid < 0) return result;
  result.exitCode = WaitChild(pid);
  result.out = ReadWholeFile(stem + ".out");
  result.err = ReadWholeFile(stem + ".err");
  return result;
}

}  // namespace test_support
