#include "testkit/temp_folder.h"

#include "platform/text.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

namespace testkit {

namespace {

// The folders of the TempDir objects alive now; whatever is left when the process ends (the
// objects' destructors did not run) goes with this list's destruction.
class LiveFolders {
 public:
  ~LiveFolders() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& folder : folders_) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
  void Add(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.insert(folder);
  }
  void Remove(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.erase(folder);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> folders_;
};

LiveFolders& Live() {
  static LiveFolders folders;
  return folders;
}

}  // namespace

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
      Live().Add(path_);
      break;
    }
  }
}

TempDir::~TempDir() {
  Live().Remove(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::wpath() const { return platform::Utf8ToUtf16(path_); }

std::string TempDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

std::u16string TempDir::wfile(const std::string& name) const { return platform::Utf8ToUtf16(file(name)); }

}  // namespace testkit
