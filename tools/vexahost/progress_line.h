// The progress line of a send on a terminal: MiB done of the total and the percentage, the files
// those bytes cover (a multi-file send) and the rate, redrawn every 200 ms on standard error and
// once more when the send returns. An interrupt (Ctrl-C) ends the line with a newline before the
// process stops, so the shell's prompt starts on a line of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vexahost {

class ProgressLine {
 public:
  // `done` answers the bytes handled so far; `sizes` are the files' sizes (one for a buffer).
  // `verb` is what the line says it does ("reading", "sending").
  ProgressLine(std::vector<uint64_t> sizes, bool enabled, std::function<uint64_t()> done, std::string verb);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  void Finish();

 private:
  void Draw(bool last);

  const std::vector<uint64_t> sizes_;
  const bool enabled_;
  const std::function<uint64_t()> done_;
  const std::string verb_;
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace vexahost
