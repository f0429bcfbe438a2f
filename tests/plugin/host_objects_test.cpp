// Objects the host builds and hands to the plug-in are read by their layout only: a reply object
// of Plugin_Interface_OnNotify and an event record of the event delivery, built by the host kit,
// by another host's C++ class of the same layout and as a plain C record, give the same result,
// the same reply, the same log entries and the same balance of live handles. In the sanitizer
// build (UBSan's vptr check, fatal) a member call of the plug-in's class on another class's
// object stops the program.
#include "QOREL_Interface.h"
#include "hostkit/HostDataWrapper.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "msg_test_support.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "scripted_engine.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;

// Another host's wrapper class: the contract's layout, neither the plug-in's class nor the host
// kit's.
class OtherHostWrapper {
 public:
  OtherHostWrapper() { VEXA_Msg_CreateDataHandle(0, &handle); }
  virtual ~OtherHostWrapper() {
    if (handle.lo != 0 || handle.hi != 0) VEXA_Msg_DestroyDataHandle(&handle);
  }
  OtherHostWrapper(const OtherHostWrapper&) = delete;
  OtherHostWrapper& operator=(const OtherHostWrapper&) = delete;

  VEXA_DataHandle handle{0, 0};
  void* head = nullptr;
  uint64_t count = 0;
};

// A wrapper as a host written in C lays it out: a table of one destructor, preceded by the two
// words a C++ table has before its first entry (here empty: no type information).
struct CHostWrapper {
  const uintptr_t* table;
  VEXA_DataHandle handle;
  void* head;
  uint64_t count;
};
void DestroyCHostWrapper(CHostWrapper* wrapper) {
  if (wrapper->handle.lo != 0 || wrapper->handle.hi != 0) VEXA_Msg_DestroyDataHandle(&wrapper->handle);
}
static_assert(sizeof(CHostWrapper) == 40 && offsetof(CHostWrapper, handle) == 8 &&
                  offsetof(CHostWrapper, head) == 24,
              "the contract's layout");
const uintptr_t kCHostWrapperTable[3] = {0, 0, reinterpret_cast<uintptr_t>(&DestroyCHostWrapper)};

enum class Maker { kHostKit, kOtherClass, kCRecord };

const char* NameOf(Maker maker) {
  switch (maker) {
    case Maker::kHostKit:
      return "HostKit";
    case Maker::kOtherClass:
      return "OtherClass";
    case Maker::kCRecord:
      return "CRecord";
  }
  return "?";
}

// A reply object around an empty data object named 0, as the host passes it.
class HostReply {
 public:
  explicit HostReply(Maker maker) : maker_(maker) {
    switch (maker) {
      case Maker::kHostKit:
        hostKit_ = std::make_unique<hostkit::HostDataWrapper>();
        VEXA_Msg_CreateDataHandle(0, &hostKit_->Handle());
        address_ = hostKit_.get();
        break;
      case Maker::kOtherClass:
        other_ = std::make_unique<OtherHostWrapper>();
        address_ = other_.get();
        EXPECT_TRUE(hostkit_test::SameHandle(hostkit::WrapperHandle(address_), other_->handle));
        break;
      case Maker::kCRecord:
        record_ = CHostWrapper{&kCHostWrapperTable[2], {0, 0}, nullptr, 0};
        VEXA_Msg_CreateDataHandle(0, &record_.handle);
        address_ = &record_;
        break;
    }
  }
  ~HostReply() {
    if (maker_ == Maker::kCRecord) reinterpret_cast<void (*)(CHostWrapper*)>(record_.table[0])(&record_);
  }
  HostReply(const HostReply&) = delete;
  HostReply& operator=(const HostReply&) = delete;

  void* address() { return address_; }
  VEXA_DataHandle handle() const { return hostkit::WrapperHandle(address_); }

 private:
  Maker maker_;
  std::unique_ptr<hostkit::HostDataWrapper> hostKit_;
  std::unique_ptr<OtherHostWrapper> other_;
  CHostWrapper record_{};
  void* address_ = nullptr;
};

std::vector<uint8_t> Encoded(VEXA_DataHandle h) {
  uint32_t size = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, nullptr, 0, &size), VEXA_MSG_OK);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, bytes.data(), size, &size), VEXA_MSG_OK);
  return bytes;
}

// What one call came to.
struct Outcome {
  int32_t result = 0;
  std::vector<uint8_t> reply;  // the encoded reply object (notifications)
  std::vector<std::string> engineCalls;
  std::vector<std::string> logged;
  int64_t handleBalance = 0;  // live handles after the call less those before it
};

void ExpectSameOutcome(const Outcome& seen, const Outcome& hostKit) {
  EXPECT_EQ(seen.result, hostKit.result);
  EXPECT_EQ(seen.reply, hostKit.reply) << "the reply, item by item";
  EXPECT_EQ(seen.engineCalls, hostKit.engineCalls);
  EXPECT_EQ(seen.logged, hostKit.logged);
  EXPECT_EQ(seen.handleBalance, hostKit.handleBalance);
}

// The plug-in's entry points and interface object in this program, over the scripted engine
// object, with an instance started.
class HostObjectTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    scripted_engine::Set(scripted_engine::Script{});
    ASSERT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultDone);
    ASSERT_NE(Plugin_Interface_QueryInterface(100071), nullptr);
  }
  void TearDown() override {
    Plugin_Interface_Uninitialize();
    PluginHostTest::TearDown();
  }
  void Begin() {
    scripted_engine::Set(scripted_engine::Script{});
    ClearLog();
  }
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
};

// ---- the reply object of Plugin_Interface_OnNotify ------------------------------------------

struct NotifyCase {
  const char* name;
  uint32_t notifyId;
  uint32_t replyName;  // the nested object the reply gets
  Maker maker;
};

void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

const NotifyCase kNotifyCases[] = {
    {"EntryListIntoAnotherClass", 4108, 0x10017, Maker::kOtherClass},
    {"EntryListIntoACRecord", 4108, 0x10017, Maker::kCRecord},
    {"ModuleRecordIntoAnotherClass", 4109, 0x10018, Maker::kOtherClass},
    {"ModuleRecordIntoACRecord", 4109, 0x10018, Maker::kCRecord},
    {"ComponentsIntoAnotherClass", 4118, 0x100BE, Maker::kOtherClass},
    {"ComponentsIntoACRecord", 4118, 0x100BE, Maker::kCRecord},
};

class NotifyReplyTest : public HostObjectTest, public testing::WithParamInterface<NotifyCase> {
 protected:
  Outcome Notify(Maker maker) {
    SCOPED_TRACE(NameOf(maker));
    Begin();
    HostReply reply(maker);
    Outcome outcome;
    const uint64_t before = VEXA_MsgTest_LiveHandleCount();
    outcome.result = Plugin_Interface_OnNotify(GetParam().notifyId, nullptr, reply.address());
    outcome.handleBalance = static_cast<int64_t>(VEXA_MsgTest_LiveHandleCount() - before);
    EXPECT_EQ(hostkit_test::SizeOf(reply.handle(), GetParam().replyName), 1u) << "the reply was written";
    outcome.reply = Encoded(reply.handle());
    outcome.engineCalls = scripted_engine::Calls();
    outcome.logged = Logged();
    return outcome;
  }
};

TEST_P(NotifyReplyTest, AnswersAsIntoTheHostKitsOwnObject) {
  const Outcome hostKit = Notify(Maker::kHostKit);
  EXPECT_EQ(hostKit.result, vexa::kResultDone);
  ExpectSameOutcome(Notify(GetParam().maker), hostKit);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotifyReplyTest, testing::ValuesIn(kNotifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the event record of the event delivery -------------------------------------------------

// Another host's record of the same layout.
struct OtherHostEvent {
  uint32_t id;
  uint32_t reserved[3];
  uint64_t handleLo;
  uint64_t handleHi;
};
static_assert(sizeof(OtherHostEvent) == sizeof(VEXA_EventData), "the contract's layout");

enum class EventMaker { kContractRecord, kOtherRecord, kBytes };

const char* NameOf(EventMaker maker) {
  switch (maker) {
    case EventMaker::kContractRecord:
      return "ContractRecord";
    case EventMaker::kOtherRecord:
      return "OtherRecord";
    case EventMaker::kBytes:
      return "Bytes";
  }
  return "?";
}

struct EventCase {
  const char* name;
  uint32_t funcId;
  uint32_t eventId;
  EventMaker maker;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

const EventCase kEventCases[] = {
    {"ConfigChangeOnTheFirstIdInAnotherRecord", 24101, VEXA_EVENT_SYSTEM_CONFIG_CHANGE,
     EventMaker::kOtherRecord},
    {"ConfigChangeOnTheSecondIdInAnotherRecord", 24102, VEXA_EVENT_SYSTEM_CONFIG_CHANGE,
     EventMaker::kOtherRecord},
    {"ConfigChangeOnTheThirdIdAsBytes", 24103, VEXA_EVENT_SYSTEM_CONFIG_CHANGE, EventMaker::kBytes},
    {"ConfigChangeOnTheFirstIdAsBytes", 24101, VEXA_EVENT_SYSTEM_CONFIG_CHANGE, EventMaker::kBytes},
    {"OtherEventInAnotherRecord", 24102, 0x40016001, EventMaker::kOtherRecord},
    {"OtherEventAsBytes", 24103, 0x40016001, EventMaker::kBytes},
};

class EventRecordTest : public HostObjectTest, public testing::WithParamInterface<EventCase> {
 protected:
  Outcome Deliver(EventMaker maker) {
    SCOPED_TRACE(NameOf(maker));
    Begin();
    hostkit_test::OwnedHandle data(0);
    EXPECT_EQ(VEXA_Msg_PutString(data.get(), scripted_engine::kNotificationTextItem, "changed", 7),
              VEXA_MSG_OK);
    const VEXA_DataHandle handle = data.get();
    VEXA_EventData contract{};
    OtherHostEvent other{};
    alignas(8) unsigned char bytes[sizeof(VEXA_EventData)] = {};
    void* record = nullptr;
    switch (maker) {
      case EventMaker::kContractRecord:
        contract.nEventId = GetParam().eventId;
        contract.hEventData = handle;
        record = &contract;
        break;
      case EventMaker::kOtherRecord:
        other.id = GetParam().eventId;
        other.handleLo = handle.lo;
        other.handleHi = handle.hi;
        record = &other;
        break;
      case EventMaker::kBytes:
        std::memcpy(bytes, &GetParam().eventId, sizeof(uint32_t));
        std::memcpy(bytes + 16, &handle, sizeof handle);
        record = bytes;
        break;
    }
    Outcome outcome;
    const uint64_t before = VEXA_MsgTest_LiveHandleCount();
    outcome.result = Plugin_Interface_CallFunc(Plugin_Interface_QueryInterface(100071), GetParam().funcId,
                                               record, nullptr);
    outcome.handleBalance = static_cast<int64_t>(VEXA_MsgTest_LiveHandleCount() - before);
    outcome.engineCalls = scripted_engine::Calls();
    outcome.logged = Logged();
    EXPECT_EQ(hostkit_test::StringAt(handle, scripted_engine::kNotificationTextItem), "changed")
        << "the event's handle stays the host's";
    return outcome;
  }
};

TEST_P(EventRecordTest, IsDeliveredAsTheContractsRecord) {
  const Outcome contract = Deliver(EventMaker::kContractRecord);
  if (GetParam().eventId == VEXA_EVENT_SYSTEM_CONFIG_CHANGE) {
    EXPECT_EQ(contract.engineCalls, std::vector<std::string>{"OnSystemConfigChange(changed)"});
  }
  ExpectSameOutcome(Deliver(GetParam().maker), contract);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventRecordTest, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
