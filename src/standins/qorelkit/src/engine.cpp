#include "engine.h"

#include "guid.h"
#include "instrumentation.h"
#include "native_path.h"
#include "package_writer.h"
#include "platform/text.h"
#include "size_protocol.h"
#include "spool.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// A log line from any thread: built only when a sink could want it, delivered by the worker.
#define QORELKIT_LOG(level, tag, number, message)                                                    \
  do {                                                                                               \
    if (m_log.Active())                                                                              \
      PostLog(LogRecord{level, SourceFileName(__FILE__), __func__, __LINE__, tag, number, message}); \
  } while (0)
// A log line from the worker thread itself.
#define QORELKIT_LOG_ON_WORKER(level, tag, number, message)                                             \
  do {                                                                                                  \
    if (m_log.Active())                                                                                 \
      DeliverLog(LogRecord{level, SourceFileName(__FILE__), __func__, __LINE__, tag, number, message}); \
  } while (0)

namespace qorelkit {

namespace {

// Handle values: never 0, never reused during one load, distinct for contexts and handles.
constexpr uintptr_t kTokenBase = 0x51ED0000;
constexpr uintptr_t kTokenStep = 0x10;

bool KnownFileProperty(int32_t id) { return id == KV_FB_FILE_PROP_0 || id == KV_FB_FILE_PROP_1; }

// Writes size bytes into a payload's spool file, made in the handle's spool folder on the first
// byte kept, or with the null sink on only counts them. A write that fails marks the payload, and
// the package sent with it fails at its write, logged and counted. The handle is locked by the
// caller.
void KeepBytes(FeedbackHandle& handle, Payload* payload, const std::string& fileName, bool streamed,
               const void* data, uint32_t size) {
  if (Instrumentation::Get().NullSink()) {
    payload->dropped += size;
    return;
  }
  if (size == 0) return;
  payload->kept += size;
  if (payload->failed) return;
  if (!payload->spool) {
    if (!handle.spool) handle.spool = SpoolFolder::Create(NativePath(handle.context->workFolder) / "outbox");
    if (handle.spool) payload->spool = SpoolFile::Create(handle.spool, fileName, streamed);
  }
  if (!payload->spool || !payload->spool->Append(data, size)) payload->failed = true;
}

// No more bytes come for the payload: its spool file is closed.
void FinishPayload(Payload* payload) {
  if (payload->spool && !payload->spool->Finish()) payload->failed = true;
}

std::string PackageName(uint64_t sequence) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "pkg-%016llu-", static_cast<unsigned long long>(sequence));
  return prefix + NewPackageGuidText();
}

}  // namespace

Engine& Engine::Get() {
  // Freed with the library when the engine is stopped; unloading the library while the engine
  // runs is outside the contract.
  static const UnloadReleased<Engine> instance;
  return *instance;
}

void* Engine::Issue() {
  const uintptr_t value = kTokenBase + static_cast<uintptr_t>(m_issued.fetch_add(1) + 1) * kTokenStep;
  return reinterpret_cast<void*>(value);
}

// ---- logging -----------------------------------------------------------------------------------

int32_t Engine::InitLog(int32_t enable, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter) {
  m_log.Configure(enable != 0, sink, filter);
  QORELKIT_LOG(KV_FB_LOG_INFO, "engine", enable, "log initialised");
  return KV_FB_OK;
}

int32_t Engine::EnableLog(int32_t enable) {
  m_log.Enable(enable != 0);
  QORELKIT_LOG(KV_FB_LOG_INFO, "engine", enable, "log enabled");
  return KV_FB_OK;
}

void Engine::PostLog(LogRecord record) {
  m_worker.Post([this, record = std::move(record)] { DeliverLog(record); });
}

void Engine::DeliverLog(const LogRecord& record) {
  try {
    if (m_log.Deliver(record)) m_counts.logLines.fetch_add(1);
  } catch (...) {
    // A sink that throws loses its line; the engine goes on.
  }
}

// ---- lifecycle ---------------------------------------------------------------------------------

int32_t Engine::Init(int32_t mode) {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (m_running) return KV_FB_E_ALREADY_INITIALIZED;
  }
  if (mode != 1) return KV_FB_E_INVALID_PARAM;
  m_packageSequence.store(0);
  m_worker.Start([this] { QORELKIT_LOG_ON_WORKER(KV_FB_LOG_INFO, "engine", 0, "engine worker stopped"); });
  {
    std::lock_guard<std::mutex> lock(m_state);
    m_running = true;
  }
  QORELKIT_LOG(KV_FB_LOG_INFO, "engine", mode, "engine started");
  return KV_FB_OK;
}

int32_t Engine::Uninit() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  return StopLocked();
}

int32_t Engine::StopLocked() {
  std::map<uintptr_t, std::shared_ptr<Context>> contexts;
  std::map<uintptr_t, std::shared_ptr<FeedbackHandle>> handles;
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (!m_running) return KV_FB_E_NOT_INITIALIZED;
    m_running = false;
    contexts.swap(m_contexts);
    handles.swap(m_handles);
  }
  QORELKIT_LOG(KV_FB_LOG_INFO, "engine", static_cast<int32_t>(contexts.size()),
               "engine stopping, contexts freed: " + std::to_string(contexts.size()) +
                   ", open handles destroyed: " + std::to_string(handles.size()));
  m_worker.StopAndJoin();  // writes every package sent before, then the thread ends
  return KV_FB_OK;
}

// ---- contexts ----------------------------------------------------------------------------------

int32_t Engine::FindContext(void* ctx, std::shared_ptr<Context>* out) {
  std::lock_guard<std::mutex> lock(m_state);
  if (!m_running) return KV_FB_E_NOT_INITIALIZED;
  auto it = m_contexts.find(reinterpret_cast<uintptr_t>(ctx));
  if (it == m_contexts.end()) return KV_FB_E_INVALID_CONTEXT;
  *out = it->second;
  return KV_FB_OK;
}

int32_t Engine::AllocContext(const char16_t* workFolder, void** ctx) {
  if (ctx == nullptr) return KV_FB_E_INVALID_PARAM;
  *ctx = nullptr;
  if (workFolder == nullptr || workFolder[0] == u'\0') return KV_FB_E_INVALID_PARAM;
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (!m_running) return KV_FB_E_NOT_INITIALIZED;
  }
  std::u16string folder(workFolder);
  const std::filesystem::path native = NativePath(folder);
  std::error_code ec;
  std::filesystem::create_directories(native, ec);
  if (!std::filesystem::is_directory(native, ec)) {
    QORELKIT_LOG(KV_FB_LOG_ERROR, "context", KV_FB_E_IO,
                 "cannot create the working folder " + platform::Utf16ToUtf8(folder));
    return KV_FB_E_IO;
  }
  CleanOutbox(folder);
  auto context = std::make_shared<Context>(std::move(folder));
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (!m_running) return KV_FB_E_NOT_INITIALIZED;
    void* token = Issue();
    m_contexts.emplace(reinterpret_cast<uintptr_t>(token), context);
    *ctx = token;
  }
  QORELKIT_LOG(KV_FB_LOG_INFO, "context", 0,
               "context allocated in " + platform::Utf16ToUtf8(context->workFolder));
  return KV_FB_OK;
}

void Engine::CleanOutbox(const std::u16string& workFolder) {
  const StaleRemoval removal = RemoveStaleTemporaries(NativePath(workFolder) / "outbox");
  if (removal.removed != 0) {
    QORELKIT_LOG(KV_FB_LOG_INFO, "outbox", static_cast<int32_t>(removal.removed),
                 "stale temporaries removed: " + std::to_string(removal.removed));
  }
  if (removal.failed != 0) {
    QORELKIT_LOG(KV_FB_LOG_WARN, "outbox", static_cast<int32_t>(removal.failed),
                 "stale temporaries that could not be removed: " + std::to_string(removal.failed));
  }
}

int32_t Engine::SetContextOption(void* ctx, int32_t optId, const void* value, uint32_t size) {
  std::shared_ptr<Context> context;
  if (int32_t found = FindContext(ctx, &context); found != KV_FB_OK) return found;
  int32_t result;
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    result = context->options.Set(optId, value, size);
  }
  if (result != KV_FB_OK) {
    QORELKIT_LOG(KV_FB_LOG_WARN, "context", result,
                 "option " + std::to_string(optId) + " of size " + std::to_string(size) + " refused");
  }
  return result;
}

int32_t Engine::GetContextOption(void* ctx, int32_t optId, void* buf, uint32_t* size) {
  if (size == nullptr) return KV_FB_E_INVALID_PARAM;
  std::shared_ptr<Context> context;
  if (int32_t found = FindContext(ctx, &context); found != KV_FB_OK) return found;
  std::lock_guard<std::mutex> lock(context->mutex);
  return context->options.Get(optId, buf, size);
}

int32_t Engine::FreeContext(void** ctx) {
  if (ctx == nullptr) return KV_FB_E_INVALID_PARAM;
  size_t handlesDestroyed = 0;
  std::vector<std::shared_ptr<FeedbackHandle>> destroyed;  // their spool files go after the lock
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (!m_running) return KV_FB_E_NOT_INITIALIZED;
    auto it = m_contexts.find(reinterpret_cast<uintptr_t>(*ctx));
    if (it == m_contexts.end()) return KV_FB_E_INVALID_CONTEXT;
    const std::shared_ptr<Context> context = it->second;
    m_contexts.erase(it);
    for (auto handle = m_handles.begin(); handle != m_handles.end();) {
      if (handle->second->context == context) {
        destroyed.push_back(std::move(handle->second));
        handle = m_handles.erase(handle);
        ++handlesDestroyed;
      } else {
        ++handle;
      }
    }
    *ctx = nullptr;
  }
  QORELKIT_LOG(KV_FB_LOG_INFO, "context", static_cast<int32_t>(handlesDestroyed),
               "context freed, open handles destroyed: " + std::to_string(handlesDestroyed));
  return KV_FB_OK;
}

int32_t Engine::StartService(void* ctx) {
  std::shared_ptr<Context> context;
  if (int32_t found = FindContext(ctx, &context); found != KV_FB_OK) return found;
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    if (context->serviceRunning) return KV_FB_E_SERVICE_ALREADY_STARTED;
    context->serviceRunning = true;
  }
  QORELKIT_LOG(KV_FB_LOG_INFO, "service", 0, "service started");
  return KV_FB_OK;
}

int32_t Engine::StopService(void* ctx) {
  std::shared_ptr<Context> context;
  if (int32_t found = FindContext(ctx, &context); found != KV_FB_OK) return found;
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    if (!context->serviceRunning) return KV_FB_E_SERVICE_NOT_STARTED;
    context->serviceRunning = false;
  }
  QORELKIT_LOG(KV_FB_LOG_INFO, "service", 0, "service stopped");
  return KV_FB_OK;
}

int32_t Engine::GetSizeLimit(void* ctx, void* replyArea) {
  if (replyArea == nullptr) return KV_FB_E_INVALID_PARAM;
  std::shared_ptr<Context> context;
  if (int32_t found = FindContext(ctx, &context); found != KV_FB_OK) return found;
  KV_FB_SIZE_LIMIT record{};
  std::memcpy(&record.cbSize, replyArea, sizeof record.cbSize);  // the area need not be aligned
  if (record.cbSize < sizeof record) {
    const uint32_t needed = sizeof record;
    std::memcpy(replyArea, &needed, sizeof needed);
    return KV_FB_E_BUFFER_TOO_SMALL;
  }
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    record.maxPackageKBytes = context->options.MaxPackageKBytes();
    record.maxPackageBytes = context->options.MaxPackageBytes();
  }
  record.cbSize = sizeof record;
  record.reserved = 0;
  std::memcpy(replyArea, &record, sizeof record);
  return KV_FB_OK;
}

// ---- feedback handles --------------------------------------------------------------------------

int32_t Engine::FindHandle(void* handle, std::shared_ptr<FeedbackHandle>* out) {
  std::lock_guard<std::mutex> lock(m_state);
  if (!m_running) return KV_FB_E_NOT_INITIALIZED;
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == m_handles.end()) return KV_FB_E_INVALID_HANDLE;
  *out = it->second;
  return KV_FB_OK;
}

int32_t Engine::CreateHandle(void* ctx, void** handle) {
  if (handle == nullptr) return KV_FB_E_INVALID_PARAM;
  *handle = nullptr;
  std::lock_guard<std::mutex> lock(m_state);
  if (!m_running) return KV_FB_E_NOT_INITIALIZED;
  auto context = m_contexts.find(reinterpret_cast<uintptr_t>(ctx));
  if (context == m_contexts.end()) return KV_FB_E_INVALID_CONTEXT;
  void* token = Issue();
  m_handles.emplace(reinterpret_cast<uintptr_t>(token), std::make_shared<FeedbackHandle>(context->second));
  *handle = token;
  return KV_FB_OK;
}

int32_t Engine::DestroyHandle(void** handle) {
  if (handle == nullptr) return KV_FB_E_INVALID_PARAM;
  std::shared_ptr<FeedbackHandle> destroyed;  // its spool files go after the lock is given back
  std::lock_guard<std::mutex> lock(m_state);
  if (!m_running) return KV_FB_E_NOT_INITIALIZED;
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(*handle));
  if (it == m_handles.end()) return KV_FB_E_INVALID_HANDLE;
  destroyed = std::move(it->second);
  m_handles.erase(it);
  *handle = nullptr;
  return KV_FB_OK;
}

int32_t Engine::SetHandleProperty(void* handle, int32_t propId, const char* text, uint32_t size) {
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (HandlePropertyName(propId) == nullptr) return KV_FB_E_UNKNOWN_PROPERTY;
  std::string value;
  if (!ReadSizedText(text, size, &value)) return KV_FB_E_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(target->mutex);
  target->properties[propId] = std::move(value);
  return KV_FB_OK;
}

int32_t Engine::GetHandleProperty(void* handle, int32_t propId, char* buf, uint32_t* size) {
  if (size == nullptr) return KV_FB_E_INVALID_PARAM;
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (HandlePropertyName(propId) == nullptr) return KV_FB_E_UNKNOWN_PROPERTY;
  std::lock_guard<std::mutex> lock(target->mutex);
  auto it = target->properties.find(propId);
  if (it == target->properties.end()) {
    *size = 0;
    return KV_FB_E_NOT_FOUND;
  }
  return AnswerText(it->second, buf, size);
}

int32_t Engine::SetFileProperty(void* handle, int32_t filePropId, const char* text, uint32_t size) {
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (!KnownFileProperty(filePropId)) return KV_FB_E_UNKNOWN_PROPERTY;
  std::string value;
  if (!ReadSizedText(text, size, &value)) return KV_FB_E_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(target->mutex);
  target->fileProperties[filePropId] = std::move(value);
  return KV_FB_OK;
}

int32_t Engine::GetFileProperty(void* handle, int32_t filePropId, char* buf, uint32_t* size) {
  if (size == nullptr) return KV_FB_E_INVALID_PARAM;
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (!KnownFileProperty(filePropId)) return KV_FB_E_UNKNOWN_PROPERTY;
  std::lock_guard<std::mutex> lock(target->mutex);
  auto it = target->fileProperties.find(filePropId);
  if (it == target->fileProperties.end()) {
    *size = 0;
    return KV_FB_E_NOT_FOUND;
  }
  return AnswerText(it->second, buf, size);
}

// The handle's lock is held by the caller.
bool Engine::WithinLimit(const FeedbackHandle& handle, uint64_t adding) {
  uint64_t limit;
  {
    std::lock_guard<std::mutex> lock(handle.context->mutex);
    limit = handle.context->options.MaxPackageBytes();
  }
  return limit == 0 || handle.payloadBytes + adding <= limit;
}

Item& Engine::BeginItem(FeedbackHandle& handle, ItemType type) {
  auto item = std::make_shared<Item>();
  item->type = type;
  handle.items.push_back(item);
  return *item;
}

int32_t Engine::AddData(void* handle, int32_t kind, const void* buf, uint32_t size) {
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (kind != KV_FB_DATA_BUFFER && kind != KV_FB_DATA_FILE_PART && kind != KV_FB_DATA_FILE_LAST) {
    return KV_FB_E_INVALID_PARAM;
  }
  if (buf == nullptr && size != 0) return KV_FB_E_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(target->mutex);
  if (!WithinLimit(*target, size)) return KV_FB_E_LIMIT_EXCEEDED;
  if (kind == KV_FB_DATA_BUFFER) {
    const std::string fileName = ItemFileName(target->items.size());
    Item& item = BeginItem(*target, ItemType::Data);
    KeepBytes(*target, &item.first, fileName, false, buf, size);
    FinishPayload(&item.first);
    target->payloadBytes += size;
    return KV_FB_OK;
  }
  // A file chunk: the first one begins a file item, the last one (kind 3) ends it.
  if (!target->openFile) {
    BeginItem(*target, ItemType::File);
    target->openFile = target->items.size() - 1;
  }
  Item& file = *target->items[*target->openFile];
  KeepBytes(*target, &file.first, ItemFileName(*target->openFile), true, buf, size);
  file.AddChunk(size, kind);
  target->payloadBytes += size;
  if (kind == KV_FB_DATA_FILE_LAST) {
    FinishPayload(&file.first);
    file.complete = true;
    target->openFile.reset();
  }
  return KV_FB_OK;
}

int32_t Engine::AddMemoryDump(void* handle, int32_t kind1, const void* p1, uint32_t s1, int32_t kind2,
                              const void* p2, uint32_t s2) {
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if ((p1 == nullptr && s1 != 0) || (p2 == nullptr && s2 != 0)) return KV_FB_E_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(target->mutex);
  const uint64_t adding = uint64_t{s1} + s2;
  if (!WithinLimit(*target, adding)) return KV_FB_E_LIMIT_EXCEEDED;
  const size_t index = target->items.size();
  Item& item = BeginItem(*target, ItemType::MemoryDump);
  item.kind = kind1;
  item.secondKind = kind2;
  KeepBytes(*target, &item.first, ItemFileName(index, "-part1"), false, p1, s1);
  FinishPayload(&item.first);
  KeepBytes(*target, &item.second, ItemFileName(index, "-part2"), false, p2, s2);
  FinishPayload(&item.second);
  target->payloadBytes += adding;
  return KV_FB_OK;
}

int32_t Engine::AddFileless(void* handle, int32_t kind, const void* buf, uint32_t size) {
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (buf == nullptr && size != 0) return KV_FB_E_INVALID_PARAM;
  std::lock_guard<std::mutex> lock(target->mutex);
  if (!WithinLimit(*target, size)) return KV_FB_E_LIMIT_EXCEEDED;
  const std::string fileName = ItemFileName(target->items.size());
  Item& item = BeginItem(*target, ItemType::Fileless);
  item.kind = kind;
  item.fileProperties = target->fileProperties;
  KeepBytes(*target, &item.first, fileName, false, buf, size);
  FinishPayload(&item.first);
  target->payloadBytes += size;
  return KV_FB_OK;
}

int32_t Engine::Send(void* handle, int32_t flags) {
  std::shared_ptr<FeedbackHandle> target;
  if (int32_t found = FindHandle(handle, &target); found != KV_FB_OK) return found;
  if (flags != 0) return KV_FB_E_INVALID_PARAM;
  auto job = std::make_shared<PackageJob>();
  // A package sent while the null sink is on is only counted: nothing of its contents is copied.
  job->dropped = Instrumentation::Get().NullSink();
  size_t itemCount = 0;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    {
      std::lock_guard<std::mutex> contextLock(target->context->mutex);
      if (!target->context->serviceRunning) return KV_FB_E_SERVICE_NOT_RUNNING;
      job->preFeedback = target->context->options.PreFeedbackFunction();
      if (!job->dropped) job->clientGuid = target->context->options.ClientGuid();
    }
    itemCount = target->items.size();
    if (!job->dropped) {
      job->workFolder = target->context->workFolder;
      job->properties = target->properties;
      job->items.reserve(itemCount);
      for (size_t i = 0; i < itemCount; ++i) {
        if (target->openFile == i) {
          // Still growing: the copy keeps the chunks and the byte count so far, and the worker
          // copies that many bytes of its spool file, which appends never change.
          Item& open = *target->items[i];
          if (open.first.spool && !open.first.spool->Flush()) open.first.failed = true;
          job->items.push_back(std::make_shared<const Item>(open));
        } else {
          job->items.push_back(target->items[i]);
        }
      }
    }
  }
  job->flags = flags;
  job->sequence = m_packageSequence.fetch_add(1) + 1;
  job->name = PackageName(job->sequence);
  QORELKIT_LOG(KV_FB_LOG_DEBUG, "handle", static_cast<int32_t>(itemCount), "package queued: " + job->name);
  if (!m_worker.Post([this, job] { ProcessPackage(*job); })) return KV_FB_E_NOT_INITIALIZED;
  m_counts.queued.fetch_add(1);
  return KV_FB_OK;
}

// On the worker thread.
void Engine::ProcessPackage(const PackageJob& job) {
  if (job.preFeedback != nullptr) {
    int32_t answer = 0;
    try {
      answer = job.preFeedback(nullptr);
    } catch (...) {
      answer = KV_FB_E_INTERNAL;
    }
    QORELKIT_LOG_ON_WORKER(KV_FB_LOG_DEBUG, "outbox", answer, "pre-feedback function called for " + job.name);
  }
  if (job.dropped) {
    m_counts.dropped.fetch_add(1);
    return;
  }
  std::string error;
  bool written = false;
  try {
    written = WritePackage(job, &error);
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  if (written) {
    m_counts.written.fetch_add(1);
    QORELKIT_LOG_ON_WORKER(KV_FB_LOG_INFO, "outbox", static_cast<int32_t>(job.items.size()),
                           "package written: " + job.name);
  } else {
    m_counts.failed.fetch_add(1);
    QORELKIT_LOG_ON_WORKER(KV_FB_LOG_ERROR, "outbox", KV_FB_E_IO,
                           "package " + job.name + " not written: " + error);
  }
}

// ---- instrumentation ---------------------------------------------------------------------------

int32_t Engine::WaitIdle(uint32_t timeoutMs) {
  return m_worker.WaitIdle(std::chrono::milliseconds(timeoutMs)) ? KV_FB_OK : KV_FB_E_INTERNAL;
}

QOREL_Counters Engine::Counters() const {
  QOREL_Counters counters{};
  counters.packagesQueued = m_counts.queued.load();
  counters.packagesWritten = m_counts.written.load();
  counters.packagesDropped = m_counts.dropped.load();
  counters.packagesFailed = m_counts.failed.load();
  counters.logLines = m_counts.logLines.load();
  return counters;
}

uint32_t Engine::ContextCount() {
  std::lock_guard<std::mutex> lock(m_state);
  return static_cast<uint32_t>(m_contexts.size());
}

void Engine::Reset() {
  {
    std::lock_guard<std::mutex> lifecycle(m_lifecycle);
    StopLocked();
    m_log.Reset();
  }
  m_counts.queued.store(0);
  m_counts.written.store(0);
  m_counts.dropped.store(0);
  m_counts.failed.store(0);
  m_counts.logLines.store(0);
  Instrumentation::Get().Reset();
}

}  // namespace qorelkit
