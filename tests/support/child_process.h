// A program run in a child process (POSIX), its standard output and error caught in files: for
// the tests of the project's command-line programs.
#pragma once

#include <string>
#include <vector>

namespace test_support {

enum class ChildInput { kNullDevice, kClosed };

struct ChildResult {
  int exitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string out, err;
};

// Runs `program` with `arguments` (the environment inherited) and waits for it; its output goes
// through files in `scratchFolder`.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& scratchFolder, ChildInput input = ChildInput::kNullDevice);

// Starts it without waiting: the process ID, or -1. WaitChild collects the exit code.
int StartChild(const std::string& program, const std::vector<std::string>& arguments, ChildInput input,
               const std::string& outFile, const std::string& errFile);
int WaitChild(int pid);

std::string ReadWholeFile(const std::string& path);

}  // namespace test_support
