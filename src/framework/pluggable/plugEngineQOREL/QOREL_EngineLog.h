// The engine log: the two callbacks that CEngineQOREL::InitFeedbackEngine hands to
// KV_FB_initLog. The engine asks EngineLogFilter whether a message is wanted and hands each one
// to EngineLogSink, which appends it as one line to "QOREL.log" in the engine log folder
// (CEngineQOREL::EngineLogFolder(), the installation folder + "Debug\10007\"). This log is
// separate from the host log.
//
// Line format (8-bit, one line per message):
//   <time>,[<pid>:<tid>],[<level name>],[<tag>],<number>, <message> [<source file>:<function>(<line>)]\r\n
//  - time: local time "%Y/%m/%d %H:%M:%S", or "Get time error." when it cannot be had;
//  - pid, tid: the process and the calling thread's IDs, decimal, at least five digits;
//  - level name: "FATAL", "ERROR", "WARN", "INFO", "DEBUG" for levels 0 to 4, and "UNKNOWN" for
//    any other level (the names are never read beyond the five);
//  - number: the engine's signed number; line: its unsigned line number;
//  - message: exactly messageLen bytes (the message need not be NUL-terminated; a negative
//    length or a null message counts as empty); a null text is written as "(null)".
// The line ends in carriage return and line feed on every system: the file is written in binary
// append mode, so no system adds a second carriage return.
//
// The file is opened, appended to in one write and closed for every message; it is never
// truncated or rotated. When it cannot be opened (the folder is missing, the file locked) the
// message is dropped and the engine is not told; nothing is created then but the file itself.
//
// Threads: the engine calls both callbacks from any of its threads at any time after
// KV_FB_initLog. Neither takes a lock; the filter reads the two settings (QOREL_EngineConfig.h);
// FormatLogTime converts with the thread-safe local time of the platform layer. Lines written
// at the same time by several threads do not overwrite each other (one append each). The folder
// is read as a whole under its lock (CEngineQOREL::EngineLogFolder), also while a second engine
// object is built and writes it.
//
// No exception leaves either callback: both run through the module's exception guard
// (QOREL_Guard.h). The sink answers 0 and the filter 0 ("not wanted") when their work throws; the
// message is dropped. An exception other than std::bad_alloc writes one error entry to the host
// log, source file "QOREL_Implementation": "Unexpected exception in EngineLogSink: <text>" (or
// EngineLogFilter).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace qorel {

// 1 when the engine-log switch is on and the level is at most the engine-log level (signed
// comparison), else 0.
int32_t EngineLogFilter(int32_t level) noexcept;

// Appends one line to the engine log file; always 0.
int32_t EngineLogSink(int32_t level, const char* sourceFile, const char* function, uint32_t line,
                      const char* tag, int32_t number, const char* message, int32_t messageLen) noexcept;

// The current local time as "%Y/%m/%d %H:%M:%S" (at most 127 characters); false, with the text
// "Get time error.", when the time cannot be had or formatted.
bool FormatLogTime(std::string& out);

// The name of a level in the line: the five names, "UNKNOWN" for any other level.
const char* EngineLogLevelName(int32_t level) noexcept;

}  // namespace qorel

namespace qorel::testing {

// Fixes what the engine log lines carry besides the engine's own values: the local time
// (nullopt: the time cannot be had) and the process and thread IDs. Process-wide; set it before
// the engine logs and release it after, not while engine threads run.
struct EngineLogStamp {
  std::optional<std::tm> localTime;
  uint32_t processId = 0;
  uint32_t threadId = 0;
};
void FixEngineLogStamp(const EngineLogStamp& stamp);
void ReleaseEngineLogStamp();

// Runs at the start of every call of either callback (null: nothing), so that a test can make
// the callbacks' work throw. Process-wide; set it while no engine thread calls back.
using CallbackHook = void (*)();
void SetCallbackHook(CallbackHook hook);

}  // namespace qorel::testing
