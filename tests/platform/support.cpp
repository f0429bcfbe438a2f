#include "support.h"

#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

#include <atomic>
#include <random>

namespace platform_test {

namespace {
constexpr char16_t kRegistryRootVariable[] = u"VEXA_REGISTRY_ROOT";
}

ScratchRegistry::ScratchRegistry()
    : previousRoot_(platform::GetEnvironmentVariableText(kRegistryRootVariable)) {
  static std::atomic<unsigned> counter{0};
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(kRegistryRootVariable, store_.wpath().c_str());
  std::random_device rd;
  path_ =
      u"SOFTWARE\\VexaTest\\" + platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()) + "-" +
                                                      std::to_string(rd()) + "-" + std::to_string(counter++));
}

ScratchRegistry::~ScratchRegistry() {
  for (uint32_t view : {platform::kKeyWow6464Key, platform::kKeyWow6432Key}) {
    // Clean-up or set-up of the surroundings: its outcome does not decide the test.
    (void)platform::DeleteRegistryTree(platform::HkeyLocalMachine(), path_.c_str(), view);
  }
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(kRegistryRootVariable,
                                             previousRoot_ ? previousRoot_->c_str() : nullptr);
}

std::u16string ScratchRegistry::path(std::u16string_view below) const {
  return path_ + u"\\" + std::u16string(below);
}

}  // namespace platform_test
