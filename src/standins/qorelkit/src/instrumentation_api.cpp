// The exported QOREL_Instr_ functions (see QOREL_Instrumentation.h).
#include "engine.h"
#include "instrumentation.h"
#include "qorelkit/QOREL_Instrumentation.h"

#include <new>
#include <vector>

// The snapshot type of the C interface: a journal copy plus the C views of its arguments.
struct QOREL_JournalSnapshot {
  std::vector<qorelkit::JournalRecord> records;
  std::vector<std::vector<QOREL_JournalArg>> args;
};

namespace {

template <class Body>
int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return KV_FB_E_OUT_OF_MEMORY;
  } catch (...) {
    return KV_FB_E_INTERNAL;
  }
}

}  // namespace

extern "C" {

QORELKIT_API int32_t QOREL_Instr_ReadJournal(int32_t clear, QOREL_JournalSnapshot** out) {
  return Guarded([&] {
    if (out == nullptr) return KV_FB_E_INVALID_PARAM;
    auto snapshot = std::make_unique<QOREL_JournalSnapshot>();
    snapshot->records = qorelkit::Instrumentation::Get().Read(clear != 0);
    snapshot->args.reserve(snapshot->records.size());
    for (const auto& record : snapshot->records) {
      std::vector<QOREL_JournalArg> views;
      views.reserve(record.args.size());
      for (const auto& arg : record.args) {
        QOREL_JournalArg view{};
        view.name = arg.name;
        view.type = arg.type;
        view.number = arg.number;
        view.data = arg.hasData ? arg.data.data() : nullptr;
        view.size = static_cast<uint32_t>(arg.data.size());
        views.push_back(view);
      }
      snapshot->args.push_back(std::move(views));
    }
    *out = snapshot.release();
    return KV_FB_OK;
  });
}

QORELKIT_API uint32_t QOREL_Instr_JournalSize(const QOREL_JournalSnapshot* snapshot) {
  return snapshot == nullptr ? 0 : static_cast<uint32_t>(snapshot->records.size());
}

QORELKIT_API int32_t QOREL_Instr_JournalEntryAt(const QOREL_JournalSnapshot* snapshot, uint32_t index,
                                                QOREL_JournalEntry* out) {
  if (snapshot == nullptr || out == nullptr || index >= snapshot->records.size())
    return KV_FB_E_INVALID_PARAM;
  const auto& record = snapshot->records[index];
  const auto& views = snapshot->args[index];
  out->sequence = record.sequence;
  out->entryPoint = record.entryPoint;
  out->result = record.result;
  out->injected = record.injected ? 1 : 0;
  out->threadId = record.threadId;
  out->argCount = static_cast<uint32_t>(views.size());
  out->args = views.empty() ? nullptr : views.data();
  return KV_FB_OK;
}

QORELKIT_API void QOREL_Instr_FreeJournal(QOREL_JournalSnapshot* snapshot) { delete snapshot; }

QORELKIT_API int32_t QOREL_Instr_ClearJournal(void) {
  return Guarded([] {
    qorelkit::Instrumentation::Get().ClearJournal();
    return KV_FB_OK;
  });
}

QORELKIT_API int32_t QOREL_Instr_FailCall(const char* entryPoint, uint32_t k, int32_t repeat,
                                          int32_t result) {
  return Guarded(
      [&] { return qorelkit::Instrumentation::Get().AddRule(entryPoint, k, repeat, true, result, 0); });
}

QORELKIT_API int32_t QOREL_Instr_StallCall(const char* entryPoint, uint32_t k, int32_t repeat,
                                           uint32_t milliseconds) {
  return Guarded([&] {
    return qorelkit::Instrumentation::Get().AddRule(entryPoint, k, repeat, false, 0, milliseconds);
  });
}

QORELKIT_API int32_t QOREL_Instr_ClearFaults(void) {
  return Guarded([] {
    qorelkit::Instrumentation::Get().ClearRules();
    return KV_FB_OK;
  });
}

QORELKIT_API int32_t QOREL_Instr_SetNullSink(int32_t on) {
  qorelkit::Instrumentation::Get().SetNullSink(on != 0);
  return KV_FB_OK;
}

QORELKIT_API int32_t QOREL_Instr_WaitIdle(uint32_t timeoutMs) {
  return Guarded([&] { return qorelkit::Engine::Get().WaitIdle(timeoutMs); });
}

QORELKIT_API uint32_t QOREL_Instr_EngineThreadCount(void) { return qorelkit::Worker::LiveThreads(); }

QORELKIT_API uint32_t QOREL_Instr_ContextCount(void) { return qorelkit::Engine::Get().ContextCount(); }

QORELKIT_API int32_t QOREL_Instr_GetCounters(QOREL_Counters* out) {
  if (out == nullptr) return KV_FB_E_INVALID_PARAM;
  *out = qorelkit::Engine::Get().Counters();
  return KV_FB_OK;
}

QORELKIT_API int32_t QOREL_Instr_Reset(void) {
  return Guarded([] {
    qorelkit::Engine::Get().Reset();
    return KV_FB_OK;
  });
}

}  // extern "C"
