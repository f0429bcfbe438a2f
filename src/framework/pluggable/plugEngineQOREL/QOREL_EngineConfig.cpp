#include "QOREL_EngineConfig.h"

#include "QOREL_Implementation.h"
#include "util/ResultCodes.h"

#include <atomic>

namespace qorel {
namespace {

std::atomic<bool> g_engineLogEnabled{false};
std::atomic<int32_t> g_engineLogLevel{kDefaultEngineLogLevel};
std::atomic<bool> g_peOnlyEnabled{false};

}  // namespace

bool EngineLogEnabled() noexcept { return g_engineLogEnabled.load(std::memory_order_relaxed); }
void SetEngineLogEnabled(bool enabled) noexcept {
  g_engineLogEnabled.store(enabled, std::memory_order_relaxed);
}
int32_t EngineLogLevel() noexcept { return g_engineLogLevel.load(std::memory_order_relaxed); }
void SetEngineLogLevel(int32_t level) noexcept { g_engineLogLevel.store(level, std::memory_order_relaxed); }
bool PeOnlyEnabled() noexcept { return g_peOnlyEnabled.load(std::memory_order_relaxed); }
void SetPeOnlyEnabled(bool enabled) noexcept { g_peOnlyEnabled.store(enabled, std::memory_order_relaxed); }

}  // namespace qorel

// Placeholder until the configuration client exists: the answer of an unreachable repository;
// the settings keep their values.
int32_t CEngineQOREL::ReadEngineConfig() { return vexa::kResultServiceUnavailable; }

// Placeholder until the configuration client exists: the answer of an unreachable repository;
// nothing is recorded.
int32_t CEngineQOREL::StoreClientGuidConfig(const std::string& /*guid*/) {
  return vexa::kResultServiceUnavailable;
}
