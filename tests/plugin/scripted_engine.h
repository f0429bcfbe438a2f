// A scripted engine object for the tests of the entry points and the interface object: this
// program's definitions of CEngineQOREL's members (linked instead of the real engine object),
// which answer what the test sets and record every call. It lets the tests reach the start-up
// and shutdown paths that the real engine object does not reach before it can load the engine.
//
// Every member of CEngineQOREL that the entry points or the interface object call needs a
// definition in scripted_engine.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ResultCodes.h"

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
};

// The item of a notification that OnSystemConfigChange writes into its call.
inline constexpr uint32_t kNotificationTextItem = 1;

// The answers of every engine object from now on; clears the recorded calls.
void Set(const Script& script);
// The calls made so far, in order: "construct", "Initialize", "CreateGUID", "InitFeedbackEngine",
// "RegisterHostCommands", "UnregisterHostCommands", "Uninitialize", "destroy", and
// "OnSystemConfigChange(<text>)" with the text item 1 of the notification it was given, and
// "GetContextOpt(<product>)", "SetContextOpt(<product>)", "CtxStartService(<product>)",
// "CtxStopService(<product>)" with the command's product ID (UTF-8).
std::vector<std::string> Calls();

}  // namespace scripted_engine
