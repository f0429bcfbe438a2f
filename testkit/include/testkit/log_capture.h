// The host log's capture sink for a scope (hostkit/VEXA_LogTest.h).
#pragma once

#include <cstdint>

namespace testkit {

// Reloads the log with every module's threshold at `level`, turns its capture sink on and
// empties it; when the object goes, the capture is turned off and the log reloaded (from the
// environment and settings as they are then). One at a time: the sink is the process's.
class LogCapture {
 public:
  explicit LogCapture(int32_t level);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace testkit
