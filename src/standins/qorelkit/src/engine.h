// The local engine behind the entry points: lifecycle, contexts, feedback handles and the send
// to the worker. One instance per loaded library. Every member is thread-safe.
//
// Locks: m_lifecycle serialises start and stop; m_state guards the two tables and the running
// flag and is never held while another lock is taken or the worker is waited for. A handle's
// lock may be held while its context's lock is taken, never the reverse.
#pragma once

#include "log_channel.h"
#include "option_store.h"
#include "package.h"
#include "qorelkit/QOREL_Instrumentation.h"
#include "unload_released.h"
#include "worker.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qorelkit {

struct Context {
  explicit Context(std::u16string folder) : workFolder(std::move(folder)) {}
  const std::u16string workFolder;
  std::mutex mutex;
  OptionStore options;
  bool serviceRunning = false;
};

struct FeedbackHandle {
  explicit FeedbackHandle(std::shared_ptr<Context> owner) : context(std::move(owner)) {}
  const std::shared_ptr<Context> context;
  std::mutex mutex;
  std::map<int32_t, std::string> properties;
  std::map<int32_t, std::string> fileProperties;
  // Items in the order they were begun. Finished items are never changed again and are shared
  // with the packages sent; the open file (whose last chunk has not come) is copied at a send.
  std::vector<std::shared_ptr<Item>> items;
  std::optional<size_t> openFile;
  uint64_t payloadBytes = 0;
  // Where the items' bytes are kept until a send: made on the first byte kept.
  std::shared_ptr<SpoolFolder> spool;
};

class Engine {
 public:
  static Engine& Get();

  int32_t InitLog(int32_t enable, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter);
  int32_t EnableLog(int32_t enable);
  int32_t Init(int32_t mode);
  int32_t Uninit();

  int32_t AllocContext(const char16_t* workFolder, void** ctx);
  int32_t SetContextOption(void* ctx, int32_t optId, const void* value, uint32_t size);
  int32_t GetContextOption(void* ctx, int32_t optId, void* buf, uint32_t* size);
  int32_t FreeContext(void** ctx);
  int32_t StartService(void* ctx);
  int32_t StopService(void* ctx);
  int32_t GetSizeLimit(void* ctx, void* replyArea);

  int32_t CreateHandle(void* ctx, void** handle);
  int32_t DestroyHandle(void** handle);
  int32_t SetHandleProperty(void* handle, int32_t propId, const char* text, uint32_t size);
  int32_t GetHandleProperty(void* handle, int32_t propId, char* buf, uint32_t* size);
  int32_t SetFileProperty(void* handle, int32_t filePropId, const char* text, uint32_t size);
  int32_t GetFileProperty(void* handle, int32_t filePropId, char* buf, uint32_t* size);
  int32_t AddData(void* handle, int32_t kind, const void* buf, uint32_t size);
  int32_t AddMemoryDump(void* handle, int32_t kind1, const void* p1, uint32_t s1, int32_t kind2,
                        const void* p2, uint32_t s2);
  int32_t AddFileless(void* handle, int32_t kind, const void* buf, uint32_t size);
  int32_t Send(void* handle, int32_t flags);

  // Instrumentation.
  int32_t WaitIdle(uint32_t timeoutMs);
  QOREL_Counters Counters() const;
  uint32_t ContextCount();
  void Reset();

 private:
  friend class UnloadReleased<Engine>;
  Engine() = default;

  struct Counts {
    std::atomic<uint64_t> queued{0}, written{0}, dropped{0}, failed{0}, logLines{0};
  };

  int32_t FindContext(void* ctx, std::shared_ptr<Context>* out);
  int32_t FindHandle(void* handle, std::shared_ptr<FeedbackHandle>* out);
  void* Issue();
  // Whether the handle's package may grow by `adding` bytes under its context's size limit, and
  // a new item at the end of the handle's items, after that test (the handle is locked by the
  // caller).
  static bool WithinLimit(const FeedbackHandle& handle, uint64_t adding);
  static Item& BeginItem(FeedbackHandle& handle, ItemType type);
  // Removes the stale temporaries of a new context's outbox and logs how many went.
  void CleanOutbox(const std::u16string& workFolder);
  void ProcessPackage(const PackageJob& job);
  void DeliverLog(const LogRecord& record);
  void PostLog(LogRecord record);
  int32_t StopLocked();

  std::mutex m_lifecycle;
  std::mutex m_state;
  bool m_running = false;
  std::map<uintptr_t, std::shared_ptr<Context>> m_contexts;
  std::map<uintptr_t, std::shared_ptr<FeedbackHandle>> m_handles;
  std::atomic<uint64_t> m_issued{0};
  std::atomic<uint64_t> m_packageSequence{0};
  LogChannel m_log;
  Worker m_worker;
  Counts m_counts;
};

}  // namespace qorelkit
