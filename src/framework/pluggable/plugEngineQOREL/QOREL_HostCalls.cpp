/*
 * Keeps the count of host calls, the gate and the replaceable sleep in three process-wide atomics.
 * HostCallInFlight raises and lowers the count, and the wait polls it between sleeps. The wait
 * neither closes nor opens the gate, so its caller has to close it first.
 */
#include "QOREL_HostCalls.h"

#include "platform/system.h"

namespace qorel {
namespace {

std::atomic<int32_t> g_callsInFlight{0};
std::atomic<bool> g_gateClosed{false};
std::atomic<void (*)(uint32_t)> g_sleep{nullptr};

}  // namespace

HostCallInFlight::HostCallInFlight() noexcept { g_callsInFlight.fetch_add(1, std::memory_order_seq_cst); }

HostCallInFlight::~HostCallInFlight() { g_callsInFlight.fetch_sub(1, std::memory_order_seq_cst); }

bool HostCallGateOpen() noexcept { return !g_gateClosed.load(std::memory_order_seq_cst); }

void CloseHostCallGate() noexcept { g_gateClosed.store(true, std::memory_order_seq_cst); }

void OpenHostCallGate() noexcept { g_gateClosed.store(false, std::memory_order_seq_cst); }

bool WaitForHostCalls() noexcept {
  for (uint32_t round = 0; round < kHostCallWaitRounds; ++round) {
    if (g_callsInFlight.load(std::memory_order_seq_cst) == 0) return true;
    if (void (*const sleep)(uint32_t) = g_sleep.load(std::memory_order_acquire)) {
      sleep(kHostCallWaitMilliseconds);
    } else {
      platform::SleepMilliseconds(kHostCallWaitMilliseconds);
    }
  }
  // The last round ends with a sleep, so the count is read once more: a call that returned during
  // that sleep still makes the wait succeed.
  return g_callsInFlight.load(std::memory_order_seq_cst) == 0;
}

int32_t HostCallsInFlight() noexcept { return g_callsInFlight.load(std::memory_order_seq_cst); }

}  // namespace qorel

namespace qorel::testing {

void ReplaceHostCallSleep(void (*sleep)(uint32_t milliseconds)) {
  g_sleep.store(sleep, std::memory_order_release);
}

}  // namespace qorel::testing
