// The entry points and the interface object over a scripted engine object (scripted_engine.h),
// linked into this program: start-up, shutdown, identity and the shutdown flag, with every
// answer of the engine object that the lifecycle reacts to. Each test starts without an
// instance and ends with Plugin_Interface_Uninitialize.
#include "QOREL_Interface.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/HostServices.h"
#include "msg_test_support.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "scripted_engine.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;
using scripted_engine::Script;

// The top bit is set, so the cast gives a negative number, which the entry points treat as a
// failure. It differs from the plug-in results used in the tables, so a test that gets it back
// knows that the host's answer was passed on.
constexpr int32_t kHostFailure = static_cast<int32_t>(0xE0140004);

// The comma belongs to the trace even when nothing follows it: CallFunc is expected as "==>
// IQORELInterface::CallFunc,".
ExpectedEntry Enter(const char16_t* source, const std::u16string& name) {
  return {kTrace, source, u"==> " + name + u","};
}
// `more` follows the comma without a space, as in "<== IQORELInterface::CallFunc,nRet=0xe0ff0002".
// Left empty, the line ends at the comma.
ExpectedEntry Leave(const char16_t* source, const std::u16string& name, const std::u16string& more = {}) {
  return {kTrace, source, u"<== " + name + u"," + more};
}
ExpectedEntry Error(const char16_t* source, const std::u16string& text) { return {kError, source, text}; }

// Joins the parts in the order given, which is the order the log must have. An empty part adds
// nothing, so a case without errors can pass its empty list in the middle.
std::vector<ExpectedEntry> Concat(std::initializer_list<std::vector<ExpectedEntry>> parts) {
  std::vector<ExpectedEntry> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The entries of an interface member that only forwards to the engine object.
std::vector<ExpectedEntry> Forwarded(const std::u16string& member) {
  // The pair is the same whether the engine object succeeds or fails. When IniEngine or
  // RegiCommands fails, the error entry comes from the entry point and therefore stands after this
  // pair, not inside it.
  return {Enter(kInterfaceSource, u"IQORELInterface::" + member),
          Leave(kInterfaceSource, u"IQORELInterface::" + member)};
}

// The event registration request: the event, the receiving module and interface.
const std::vector<Item> kEventRequest = {S(132878, 0x40016002), S(133073, 10007), S(133074, 100071)};

// A host around the plug-in's code in this program; each test begins without an instance.
class LifecycleTest : public PluginHostTest {
 protected:
  // Installs the default script, so neither the answers nor the recorded calls of an earlier test
  // carry over.
  void SetUp() override {
    PluginHostTest::SetUp();
    scripted_engine::Set(Script{});
  }
  // The result is ignored on purpose: a test that has already uninitialized, or whose Initialize
  // failed, has no instance left and gets kResultNothingToUninitialize here.
  void TearDown() override {
    Plugin_Interface_Uninitialize();
    PluginHostTest::TearDown();
  }

  // Creates the instance over an engine object that answers `script`, then forgets the calls
  // and entries that the start made.
  void StartInstance(const Script& script, SPluginInterfaceOrganizer* organizer) {
    // The script must be in place before Initialize, because the engine object is constructed and
    // asked during that call. `script.initialize` has to be a success, since a failure destroys
    // the instance and the look-up below then finds nothing.
    scripted_engine::Set(script);
    ASSERT_EQ(Plugin_Interface_Initialize(organizer), script.initialize);
    ASSERT_NE(Plugin_Interface_QueryInterface(100071), nullptr);
    // Setting the same script again empties the list of recorded calls but keeps the answers, so
    // the test sees only the calls of the entry point it exercises.
    scripted_engine::Set(script);
    ClearLog();
    // Without this reset, the counts of requested and released interfaces would not be limited to
    // the step under test.
    host().ResetCounts();
  }
  void StartInstance(const Script& script = Script{}) { StartInstance(script, organizer()); }

  // This is the event service of the fixture's own host. A test that brings a second host has to
  // ask that host for its service.
  std::shared_ptr<hostkit::EventService> events() {
    return host().Service<hostkit::EventService>(VEXA_EVENT_SERVICE);
  }
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
};

// ---- Plugin_Interface_Initialize -------------------------------------------------------------

struct InitializeCase {
  const char* name;
  // Set before Initialize is called, so it also decides whether the engine object can be
  // constructed at all.
  Script script;
  int32_t expected;
  // Checked through QueryInterface(100071) after the call, not derived from `expected`.
  bool instanceKept;
  // The complete sequence, compared exactly. "destroy" appears only where an engine object existed
  // and the failed start dropped it again.
  std::vector<std::string> engineCalls;
  std::vector<ExpectedEntry> entries;
};

// With `engineMade` false the error stands between the two traces: the constructor reports the
// failure and still completes. The interface object therefore exists without an engine object, and
// its Initialize can be called and answers with a code.
std::vector<ExpectedEntry> ConstructorEntries(bool engineMade) {
  std::vector<ExpectedEntry> entries{Enter(kInterfaceSource, u"IQORELInterface::IQORELInterface")};
  if (!engineMade)
    entries.push_back(Error(kInterfaceSource, u"Failed to instantiate underlying implementation"));
  entries.push_back(Leave(kInterfaceSource, u"IQORELInterface::IQORELInterface"));
  return entries;
}

// Namespace-scope objects of one file that are initialized at run time are built from top to
// bottom. This vector has to stay above kInitializeCases, which copies it; further down, the copy
// would be taken from an object not yet constructed.
const std::vector<ExpectedEntry> kDestructorEntries = Forwarded(u"~IQORELInterface");

// The member pointer picks the one answer to change, and the other answers keep their defaults.
// Answering(&Script::initialize, vexa::kResultEngineNotLoaded) thus gives an engine object that is
// constructed normally and fails only in Initialize.
Script Answering(int32_t Script::*member, int32_t value) {
  Script script;
  script.*member = value;
  return script;
}

// Makes the engine object impossible to create while the interface object around it is still
// built. The attempt is recorded as "construct" all the same.
Script FailingConstruction() {
  Script script;
  script.failConstruction = true;
  return script;
}

// In the failing rows the order of entries shows the order of work: the interface's Initialize
// logs its error and leaves, the instance is destroyed, and only then does the entry point leave.
// Its exit trace says "Interface Initialized" in every row, so only the return value tells success
// from failure. The last row expects the interface's destructor traces but no "destroy", because
// there was no engine object to destroy.
const InitializeCase kInitializeCases[] = {
    {"EngineLoaded",
     Script{},
     vexa::kResultDone,
     true,
     {"construct", "Initialize"},
     Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Initialize")},
             ConstructorEntries(true),
             Forwarded(u"Initialize"),
             {Leave(kEntryPointsSource, u"Plugin_Interface_Initialize", u"Interface Initialized")}})},
    {"EngineNotLoadedDestroysTheInstance",
     Answering(&Script::initialize, vexa::kResultEngineNotLoaded),
     vexa::kResultEngineNotLoaded,
     false,
     {"construct", "Initialize", "destroy"},
     Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Initialize")},
             ConstructorEntries(true),
             {Enter(kInterfaceSource, u"IQORELInterface::Initialize"),
              Error(kInterfaceSource, u"Initialize fail:0xe0250003"),
              Leave(kInterfaceSource, u"IQORELInterface::Initialize")},
             kDestructorEntries,
             {Leave(kEntryPointsSource, u"Plugin_Interface_Initialize", u"Interface Initialized")}})},
    {"EntryPointMissing",
     Answering(&Script::initialize, vexa::kResultEntryPointMissing),
     vexa::kResultEntryPointMissing,
     false,
     {"construct", "Initialize", "destroy"},
     Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Initialize")},
             ConstructorEntries(true),
             {Enter(kInterfaceSource, u"IQORELInterface::Initialize"),
              Error(kInterfaceSource, u"Initialize fail:0xe0180007"),
              Leave(kInterfaceSource, u"IQORELInterface::Initialize")},
             kDestructorEntries,
             {Leave(kEntryPointsSource, u"Plugin_Interface_Initialize", u"Interface Initialized")}})},
    // The engine object could not be made: Initialize answers without touching it.
    {"EngineObjectNotAllocated",
     FailingConstruction(),
     vexa::kResultEngineStartFailed,
     false,
     {"construct"},
     Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Initialize")},
             ConstructorEntries(false),
             {Enter(kInterfaceSource, u"IQORELInterface::Initialize"),
              Error(kInterfaceSource, u"Initialize fail:0xe0250005"),
              Leave(kInterfaceSource, u"IQORELInterface::Initialize")},
             kDestructorEntries,
             {Leave(kEntryPointsSource, u"Plugin_Interface_Initialize", u"Interface Initialized")}})},
};

class InitializeTest : public LifecycleTest, public ::testing::WithParamInterface<InitializeCase> {};

// Compares four things for each row: the answer, the engine calls, the log and whether the
// instance can still be found. Calls and log are read before the look-up, which may write an entry
// of its own.
TEST_P(InitializeTest, AnswersAndKeepsTheInstanceOnlyOnSuccess) {
  const InitializeCase& c = GetParam();
  scripted_engine::Set(c.script);
  EXPECT_EQ(Plugin_Interface_Initialize(organizer()), c.expected);
  EXPECT_EQ(scripted_engine::Calls(), c.engineCalls);
  EXPECT_EQ(Logged(), Lines(c.entries));

  ClearLog();
  ICommonPluginInterface* instance = Plugin_Interface_QueryInterface(100071);
  EXPECT_EQ(instance != nullptr, c.instanceKept);
  // The start-up touches no host service.
  EXPECT_EQ(host().Counts().getInterfaceCalls, 0u);
}

// The row's name becomes part of the test's name, so it must be unique within the table and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InitializeTest, ::testing::ValuesIn(kInitializeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The second call has a mixed outcome: it answers kResultNotReady and leaves the instance alone,
// yet the organizer it was given replaces the earlier one. The refusal cannot be read from the
// log, whose two traces carry no error.
TEST_F(LifecycleTest, ASecondInitializeKeepsTheInstanceAndStoresTheNewOrganizer) {
  StartInstance();
  ICommonPluginInterface* first = Plugin_Interface_QueryInterface(100071);
  // Has to stay alive until PostInitialize below has used its event service, since from the second
  // Initialize on the plug-in works with this organizer.
  auto second = hostkit::MakeStandardHostRuntime();

  EXPECT_EQ(Plugin_Interface_Initialize(second->Organizer()), vexa::kResultNotReady);
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), first);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{}) << "no second engine object";
  EXPECT_EQ(Logged(),
            Lines({Enter(kEntryPointsSource, u"Plugin_Interface_Initialize"),
                   Leave(kEntryPointsSource, u"Plugin_Interface_Initialize", u"Interface Initialized")}));

  // The event registration now goes to the second host.
  EXPECT_EQ(Plugin_Interface_PostInitialize(), hostkit::kHostOk);
  // The fixture's own host must see no registration; otherwise the first organizer would still be
  // in use.
  EXPECT_TRUE(events()->Calls().empty());
  // 24099 is the function id under which a registration reaches the event service; 24100 is its
  // counterpart for unregistering.
  const auto secondEvents = second->Service<hostkit::EventService>(VEXA_EVENT_SERVICE)->CallsOf(24099);
  ASSERT_EQ(secondEvents.size(), 1u);
  ExpectItems(secondEvents[0].data->Handle(), kEventRequest);
  EXPECT_TRUE(second->Counts().AllReleased());
}

// The retry works because the failed start destroyed its instance. Had the instance been kept, the
// second call would be refused with kResultNotReady, as in the test above.
TEST_F(LifecycleTest, AFailedInitializeCanBeTriedAgain) {
  scripted_engine::Set(Answering(&Script::initialize, vexa::kResultEngineNotLoaded));
  ASSERT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultEngineNotLoaded);
  scripted_engine::Set(Script{});
  EXPECT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultDone);
  EXPECT_NE(Plugin_Interface_QueryInterface(100071), nullptr);
}

// ---- Plugin_Interface_PostInitialize ---------------------------------------------------------

enum class EventHost { kAnswers, kFails, kNoService, kNoOrganizer };

// One start of the plug-in's second phase: how the engine object answers, what the host offers for
// events, and what must follow from both.
struct PostInitializeCase {
  const char* name;
  Script script;
  // kFails lets the request reach the event service, which then answers kHostFailure. kNoService
  // leaves the organizer in place but makes the service unavailable, and kNoOrganizer starts the
  // instance with a null organizer, so there is no host to ask.
  EventHost eventHost;
  int32_t expected;
  std::vector<std::string> engineCalls;
  std::vector<ExpectedEntry> entries;
  bool eventRegistered;  // the event service received the request
};

// Kept apart from kPostLeave because the two do not always come as a pair: when one of the three
// start steps fails, PostInitialize returns right after its error entry and writes no exit trace.
const std::vector<ExpectedEntry> kPostEnter = {Enter(kEntryPointsSource, u"Plugin_Interface_PostInitialize")};
const std::vector<ExpectedEntry> kPostLeave = {Leave(kEntryPointsSource, u"Plugin_Interface_PostInitialize")};
// The engine is initialized before the commands are registered, so a failed engine start leaves no
// commands registered with the host.
const std::vector<std::string> kAllStartSteps = {"CreateGUID", "InitFeedbackEngine", "RegisterHostCommands"};

// CreateGUID writes no traces of its own, so it shows up in the engine calls but not as a pair in
// the entries. Once the event service has been called, its answer replaces the result of the
// command registration. The rows without a service or organizer use 7 for that reason: it is not
// negative, so it counts as success, and it is not the usual success code, so its return proves
// that the registration's result was kept.
const PostInitializeCase kPostInitializeCases[] = {
    {"EveryStepSucceedsAndTheHostsAnswerIsTheResult", Script{}, EventHost::kAnswers, hostkit::kHostOk,
     kAllStartSteps, Concat({kPostEnter, Forwarded(u"IniEngine"), Forwarded(u"RegiCommands"), kPostLeave}),
     true},
    {"CreateGuidFails",
     Answering(&Script::createGuid, vexa::kResultNotReady),
     EventHost::kAnswers,
     vexa::kResultNotReady,
     {"CreateGUID"},
     Concat({kPostEnter, {Error(kEntryPointsSource, u"Create GUID error.")}}),
     false},
    {"IniEngineFails",
     Answering(&Script::initFeedbackEngine, vexa::kResultEngineStartFailed),
     EventHost::kAnswers,
     vexa::kResultEngineStartFailed,
     {"CreateGUID", "InitFeedbackEngine"},
     Concat({kPostEnter, Forwarded(u"IniEngine"), {Error(kEntryPointsSource, u"Initialize engine error.")}}),
     false},
    {"RegiCommandsFails", Answering(&Script::registerHostCommands, vexa::kResultServiceUnavailable),
     EventHost::kAnswers, vexa::kResultServiceUnavailable, kAllStartSteps,
     Concat({kPostEnter,
             Forwarded(u"IniEngine"),
             Forwarded(u"RegiCommands"),
             {Error(kEntryPointsSource, u"Register commands error.")}}),
     false},
    {"EventServiceFails", Script{}, EventHost::kFails, kHostFailure, kAllStartSteps,
     Concat({kPostEnter,
             Forwarded(u"IniEngine"),
             Forwarded(u"RegiCommands"),
             {Error(kEntryPointsSource, u"register event failed!!")},
             kPostLeave}),
     true},
    // No call is made, so the result of the command registration stays.
    {"NoEventServiceKeepsTheRegistrationResult", Answering(&Script::registerHostCommands, 7),
     EventHost::kNoService, 7, kAllStartSteps,
     Concat({kPostEnter, Forwarded(u"IniEngine"), Forwarded(u"RegiCommands"), kPostLeave}), false},
    {"NoOrganizerKeepsTheRegistrationResult", Answering(&Script::registerHostCommands, 7),
     EventHost::kNoOrganizer, 7, kAllStartSteps,
     Concat({kPostEnter, Forwarded(u"IniEngine"), Forwarded(u"RegiCommands"), kPostLeave}), false},
};

class PostInitializeTest : public LifecycleTest, public ::testing::WithParamInterface<PostInitializeCase> {};

// The steps run as CreateGUID, InitFeedbackEngine, RegisterHostCommands and then the event
// registration. A failure in one of the first three ends the run there, so the event service is
// not even asked for.
TEST_P(PostInitializeTest, RunsTheStepsInOrderAndStopsAtTheFirstFailure) {
  const PostInitializeCase& c = GetParam();
  StartInstance(c.script, c.eventHost == EventHost::kNoOrganizer ? nullptr : organizer());
  // 24099 is the registration's function id. The failure is set for that function, and the request
  // still arrives and is recorded, which is why the row expects `eventRegistered` to be true.
  if (c.eventHost == EventHost::kFails) events()->SetResult(24099, kHostFailure);
  if (c.eventHost == EventHost::kNoService) host().SetServiceAvailable(VEXA_EVENT_SERVICE, false);

  EXPECT_EQ(Plugin_Interface_PostInitialize(), c.expected);
  EXPECT_EQ(scripted_engine::Calls(), c.engineCalls);
  EXPECT_EQ(Logged(), Lines(c.entries));

  const auto registrations = events()->Calls();
  // Must be an ASSERT: the lines below index the first call and would read past the end of an
  // empty list.
  ASSERT_EQ(registrations.size(), c.eventRegistered ? 1u : 0u);
  if (c.eventRegistered) {
    EXPECT_EQ(registrations[0].funcId, 24099u);
    EXPECT_FALSE(registrations[0].hadOutput);
    ASSERT_NE(registrations[0].data, nullptr);
    ExpectItems(registrations[0].data->Handle(), kEventRequest);
  }
  const hostkit::InterfaceCounts counts = host().CountsFor(VEXA_EVENT_SERVICE);
  // The host is asked for the service when the request was delivered and also when the service
  // turned out to be absent. CreateGuidFails has neither and expects 0 requests,
  // NoEventServiceKeepsTheRegistrationResult expects 1, and without an organizer the count stays
  // 0.
  const bool asked = c.eventRegistered || c.eventHost == EventHost::kNoService;
  EXPECT_EQ(counts.getInterfaceCalls, asked ? 1u : 0u);
  EXPECT_TRUE(host().Counts().AllReleased()) << "the event service is handed back, also when it was absent";
}

INSTANTIATE_TEST_SUITE_P(Cases, PostInitializeTest, ::testing::ValuesIn(kPostInitializeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Plugin_Interface_PreUninitialize --------------------------------------------------------

struct PreUninitializeCase {
  const char* name;
  Script script;
  EventHost eventHost;
  // The event service's answer if it was called, otherwise the result of unregistering the
  // commands.
  int32_t expected;
  std::vector<ExpectedEntry> entries;
  // True as soon as the request reached the event service, even when the service answered with a
  // failure.
  bool eventUnregistered;
};

// Unlike in PostInitialize, the entry and exit traces come as a pair in every row, since no
// failure makes PreUninitialize return early.
const std::vector<ExpectedEntry> kPreEnter = {Enter(kEntryPointsSource, u"Plugin_Interface_PreUninitialize")};
const std::vector<ExpectedEntry> kPreLeave = {Leave(kEntryPointsSource, u"Plugin_Interface_PreUninitialize")};

// The steps are independent: failing to unregister the commands is logged, but the event is
// unregistered all the same and its answer becomes the result. In the second row
// kResultServiceUnavailable (0xe0ff000d) is therefore seen only in the log, while the row without
// an event service returns it. The 9 in the last row is not negative, so it is passed up without
// an error entry.
const PreUninitializeCase kPreUninitializeCases[] = {
    {"BothSucceedAndTheHostsAnswerIsTheResult", Script{}, EventHost::kAnswers, hostkit::kHostOk,
     Concat({kPreEnter, Forwarded(u"UnregiCommands"), kPreLeave}), true},
    // A failed command unregistration is logged; the event is still unregistered and wins.
    {"CommandsFailButTheEventIsStillUnregistered",
     Answering(&Script::unregisterHostCommands, vexa::kResultServiceUnavailable), EventHost::kAnswers,
     hostkit::kHostOk,
     Concat({kPreEnter,
             Forwarded(u"UnregiCommands"),
             {Error(kEntryPointsSource, u"Unregister commands error. VEXA error code:0xe0ff000d")},
             kPreLeave}),
     true},
    {"CommandsFailAndNoEventServiceKeepsTheirResult",
     Answering(&Script::unregisterHostCommands, vexa::kResultServiceUnavailable), EventHost::kNoService,
     vexa::kResultServiceUnavailable,
     Concat({kPreEnter,
             Forwarded(u"UnregiCommands"),
             {Error(kEntryPointsSource, u"Unregister commands error. VEXA error code:0xe0ff000d")},
             kPreLeave}),
     false},
    {"EventServiceFails", Script{}, EventHost::kFails, kHostFailure,
     Concat({kPreEnter,
             Forwarded(u"UnregiCommands"),
             {Error(kEntryPointsSource, u"unregister event failed!!")},
             kPreLeave}),
     true},
    {"NoOrganizerKeepsTheUnregistrationResult", Answering(&Script::unregisterHostCommands, 9),
     EventHost::kNoOrganizer, 9, Concat({kPreEnter, Forwarded(u"UnregiCommands"), kPreLeave}), false},
};

class PreUninitializeTest : public LifecycleTest,
                            public ::testing::WithParamInterface<PreUninitializeCase> {};

// Taking back the registrations must not stop the engine or destroy the object: the only engine
// call expected in each row is UnregisterHostCommands, and the look-up at the end still finds the
// instance.
TEST_P(PreUninitializeTest, UnregistersCommandsThenTheEvent) {
  const PreUninitializeCase& c = GetParam();
  StartInstance(c.script, c.eventHost == EventHost::kNoOrganizer ? nullptr : organizer());
  if (c.eventHost == EventHost::kFails) events()->SetResult(24100, kHostFailure);
  if (c.eventHost == EventHost::kNoService) host().SetServiceAvailable(VEXA_EVENT_SERVICE, false);

  EXPECT_EQ(Plugin_Interface_PreUninitialize(), c.expected);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{"UnregisterHostCommands"});
  EXPECT_EQ(Logged(), Lines(c.entries));
  const auto calls = events()->Calls();
  ASSERT_EQ(calls.size(), c.eventUnregistered ? 1u : 0u);
  if (c.eventUnregistered) {
    EXPECT_EQ(calls[0].funcId, 24100u);
    // The request has to carry the same three items as the registration: the event, the receiving
    // module and the interface.
    ExpectItems(calls[0].data->Handle(), kEventRequest);
  }
  EXPECT_TRUE(host().Counts().AllReleased());
  EXPECT_NE(Plugin_Interface_QueryInterface(100071), nullptr) << "the instance stays until Uninitialize";
}

INSTANTIATE_TEST_SUITE_P(Cases, PreUninitializeTest, ::testing::ValuesIn(kPreUninitializeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Plugin_Interface_Uninitialize -----------------------------------------------------------

struct UninitializeCase {
  const char* name;
  // What the engine object answers to its Uninitialize call; a negative value is a failure.
  int32_t engineAnswer;
  int32_t expected;
  // The entries expected between the traces of UnInitialize and those of the destructor, which
  // shows that a failure is logged before the instance goes away.
  std::vector<ExpectedEntry> errors;
};

// Successes are folded into one: an engine answer of 0 comes out as kResultDone. Only a negative
// answer such as 0xE0250011 keeps its value, and only then is an error logged.
const UninitializeCase kUninitializeCases[] = {
    {"EngineDoneBecomesDone", vexa::kResultDone, vexa::kResultDone, {}},
    {"AnyNonNegativeAnswerBecomesDone", 0, vexa::kResultDone, {}},
    {"AFailureIsPassedUpAndLogged",
     static_cast<int32_t>(0xE0250011),
     static_cast<int32_t>(0xE0250011),
     {Error(kEntryPointsSource, u"Uninitialize error. VEXA error code:0xe0250011")}},
};

class UninitializeTest : public LifecycleTest, public ::testing::WithParamInterface<UninitializeCase> {};

// The instance is destroyed in the failure row too, so a failed stop cannot be repeated: the
// second call finds nothing and answers kResultNothingToUninitialize. The engine is stopped first
// and destroyed afterwards.
TEST_P(UninitializeTest, StopsTheEngineAndAlwaysDestroysTheInstance) {
  const UninitializeCase& c = GetParam();
  StartInstance(Answering(&Script::uninitialize, c.engineAnswer));

  EXPECT_EQ(Plugin_Interface_Uninitialize(), c.expected);
  EXPECT_EQ(scripted_engine::Calls(), (std::vector<std::string>{"Uninitialize", "destroy"}));
  EXPECT_EQ(Logged(), Lines(Concat({{Enter(kEntryPointsSource, u"Plugin_Interface_Uninitialize")},
                                    Forwarded(u"UnInitialize"),
                                    c.errors,
                                    kDestructorEntries,
                                    {Leave(kEntryPointsSource, u"Plugin_Interface_Uninitialize")}})));
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), nullptr);
  EXPECT_EQ(Plugin_Interface_Uninitialize(), vexa::kResultNothingToUninitialize) << "nothing left to stop";
}

INSTANTIATE_TEST_SUITE_P(Cases, UninitializeTest, ::testing::ValuesIn(kUninitializeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- QueryInterface, Release, CallFunc and the shutdown flag with an instance ----------------

TEST_F(LifecycleTest, QueryInterfaceAnswersTheInstanceForItsInterfaceIdOnly) {
  StartInstance();
  ICommonPluginInterface* instance = Plugin_Interface_QueryInterface(100071);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetModuleID(), 10007u);
  EXPECT_EQ(instance->GetInterfaceID(), 100071u);
  // GetModuleID writes traces, which would otherwise stand before the four errors expected below.
  ClearLog();
  // The two neighbours of 100071, zero and the module id 10007. Each look-up has to fail by itself
  // and leave one error entry, hence the count of 4 below.
  for (uint32_t other : {0u, 100070u, 100072u, 10007u}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(Plugin_Interface_QueryInterface(other), nullptr);
  }
  EXPECT_EQ(Logged(),
            Lines(std::vector<ExpectedEntry>(4, Error(kEntryPointsSource, u"Get interface error"))));
}

// Release does not end the lifetime of the instance. The same pointer is found afterwards and the
// engine object receives no call; destroying the instance is left to Uninitialize.
TEST_F(LifecycleTest, ReleaseOfTheInstanceWritesOnlyItsTracesAndKeepsIt) {
  StartInstance();
  ICommonPluginInterface* instance = Plugin_Interface_QueryInterface(100071);
  ClearLog();
  Plugin_Interface_Release(instance);
  EXPECT_EQ(Logged(), Lines({Enter(kEntryPointsSource, u"Plugin_Interface_Release"),
                             Leave(kEntryPointsSource, u"Plugin_Interface_Release")}));
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), instance);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{}) << "nothing destroyed";
}

TEST_F(LifecycleTest, ReleaseOfAForeignInterfaceOnlyLogsItsError) {
  StartInstance();
  // An object of the right class that is not the plug-in's instance. Release must tell the two
  // apart by identity, not by type or interface id.
  IQORELInterface foreign(organizer());
  ClearLog();
  Plugin_Interface_Release(&foreign);
  // Null takes the same path as a foreign object: one error between the two traces.
  Plugin_Interface_Release(nullptr);
  const auto releaseEntries =
      std::vector<ExpectedEntry>{Enter(kEntryPointsSource, u"Plugin_Interface_Release"),
                                 Error(kEntryPointsSource, u"Interface release error, Not QOREL interface"),
                                 Leave(kEntryPointsSource, u"Plugin_Interface_Release")};
  EXPECT_EQ(Logged(), Lines(Concat({releaseEntries, releaseEntries})));
}

struct ShutdownCase {
  const char* name;
  uint32_t notification;
};

class ShutdownNotificationTest : public LifecycleTest, public ::testing::WithParamInterface<ShutdownCase> {};

// The flag closes CallFunc alone. The look-up, the interface id and the version keep answering, so
// a host can still identify the plug-in while it shuts down.
TEST_P(ShutdownNotificationTest, RefusesEveryCommandAfterwardsButKeepsTheIdentity) {
  StartInstance();
  ICommonPluginInterface* instance = Plugin_Interface_QueryInterface(100071);
  // The baseline before the notification: 39107 gets as far as the dispatch and is unknown there.
  // The kResultNotReady that the same id gets later can then only come from the flag.
  EXPECT_EQ(Plugin_Interface_CallFunc(instance, 39107, nullptr, nullptr), vexa::kResultUnknownFunction);
  EXPECT_EQ(Logged(), Lines({Enter(kInterfaceSource, u"IQORELInterface::CallFunc"),
                             Leave(kInterfaceSource, u"IQORELInterface::CallFunc", u"nRet=0xe0ff0002")}));

  EXPECT_EQ(Plugin_Interface_OnNotify(GetParam().notification, nullptr, nullptr), vexa::kResultDone);
  EXPECT_TRUE(static_cast<IQORELInterface*>(instance)->IsShuttingDown());
  ClearLog();
  // The ids cover unknown functions, an event delivery and context commands. All are called with
  // null input, for which 24101 and 0x22500001 would normally answer kResultInvalidParameter, so
  // kResultNotReady shows that the flag is checked before the parameters.
  for (uint32_t funcId : {0u, 5u, 24101u, 39106u, 39107u, 0x22500001u, 0x22500005u}) {
    SCOPED_TRACE(funcId);
    EXPECT_EQ(Plugin_Interface_CallFunc(instance, funcId, nullptr, nullptr), vexa::kResultNotReady);
  }
  // Seven ids give seven entry traces. A refused call returns before the exit trace, so these
  // lines have no partner in the log.
  EXPECT_EQ(Logged(),
            Lines(std::vector<ExpectedEntry>(7, Enter(kInterfaceSource, u"IQORELInterface::CallFunc"))))
      << "only the entry trace";
  EXPECT_EQ(instance->GetInterfaceID(), 100071u);
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), instance);
  VersionInfo version{};
  instance->GetModuleVersion(&version);
  EXPECT_EQ(version.build, 1143u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownNotificationTest,
                         ::testing::Values(ShutdownCase{"ServiceStopping", 4105},
                                           ShutdownCase{"SystemShutdown", 4117}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shutdown flag belongs to the single object. Setting it on `other` makes that object refuse,
// while the plug-in's instance goes on dispatching and answers kResultUnknownFunction to the same
// id.
TEST_F(LifecycleTest, CallFuncGoesToTheObjectGivenNotToTheInstance) {
  StartInstance();
  IQORELInterface other(organizer());
  other.SetShutdownFlag();
  // The pointer is not compared with the instance: the other object answers.
  EXPECT_EQ(Plugin_Interface_CallFunc(&other, 39107, nullptr, nullptr), vexa::kResultNotReady);
  EXPECT_EQ(Plugin_Interface_CallFunc(Plugin_Interface_QueryInterface(100071), 39107, nullptr, nullptr),
            vexa::kResultUnknownFunction);
}

// ---- event delivery ----------------------------------------------------------------------------

struct EventCase {
  const char* name;
  uint32_t funcId;
  // False passes a null input to CallFunc; `eventId` then has no effect.
  bool withInput;
  uint32_t eventId;
  int32_t engineAnswer;  // of OnSystemConfigChange
  // Equals `engineAnswer` only when the event really reaches the engine object. In the other rows
  // CallFunc decides the answer itself.
  int32_t expected;
  std::u16string exitTrace;  // after "<== IQORELInterface::CallFunc,"
  std::vector<std::string> engineCalls;
  std::vector<ExpectedEntry> entries;  // between the entry and exit traces of CallFunc
};

// Written before the engine object is looked at, so it appears even when that object is missing.
const ExpectedEntry kEnterConfigChange = {kTrace, kInterfaceSource, u"Enter system configuration change."};

// Function ids 24101 to 24103 deliver events and 24104 does not, although it carries the same
// event. Among delivered events only 0x40016002 is handled: with 0x40016001 the engine object is
// not called, and the answer is kResultUnknownFunction without an error entry. The engine object's
// own answer is returned unchanged, failures such as kResultOutOfMemory (0xe0190016) included.
const EventCase kEventCases[] = {
    {"ConfigChangeOnTheFirstId",
     24101,
     true,
     0x40016002,
     vexa::kResultDoneCommon,
     vexa::kResultDoneCommon,
     u"nRet=0x20ff0000",
     {"OnSystemConfigChange(changed)"},
     {kEnterConfigChange}},
    {"ConfigChangeOnTheSecondId",
     24102,
     true,
     0x40016002,
     vexa::kResultDoneCommon,
     vexa::kResultDoneCommon,
     u"nRet=0x20ff0000",
     {"OnSystemConfigChange(changed)"},
     {kEnterConfigChange}},
    {"ConfigChangeAnswerIsPassedUp",
     24103,
     true,
     0x40016002,
     vexa::kResultOutOfMemory,
     vexa::kResultOutOfMemory,
     u"nRet=0xe0190016",
     {"OnSystemConfigChange(changed)"},
     {kEnterConfigChange}},
    {"OtherEventIsNotHandled",
     24102,
     true,
     0x40016001,
     vexa::kResultDoneCommon,
     vexa::kResultUnknownFunction,
     u"nRet=0xe0ff0002",
     {},
     {}},
    // The entry names the answer preset before the check, not the one returned.
    {"NoInput",
     24101,
     false,
     0,
     vexa::kResultDoneCommon,
     vexa::kResultInvalidParameter,
     u"nRet=0xe0ff0007",
     {},
     {Error(kInterfaceSource, u"NOTIFY_ID_POST_EVENT, Error code: 0xe0ff0002")}},
    {"NeighbourIdIsNotAnEventDelivery",
     24104,
     true,
     0x40016002,
     vexa::kResultDoneCommon,
     vexa::kResultUnknownFunction,
     u"nRet=0xe0ff0002",
     {},
     {}},
};

class EventDeliveryTest : public LifecycleTest, public ::testing::WithParamInterface<EventCase> {};

// Follows one event from the host's record to the engine object. The text put into the data handle
// must come back in the recorded call, which shows that the handle's contents arrived and not just
// the event id.
TEST_P(EventDeliveryTest, HandsTheConfigurationChangeToTheEngineObject) {
  const EventCase& c = GetParam();
  Script script;
  script.onSystemConfigChange = c.engineAnswer;
  StartInstance(script);
  VEXA_EventData event{};
  event.nEventId = c.eventId;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &event.hEventData), VEXA_MSG_OK);
  // 7 is the length of "changed" without its terminator.
  ASSERT_EQ(VEXA_Msg_PutString(event.hEventData, scripted_engine::kNotificationTextItem, "changed", 7),
            VEXA_MSG_OK);

  EXPECT_EQ(Plugin_Interface_CallFunc(Plugin_Interface_QueryInterface(100071), c.funcId,
                                      c.withInput ? &event : nullptr, nullptr),
            c.expected);
  EXPECT_EQ(scripted_engine::Calls(), c.engineCalls);
  EXPECT_EQ(Logged(), Lines(Concat({{Enter(kInterfaceSource, u"IQORELInterface::CallFunc")},
                                    c.entries,
                                    {Leave(kInterfaceSource, u"IQORELInterface::CallFunc", c.exitTrace)}})));
  // The event's handle is the host's: the plug-in's wrapper shared it and left it alive.
  char text[16] = {};
  uint32_t length = 0;
  // Reading the item after the call would fail if the plug-in had destroyed the handle together
  // with its wrapper.
  EXPECT_EQ(VEXA_Msg_GetStringAt(event.hEventData, scripted_engine::kNotificationTextItem, 0, text,
                                 sizeof(text), &length),
            VEXA_MSG_OK);
  EXPECT_STREQ(text, "changed");
  // The test plays the host and owns the handle, so it has to destroy it.
  VEXA_Msg_DestroyDataHandle(&event.hEventData);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventDeliveryTest, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The object is built directly, because Plugin_Interface_Initialize would destroy an instance
// without an engine object and leave nothing to call.
TEST_F(LifecycleTest, EventDeliveryWithoutAnEngineObjectCallsNothing) {
  Script script;
  script.failConstruction = true;
  scripted_engine::Set(script);
  IQORELInterface object(organizer());
  ClearLog();
  VEXA_EventData event{};
  event.nEventId = 0x40016002;
  // The input is valid and the event is one that is handled, so the missing engine object is the
  // only reason left for the answer.
  EXPECT_EQ(object.CallFunc(24101, &event, nullptr), vexa::kResultEngineObjectMissing);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{"construct"});
  EXPECT_EQ(Logged(), Lines({Enter(kInterfaceSource, u"IQORELInterface::CallFunc"), kEnterConfigChange,
                             Leave(kInterfaceSource, u"IQORELInterface::CallFunc", u"nRet=0xe0ff0005")}));
}

// ---- the context commands ----------------------------------------------------------------------

struct ContextRowCase {
  const char* name;
  uint32_t funcId;
  // The operation with the product id in parentheses. "Prod" comes from the command record, so a
  // match also shows that the record was passed on.
  const char* engineCall;
  // The same text is logged for a missing input and for a missing output.
  const char16_t* invalidParameter;
};

const ContextRowCase kContextRowCases[] = {
    {"GetConfig", 0x22500001, "GetContextOpt(Prod)", u"CMD_QOREL_GETCONFIG Invalid parameter."},
    {"SetConfig", 0x22500002, "SetContextOpt(Prod)", u"CMD_QOREL_SETCONFIG Invalid parameter."},
    {"StartService", 0x22500003, "CtxStartService(Prod)", u"CMD_QOREL_CTX_STARTSERV Invalid parameter."},
    {"StopService", 0x22500004, "CtxStopService(Prod)", u"CMD_QOREL_CTX_STOPSERV Invalid parameter."},
};

class ContextRowTest : public LifecycleTest, public ::testing::WithParamInterface<ContextRowCase> {
 protected:
  static VEXA_Command ProductCommand() {
    VEXA_Command command{};
    // Copies five UTF-16 units, the four letters and the terminator. The rest of the record stays
    // zero from its initialization.
    std::memcpy(command.wszProductId, u"Prod", sizeof(u"Prod"));
    return command;
  }
};

TEST_P(ContextRowTest, RunsItsOperationAndPassesTheAnswerUp) {
  const ContextRowCase& c = GetParam();
  Script script;
  // One answer serves all four operations. This one is a failure code (0xe0250014), so it cannot
  // be confused with a default success on its way up.
  script.contextCommand = vexa::kResultServiceAlreadyStarted;
  StartInstance(script);
  VEXA_Command command = ProductCommand();
  VEXA_CommandReply reply{};
  EXPECT_EQ(Plugin_Interface_CallFunc(Plugin_Interface_QueryInterface(100071), c.funcId, &command, &reply),
            vexa::kResultServiceAlreadyStarted);
  // The answer is delivered twice, as the return value and in the reply record, and both have to
  // agree.
  EXPECT_EQ(reply.nResult, vexa::kResultServiceAlreadyStarted);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{c.engineCall});
  // No error entry is expected although the operation failed; the code appears only in the exit
  // trace.
  EXPECT_EQ(Logged(), Lines({Enter(kInterfaceSource, u"IQORELInterface::CallFunc"),
                             Leave(kInterfaceSource, u"IQORELInterface::CallFunc", u"nRet=0xe0250014")}));
}

// Input, output, engine object: the first one missing decides.
TEST_P(ContextRowTest, ChecksInputThenOutputThenTheEngineObject) {
  const ContextRowCase& c = GetParam();
  Script script;
  // With no engine object, a call that passes both parameter checks still fails, so the three
  // calls below show the checks one after the other.
  script.failConstruction = true;
  scripted_engine::Set(script);
  IQORELInterface object(organizer());
  VEXA_Command command = ProductCommand();
  VEXA_CommandReply reply{};
  ClearLog();
  EXPECT_EQ(object.CallFunc(c.funcId, nullptr, &reply), vexa::kResultInvalidParameter);
  EXPECT_EQ(object.CallFunc(c.funcId, &command, nullptr), vexa::kResultInvalidParameter);
  EXPECT_EQ(object.CallFunc(c.funcId, &command, &reply), vexa::kResultEngineObjectMissing);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{"construct"});
  const ExpectedEntry enter = Enter(kInterfaceSource, u"IQORELInterface::CallFunc");
  // Three calls, but only two errors: the missing engine object is reported through the exit trace
  // alone, as 0xe0ff0005.
  EXPECT_EQ(Logged(), Lines({enter, Error(kInterfaceSource, c.invalidParameter),
                             Leave(kInterfaceSource, u"IQORELInterface::CallFunc", u"nRet=0xe0ff0007"), enter,
                             Error(kInterfaceSource, c.invalidParameter),
                             Leave(kInterfaceSource, u"IQORELInterface::CallFunc", u"nRet=0xe0ff0007"), enter,
                             Leave(kInterfaceSource, u"IQORELInterface::CallFunc", u"nRet=0xe0ff0005")}));
  // The reply stays as it was when the engine object is missing. A caller that looks only at
  // `nResult` would read 0 here, so the return value has to be checked first.
  EXPECT_EQ(reply.nResult, 0);
}

// Both tests of the suite run for each row, so four rows give eight tests.
INSTANTIATE_TEST_SUITE_P(Rows, ContextRowTest, ::testing::ValuesIn(kContextRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- IQORELInterface itself ------------------------------------------------------------------

class InterfaceObjectTest : public LifecycleTest {};

// The trace shows the module id in hexadecimal: 0x2717 is 8192 + 1792 + 16 + 7 = 10007.
TEST_F(InterfaceObjectTest, GetModuleIdWritesItsValueIntoTheExitTrace) {
  IQORELInterface object(organizer());
  ClearLog();
  EXPECT_EQ(object.GetModuleID(), 10007u);
  EXPECT_EQ(Logged(),
            Lines({Enter(kInterfaceSource, u"IQORELInterface::GetModuleID"),
                   Leave(kInterfaceSource, u"IQORELInterface::GetModuleID", u"nModuleID = 0x2717")}));
}

// The record starts with zeros, so the three numbers can only come from the call. A null record is
// answered with an error between the usual traces, and nothing is written.
TEST_F(InterfaceObjectTest, GetModuleVersionFillsTheRecordOrLogsANullOne) {
  IQORELInterface object(organizer());
  ClearLog();
  VersionInfo version{0, 0, 0};
  object.GetModuleVersion(&version);
  EXPECT_EQ(version.major, 6u);
  EXPECT_EQ(version.minor, 5u);
  EXPECT_EQ(version.build, 1143u);
  object.GetModuleVersion(nullptr);
  EXPECT_EQ(Logged(), Lines({Enter(kInterfaceSource, u"IQORELInterface::GetModuleVersion"),
                             Leave(kInterfaceSource, u"IQORELInterface::GetModuleVersion"),
                             Enter(kInterfaceSource, u"IQORELInterface::GetModuleVersion"),
                             Error(kInterfaceSource, u"Get module version error"),
                             Leave(kInterfaceSource, u"IQORELInterface::GetModuleVersion")}));
}

// The silence of CreateGUID matters beyond this test: the expected logs of PostInitialize contain
// no pair for it. Adding a trace to one of these members would change the logs that other tests
// compare line by line.
TEST_F(InterfaceObjectTest, SilentMembersWriteNoEntry) {
  IQORELInterface object(organizer());
  ClearLog();
  EXPECT_EQ(object.GetInterfaceID(), 100071u);
  EXPECT_EQ(object.CreateGUID(), vexa::kResultDone);
  object.SetShutdownFlag();
  EXPECT_TRUE(object.IsShuttingDown());
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

// Every member of an object whose engine object could not be made answers without it.
struct MissingEngineCase {
  const char* name;
  // All members in the table take no arguments and return a result code, so one test body can call
  // each of them through this pointer.
  int32_t (IQORELInterface::*member)();
  int32_t expected;
};

// CreateGUID stands out with kResultNotReady; the other five answer kResultEngineStartFailed.
const MissingEngineCase kMissingEngineCases[] = {
    {"Initialize", &IQORELInterface::Initialize, vexa::kResultEngineStartFailed},
    {"CreateGUID", &IQORELInterface::CreateGUID, vexa::kResultNotReady},
    {"IniEngine", &IQORELInterface::IniEngine, vexa::kResultEngineStartFailed},
    {"RegiCommands", &IQORELInterface::RegiCommands, vexa::kResultEngineStartFailed},
    {"UnregiCommands", &IQORELInterface::UnregiCommands, vexa::kResultEngineStartFailed},
    {"UnInitialize", &IQORELInterface::UnInitialize, vexa::kResultEngineStartFailed},
};

class MissingEngineTest : public LifecycleTest, public ::testing::WithParamInterface<MissingEngineCase> {};

TEST_P(MissingEngineTest, AnswersItsCodeAndCallsNoEngine) {
  // Must precede the construction of `object`, since the engine object is made in the constructor.
  scripted_engine::Set(FailingConstruction());
  IQORELInterface object(organizer());
  ASSERT_EQ(object.Engine(), nullptr);
  // Empties the recorded calls, dropping the failed "construct", and lets construction succeed
  // again. A member that tried to create the engine object late would now succeed and be caught by
  // the empty list expected below.
  scripted_engine::Set(Script{});
  EXPECT_EQ((object.*GetParam().member)(), GetParam().expected);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{});
  // Without an engine object both ids are 0 rather than 10007 and 100071, so such an object cannot
  // be taken for a working instance by its ids.
  EXPECT_EQ(object.GetModuleID(), 0u);
  EXPECT_EQ(object.GetInterfaceID(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingEngineTest, ::testing::ValuesIn(kMissingEngineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
