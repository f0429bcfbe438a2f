#include "log_channel.h"

#include <limits>

namespace qorelkit {

void LogChannel::Configure(bool enabled, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter) {
  m_sink.store(sink);
  m_filter.store(filter);
  m_enabled.store(enabled);
}

bool LogChannel::Deliver(const LogRecord& record) const {
  if (!m_enabled.load()) return false;
  KV_FB_LOG_SINK sink = m_sink.load();
  if (sink == nullptr) return false;
  KV_FB_LOG_FILTER filter = m_filter.load();
  if (filter != nullptr && filter(record.level) == 0) return false;
  const size_t length = std::min<size_t>(record.message.size(), std::numeric_limits<int32_t>::max());
  sink(record.level, record.sourceFile, record.function, record.line, record.tag, record.number,
       record.message.data(), static_cast<int32_t>(length));
  return true;
}

}  // namespace qorelkit
