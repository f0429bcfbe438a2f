#include "QOREL_EngineLog.h"

#include "QOREL_Constants.h"
#include "QOREL_EngineConfig.h"
#include "QOREL_Guard.h"
#include "QOREL_Implementation.h"
#include "platform/file.h"
#include "platform/system.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace qorel {
namespace {

constexpr const char* kLevelNames[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};
constexpr const char* kUnknownLevelName = "UNKNOWN";
constexpr const char* kTimeError = "Get time error.";
constexpr const char* kTimeFormat = "%Y/%m/%d %H:%M:%S";
constexpr const char16_t* kLogFileName = u"QOREL.log";

// The test seam's stamp: `g_stampFixed` is read on every call, the stamp only while it is set.
std::atomic<bool> g_stampFixed{false};
std::mutex g_stampMutex;
testing::EngineLogStamp g_stamp;
std::atomic<testing::CallbackHook> g_callbackHook{nullptr};

void RunCallbackHook() {
  // The pointer is loaded once into a local, so a hook cleared between the test and the call can't
  // lead to a null call.
  if (const testing::CallbackHook hook = g_callbackHook.load(std::memory_order_acquire)) hook();
}

std::optional<testing::EngineLogStamp> FixedStamp() {
  if (!g_stampFixed.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard<std::mutex> lock(g_stampMutex);
  // The flag is looked at again because a release may have come in before the lock was taken;
  // relaxed order is enough, since the mutex already orders it with both writers.
  if (!g_stampFixed.load(std::memory_order_relaxed)) return std::nullopt;
  return g_stamp;
}

void AppendFormatted(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // The measuring pass uses up its argument list, so it gets a copy and the writing pass keeps the
  // original.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const size_t start = out.size();
    // One extra byte holds the NUL that vsnprintf writes, and the second resize cuts it off: 10
    // characters plus 5 new ones grow to 16, then end at 15.
    out.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(&out[start], static_cast<size_t>(length) + 1, format, args);
    out.resize(start + static_cast<size_t>(length));
  }
  va_end(args);
}

// Passing a null pointer to %s is undefined, so nullable texts go through here first.
const char* TextOrNull(const char* text) { return text != nullptr ? text : "(null)"; }

bool FormatTime(const std::optional<std::tm>& localTime, std::string& out) {
  char buffer[128];
  if (localTime && std::strftime(buffer, sizeof buffer, kTimeFormat, &*localTime) != 0) {
    out = buffer;
    return true;
  }
  out = kTimeError;
  return false;
}

}  // namespace

const char* EngineLogLevelName(int32_t level) noexcept {
  return level >= 0 && level < static_cast<int32_t>(std::size(kLevelNames)) ? kLevelNames[level]
                                                                            : kUnknownLevelName;
}

int32_t EngineLogFilter(int32_t level) noexcept {
  return Guarded(kSourceImplementation, u"EngineLogFilter", SafeAnswer(0), [level] {
    RunCallbackHook();
    return EngineLogEnabled() && level <= EngineLogLevel() ? 1 : 0;
  });
}

bool FormatLogTime(std::string& out) {
  // A stamp without a local time still counts as a stamp: it gives the error text and doesn't fall
  // back to the clock.
  if (const auto stamp = FixedStamp()) return FormatTime(stamp->localTime, out);
  std::tm local{};
  const bool known = platform::LocalTime(std::time(nullptr), &local);
  return FormatTime(known ? std::optional<std::tm>(local) : std::nullopt, out);
}

int32_t EngineLogSink(int32_t level, const char* sourceFile, const char* function, uint32_t line,
                      const char* tag, int32_t number, const char* message, int32_t messageLen) noexcept {
  return Guarded(kSourceImplementation, u"EngineLogSink", SafeAnswer(0), [&] {
    RunCallbackHook();
    const std::u16string path = CEngineQOREL::EngineLogFolder() + u"/" + kLogFileName;
    std::string time;
    FormatLogTime(time);
    const auto stamp = FixedStamp();
    const uint32_t processId = stamp ? stamp->processId : platform::CurrentProcessId();
    const uint32_t threadId = stamp ? stamp->threadId : platform::CurrentThreadId();

    std::string text;
    AppendFormatted(text, "%s,[%05d:%05d],[%s],[%s],%d, ", time.c_str(), static_cast<int>(processId),
                    static_cast<int>(threadId), EngineLogLevelName(level), TextOrNull(tag),
                    static_cast<int>(number));
    if (message != nullptr && messageLen > 0) text.append(message, static_cast<size_t>(messageLen));
    AppendFormatted(text, " [%s:%s(%u)]\r\n", TextOrNull(sourceFile), TextOrNull(function),
                    static_cast<unsigned>(line));
    // A file that cannot be opened drops the message.
    (void)platform::AppendToFile(path.c_str(), text.data(), static_cast<uint32_t>(text.size()));
    return 0;
  });
}

}  // namespace qorel

namespace qorel::testing {

void FixEngineLogStamp(const EngineLogStamp& stamp) {
  std::lock_guard<std::mutex> lock(g_stampMutex);
  // The stamp is written before the flag is raised, so a reader that sees the flag finds the stamp
  // complete.
  g_stamp = stamp;
  g_stampFixed.store(true, std::memory_order_release);
}

void ReleaseEngineLogStamp() {
  std::lock_guard<std::mutex> lock(g_stampMutex);
  g_stampFixed.store(false, std::memory_order_release);
}

void SetCallbackHook(CallbackHook hook) { g_callbackHook.store(hook, std::memory_order_release); }

}  // namespace qorel::testing
