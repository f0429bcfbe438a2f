// The host runtime: the organizer's four functions, interface leases and their counts, the
// availability switch, the module path, and the recording event and command services.
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/FileAccessService.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/HostServices.h"
#include "hostkit/SystemInfoService.h"
#include "msg_test_support.h"
#include "platform/text.h"
#include "refusing_allocator.h"
#include "vexa/VEXA_HostRecords.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

using namespace hostkit_test;
using hostkit::HostRuntime;

// A service that answers the function ID it was called with, or throws for function 666.
class EchoService : public hostkit::HostService {
 public:
  int32_t Call(uint32_t funcId, void*, void*) override {
    if (funcId == 666) throw std::runtime_error("service failure");
    return static_cast<int32_t>(funcId);
  }
};

constexpr VEXA_InterfaceID kEchoId{5, 51};

// A runtime whose organizer offers EchoService under kEchoId; the tests call the organizer's
// functions exactly as a plug-in does.
class OrganizerTest : public NoLeaksTest {
 protected:
  OrganizerTest() { runtime_.AddService(kEchoId, std::make_shared<EchoService>()); }

  void* Get(VEXA_InterfaceID id) { return org()->GetInterface(org(), id); }
  int32_t Release(void* iface) { return org()->ReleaseInterface(org(), iface); }
  int32_t Call(void* iface, uint32_t funcId) {
    return org()->CallInterfaceFunc(org(), iface, funcId, nullptr, nullptr);
  }
  SPluginInterfaceOrganizer* org() { return runtime_.Organizer(); }

  HostRuntime runtime_;
};

TEST_F(OrganizerTest, TheRecordHoldsTheFourSlotsAndNothingElse) {
  EXPECT_NE(org()->GetInterface, nullptr);
  EXPECT_NE(org()->ReleaseInterface, nullptr);
  EXPECT_NE(org()->CallInterfaceFunc, nullptr);
  EXPECT_NE(org()->GetModulePath, nullptr);
  for (void* slot : org()->reserved) EXPECT_EQ(slot, nullptr);
}

TEST_F(OrganizerTest, EachGetInterfaceHandsOutALeaseOfItsOwn) {
  void* first = Get(kEchoId);
  void* second = Get(kEchoId);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(Call(first, 41), 41);
  EXPECT_EQ(Release(first), hostkit::kHostOk);
  EXPECT_EQ(Call(second, 42), 42) << "ending one lease leaves the other";
  EXPECT_EQ(Release(second), hostkit::kHostOk);
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

// Every allocation of a GetInterface refused once, k = 1, 2, ...: the organizer answers null and
// counts nothing, as if the call had not been made, until a call that refuses none hands out a
// lease; the counts then say that every interface handed out was released.
TEST_F(OrganizerTest, AGetInterfaceOutOfMemoryAnswersNullAndCountsNothing) {
  uint64_t refused = 0;
  for (uint64_t k = 1; k < 100; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const hostkit::InterfaceCounts before = runtime_.Counts();
    void* iface = nullptr;
    refusing_allocator::FailAt(k);
    {
      refusing_allocator::Window window;
      iface = Get(kEchoId);
    }
    const uint64_t seen = refusing_allocator::Seen();
    refusing_allocator::FailAt(0);
    if (seen < k) {
      ASSERT_NE(iface, nullptr);
      EXPECT_EQ(Release(iface), hostkit::kHostOk);
      break;
    }
    ++refused;
    EXPECT_EQ(iface, nullptr);
    EXPECT_EQ(runtime_.Counts().getInterfaceCalls, before.getInterfaceCalls);
    EXPECT_EQ(runtime_.Counts().handedOut, before.handedOut);
    EXPECT_EQ(runtime_.CountsFor(kEchoId).getInterfaceCalls, before.getInterfaceCalls);
  }
  EXPECT_GT(refused, 0u);
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

TEST_F(OrganizerTest, UnknownOrSwitchedOffPairsAnswerNull) {
  EXPECT_EQ(Get(VEXA_InterfaceID{5, 52}), nullptr);
  EXPECT_EQ(Get(VEXA_InterfaceID{51, 5}), nullptr);
  runtime_.SetServiceAvailable(kEchoId, false);
  EXPECT_EQ(Get(kEchoId), nullptr);
  runtime_.SetServiceAvailable(kEchoId, true);
  void* iface = Get(kEchoId);
  EXPECT_NE(iface, nullptr);
  Release(iface);
}

TEST_F(OrganizerTest, SwitchSetBeforeRegistrationApplies) {
  HostRuntime runtime;
  runtime.SetServiceAvailable(VEXA_COMMAND_SERVICE, false);
  runtime.AddService(VEXA_COMMAND_SERVICE, std::make_shared<hostkit::CommandService>());
  EXPECT_EQ(runtime.Organizer()->GetInterface(runtime.Organizer(), VEXA_COMMAND_SERVICE), nullptr);
}

TEST_F(OrganizerTest, CountsTellReleasedNullAndForeignValuesApart) {
  Get(VEXA_InterfaceID{9, 9});  // absent
  Release(nullptr);
  void* lease = Get(kEchoId);
  int foreign = 0;
  EXPECT_EQ(Release(&foreign), hostkit::kHostUnknownInterface);
  EXPECT_EQ(Call(&foreign, 1), hostkit::kHostUnknownInterface);
  EXPECT_EQ(Release(lease), hostkit::kHostOk);
  EXPECT_EQ(Release(lease), hostkit::kHostUnknownInterface) << "a second release of one lease";
  EXPECT_EQ(Call(lease, 1), hostkit::kHostUnknownInterface) << "a call through an ended lease";

  const hostkit::InterfaceCounts all = runtime_.Counts();
  EXPECT_EQ(all.getInterfaceCalls, 2u);
  EXPECT_EQ(all.handedOut, 1u);
  EXPECT_EQ(all.released, 1u);
  EXPECT_EQ(all.releasedNull, 1u);
  EXPECT_EQ(all.releasedUnknown, 2u);
  EXPECT_EQ(all.calls, 0u);
  EXPECT_EQ(all.callsRefused, 2u);
  EXPECT_FALSE(all.AllReleased()) << "foreign releases are a fault of the caller";

  const hostkit::InterfaceCounts echo = runtime_.CountsFor(kEchoId);
  EXPECT_EQ(echo.getInterfaceCalls, 1u);
  EXPECT_EQ(echo.released, 1u);
  EXPECT_EQ(runtime_.CountsFor(VEXA_InterfaceID{9, 9}).getInterfaceCalls, 1u);
  runtime_.ResetCounts();
  EXPECT_EQ(runtime_.Counts().getInterfaceCalls, 0u);
}

TEST_F(OrganizerTest, AnOpenLeaseKeepsTheServiceItWasGiven) {
  void* lease = Get(kEchoId);
  runtime_.AddService(kEchoId, std::make_shared<hostkit::EventService>());
  EXPECT_EQ(Call(lease, 77), 77) << "still the echo service";
  Release(lease);
  void* fresh = Get(kEchoId);
  EXPECT_EQ(Call(fresh, 77), hostkit::kHostUnknownFunction) << "now the event service";
  Release(fresh);
}

TEST_F(OrganizerTest, AServiceThatThrowsAnswersServiceFailed) {
  void* lease = Get(kEchoId);
  EXPECT_EQ(Call(lease, 666), hostkit::kHostServiceFailed);
  Release(lease);
}

TEST_F(OrganizerTest, ModulePathDefaultsToTheProgramWithBackslashes) {
  const std::u16string path = org()->GetModulePath(org());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.find(u'/'), std::u16string::npos);
  const auto lastSeparator = path.rfind(u'\\');
  ASSERT_NE(lastSeparator, std::u16string::npos);
  EXPECT_EQ(path.compare(lastSeparator + 1, 19, u"hostkit_runtime_tes"), 0);

  std::u16string folder = path.substr(0, lastSeparator);
  for (char16_t& c : folder) c = c == u'\\' ? u'/' : c;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(platform::Utf16ToUtf8(folder))));
}

TEST_F(OrganizerTest, ModulePathIsWhatTheHostSet) {
  runtime_.SetModulePath(u"C:\\Program Files\\Kestrova\\VEXA\\6.5.1143\\plugEngineQOREL.dll");
  EXPECT_EQ(std::u16string(org()->GetModulePath(org())),
            u"C:\\Program Files\\Kestrova\\VEXA\\6.5.1143\\plugEngineQOREL.dll");
  runtime_.SetModulePath(u"qorelkit.dll");
  EXPECT_EQ(std::u16string(org()->GetModulePath(org())), u"qorelkit.dll");
}

// --- the recording services ------------------------------------------------------------------------

struct RecordingServiceCase {
  const char* name;
  VEXA_InterfaceID id;
  uint32_t registerId;
  uint32_t unregisterId;
};

const RecordingServiceCase kRecordingServices[] = {
    {"event service", VEXA_EVENT_SERVICE, VEXA_FUNC_REGISTER_EVENT, VEXA_FUNC_UNREGISTER_EVENT},
    {"command service", VEXA_COMMAND_SERVICE, VEXA_FUNC_REGISTER_COMMANDS, VEXA_FUNC_UNREGISTER_COMMANDS},
};

using RecordingServiceTest = NoLeaksTest;

// Builds a request the way a plug-in does (a wrapper with three signed items), passes it,
// destroys it, and reads the copy that the service recorded.
TEST_F(RecordingServiceTest, RecordingServicesKeepACopyOfEachRequest) {
  auto runtime = hostkit::MakeStandardHostRuntime();
  SPluginInterfaceOrganizer* org = runtime->Organizer();
  for (const auto& c : kRecordingServices) {
    SCOPED_TRACE(c.name);
    auto service = runtime->Service<hostkit::RecordingService>(c.id);
    ASSERT_NE(service, nullptr);
    void* iface = org->GetInterface(org, c.id);
    ASSERT_NE(iface, nullptr);
    for (uint32_t funcId : {c.registerId, c.unregisterId}) {
      VEXA_DataHandleWrapper request;
      ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &request.Handle()), VEXA_MSG_OK);
      VEXA_Msg_PutInt32(request.Handle(), 132878, 0x40016002);
      VEXA_Msg_PutInt32(request.Handle(), 133073, 10007);
      VEXA_Msg_PutInt32(request.Handle(), 133074, 100071);
      EXPECT_EQ(org->CallInterfaceFunc(org, iface, funcId, &request, nullptr), hostkit::kHostOk);
    }
    org->ReleaseInterface(org, iface);

    const auto calls = service->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].funcId, c.registerId);
    EXPECT_EQ(calls[1].funcId, c.unregisterId);
    for (const auto& call : calls) {
      ASSERT_NE(call.data, nullptr);
      EXPECT_TRUE(call.hadInput);
      EXPECT_FALSE(call.hadOutput);
      EXPECT_EQ(Int32At(call.data->Handle(), 132878), 0x40016002);
      EXPECT_EQ(Int32At(call.data->Handle(), 133073), 10007);
      EXPECT_EQ(Int32At(call.data->Handle(), 133074), 100071);
      EXPECT_EQ(NameOf(call.data->Handle()), 0u);
    }
    EXPECT_EQ(service->CallsOf(c.unregisterId).size(), 1u);
    service->Clear();
  }
}

TEST_F(RecordingServiceTest, RecordingServicesAnswerTheirSetResultsAndRefuseTheRest) {
  for (const auto& c : kRecordingServices) {
    SCOPED_TRACE(c.name);
    auto runtime = hostkit::MakeStandardHostRuntime();
    auto service = runtime->Service<hostkit::RecordingService>(c.id);
    VEXA_DataHandleWrapper request;
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &request.Handle()), VEXA_MSG_OK);

    service->SetResult(c.registerId, static_cast<int32_t>(0xE0FF0002));
    EXPECT_EQ(service->Call(c.registerId, &request, nullptr), static_cast<int32_t>(0xE0FF0002));
    EXPECT_EQ(service->Call(c.unregisterId, &request, nullptr), hostkit::kHostOk);
    EXPECT_EQ(service->Call(c.unregisterId, nullptr, nullptr), hostkit::kHostInvalidParameter);
    EXPECT_EQ(service->Call(24101, &request, nullptr), hostkit::kHostUnknownFunction);

    const auto calls = service->Calls();
    ASSERT_EQ(calls.size(), 4u) << "refused calls are recorded too";
    EXPECT_FALSE(calls[2].hadInput);
    EXPECT_EQ(calls[2].data, nullptr);
    EXPECT_EQ(calls[3].data, nullptr) << "the input of an unknown function is not read";
  }
}

TEST_F(RecordingServiceTest, RecordedCopyIsASnapshotOfTheRequest) {
  hostkit::EventService service;
  OwnedHandle request(0);
  VEXA_DataHandleWrapper wrapper(request.get());
  VEXA_Msg_PutInt32(wrapper.Handle(), 1, 1);
  service.Call(VEXA_FUNC_REGISTER_EVENT, &wrapper, nullptr);
  VEXA_Msg_PutInt32(request.get(), 1, 2);  // the caller goes on with its object
  const auto calls = service.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(SizeOf(calls[0].data->Handle(), 1), 1u);
}

TEST(StandardHostRuntimeTest, OffersTheEventCommandRepositoryFileAccessAndSystemInfoServicesOnly) {
  auto runtime = hostkit::MakeStandardHostRuntime();
  EXPECT_NE(runtime->Service<hostkit::EventService>(VEXA_EVENT_SERVICE), nullptr);
  EXPECT_NE(runtime->Service<hostkit::CommandService>(VEXA_COMMAND_SERVICE), nullptr);
  EXPECT_NE(runtime->Service<hostkit::ConfigRepositoryService>(VEXA_CONFIG_REPOSITORY_SERVICE), nullptr);
  EXPECT_NE(runtime->Service<hostkit::FileAccessService>(VEXA_FILE_ACCESS_SERVICE), nullptr);
  EXPECT_NE(runtime->Service<hostkit::SystemInfoService>(VEXA_SYSINFO_SERVICE), nullptr);
  EXPECT_EQ(runtime->Service<hostkit::CommandService>(VEXA_EVENT_SERVICE), nullptr) << "typed look-up";
  EXPECT_EQ(runtime->Organizer()->GetInterface(runtime->Organizer(), VEXA_InterfaceID{40002, 400022}),
            nullptr)
      << "nothing else is offered";
}

TEST(StandardHostRuntimeTest, SystemInfoServiceAnswersThroughTheOrganizerAndCanBeSwitchedOff) {
  auto runtime = hostkit::MakeStandardHostRuntime();
  SPluginInterfaceOrganizer* org = runtime->Organizer();
  void* iface = org->GetInterface(org, VEXA_SYSINFO_SERVICE);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(org->CallInterfaceFunc(org, iface, CMD_SI_QUERY_FILE_STAT, nullptr, nullptr),
            hostkit::kHostInvalidParameter)
      << "the call reached the service";
  EXPECT_EQ(org->ReleaseInterface(org, iface), hostkit::kHostOk);
  runtime->SetServiceAvailable(VEXA_SYSINFO_SERVICE, false);
  EXPECT_EQ(org->GetInterface(org, VEXA_SYSINFO_SERVICE), nullptr);
  runtime->SetServiceAvailable(VEXA_SYSINFO_SERVICE, true);
  iface = org->GetInterface(org, VEXA_SYSINFO_SERVICE);
  EXPECT_NE(iface, nullptr);
  org->ReleaseInterface(org, iface);
}

}  // namespace
