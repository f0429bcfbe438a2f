// PluginInterfaceClass against the host kit's runtime: a null organizer, an absent service, and
// calls that reach the service.
#include "hostbridge/PluginInterfaceClass.h"
#include "hostkit/HostRuntime.h"
#include "util/ResultCodes.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

// The two numbers differ, so a holder that passes them on in the wrong order asks for another pair
// and finds nothing.
constexpr VEXA_InterfaceID kProbeId{40002, 400021};

// A service that records what reaches it and answers a set result.
class ProbeService : public hostkit::HostService {
 public:
  struct Received {
    uint32_t funcId;
    void* in;
    void* out;
  };
  // Stores the two pointers without reading through them, so a test may pass null or any address.
  // The record and the answer are handled under one lock, so a call sees a whole result even if
  // SetResult runs on another thread.
  int32_t Call(uint32_t funcId, void* in, void* out) override {
    std::lock_guard lock(mutex_);
    received_.push_back({funcId, in, out});
    return result_;
  }
  void SetResult(int32_t result) {
    std::lock_guard lock(mutex_);
    result_ = result;
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<Received> received_;
  int32_t result_ = 0;
};

// A runtime with the probe service registered under kProbeId.
class InterfaceHolderTest : public ::testing::Test {
 protected:
  // The fixture keeps its own pointer to the probe, through which the tests set its result and
  // read its record after the runtime has passed calls on.
  InterfaceHolderTest() : probe_(std::make_shared<ProbeService>()) { runtime_.AddService(kProbeId, probe_); }

  hostkit::HostRuntime runtime_;
  std::shared_ptr<ProbeService> probe_;
};

TEST(InterfaceHolderWithoutOrganizerTest, HoldsNothingAndEveryCallAnswersServiceUnavailable) {
  PluginInterfaceClass holder(nullptr, kProbeId.moduleId, kProbeId.interfaceId);
  EXPECT_FALSE(holder.IsReady());
  int in = 0, out = 0;
  EXPECT_EQ(holder.Call(0x23200004, &in, &out), vexa::kResultServiceUnavailable);
  EXPECT_EQ(holder.Call(0, nullptr, nullptr), vexa::kResultServiceUnavailable);
}

TEST_F(InterfaceHolderTest, AbsentServiceIsNotReachedAndStillReleasedWithNull) {
  struct Case {
    const char* name;
    VEXA_InterfaceID id;
    bool switchOff;
  };
  const Case cases[] = {
      {"a pair the host does not register", {20001, 200011}, false},
      {"a registered service switched off", kProbeId, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exact counts below are per case; without the reset the second case would see the first
    // one's calls as well.
    runtime_.ResetCounts();
    // In the first case the probe stays available, so only the unknown pair can make the holder
    // come up empty. The second case asks for a known pair and turns the service itself off.
    runtime_.SetServiceAvailable(kProbeId, !c.switchOff);
    {
      // The holder lives in an inner scope because its destructor does the releasing; the counts
      // read after the brace include that release.
      PluginInterfaceClass holder(runtime_.Organizer(), c.id.moduleId, c.id.interfaceId);
      EXPECT_FALSE(holder.IsReady());
      EXPECT_EQ(holder.Call(1, nullptr, nullptr), vexa::kResultServiceUnavailable);
      EXPECT_EQ(runtime_.Counts().releasedNull, 0u) << "nothing released before the holder goes";
    }
    const hostkit::InterfaceCounts counts = runtime_.Counts();
    EXPECT_EQ(counts.getInterfaceCalls, 1u);
    EXPECT_EQ(counts.handedOut, 0u);
    EXPECT_EQ(counts.releasedNull, 1u) << "ReleaseInterface is called with the null value";
    EXPECT_EQ(counts.calls + counts.callsRefused, 0u) << "no call reached the host";
    EXPECT_TRUE(counts.AllReleased());
  }
  // The probe's record is not cleared between cases, so one look at the end covers both.
  EXPECT_TRUE(probe_->received().empty());
}

TEST_F(InterfaceHolderTest, CallsReachTheServiceWithTheirArgumentsAndResultsComeBackUnchanged) {
  // Zero, a positive code and two negative ones. 0xE0FF0007 lies above the int32_t maximum and
  // needs the cast to be allowed in the braces.
  const int32_t results[] = {0, 0x20250001, static_cast<int32_t>(0xE0FF0007), -1};
  int request = 1, reply = 2;
  {
    PluginInterfaceClass holder(runtime_.Organizer(), kProbeId.moduleId, kProbeId.interfaceId);
    ASSERT_TRUE(holder.IsReady());
    for (int32_t result : results) {
      probe_->SetResult(result);
      EXPECT_EQ(holder.Call(0x23200004, &request, &reply), result);
    }
    // The probe still answers -1, the last value the loop set.
    EXPECT_EQ(holder.Call(7, nullptr, nullptr), -1);
  }
  const auto received = probe_->received();
  // Four calls from the loop and the one with null pointers.
  ASSERT_EQ(received.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(received[i].funcId, 0x23200004u);
    EXPECT_EQ(received[i].in, &request);
    EXPECT_EQ(received[i].out, &reply);
  }
  EXPECT_EQ(received[4].funcId, 7u);
  EXPECT_EQ(received[4].in, nullptr);

  // Read after the holder's scope has closed, since the release is counted only then.
  const hostkit::InterfaceCounts counts = runtime_.CountsFor(kProbeId);
  EXPECT_EQ(counts.getInterfaceCalls, 1u) << "the pair arrives module number first";
  EXPECT_EQ(counts.calls, 5u);
  EXPECT_EQ(counts.released, 1u);
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

// Asks for {400021, 40002}, a pair that was not registered, although both numbers belong to the
// probe.
TEST_F(InterfaceHolderTest, SwappedNumbersNameAnotherService) {
  PluginInterfaceClass holder(runtime_.Organizer(), kProbeId.interfaceId, kProbeId.moduleId);
  EXPECT_FALSE(holder.IsReady());
}

TEST_F(InterfaceHolderTest, HoldersOfOneServiceEachObtainAndReleaseTheirOwnInterface) {
  {
    PluginInterfaceClass first(runtime_.Organizer(), kProbeId.moduleId, kProbeId.interfaceId);
    {
      // The second holder is nested so that it goes first; the outstanding count falls from 2 to 1
      // while the first holder is still in use.
      PluginInterfaceClass second(runtime_.Organizer(), kProbeId.moduleId, kProbeId.interfaceId);
      EXPECT_TRUE(first.IsReady());
      EXPECT_TRUE(second.IsReady());
      EXPECT_EQ(runtime_.Counts().Outstanding(), 2u);
    }
    EXPECT_EQ(runtime_.Counts().Outstanding(), 1u);
    // Zero is the probe's initial result, as this test does not set one.
    EXPECT_EQ(first.Call(3, nullptr, nullptr), 0) << "the first interface outlives the second";
  }
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

TEST(InterfaceHolderWithIncompleteOrganizerTest, NullSlotsAreTreatedAsAnAbsentService) {
  // Value initialisation leaves the function pointers null. The organizer's own address is not
  // null, so a check of that address alone would not be enough here.
  SPluginInterfaceOrganizer organizer{};
  PluginInterfaceClass holder(&organizer, 2, 21);
  EXPECT_FALSE(holder.IsReady());
  EXPECT_EQ(holder.Call(14099, nullptr, nullptr), vexa::kResultServiceUnavailable);
}

}  // namespace
