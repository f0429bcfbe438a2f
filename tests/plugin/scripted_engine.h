// A scripted engine object for the tests of the entry points and the interface object: an
// IEngineObject that answers what the test sets and records every call, handed to every interface
// object by this program's qorel::CreateEngineObject (linked instead of the real engine object's
// part). It lets the tests reach the start-up and shutdown paths that the real engine object does
// not reach before it can load the engine.
#pragma once

#include "util/ResultCodes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scripted_engine {

struct Script {
  bool failConstruction = false;  // the constructor runs out of memory
  int32_t initialize = vexa::kResultDone;
  int32_t createGuid = vexa::kResultDone;
  int32_t initFeedbackEngine = vexa::kResultDone;
  int32_t uninitialize = vexa::kResultDone;
  int32_t registerHostCommands = vexa::kResultDone;
  int32_t unregisterHostCommands = vexa::kResultDone;
  int32_t onSystemConfigChange = vexa::kResultDoneCommon;
  // Runs in every call after it was recorded, with the call's name as Calls() lists it, and before
  // the call answers: it may throw (the call throws it on) or wait (the call is held). Runs
  // without the script's lock, on the calling thread.
  std::function<void(std::string_view call)> action;
  // The answer of the four context commands (also written into the reply's nResult).
  int32_t contextCommand = vexa::kResultDone;
  // Whether the engine object reports its engine library ready (IsDllReady).
  bool dllReady = true;
  // The answer of the feedback operations; a feedback add that succeeds leaves kHandle in the
  // record's handle field.
  int32_t feedback = vexa::kResultDone;
};

// The handle a scripted feedback add leaves in its record.
inline void* const kHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5eed));

// The item of a notification that OnSystemConfigChange writes into its call.
inline constexpr uint32_t kNotificationTextItem = 1;

// The answers of every engine object from now on; clears the recorded calls.
void Set(const Script& script);
// The calls made so far, in order: "construct", "Initialize", "CreateGUID", "InitFeedbackEngine",
// "RegisterHostCommands", "UnregisterHostCommands", "Uninitialize", "destroy", and
// "OnSystemConfigChange(<text>)" with the text item 1 of the notification it was given, and
// "GetContextOpt(<product>)", "SetContextOpt(<product>)", "CtxStartService(<product>)",
// "CtxStopService(<product>)" with the command's product ID (UTF-8); the feedback operations as
// "<name>(<what the record held>)": SendFeedbackData, AddFeedbackData, AddFeedbackFile and
// DestroyHandle with "v<version> schema=<schema ID> type=<schema number> data=<bytes> files=<paths,
// comma-separated> handle=<0 or 1>", SendAddedDataFile with "handle=<0 or 1>",
// SendFeedbackMemoryDump and AddFeedbackFileless with "schema=<schema ID>", GetFeedbackSizeLimit
// with "out=<0 or 1>".
std::vector<std::string> Calls();

}  // namespace scripted_engine
