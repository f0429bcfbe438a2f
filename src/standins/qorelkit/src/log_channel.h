// The engine's log: the switch and the two callbacks of KV_FB_initLog. Messages are delivered
// on the worker thread only (Deliver); other threads post them there.
#pragma once

#include "qorel/QOREL_EngineInterface.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace qorelkit {

struct LogRecord {
  int32_t level = KV_FB_LOG_INFO;
  const char* sourceFile = "";
  const char* function = "";
  uint32_t line = 0;
  const char* tag = "";
  int32_t number = 0;
  std::string message;
};

// The file name part of a __FILE__ path.
constexpr const char* SourceFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

class LogChannel {
 public:
  void Configure(bool enabled, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter);
  void Enable(bool enabled) { m_enabled.store(enabled); }
  void Reset() { Configure(false, nullptr, nullptr); }

  // Whether a message could be wanted at all: the switch is on and there is a sink.
  bool Active() const { return m_enabled.load() && m_sink.load() != nullptr; }

  // Asks the filter, then hands the record to the sink. True when the sink received it.
  bool Deliver(const LogRecord& record) const;

 private:
  std::atomic<bool> m_enabled{false};
  std::atomic<KV_FB_LOG_SINK> m_sink{nullptr};
  std::atomic<KV_FB_LOG_FILTER> m_filter{nullptr};
};

}  // namespace qorelkit
