// The logging library: thresholds, the file sink and the capture sink behind Log_* and
// VEXA_LogTest_*.
#include "common/guarded.h"
#include "hostkit/VEXA_LogTest.h"
#include "log/log_settings.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/text.h"
#include "vexa/VEXA_Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostkit::log {

namespace {

constexpr char16_t kNullText[] = u"(NULL)";

struct Entry {
  int64_t timeUnixMs = 0;
  uint32_t threadId = 0;
  std::u16string module;
  int32_t severity = 0;
  std::u16string sourceFile;
  int32_t line = 0;
  std::u16string text;
  uint32_t textBytes = 0;
  bool textWasNull = false;
};

// "2024-05-01 14:05:09.123\t4711\tPlugin QOREL\t2\tQOREL_Interface:57\ttext\n", UTF-8; CR and LF
// inside the text are written as \r and \n so that every entry stays on one line.
std::string FormatLine(const Entry& entry) {
  const auto seconds = static_cast<std::time_t>(entry.timeUnixMs / 1000);
  std::tm local{};
  char stamp[40] = "0000-00-00 00:00:00";
  if (platform::LocalTime(seconds, &local)) {
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(entry.timeUnixMs % 1000));

  std::string line = stamp;
  line += millis;
  line += '\t';
  line += std::to_string(entry.threadId);
  line += '\t';
  line += platform::Utf16ToUtf8(entry.module);
  line += '\t';
  line += std::to_string(entry.severity);
  line += '\t';
  line += platform::Utf16ToUtf8(entry.sourceFile);
  line += ':';
  line += std::to_string(entry.line);
  line += '\t';
  for (char c : platform::Utf16ToUtf8(entry.text)) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

// The thresholds in force: the default and those of named modules. A published table is never
// changed; a change publishes a new one (see HostLog::Publish).
struct Thresholds {
  int32_t defaultLevel = kDefaultThreshold;
  std::map<std::u16string, int32_t, std::less<>> modules;
};

class HostLog {
 public:
  static HostLog& Instance() {
    // Never destroyed: other modules may log from their static destructors.
    static HostLog* const log = new HostLog();
    return *log;
  }

  void* Handle() {
    EnsureLoaded();
    return capture_.load() || fileOpen_.load() ? this : nullptr;
  }

  // Every log entry asks this (its threshold test), so it takes no lock: one load of the table
  // in force and a lookup in it. A change made before the call is seen by it.
  int32_t Level(void* log, const char16_t* module) {
    EnsureLoaded();
    if (log != this) return 0;
    const Thresholds* thresholds = thresholds_.load(std::memory_order_acquire);
    if (module != nullptr && !thresholds->modules.empty()) {
      auto found = thresholds->modules.find(std::u16string_view(module));
      if (found != thresholds->modules.end()) return found->second;
    }
    return thresholds->defaultLevel;
  }

  int32_t Flush(void* log, const char16_t* module, int32_t severity, const char16_t* sourceFile, int32_t line,
                const char16_t* text, uint32_t textBytes) {
    EnsureLoaded();
    if (log != this) return VEXA_LOG_E_INVALID_HANDLE;
    Entry entry;
    entry.timeUnixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    entry.threadId = platform::CurrentThreadId();
    entry.module = module != nullptr ? module : kNullText;
    entry.severity = severity;
    entry.sourceFile = sourceFile != nullptr ? sourceFile : kNullText;
    entry.line = line;
    entry.textBytes = textBytes;
    entry.textWasNull = text == nullptr;
    if (text != nullptr) entry.text.assign(text, textBytes / sizeof(char16_t));

    int32_t result = VEXA_LOG_OK;
    if (fileOpen_.load()) result = WriteToFile(FormatLine(entry));
    if (capture_.load()) {
      std::lock_guard lock(captureMutex_);
      captured_.push_back(std::move(entry));
    }
    return result;
  }

  void Reload() {
    LogSettings settings = LoadSettings();
    {
      auto thresholds = std::make_unique<Thresholds>();
      thresholds->defaultLevel = settings.defaultLevel.value_or(kDefaultThreshold);
      thresholds->modules = std::move(settings.moduleLevels);
      std::lock_guard lock(configMutex_);
      Publish(std::move(thresholds));
    }
    {
      std::lock_guard lock(fileMutex_);
      // The old log file is let go either way.
      if (platform::IsValidFileHandle(file_)) (void)platform::CloseFileHandle(file_);
      file_ = platform::kInvalidFileHandle;
      if (settings.filePath) {
        file_ = platform::CreateFileHandle(settings.filePath->c_str(), platform::kGenericWrite,
                                           platform::kFileShareRead | platform::kFileShareWrite,
                                           platform::kOpenAlways, platform::kFileAttributeNormal);
      }
      fileOpen_.store(platform::IsValidFileHandle(file_));
    }
    ClearEntries();
  }

  void EnableCapture(bool enable) {
    EnsureLoaded();
    capture_.store(enable);
  }

  void SetLevel(const char16_t* module, int32_t level) {
    EnsureLoaded();
    std::lock_guard lock(configMutex_);
    auto thresholds = std::make_unique<Thresholds>(*thresholds_.load(std::memory_order_relaxed));
    if (module == nullptr) {
      thresholds->defaultLevel = level;
    } else {
      thresholds->modules[module] = level;
    }
    Publish(std::move(thresholds));
  }

  uint32_t EntryCount() {
    std::lock_guard lock(captureMutex_);
    return static_cast<uint32_t>(captured_.size());
  }

  int32_t GetEntry(uint32_t index, VEXA_LogTestEntry* out) {
    std::lock_guard lock(captureMutex_);
    if (out == nullptr || index >= captured_.size()) return VEXA_LOGTEST_E_NO_ENTRY;
    const Entry& entry = captured_[index];
    out->timeUnixMs = entry.timeUnixMs;
    out->threadId = entry.threadId;
    out->severity = entry.severity;
    out->line = entry.line;
    out->textBytes = entry.textBytes;
    out->textWasNull = entry.textWasNull ? 1 : 0;
    out->module = entry.module.c_str();
    out->moduleChars = static_cast<uint32_t>(entry.module.size());
    out->sourceFile = entry.sourceFile.c_str();
    out->sourceFileChars = static_cast<uint32_t>(entry.sourceFile.size());
    out->text = entry.text.c_str();
    out->textChars = static_cast<uint32_t>(entry.text.size());
    return VEXA_LOG_OK;
  }

  void ClearEntries() {
    std::lock_guard lock(captureMutex_);
    captured_.clear();
  }

 private:
  HostLog() = default;

  // The first call loads the configuration; later calls cost one load of a flag.
  void EnsureLoaded() {
    if (loadedFlag_.load(std::memory_order_acquire)) return;
    std::call_once(loaded_, [this] {
      Reload();
      loadedFlag_.store(true, std::memory_order_release);
    });
  }

  // Puts `thresholds` in force; the caller holds configMutex_. The tables it replaces are kept,
  // not freed, since a reader may still be looking at one: thresholds change a handful of times
  // in a process (a reload, a test's setting), at a few hundred bytes each.
  void Publish(std::unique_ptr<Thresholds> thresholds) {
    tables_.push_back(std::move(thresholds));
    thresholds_.store(tables_.back().get(), std::memory_order_release);
  }

  int32_t WriteToFile(const std::string& line) {
    std::lock_guard lock(fileMutex_);
    if (!platform::IsValidFileHandle(file_)) return VEXA_LOG_OK;  // closed by a reload meanwhile
    uint32_t written = 0;
    const bool ok = platform::SetFilePosition(file_, 0, nullptr, platform::kFileEnd) &&
                    platform::WriteToFile(file_, line.data(), static_cast<uint32_t>(line.size()), &written) &&
                    written == line.size();
    return ok ? VEXA_LOG_OK : VEXA_LOG_E_WRITE_FAILED;
  }

  std::once_flag loaded_;
  std::atomic<bool> loadedFlag_{false};

  std::mutex configMutex_;  // serialises the changes of the thresholds; guards tables_
  std::vector<std::unique_ptr<Thresholds>> tables_;  // every table published, the last in force
  std::atomic<const Thresholds*> thresholds_{&kInitialThresholds};
  static inline const Thresholds kInitialThresholds{};

  std::mutex fileMutex_;  // guards file_
  platform::FileHandle file_ = platform::kInvalidFileHandle;
  std::atomic<bool> fileOpen_{false};

  std::atomic<bool> capture_{false};
  std::mutex captureMutex_;  // guards captured_; elements never move, so their texts stay put
  std::deque<Entry> captured_;
};

}  // namespace

}  // namespace hostkit::log

using hostkit::Guarded;
using hostkit::log::HostLog;

extern "C" {

VEXA_LOG_API void* Log_GetDefaultHandle(void) {
  return Guarded(static_cast<void*>(nullptr), [] { return HostLog::Instance().Handle(); });
}

VEXA_LOG_API int32_t Log_GetLogLevel(void* log, const char16_t* module) {
  return Guarded(0, [&] { return HostLog::Instance().Level(log, module); });
}

VEXA_LOG_API int32_t Log_Flush(void* log, const char16_t* module, int32_t severity,
                               const char16_t* sourceFile, int32_t line, const char16_t* text,
                               uint32_t textBytes) {
  return Guarded(VEXA_LOG_E_NO_MEMORY, [&] {
    return HostLog::Instance().Flush(log, module, severity, sourceFile, line, text, textBytes);
  });
}

VEXA_LOG_API int32_t VEXA_LogTest_Reload(void) {
  return Guarded(VEXA_LOG_E_NO_MEMORY, [] {
    HostLog::Instance().Handle();  // the first load, if not done yet
    HostLog::Instance().Reload();
    return VEXA_LOG_OK;
  });
}

VEXA_LOG_API void VEXA_LogTest_EnableCapture(int32_t enable) {
  Guarded(0, [&] {
    HostLog::Instance().EnableCapture(enable != 0);
    return 0;
  });
}

VEXA_LOG_API void VEXA_LogTest_SetModuleLevel(const char16_t* module, int32_t level) {
  Guarded(0, [&] {
    HostLog::Instance().SetLevel(module, level);
    return 0;
  });
}

VEXA_LOG_API uint32_t VEXA_LogTest_GetEntryCount(void) {
  return Guarded(0u, [] { return HostLog::Instance().EntryCount(); });
}

VEXA_LOG_API int32_t VEXA_LogTest_GetEntry(uint32_t index, VEXA_LogTestEntry* entry) {
  return Guarded(VEXA_LOGTEST_E_NO_ENTRY, [&] { return HostLog::Instance().GetEntry(index, entry); });
}

VEXA_LOG_API void VEXA_LogTest_ClearEntries(void) {
  Guarded(0, [] {
    HostLog::Instance().ClearEntries();
    return 0;
  });
}

}  // extern "C"
