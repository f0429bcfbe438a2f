/*
 * Switches the host log into capture for a scope; the level is set after the reload, and old
 * entries are dropped last.
 */
#include "testkit/log_capture.h"

#include "hostkit/VEXA_LogTest.h"

namespace testkit {

LogCapture::LogCapture(int32_t level) {
  VEXA_LogTest_Reload();
  VEXA_LogTest_SetModuleLevel(nullptr, level);
  VEXA_LogTest_EnableCapture(1);
  VEXA_LogTest_ClearEntries();
}

LogCapture::~LogCapture() {
  VEXA_LogTest_EnableCapture(0);
  VEXA_LogTest_Reload();
}

}  // namespace testkit
