#include "support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include "platform/text.h"

namespace platform_test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto name = "vexa-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
    auto candidate = base / name;
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::wpath() const { return platform::Utf8ToUtf16(path_); }

std::string TempDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

std::u16string TempDir::wfile(const std::string& name) const { return platform::Utf8ToUtf16(file(name)); }

}  // namespace platform_test
