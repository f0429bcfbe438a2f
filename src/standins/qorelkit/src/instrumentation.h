// The call journal, the fault rules and the null sink behind the QOREL_Instr_ functions, and the
// guard that every entry point runs in.
#pragma once

#include "platform/system.h"
#include "qorel/QOREL_EntryPointNames.h"
#include "qorelkit/QOREL_Instrumentation.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace qorelkit {

// One argument of a journal record, owning its copied bytes.
struct RecordedArg {
  const char* name = "";
  int32_t type = QOREL_ARG_INT;
  uint64_t number = 0;
  bool hasData = false;
  std::vector<uint8_t> data;
};

// Collects the arguments of one call.
class ArgList {
 public:
  ArgList& Int(const char* name, int64_t value);
  ArgList& UInt(const char* name, uint64_t value);
  ArgList& Pointer(const char* name, const void* value);
  // size bytes at text (a text with its NUL, as the caller sized it); nothing copied when null.
  ArgList& Text(const char* name, const char* text, uint32_t size);
  ArgList& Bytes(const char* name, const void* data, uint32_t size);
  // A NUL-terminated wide text, kept without its NUL.
  ArgList& WideText(const char* name, const char16_t* text);
  // The value an in/out size held on entry (nothing when the pointer is null).
  ArgList& SizeIn(const uint32_t* size);
  // The handle a handle pointer points at (nothing when the pointer is null).
  ArgList& HandleIn(const char* name, void* const* handle);

  std::vector<RecordedArg>& args() { return m_args; }

 private:
  std::vector<RecordedArg> m_args;
};

struct JournalRecord {
  uint64_t sequence = 0;
  const char* entryPoint = "";
  int32_t result = 0;
  bool injected = false;
  uint32_t threadId = 0;
  std::vector<RecordedArg> args;
};

// What the fault rules decided for one call.
struct FaultDecision {
  uint32_t stallMs = 0;
  bool fail = false;
  int32_t result = 0;
};

class Instrumentation {
 public:
  static Instrumentation& Get();

  // The journal is kept while QORELKIT_JOURNAL was "1" at the library's load or last reset, and
  // the null sink is off.
  bool JournalOn() const { return m_journalWanted.load() && !m_nullSink.load(); }
  bool NullSink() const { return m_nullSink.load(); }
  void SetNullSink(bool on) { m_nullSink.store(on); }

  FaultDecision Decide(const char* entryPoint);
  void Append(JournalRecord record);
  std::vector<JournalRecord> Read(bool clear);
  void ClearJournal();

  // KV_FB_E_INVALID_PARAM for an unknown entry point, k = 0 or an unknown repeat.
  int32_t AddRule(const char* entryPoint, uint32_t k, int32_t repeat, bool fail, int32_t result,
                  uint32_t stallMs);
  void ClearRules();
  void Reset();

 private:
  struct Rule {
    std::string entryPoint;
    uint32_t k = 1;
    int32_t repeat = QOREL_FAULT_ONCE;
    bool fail = false;
    int32_t result = 0;
    uint32_t stallMs = 0;
    uint32_t callsSeen = 0;
  };

  static bool JournalWanted();

  std::atomic<bool> m_journalWanted{JournalWanted()};
  std::atomic<bool> m_nullSink{false};
  std::atomic<bool> m_haveRules{false};
  std::mutex m_mutex;
  std::vector<Rule> m_rules;
  std::vector<JournalRecord> m_journal;
  uint64_t m_nextSequence = 1;
};

// Runs one entry point: the fault rules, the journal record (describe fills its arguments, only
// while the journal is on) and the body; no exception leaves it.
template <class Describe, class Body>
int32_t GuardedCall(const char* entryPoint, Describe&& describe, Body&& body) noexcept {
  try {
    Instrumentation& instrumentation = Instrumentation::Get();
    const FaultDecision decision = instrumentation.Decide(entryPoint);
    const bool journal = instrumentation.JournalOn();
    JournalRecord record;
    if (journal) {
      ArgList list;
      describe(list);
      record.args = std::move(list.args());
    }
    if (decision.stallMs != 0) platform::SleepMilliseconds(decision.stallMs);
    int32_t result;
    if (decision.fail) {
      result = decision.result;
    } else {
      try {
        result = body();
      } catch (const std::bad_alloc&) {
        result = KV_FB_E_OUT_OF_MEMORY;
      } catch (...) {
        result = KV_FB_E_INTERNAL;
      }
    }
    if (journal) {
      record.entryPoint = entryPoint;
      record.result = result;
      record.injected = decision.fail;
      record.threadId = platform::CurrentThreadId();
      instrumentation.Append(std::move(record));
    }
    return result;
  } catch (const std::bad_alloc&) {
    return KV_FB_E_OUT_OF_MEMORY;
  } catch (...) {
    return KV_FB_E_INTERNAL;
  }
}

// The names of the 23 entry points.
inline constexpr const auto& kEntryPointNames = kQorelEntryPointNames;

}  // namespace qorelkit
