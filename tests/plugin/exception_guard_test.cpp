// The module's exception guard at the entry points and the interface object, linked into this
// program over the scripted engine object: an exception forced through an export (from a host
// function it calls), through a virtual member the host calls (CallFunc, from the engine object)
// and through a lifecycle member comes back as a result code, 0xE0190016 for std::bad_alloc
// without an entry and 0xE02500FF for anything else with one error entry, and the entry point
// goes on as for any failed step.
#include "QOREL_Interface.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "scripted_engine.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;
using scripted_engine::Script;

// What a forced failure throws.
enum class Thrown { kSystemError, kLengthError, kBadAlloc, kNotAnException };

std::system_error ForcedSystemError() {
  return std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                           "forced lock failure");
}

[[noreturn]] void Throw(Thrown thrown) {
  switch (thrown) {
    case Thrown::kSystemError:
      throw ForcedSystemError();
    case Thrown::kLengthError:
      throw std::length_error("forced conversion length");
    case Thrown::kBadAlloc:
      throw std::bad_alloc();
    case Thrown::kNotAnException:
      throw 42;
  }
  throw 0;
}

std::u16string Widened(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The guard's entry for `thrown` at `entry`; none for std::bad_alloc.
std::vector<ExpectedEntry> GuardEntry(const char16_t* source, const std::u16string& entry, Thrown thrown) {
  const std::u16string start = u"Unexpected exception in " + entry;
  switch (thrown) {
    case Thrown::kSystemError:
      return {{kError, source, start + u": " + Widened(ForcedSystemError().what())}};
    case Thrown::kLengthError:
      return {{kError, source, start + u": forced conversion length"}};
    case Thrown::kNotAnException:
      return {{kError, source, start}};
    case Thrown::kBadAlloc:
      break;
  }
  return {};
}

int32_t AnswerTo(Thrown thrown) {
  return thrown == Thrown::kBadAlloc ? vexa::kResultOutOfMemory : vexa::kResultUnexpectedException;
}

ExpectedEntry Enter(const char16_t* source, const std::u16string& name) {
  return {kTrace, source, u"==> " + name + u","};
}
ExpectedEntry Leave(const char16_t* source, const std::u16string& name, const std::u16string& more = {}) {
  return {kTrace, source, u"<== " + name + u"," + more};
}

std::vector<ExpectedEntry> Concat(std::initializer_list<std::vector<ExpectedEntry>> parts) {
  std::vector<ExpectedEntry> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<ExpectedEntry> Forwarded(const std::u16string& member) {
  return {Enter(kInterfaceSource, u"IQORELInterface::" + member),
          Leave(kInterfaceSource, u"IQORELInterface::" + member)};
}

// The host function that throws, set by the test before it calls the export.
Thrown g_hostThrows = Thrown::kSystemError;

void* ThrowingGetInterface(SPluginInterfaceOrganizer*, VEXA_InterfaceID) { Throw(g_hostThrows); }
const char16_t* ThrowingGetModulePath(SPluginInterfaceOrganizer*) { Throw(g_hostThrows); }

class ExceptionGuardTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    scripted_engine::Set(Script{});
    // A copy of the host's organizer whose service and path lookups throw.
    throwingOrganizer_ = *organizer();
    throwingOrganizer_.GetInterface = ThrowingGetInterface;
    throwingOrganizer_.GetModulePath = ThrowingGetModulePath;
  }
  void TearDown() override {
    scripted_engine::Set(Script{});
    Plugin_Interface_Uninitialize();
    PluginHostTest::TearDown();
  }

  // Starts the instance over an engine object that runs `script`, then forgets the start's calls
  // and entries.
  void StartInstance(const Script& script, SPluginInterfaceOrganizer* host) {
    scripted_engine::Set(Script{});
    ASSERT_EQ(Plugin_Interface_Initialize(host), vexa::kResultDone);
    scripted_engine::Set(script);
    ClearLog();
  }
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }

  SPluginInterfaceOrganizer throwingOrganizer_{};
};

// A script whose member `call` throws `thrown` (every other call answers as usual).
Script ThrowingIn(std::string call, Thrown thrown) {
  Script script;
  script.action = [call = std::move(call), thrown](std::string_view made) {
    if (made.substr(0, call.size()) == call) Throw(thrown);
  };
  return script;
}

// ---- an export, through a host function it calls ------------------------------------------------

struct ExportCase {
  const char* name;
  Thrown thrown;
};

const ExportCase kExportCases[] = {
    {"SystemError", Thrown::kSystemError},
    {"LengthError", Thrown::kLengthError},
    {"NotAStdException", Thrown::kNotAnException},
    {"OutOfMemory", Thrown::kBadAlloc},
};

class ExportGuardTest : public ExceptionGuardTest, public ::testing::WithParamInterface<ExportCase> {};

// The event registration's service lookup throws after the three start-up steps ran: the export
// answers the guard's code, without its exit trace, and the instance stays for the shutdown.
TEST_P(ExportGuardTest, PostInitializeAnswersTheGuardsCode) {
  const ExportCase& c = GetParam();
  StartInstance(Script{}, &throwingOrganizer_);
  g_hostThrows = c.thrown;

  EXPECT_EQ(Plugin_Interface_PostInitialize(), AnswerTo(c.thrown));
  EXPECT_EQ(scripted_engine::Calls(),
            (std::vector<std::string>{"CreateGUID", "InitFeedbackEngine", "RegisterHostCommands"}));
  EXPECT_EQ(Logged(),
            Lines(Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_PostInitialize")},
                          Forwarded(u"IniEngine"),
                          Forwarded(u"RegiCommands"),
                          GuardEntry(kEntryPointsSource, u"Plugin_Interface_PostInitialize", c.thrown)})));
  EXPECT_NE(Plugin_Interface_QueryInterface(100071), nullptr);
}

// The organizer's module path throws while notification 4118 builds its reply: nothing is added
// to the reply.
TEST_P(ExportGuardTest, OnNotifyAnswersTheGuardsCode) {
  const ExportCase& c = GetParam();
  StartInstance(Script{}, &throwingOrganizer_);
  g_hostThrows = c.thrown;
  VEXA_DataHandleWrapper reply;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &reply.Handle()), VEXA_MSG_OK);

  EXPECT_EQ(Plugin_Interface_OnNotify(4118, nullptr, &reply), AnswerTo(c.thrown));
  EXPECT_EQ(Logged(), Lines(GuardEntry(kEntryPointsSource, u"Plugin_Interface_OnNotify", c.thrown)));
  uint32_t lists = 1;
  EXPECT_EQ(VEXA_Msg_GetSizeOf(reply.Handle(), 0x100BE, &lists), VEXA_MSG_OK);
  EXPECT_EQ(lists, 0u) << "no component list was added";
  // The other notifications still answer.
  EXPECT_EQ(Plugin_Interface_OnNotify(4109, nullptr, &reply), vexa::kResultDone);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportGuardTest, ::testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a virtual member the host calls: CallFunc -----------------------------------------------------

class CallFuncGuardTest : public ExceptionGuardTest, public ::testing::WithParamInterface<ExportCase> {};

// The engine object throws while it takes a configuration change: CallFunc answers the guard's
// code without its exit trace, and the next command is served as usual.
TEST_P(CallFuncGuardTest, AnswersTheGuardsCodeAndServesTheNextCommand) {
  const ExportCase& c = GetParam();
  StartInstance(ThrowingIn("OnSystemConfigChange", c.thrown), organizer());
  ICommonPluginInterface* instance = Plugin_Interface_QueryInterface(100071);
  ASSERT_NE(instance, nullptr);
  VEXA_EventData event{};
  event.nEventId = VEXA_EVENT_SYSTEM_CONFIG_CHANGE;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &event.hEventData), VEXA_MSG_OK);

  EXPECT_EQ(Plugin_Interface_CallFunc(instance, 24101, &event, nullptr), AnswerTo(c.thrown));
  EXPECT_EQ(Logged(), Lines(Concat({{Enter(kInterfaceSource, u"IQORELInterface::CallFunc"),
                                     {kTrace, kInterfaceSource, u"Enter system configuration change."}},
                                    GuardEntry(kInterfaceSource, u"IQORELInterface::CallFunc", c.thrown)})));
  // Called directly, the member answers the same.
  EXPECT_EQ(instance->CallFunc(24102, &event, nullptr), AnswerTo(c.thrown));

  scripted_engine::Set(Script{});
  EXPECT_EQ(Plugin_Interface_CallFunc(instance, 24103, &event, nullptr), vexa::kResultDoneCommon);
  VEXA_Msg_DestroyDataHandle(&event.hEventData);
}

// The engine object throws inside a context command: the reply record carries the guard's code
// as the answer does, so that a host reading the reply does not take the preset 0 for success.
TEST_P(CallFuncGuardTest, AContextCommandCutShortAnswersInItsReplyToo) {
  const ExportCase& c = GetParam();
  StartInstance(ThrowingIn("SetContextOpt", c.thrown), organizer());
  ICommonPluginInterface* instance = Plugin_Interface_QueryInterface(100071);
  ASSERT_NE(instance, nullptr);
  VEXA_Command command{};
  command.wszProductId[0] = u'P';
  VEXA_CommandReply reply{};

  EXPECT_EQ(Plugin_Interface_CallFunc(instance, CMD_QOREL_SETCONFIG, &command, &reply), AnswerTo(c.thrown));
  EXPECT_EQ(reply.nResult, AnswerTo(c.thrown));
  EXPECT_EQ(scripted_engine::Calls(), (std::vector<std::string>{"SetContextOpt(P)"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CallFuncGuardTest, ::testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the lifecycle members: a step cut short counts as a failed step ------------------------------

// The engine object's Initialize throws: the instance is destroyed as for any failed start.
TEST_F(ExceptionGuardTest, AnInitializeThatThrowsLeavesNoInstance) {
  scripted_engine::Set(ThrowingIn("Initialize", Thrown::kLengthError));
  EXPECT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultUnexpectedException);
  EXPECT_EQ(scripted_engine::Calls(), (std::vector<std::string>{"construct", "Initialize", "destroy"}));
  EXPECT_EQ(
      Logged(),
      Lines(Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Initialize"),
                     Enter(kInterfaceSource, u"IQORELInterface::IQORELInterface"),
                     Leave(kInterfaceSource, u"IQORELInterface::IQORELInterface"),
                     Enter(kInterfaceSource, u"IQORELInterface::Initialize")},
                    GuardEntry(kInterfaceSource, u"IQORELInterface::Initialize", Thrown::kLengthError),
                    Forwarded(u"~IQORELInterface"),
                    {Leave(kEntryPointsSource, u"Plugin_Interface_Initialize", u"Interface Initialized")}})))
      << "the guard's entry in place of the member's own; then the instance goes";
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), nullptr);
}

// The engine object's Uninitialize throws: the shutdown still destroys the instance.
TEST_F(ExceptionGuardTest, AnUninitializeThatThrowsStillDestroysTheInstance) {
  StartInstance(ThrowingIn("Uninitialize", Thrown::kSystemError), organizer());
  EXPECT_EQ(Plugin_Interface_Uninitialize(), vexa::kResultUnexpectedException);
  EXPECT_EQ(scripted_engine::Calls(), (std::vector<std::string>{"Uninitialize", "destroy"}));
  EXPECT_EQ(
      Logged(),
      Lines(Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Uninitialize"),
                     Enter(kInterfaceSource, u"IQORELInterface::UnInitialize")},
                    GuardEntry(kInterfaceSource, u"IQORELInterface::UnInitialize", Thrown::kSystemError),
                    {{kError, kEntryPointsSource, u"Uninitialize error. VEXA error code:0xe02500ff"}},
                    Forwarded(u"~IQORELInterface"),
                    {Leave(kEntryPointsSource, u"Plugin_Interface_Uninitialize")}})));
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), nullptr);
}

// The client GUID step throws: the start-up stops there with its own entry after the guard's.
TEST_F(ExceptionGuardTest, ACreateGuidThatThrowsStopsTheStartUp) {
  StartInstance(ThrowingIn("CreateGUID", Thrown::kBadAlloc), organizer());
  EXPECT_EQ(Plugin_Interface_PostInitialize(), vexa::kResultOutOfMemory);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{"CreateGUID"});
  EXPECT_EQ(Logged(), Lines({Enter(kEntryPointsSource, u"Plugin_Interface_PostInitialize"),
                             {kError, kEntryPointsSource, u"Create GUID error."}}));
}

}  // namespace
