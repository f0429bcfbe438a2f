#include "progress_line.h"

#include "platform/console.h"

#include <algorithm>
#include <cstdio>

namespace vexahost {

namespace {

// Whether a progress line is drawn now: an interrupt then ends it with a newline.
std::atomic<bool> g_lineOpen{false};

void WatchInterrupts(bool on) { platform::EndOpenLineOnInterrupt(on ? &g_lineOpen : nullptr); }

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

ProgressLine::ProgressLine(std::vector<uint64_t> sizes, bool enabled, std::function<uint64_t()> done,
                           std::string verb)
    : sizes_(std::move(sizes)), enabled_(enabled), done_(std::move(done)), verb_(std::move(verb)) {
  for (uint64_t size : sizes_) total_ += size;
  if (!enabled_) return;
  start_ = std::chrono::steady_clock::now();
  WatchInterrupts(true);
  thread_ = std::thread([this] {
    while (!finished_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!finished_.load()) Draw(false);
    }
  });
}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Finish() {
  if (!enabled_ || finished_.exchange(true)) return;
  thread_.join();
  Draw(true);
  WatchInterrupts(false);
}

void ProgressLine::Draw(bool last) {
  const uint64_t done = std::min(total_, done_());
  size_t files = 0;
  for (uint64_t covered = 0; files < sizes_.size() && covered + sizes_[files] <= done; ++files)
    covered += sizes_[files];
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? MiB(done) / seconds : 0.0;
  const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  std::string filesText;
  if (sizes_.size() > 1 || verb_ == "reading")
    filesText = ", " + std::to_string(files) + " of " + std::to_string(sizes_.size()) +
                (sizes_.size() == 1 ? " file" : " files");
  // The past tense once the send returned: "reading" -> "read", "sending" -> "sent".
  const std::string verb = last ? (verb_ == "reading" ? "read" : "sent") : verb_;
  g_lineOpen.store(!last);
  std::fprintf(stderr, "\r%s %.1f of %.1f MiB (%d%%)%s, %.1f MiB/s%s", verb.c_str(), MiB(done), MiB(total_),
               percent, filesText.c_str(), rate, last ? "\n" : "   ");
  std::fflush(stderr);
}

}  // namespace vexahost
