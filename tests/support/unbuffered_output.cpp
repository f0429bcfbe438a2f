// Linked into every test program of the Windows build. Under Wine a program's standard output
// is a pipe, which the C runtime buffers whole, so a program that crashes or is killed shows
// nothing of the cases it ran. Unbuffered output keeps every line gtest wrote.
#include <cstdio>

namespace {
[[maybe_unused]] const bool kUnbuffered = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return true;
}();
}  // namespace
