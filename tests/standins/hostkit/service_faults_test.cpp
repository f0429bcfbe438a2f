// The host runtime's fault hook: which call a fault meets, what each refusal answers, and what
// each garbage kind makes of an object and of the services' plain records.
#include "hostkit/FileAccessService.h"
#include "hostkit/HostDataWrapper.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/HostServiceFaults.h"
#include "msg_test_support.h"
#include "vexa/VEXA_HostRecords.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hostkit_test;
using hostkit::HostFault;
using hostkit::HostFaultKind;
using hostkit::HostRuntime;

// A service that counts its calls and answers the function ID; for the repository's functions
// it puts an object with one number into the reply wrapper.
class CountingService : public hostkit::HostService {
 public:
  int32_t Call(uint32_t funcId, void*, void* out) override {
    ++calls;
    if (funcId == VEXA_FUNC_CONFIG_QUERY_BATCH && out != nullptr) {
      VEXA_DataHandle reply{};
      VEXA_Msg_CreateDataHandle(0x70001, &reply);
      VEXA_Msg_PutUInt32(reply, 0x70003, 2);
      hostkit::ReplaceWrapperHandle(out, reply);
      return hostkit::kHostOk;
    }
    return static_cast<int32_t>(funcId);
  }
  int calls = 0;
};

constexpr VEXA_InterfaceID kId{5, 51};

class FaultHookTest : public NoLeaksTest {
 protected:
  FaultHookTest() : service_(std::make_shared<CountingService>()) { runtime_.AddService(kId, service_); }

  int32_t CallOnce(uint32_t funcId, void* out = nullptr) {
    void* iface = org()->GetInterface(org(), kId);
    const int32_t result = org()->CallInterfaceFunc(org(), iface, funcId, nullptr, out);
    org()->ReleaseInterface(org(), iface);
    return result;
  }
  SPluginInterfaceOrganizer* org() { return runtime_.Organizer(); }

  HostRuntime runtime_;
  std::shared_ptr<CountingService> service_;
};

TEST_F(FaultHookTest, AFaultMeetsTheKthMatchingCallOnlyAndIsSpent) {
  runtime_.InjectFault(HostFault{kId, 7, 2, HostFaultKind::kRefused});
  EXPECT_EQ(CallOnce(8), 8);  // another function: not counted
  EXPECT_EQ(CallOnce(7), 7);
  EXPECT_EQ(CallOnce(7), hostkit::kHostServiceFailed);
  EXPECT_EQ(CallOnce(7), 7);
  EXPECT_EQ(service_->calls, 3);  // the refused call never reached the service
  EXPECT_EQ(runtime_.FaultsApplied(), 1u);
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

TEST_F(FaultHookTest, AFaultOnEveryCallIsNeverSpent) {
  runtime_.InjectFault(HostFault{kId, 7, 0, HostFaultKind::kRefused, true});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CallOnce(7), hostkit::kHostServiceFailed);
  EXPECT_EQ(CallOnce(8), 8);
  EXPECT_EQ(runtime_.FaultsApplied(), 3u);
  runtime_.ClearFaults();
  EXPECT_EQ(CallOnce(7), 7);
}

TEST_F(FaultHookTest, AFailureAfterTheWorkRunsTheServiceAndAnswersFailure) {
  runtime_.InjectFault(HostFault{kId, 0, 1, HostFaultKind::kFailedAfterWork});
  EXPECT_EQ(CallOnce(9), hostkit::kHostServiceFailed);
  EXPECT_EQ(service_->calls, 1);
}

TEST_F(FaultHookTest, UnavailableMakesTheKthGetInterfaceAnswerNull) {
  runtime_.InjectFault(HostFault{kId, 0, 2, HostFaultKind::kUnavailable});
  void* first = org()->GetInterface(org(), kId);
  void* second = org()->GetInterface(org(), kId);
  void* third = org()->GetInterface(org(), kId);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  for (void* iface : {first, second, third}) org()->ReleaseInterface(org(), iface);
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

TEST_F(FaultHookTest, EveryFunctionCallIsCountedByServiceAndFunction) {
  CallOnce(7);
  CallOnce(7);
  CallOnce(8);
  const auto calls = runtime_.FunctionCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].funcId, 7u);
  EXPECT_EQ(calls[0].calls, 2u);
  EXPECT_EQ(calls[1].funcId, 8u);
  EXPECT_EQ(calls[1].calls, 1u);
  runtime_.ResetCounts();
  EXPECT_TRUE(runtime_.FunctionCalls().empty());
}

TEST_F(FaultHookTest, NoObjectPutsADestroyedHandleIntoTheReplyWrapper) {
  runtime_.InjectFault(HostFault{kId, 0, 1, HostFaultKind::kNoObject});
  hostkit::HostDataWrapper reply;
  ASSERT_EQ(CallOnce(VEXA_FUNC_CONFIG_QUERY_BATCH, &reply), hostkit::kHostOk);
  uint32_t name = 0;
  EXPECT_EQ(VEXA_Msg_GetNameID(reply.Handle(), &name), VEXA_MSG_E_INVALID_HANDLE);
  reply.Handle() = {0, 0};
}

TEST_F(FaultHookTest, AbsurdNumbersSpoilTheSystemInformationReplyAndTheFunctionTable) {
  runtime_.AddService(VEXA_SYSINFO_SERVICE, std::make_shared<CountingService>());
  runtime_.AddService(VEXA_FILE_ACCESS_SERVICE, std::make_shared<hostkit::FileAccessService>());
  runtime_.InjectFault(HostFault{VEXA_SYSINFO_SERVICE, 0, 1, HostFaultKind::kAbsurdNumbers});
  runtime_.InjectFault(HostFault{VEXA_FILE_ACCESS_SERVICE, 0, 1, HostFaultKind::kMissingItems});
  VEXA_SiQueryFileStatOut stat{};
  void* sysInfo = org()->GetInterface(org(), VEXA_SYSINFO_SERVICE);
  org()->CallInterfaceFunc(org(), sysInfo, CMD_SI_QUERY_FILE_STAT, nullptr, &stat);
  org()->ReleaseInterface(org(), sysInfo);
  EXPECT_EQ(stat.bIsPE, 0xFFFFFFFFu);
  RcmFunctionTable table{};
  void* files = org()->GetInterface(org(), VEXA_FILE_ACCESS_SERVICE);
  EXPECT_EQ(org()->CallInterfaceFunc(org(), files, VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, nullptr, &table),
            hostkit::kHostOk);
  org()->ReleaseInterface(org(), files);
  EXPECT_EQ(table.pfCreateFileWOplock, nullptr);
  EXPECT_EQ(table.pfZwQueryInformationFileW, nullptr);
}

// The object every garbage row starts from: a number of each kind, two texts, bytes, and a
// command-like nested object with a value type tag and a nested value.
VEXA_DataHandle Source() {
  VEXA_DataHandle h{};
  VEXA_Msg_CreateDataHandle(0x70001, &h);
  VEXA_Msg_PutInt32(h, 1, 5);
  VEXA_Msg_PutUInt32(h, 2, 6);
  VEXA_Msg_PutString(h, 3, "ab", 2);
  VEXA_Msg_PutWString(h, 4, u"cd", 2);
  VEXA_Msg_PutBinary(h, 5, "\x01\x02", 2);
  VEXA_DataHandle command{};
  VEXA_Msg_CreateDataHandle(0x70002, &command);
  VEXA_Msg_PutInt32(command, 0x70007, 9);
  VEXA_DataHandle value{};
  VEXA_Msg_CreateDataHandle(0x70005, &value);
  VEXA_Msg_PutUInt32(value, 0x70005, 300);
  VEXA_Msg_PutData(command, value);
  VEXA_Msg_DestroyDataHandle(&value);
  VEXA_Msg_PutData(h, command);
  VEXA_Msg_DestroyDataHandle(&command);
  return h;
}

uint32_t SizeOf(VEXA_DataHandle h, uint32_t name) {
  uint32_t count = 0;
  VEXA_Msg_GetSizeOf(h, name, &count);
  return count;
}

// The command object and its value of a spoilt object (both destroyed by the caller).
struct Nested {
  VEXA_DataHandle command{};
  VEXA_DataHandle value{};
  ~Nested() {
    VEXA_Msg_DestroyDataHandle(&value);
    VEXA_Msg_DestroyDataHandle(&command);
  }
};

struct GarbleRow {
  const char* name;
  HostFaultKind kind;
  std::function<void(VEXA_DataHandle)> check;
};
void PrintTo(const GarbleRow& row, std::ostream* out) { *out << row.name; }

class GarbleTest : public NoLeaksTest, public ::testing::WithParamInterface<GarbleRow> {};

TEST_P(GarbleTest, SpoilsTheObjectAsItsKindSays) {
  VEXA_DataHandle source = Source();
  VEXA_DataHandle spoilt = hostkit::GarbleObject(source, GetParam().kind);
  ASSERT_TRUE(spoilt.lo != 0 || spoilt.hi != 0);
  uint32_t name = 0;
  EXPECT_EQ(VEXA_Msg_GetNameID(spoilt, &name), VEXA_MSG_OK);
  EXPECT_EQ(name, 0x70001u);
  GetParam().check(spoilt);
  VEXA_Msg_DestroyDataHandle(&spoilt);
  VEXA_Msg_DestroyDataHandle(&source);
}

void Fetch(VEXA_DataHandle h, Nested& nested) {
  VEXA_Msg_GetDataAt(h, 0x70002, 0, &nested.command);
  VEXA_Msg_GetDataAt(nested.command, 0x70005, 0, &nested.value);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GarbleTest,
    ::testing::Values(GarbleRow{"EmptyReply", HostFaultKind::kEmptyReply,
                                [](VEXA_DataHandle h) {
                                  for (uint32_t name : {1u, 2u, 3u, 4u, 5u, 0x70002u})
                                    EXPECT_EQ(SizeOf(h, name), 0u) << name;
                                }},
                      GarbleRow{"WrongKinds", HostFaultKind::kWrongKinds,
                                [](VEXA_DataHandle h) {
                                  int32_t number = 0;
                                  EXPECT_EQ(VEXA_Msg_GetInt32At(h, 1, 0, &number), VEXA_MSG_E_TYPE_MISMATCH);
                                  uint32_t unsignedNumber = 0;
                                  EXPECT_EQ(VEXA_Msg_GetUInt32At(h, 2, 0, &unsignedNumber),
                                            VEXA_MSG_E_TYPE_MISMATCH);
                                  EXPECT_EQ(VEXA_Msg_GetInt32At(h, 3, 0, &number), VEXA_MSG_OK);
                                  EXPECT_EQ(VEXA_Msg_GetUInt32At(h, 4, 0, &unsignedNumber), VEXA_MSG_OK);
                                  EXPECT_EQ(VEXA_Msg_GetInt32At(h, 5, 0, &number), VEXA_MSG_OK);
                                  Nested nested;
                                  Fetch(h, nested);
                                  EXPECT_EQ(VEXA_Msg_GetUInt32At(nested.value, 0x70005, 0, &unsignedNumber),
                                            VEXA_MSG_E_TYPE_MISMATCH);
                                }},
                      GarbleRow{"WrongValueTypes", HostFaultKind::kWrongValueTypes,
                                [](VEXA_DataHandle h) {
                                  Nested nested;
                                  Fetch(h, nested);
                                  int32_t tag = 0;
                                  EXPECT_EQ(VEXA_Msg_GetInt32At(nested.command, 0x70007, 0, &tag),
                                            VEXA_MSG_OK);
                                  EXPECT_EQ(tag, 10);
                                  int32_t other = 0;
                                  EXPECT_EQ(VEXA_Msg_GetInt32At(h, 1, 0, &other), VEXA_MSG_OK);
                                  EXPECT_EQ(other, 5);  // not a tag: kept
                                }},
                      GarbleRow{"MissingItems", HostFaultKind::kMissingItems,
                                [](VEXA_DataHandle h) {
                                  // Visiting order 1, 2, 3, 4, 5, the command: the first, third and fifth go.
                                  EXPECT_EQ(SizeOf(h, 1), 0u);
                                  EXPECT_EQ(SizeOf(h, 2), 1u);
                                  EXPECT_EQ(SizeOf(h, 3), 0u);
                                  EXPECT_EQ(SizeOf(h, 4), 1u);
                                  EXPECT_EQ(SizeOf(h, 5), 0u);
                                  EXPECT_EQ(SizeOf(h, 0x70002), 1u);
                                }},
                      GarbleRow{"OversizedTexts", HostFaultKind::kOversizedTexts,
                                [](VEXA_DataHandle h) {
                                  uint32_t length = 0;
                                  VEXA_Msg_GetStringAt(h, 3, 0, nullptr, 0, &length);
                                  EXPECT_EQ(length, hostkit::kOversizedItemUnits);
                                  VEXA_Msg_GetWStringAt(h, 4, 0, nullptr, 0, &length);
                                  EXPECT_EQ(length, hostkit::kOversizedItemUnits);
                                  VEXA_Msg_GetBinaryAt(h, 5, 0, nullptr, 0, &length);
                                  EXPECT_EQ(length, hostkit::kOversizedItemUnits);
                                }},
                      GarbleRow{"Truncated", HostFaultKind::kTruncated,
                                [](VEXA_DataHandle h) {
                                  EXPECT_EQ(SizeOf(h, 1), 1u);
                                  Nested nested;
                                  Fetch(h, nested);
                                  EXPECT_EQ(SizeOf(nested.command, 0x70007), 1u);
                                  EXPECT_EQ(SizeOf(nested.value, 0x70005), 0u);  // two levels deep: empty
                                }},
                      GarbleRow{"AbsurdNumbers", HostFaultKind::kAbsurdNumbers,
                                [](VEXA_DataHandle h) {
                                  int32_t number = 0;
                                  uint32_t unsignedNumber = 0;
                                  VEXA_Msg_GetInt32At(h, 1, 0, &number);
                                  VEXA_Msg_GetUInt32At(h, 2, 0, &unsignedNumber);
                                  EXPECT_EQ(number, INT32_MIN);
                                  EXPECT_EQ(unsignedNumber, 0xFFFFFFFFu);
                                }},
                      GarbleRow{"ManyItems", HostFaultKind::kManyItems,
                                [](VEXA_DataHandle h) {
                                  EXPECT_EQ(SizeOf(h, 1), hostkit::kManyItemsRepeat);
                                  EXPECT_EQ(SizeOf(h, 0x70002), hostkit::kManyItemsRepeat);
                                  Nested nested;
                                  VEXA_Msg_GetDataAt(h, 0x70002, hostkit::kManyItemsRepeat - 1,
                                                     &nested.command);
                                  EXPECT_EQ(SizeOf(nested.command, 0x70005), 1u);  // each copy whole
                                }}),
    [](const ::testing::TestParamInfo<GarbleRow>& info) { return std::string(info.param.name); });

}  // namespace
