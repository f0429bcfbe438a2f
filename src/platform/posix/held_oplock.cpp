/*
 * Holds a write lease on a file from a forked child, so that opens of that file elsewhere meet a
 * lease to break. The child sends its errno through one pipe and then blocks on a second one until
 * the parent closes its end. The constructor waits for that report, so held() is settled once it
 * returns.
 */
#include "platform/file.h"
#include "platform/test_seams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::testing {

struct HeldOplock::State {
  pid_t child = -1;
  int release = -1;  // closing it ends the child
  std::string whyNot;
};

namespace {

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void HoldLease(const char* path, int report, int release) {
  // The kernel announces a lease break with SIGIO, whose default action would end the child and
  // drop the lease.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGIO, &ignore, nullptr);
  int error = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) error = errno;
  (void)!::write(report, &error, sizeof error);
  char byte;
  // End of file, not data, ends this wait; it also comes if the parent dies.
  while (::read(release, &byte, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

bool ReadAll(int fd, void* buffer, size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HeldOplock::HeldOplock(const char16_t* path) : state_(new State) {
  if (path == nullptr) {
    state_->whyNot = "no path";
    return;
  }
  // Converted before the fork, because the child must not allocate.
  std::string native = ToNativePath(path);
  int report[2], release[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    state_->whyNot = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (::pipe2(release, O_CLOEXEC) != 0) {
    state_->whyNot = std::string("pipe: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return;
  }
  pid_t child = ::fork();
  // The child drops its copy of release[1]; otherwise its own read could never reach end of file.
  if (child == 0) {
    ::close(report[0]);
    ::close(release[1]);
    HoldLease(native.c_str(), report[1], release[0]);
  }
  ::close(report[1]);
  ::close(release[0]);
  if (child < 0) {
    state_->whyNot = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(release[1]);
    return;
  }
  state_->child = child;
  state_->release = release[1];
  int error = 0;
  // The parent has closed its report[1], so a child that dies early gives end of file here instead
  // of a hang.
  if (!ReadAll(report[0], &error, sizeof error)) {
    state_->whyNot = "the lease holder ended before it reported";
  } else if (error != 0) {
    state_->whyNot = std::string("the kernel grants no write lease here: ") + std::strerror(error);
  }
  ::close(report[0]);
}

HeldOplock::~HeldOplock() {
  // Must come before waitpid: the child exits only once this end is closed.
  if (state_->release >= 0) ::close(state_->release);
  if (state_->child > 0) {
    while (::waitpid(state_->child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  delete state_;
}

bool HeldOplock::held() const { return state_->child > 0 && state_->whyNot.empty(); }

const std::string& HeldOplock::whyNot() const { return state_->whyNot; }

}  // namespace platform::testing
