// VEXA_ConfigHelper against a scripted repository: the command ID of a batch, Reset, the
// outcome of each queued item (answered, refused, absent, malformed), the exchange's own
// failures, and construction without memory.
#include "config_test_support.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "vexa/VEXA_HostRecords.h"

#include <gtest/gtest.h>

namespace {

using namespace config_test;
using configclient::kConfigOpAdd;
using configclient::kConfigOpModify;
using configclient::kConfigOpQuery;
namespace wire = configclient::wire;

// Result variables start with this code so that one the helper left alone can be told from one it
// answered. That works only while the code differs from kDone, kRefused and kRefusal.
constexpr int32_t kPreset = vexa::kResultNotDoneYet;
// The literal is above the largest int32_t, so it has an unsigned type and is cast; the stored
// number is -535560176. It serves both as the result of a single reply command and as the result
// of the whole repository call, and in both places it is expected back unchanged.
constexpr int32_t kRefusal = static_cast<int32_t>(0xE0140010);

using HelperTest = ScriptedRepositoryTest;

// --- command IDs and Reset -------------------------------------------------------------------------

TEST_F(HelperTest, QueriesGoAs0x2011AnAddOrModifyMakesIt0x2012AndResetGoesBack) {
  // One helper is kept through three Execute calls, because the test is about what stays in the
  // batch between them. The order matters: query, then modify in the same batch, then Reset and a
  // query again.
  VEXA_ConfigHelper helper(organizer(), configclient::MakeProductConfigScope(u"P"),
                           configclient::kConfigModeProduct);
  uint32_t number = 0;
  int32_t r1 = 0, r2 = 0, r3 = 0;
  ASSERT_EQ(helper.Add(kConfigOpQuery, 1, &number, &number, &r1), kDone);
  EXPECT_TRUE(helper.IsReadOnly());
  ASSERT_EQ(helper.Execute(), kDone);

  const uint32_t sent = 5;
  // The cast gives the null pointer a type. The template overload works out its type from the
  // pointer arguments, and a bare nullptr has none to offer. An item that only sends a value has
  // no receiving variable.
  ASSERT_EQ(helper.Add(kConfigOpModify, 2, &sent, static_cast<uint32_t*>(nullptr), &r2), kDone);
  EXPECT_FALSE(helper.IsReadOnly());
  // The query for ID 1 is still in the batch, so it travels a second time beside the modify for ID
  // 2. One modifying command is enough to send the whole batch, queries included, under the modify
  // function.
  ASSERT_EQ(helper.Execute(), kDone);

  ASSERT_EQ(helper.Reset(), kDone);
  EXPECT_TRUE(helper.IsReadOnly());
  ASSERT_EQ(helper.Add(kConfigOpQuery, 3, &number, &number, &r3), kDone);
  ASSERT_EQ(helper.Execute(), kDone);

  const auto requests = repository_->Requests();
  // The size is asserted and not just expected, since the lines below index the three requests
  // directly.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].funcId, VEXA_FUNC_CONFIG_QUERY_BATCH);
  EXPECT_EQ(requests[1].funcId, VEXA_FUNC_CONFIG_MODIFY_BATCH);
  EXPECT_EQ(requests[2].funcId, VEXA_FUNC_CONFIG_QUERY_BATCH);
  EXPECT_EQ(WireCommands(requests[1].batch->Handle()).size(), 2u)
      << "before Reset the batch keeps its commands";

  // Reset kept the scope and the mode, and emptied the batch.
  CConfigBatchCommands last(*requests[2].batch);
  EXPECT_EQ(last.GetMode(), configclient::kConfigModeProduct);
  EXPECT_EQ(configclient::FieldText(last.GetScope().stLevel2.stNumbers.wszProductId, 128), u"P");
  ASSERT_EQ(last.Commands().size(), 1u);
  // ID 3 was added after Reset. Together with the count of one, this shows that IDs 1 and 2 are
  // gone and not merely hidden behind the new command.
  EXPECT_TRUE(last.FindCommand(3));
}

// The same variable is passed as the value and as the receiver. The content it has at the time of
// the call goes out with the query, so the repository sees "current" and -4 and not an empty
// value.
TEST_F(HelperTest, AQueryCarriesTheReceivingVariableAsItsPlaceholder) {
  VEXA_ConfigHelper helper(organizer());
  std::u16string text = u"current";
  int32_t level = -4;
  int32_t r1 = 0, r2 = 0;
  helper.Add(kConfigOpQuery, 0x02520010, &text, &text, &r1);
  helper.Add(kConfigOpQuery, 0x02570012, &level, &level, &r2);
  helper.Execute();
  ASSERT_EQ(repository_->Requests().size(), 1u);
  // The recorded request is a deep copy, so it can be opened with the batch class after Execute
  // has ended. Reading it this way checks the sent content through the client's own reader instead
  // of item by item.
  CConfigBatchCommands request(*repository_->Requests()[0].batch);
  EXPECT_EQ(request.GetMode(), configclient::kConfigModeGlobal);
  std::u16string sentText;
  int32_t sentLevel = 0;
  EXPECT_EQ(request.GetValue(0x02520010, sentText), kDone);
  EXPECT_EQ(sentText, u"current");
  EXPECT_EQ(request.GetValue(0x02570012, sentLevel), kDone);
  EXPECT_EQ(sentLevel, -4);
  // No tag was passed to Add here; the Int32 tag follows from the int32_t variable.
  EXPECT_EQ(request.FindCommand(0x02570012)->GetValueType(), configclient::kConfigTypeInt32);
}

TEST_F(HelperTest, TwoItemsForOneIdSendOneCommandAndAreBothAnswered) {
  // The reply holds a single command for ID 9, yet two items wait for that ID. Both have to be
  // served from it, so an answer may not be used up by the first item that matches.
  repository_->SetReply({{9, 0, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{42}))}});
  VEXA_ConfigHelper helper(organizer());
  uint32_t first = 0, second = 0;
  int32_t r1 = kPreset, r2 = kPreset;
  EXPECT_EQ(helper.Add(kConfigOpQuery, 9, &first, &first, &r1), kDone);
  EXPECT_EQ(helper.Add(kConfigOpQuery, 9, &second, &second, &r2), kDone);
  ASSERT_EQ(helper.Execute(), kDone);
  EXPECT_EQ(WireCommands(repository_->Requests()[0].batch->Handle()).size(), 1u);
  EXPECT_EQ(r1, kDone);
  EXPECT_EQ(r2, kDone);
  EXPECT_EQ(first, 42u);
  EXPECT_EQ(second, 42u);
}

// --- item outcomes -------------------------------------------------------------------------------

TEST_F(HelperTest, EachItemGetsTheOutcomeOfItsReplyCommand) {
  // Each reply command stands for one kind of outcome, and its ID is also the index of the item's
  // result below. ID 8 appears twice with different numbers, 10 and 20, so the test can tell which
  // one was taken, and ID 10 is left out on purpose.
  repository_->SetReply({
      {1, 0, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{300}))},       // answered
      {2, kRefusal, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{1}))},  // refused query
      {3, 0, ValueItem(12, nullptr)},                                                 // unknown tag
      {4, 0,
       ValueItem(9, [](VEXA_DataHandle v) { VEXA_Msg_PutWString(v, wire::kValue, u"9", 1); })},  // wrong kind
      {5, 0,
       ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{300}))},  // does not fit the item's type
      {6, kRefusal, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{2}))},  // refused modify
      {7, 0, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{3}))},         // modify carried out
      {8, 0, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{10}))},  // first of two for one ID
      {8, 0, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{20}))},
      {9, 0, ValueOf(Holding(configclient::kConfigTypeUInt32, uint32_t{7}))},  // converts into int32
                                                                               // no command for ID 10
  });
  VEXA_ConfigHelper helper(organizer());
  // Variables that must stay untouched start at 77, a number that no reply carries. Those expected
  // to be answered start at 0, so that a missing write is noticed as well.
  uint32_t v1 = 0, v2 = 77, v3 = 77, v4 = 77, v8 = 0, v10 = 77;
  bool v5 = false;
  int32_t v9 = 0;
  const uint32_t sent = 1;
  // The array has eleven places so that r[n] belongs to command ID n; place 0 is filled but goes
  // with no item.
  int32_t r[11];
  std::fill(std::begin(r), std::end(r), kPreset);
  helper.Add(kConfigOpQuery, 1, &v1, &v1, &r[1]);
  helper.Add(kConfigOpQuery, 2, &v2, &v2, &r[2]);
  helper.Add(kConfigOpQuery, 3, &v3, &v3, &r[3]);
  helper.Add(kConfigOpQuery, 4, &v4, &v4, &r[4]);
  // With nullptr as the value there is nothing to deduce the type from, so bool is named. A query
  // may be queued without a placeholder; the reply 300 is nonzero and arrives as true.
  helper.Add<bool>(kConfigOpQuery, 5, nullptr, &v5, &r[5]);
  helper.Add(kConfigOpModify, 6, &sent, static_cast<uint32_t*>(nullptr), &r[6]);
  helper.Add(kConfigOpModify, 7, &sent, static_cast<uint32_t*>(nullptr), &r[7]);
  helper.Add(kConfigOpQuery, 8, &v8, &v8, &r[8]);
  helper.Add(kConfigOpQuery, 9, &v9, &v9, &r[9]);
  helper.Add(kConfigOpQuery, 10, &v10, &v10, &r[10]);
  // Execute reports on the exchange only. Refused, malformed and absent commands show up in the
  // items' own result variables, so a caller has to look at both.
  ASSERT_EQ(helper.Execute(), kDone) << "whatever the items' outcomes";

  EXPECT_EQ(r[1], kDone);
  EXPECT_EQ(v1, 300u);
  EXPECT_EQ(r[2], kRefusal) << "the repository's code, unchanged";
  EXPECT_EQ(v2, 77u);
  EXPECT_EQ(r[3], kRefused) << "a command without value";
  EXPECT_EQ(v3, 77u);
  EXPECT_EQ(r[4], kRefused) << "a value of the wrong kind";
  EXPECT_EQ(v4, 77u);
  EXPECT_EQ(r[5], kDone) << "300 as bool";
  EXPECT_TRUE(v5);
  EXPECT_EQ(r[6], kRefusal);
  EXPECT_EQ(r[7], kDone);
  EXPECT_EQ(r[8], kDone);
  EXPECT_EQ(v8, 10u) << "the first command of a duplicated ID answers";
  EXPECT_EQ(r[9], kDone);
  EXPECT_EQ(v9, 7);
  EXPECT_EQ(r[10], kRefused) << "the reply lacks the ID";
  EXPECT_EQ(v10, 77u);
}

// No reply is scripted, so the repository call succeeds but leaves the reply wrapper as it was.
// Execute still counts as done, and the item is treated like one whose ID the reply lacks.
TEST_F(HelperTest, AReplyThatIsNoBatchAnswersEveryItemAsMissing) {
  VEXA_ConfigHelper helper(organizer());
  bool flag = false;
  int32_t result = kPreset;
  helper.Add(kConfigOpQuery, 0x02510011, &flag, &flag, &result);
  ASSERT_EQ(helper.Execute(), kDone);
  EXPECT_EQ(result, kRefused);
}

TEST_F(HelperTest, AComplexValueIsReceivedIntoTheCallersWrapper) {
  VEXA_DataHandleWrapper stored;
  VEXA_Msg_CreateDataHandle(0, &stored.Handle());
  const uint8_t bytes[] = {9, 8, 7};
  VEXA_Msg_PutBinary(stored.Handle(), 133975, bytes, sizeof bytes);
  repository_->SetReply({{0x12580002, 0, ValueOf(Holding(configclient::kConfigTypeComplex, stored))}});

  VEXA_ConfigHelper helper(organizer(), configclient::MakeProductConfigScope(u"P"), 1);
  // The wrapper is empty when it is queued as placeholder and receiver; its handle comes from the
  // reply. The bytes 9, 8, 7 under item 133975 must come through the nested handle intact.
  VEXA_DataHandleWrapper received;
  int32_t result = 0;
  ASSERT_EQ(helper.Add(kConfigOpQuery, 0x12580002, &received, &received, &result), kDone);
  ASSERT_EQ(helper.Execute(), kDone);
  EXPECT_EQ(result, kDone);
  EXPECT_EQ(hostkit_test::BinaryAt(received.Handle(), 133975), std::vector<uint8_t>(bytes, bytes + 3));
}

// --- the exchange's own failures -------------------------------------------------------------------

TEST_F(HelperTest, WithoutTheRepositoryNothingIsAnsweredAndTheNullInterfaceIsReleased) {
  // The service is switched off before Execute, which is where the interface is requested. The
  // flag starts as true so that a stray reset to false would be seen.
  runtime_.SetServiceAvailable(VEXA_CONFIG_REPOSITORY_SERVICE, false);
  VEXA_ConfigHelper helper(organizer());
  bool flag = true;
  int32_t result = kPreset;
  helper.Add(kConfigOpQuery, 0x02510011, &flag, &flag, &result);
  EXPECT_EQ(helper.Execute(), vexa::kResultServiceUnavailable);
  EXPECT_EQ(result, kPreset);
  EXPECT_TRUE(flag);
  EXPECT_EQ(runtime_.Counts().releasedNull, 1u) << "the release is called with null";
  EXPECT_TRUE(repository_->Requests().empty());
}

TEST_F(HelperTest, WithoutAnOrganizerTheServiceIsUnavailable) {
  VEXA_ConfigHelper helper(nullptr);
  bool flag = true;
  int32_t result = kPreset;
  helper.Add(kConfigOpQuery, 1, &flag, &flag, &result);
  EXPECT_EQ(helper.Execute(), vexa::kResultServiceUnavailable);
  EXPECT_EQ(result, kPreset);
}

TEST_F(HelperTest, AFailedRepositoryCallIsReturnedAndTheItemsKeepTheirResults) {
  // This makes the call itself fail, unlike a reply command that carries a refusal. The code then
  // comes back from Execute, and the item's result keeps its preset.
  repository_->SetResult(kRefusal);
  VEXA_ConfigHelper helper(organizer());
  const uint32_t sent = 3;
  int32_t result = kPreset;
  helper.Add(kConfigOpModify, 1, &sent, static_cast<uint32_t*>(nullptr), &result);
  EXPECT_EQ(helper.Execute(), kRefusal);
  EXPECT_EQ(result, kPreset);
}

TEST_F(HelperTest, ABatchThatCannotBeSerializedIsNotSent) {
  VEXA_ConfigHelper helper(organizer());
  const uint32_t sent = 3;
  int32_t result = kPreset;
  util::testing::FailAllocations(util::AllocationSite::kConfigValue, 1);
  ASSERT_EQ(helper.Add(kConfigOpModify, 1, &sent, static_cast<uint32_t*>(nullptr), &result), kDone);
  EXPECT_EQ(helper.Execute(), kRefused);
  EXPECT_TRUE(repository_->Requests().empty());
  EXPECT_EQ(runtime_.Counts().getInterfaceCalls, 0u) << "the host is not contacted";
  EXPECT_EQ(result, kPreset);
}

TEST_F(HelperTest, EveryExecuteObtainsAndReleasesItsOwnInterface) {
  VEXA_ConfigHelper helper(organizer());
  bool flag = false;
  int32_t result = 0;
  helper.Add(kConfigOpQuery, 1, &flag, &flag, &result);
  helper.Execute();
  helper.Execute();
  // Two Execute calls on one helper must show two interfaces handed out and two released, so none
  // is cached in the helper between calls.
  const hostkit::InterfaceCounts counts = runtime_.CountsFor(VEXA_CONFIG_REPOSITORY_SERVICE);
  EXPECT_EQ(counts.handedOut, 2u);
  EXPECT_EQ(counts.released, 2u);
}

// --- Add's refusals and construction without memory --------------------------------------------------

TEST_F(HelperTest, AddRefusesWhatItCannotQueue) {
  VEXA_ConfigHelper helper(organizer());
  uint32_t number = 0;
  int8_t small = 0;
  int32_t result = 0;
  EXPECT_EQ(helper.Add(kConfigOpQuery, 1, configclient::kConfigTypeInt8, &small, &small, &result), kRefused)
      << "a type a batch does not take";
  EXPECT_EQ(helper.Add(kConfigOpQuery, 1, configclient::kConfigTypeUInt32, nullptr, &number, nullptr),
            kRefused)
      << "no result variable";
  EXPECT_EQ(helper.Add(kConfigOpQuery, 1, configclient::kConfigTypeUInt32, &number, nullptr, &result),
            kRefused)
      << "a query without a receiving variable";
  EXPECT_EQ(helper.Add(kConfigOpAdd, 1, configclient::kConfigTypeUInt32, nullptr, &number, &result), kRefused)
      << "an add without a value";
  // Tag 0 belongs to no value type and is refused like the Int8 tag above, although all the
  // pointers are given.
  EXPECT_EQ(helper.Add(kConfigOpQuery, 1, 0, &number, &number, &result), kRefused);
  EXPECT_TRUE(helper.IsReadOnly()) << "nothing was queued";
  // An empty batch is not an error: it is still sent, as a request without commands. This also
  // confirms that none of the refused calls left a command behind.
  EXPECT_EQ(helper.Execute(), kDone);
  EXPECT_TRUE(WireCommands(repository_->Requests()[0].batch->Handle()).empty());
}

TEST_F(HelperTest, AHelperWithoutBatchRefusesEverything) {
  util::testing::FailAllocations(util::AllocationSite::kConfigHelperBatch, 1);
  VEXA_ConfigHelper helper(organizer());
  EXPECT_EQ(helper.GetConstructResult(), vexa::kResultOutOfMemory);
  bool flag = false;
  int32_t result = kPreset;
  EXPECT_EQ(helper.Add(kConfigOpQuery, 1, &flag, &flag, &result), vexa::kResultOutOfMemory);
  EXPECT_EQ(helper.Execute(), vexa::kResultOutOfMemory);
  EXPECT_EQ(helper.Reset(), vexa::kResultNotDoneYet);
  EXPECT_EQ(result, kPreset);
  EXPECT_EQ(runtime_.Counts().getInterfaceCalls, 0u);
}

TEST_F(HelperTest, ABatchWithoutImplementationObjectRefusesAdd) {
  util::testing::FailAllocations(util::AllocationSite::kConfigBatchImp, 1);
  VEXA_ConfigHelper helper(organizer());
  EXPECT_EQ(helper.GetConstructResult(), kDone) << "the batch itself was made";
  bool flag = false;
  int32_t result = kPreset;
  EXPECT_EQ(helper.Add(kConfigOpQuery, 1, &flag, &flag, &result), kRefused);
  EXPECT_EQ(helper.Execute(), kRefused);
}

TEST_F(HelperTest, AResetWithoutMemoryLeavesNoBatch) {
  VEXA_ConfigHelper helper(organizer());
  util::testing::FailAllocations(util::AllocationSite::kConfigHelperBatch, 1);
  EXPECT_EQ(helper.Reset(), vexa::kResultOutOfMemory);
  EXPECT_EQ(helper.Execute(), vexa::kResultOutOfMemory);
  EXPECT_EQ(helper.Reset(), vexa::kResultNotDoneYet);

  VEXA_ConfigHelper second(organizer());
  util::testing::FailAllocations(util::AllocationSite::kConfigBatchImp, 1);
  EXPECT_EQ(second.Reset(), vexa::kResultOutOfMemory) << "a new batch without implementation object";
}

}  // namespace
