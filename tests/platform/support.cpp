#include "support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include "platform/registry.h"
#include "platform/system.h"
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

namespace {
constexpr char16_t kRegistryRootVariable[] = u"VEXA_REGISTRY_ROOT";
}

ScratchRegistry::ScratchRegistry() : previousRoot_(platform::GetEnvironmentVariableText(kRegistryRootVariable)) {
  static std::atomic<unsigned> counter{0};
  platform::SetEnvironmentVariableText(kRegistryRootVariable, store_.wpath().c_str());
  std::random_device rd;
  path_ = u"SOFTWARE\\VexaTest\\" +
          platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(rd()) + "-" +
                                std::to_string(counter++));
}

ScratchRegistry::~ScratchRegistry() {
  for (uint32_t view : {platform::kKeyWow6464Key, platform::kKeyWow6432Key}) {
    platform::DeleteRegistryTree(platform::HkeyLocalMachine(), path_.c_str(), view);
  }
  platform::SetEnvironmentVariableText(kRegistryRootVariable, previousRoot_ ? previousRoot_->c_str() : nullptr);
}

std::u16string ScratchRegistry::path(std::u16string_view below) const {
  return path_ + u"\\" + std::u16string(below);
}

}  // namespace platform_test
