// The host calls in flight: Plugin_Interface_CallFunc, Plugin_Interface_OnNotify and
// Plugin_Interface_QueryInterface count themselves from before they look at the instance until
// they return, so that Plugin_Interface_Uninitialize does not destroy the instance under them.
//
// Plugin_Interface_Uninitialize closes the gate first: a call that comes in afterwards does not
// touch the instance (CallFunc answers 0xE0250001, QueryInterface null, notifications 4105 and
// 4117 find no instance to flag). It then waits while calls are in flight, at most 500 rounds of
// 10 milliseconds. When the count reaches 0 it stops and destroys the instance and opens the gate
// again; when the wait runs out it stops nothing, destroys nothing, leaves the gate closed and
// answers 0xE02500FE, so that a later Plugin_Interface_Uninitialize can finish the work.
//
// Threads: the count and the gate are sequentially consistent atomics. A call increments the
// count before it reads the gate and Uninitialize closes the gate before it reads the count, so
// either the call sees the gate closed or Uninitialize sees the call counted.
#pragma once

#include <atomic>
#include <cstdint>

namespace qorel {

inline constexpr uint32_t kHostCallWaitRounds = 500;
inline constexpr uint32_t kHostCallWaitMilliseconds = 10;

// One host call in flight, for the life of the object; once counted, the call reads
// HostCallGateOpen before it touches the instance.
class HostCallInFlight {
 public:
  HostCallInFlight() noexcept;
  ~HostCallInFlight();
  HostCallInFlight(const HostCallInFlight&) = delete;
  HostCallInFlight& operator=(const HostCallInFlight&) = delete;
};

// Whether calls may touch the instance now (read after the call was counted).
bool HostCallGateOpen() noexcept;
void CloseHostCallGate() noexcept;
void OpenHostCallGate() noexcept;

// Waits while host calls are in flight (the bound above); true when none is left.
bool WaitForHostCalls() noexcept;
// The number of host calls in flight.
int32_t HostCallsInFlight() noexcept;

}  // namespace qorel

namespace qorel::testing {

// Test seam: replaces the sleep of that wait (null: the real sleep again), so that a test can
// act while Uninitialize waits, or run the wait out without waiting. Not meant for concurrent use.
void ReplaceHostCallSleep(void (*sleep)(uint32_t milliseconds));

}  // namespace qorel::testing
