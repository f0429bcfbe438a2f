// Batches: the product scope, the wire form written (every item, ascending IDs), one command
// per ID, reading a batch back (cut texts, duplicates, stray items), and a batch without its
// implementation object.
#include "config_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace config_test;
using configclient::VEXA_ConfigScope;
using hostkit_test::OwnedHandle;
namespace wire = configclient::wire;

// Failures armed with FailAllocations stay set after a test body ends, so the fixture resets them
// in TearDown, which GoogleTest also runs after an ASSERT has cut a test short.
class BatchTest : public hostkit_test::NoLeaksTest {
 protected:
  void TearDown() override {
    // The reset comes before the base class's TearDown, so an armed failure can't disturb that
    // step or the next test.
    StopFailingAllocations();
    NoLeaksTest::TearDown();
  }

  // The batch serialized into a fresh request handle.
  static void SerializeInto(const CConfigBatchCommands& batch, VEXA_DataHandleWrapper& request,
                            int32_t expected = kDone) {
    // The wrapper gets a handle named 0 first, because Serialize swaps the target's handle for a
    // new one named wire::kBatch. The result is checked with EXPECT, so a test that expects
    // kRefused can still read what was written.
    VEXA_Msg_CreateDataHandle(0, &request.Handle());
    EXPECT_EQ(batch.Serialize(request), expected);
  }
};

// --- the product scope -------------------------------------------------------------------------

struct ProductIdCase {
  const char* name;
  std::u16string productId;
  // Number of UTF-16 units, counted from the front, that must survive in the scope's field.
  size_t keptUnits;
};

class ProductScopeTest : public BatchTest, public ::testing::WithParamInterface<ProductIdCase> {};

TEST_P(ProductScopeTest, TheScopeCarriesTheIdentifierAndAtMost127UnitsOfTheProductId) {
  const VEXA_ConfigScope scope = configclient::MakeProductConfigScope(GetParam().productId);
  EXPECT_EQ(configclient::FieldText(scope.szScopeId, configclient::kScopeIdChars),
            "00000001-0000-0000-0000-000000000001");
  // FieldText is given the field's size in units and yields the text before the terminating NUL,
  // so the comparison covers the cut as well as the content.
  const std::u16string_view kept =
      configclient::FieldText(scope.stLevel2.stNumbers.wszProductId, configclient::kScopeProductIdChars);
  // substr clamps to the end of the text, so the empty ID with 0 kept units compares as an empty
  // view.
  EXPECT_EQ(kept, std::u16string_view(GetParam().productId).substr(0, GetParam().keptUnits));
  EXPECT_EQ(scope.stLevel2.szSecondId[0], '\0');
  EXPECT_EQ(scope.stLevel2.szThirdId[0], '\0');
  EXPECT_EQ(scope.stLevel2.stNumbers.nFirstNumber, 0u);

  // And on the wire, and back.
  CConfigBatchCommands batch(scope, configclient::kConfigModeProduct);
  VEXA_DataHandleWrapper request;
  // The second half repeats the check after a round trip. An ID already cut to 127 units has to
  // come back unchanged and not lose another unit to the terminator.
  SerializeInto(batch, request);
  CConfigBatchCommands back(request);
  const VEXA_ConfigScope read = back.GetScope();
  EXPECT_EQ(configclient::FieldText(read.stLevel2.stNumbers.wszProductId, configclient::kScopeProductIdChars),
            kept);
}

// The field holds 128 units and the last is kept for the NUL, which puts the edge between 127 and
// 128. "Of130" is 129 times p and then q, so the expected 127 units are p alone. "EndsAtANul"
// passes the length 5 explicitly to get the NUL inside the string; reading the field back then
// stops after "ab", giving 2 units.
INSTANTIATE_TEST_SUITE_P(Lengths, ProductScopeTest,
                         ::testing::Values(ProductIdCase{"Short", u"ProductA", 8},
                                           ProductIdCase{"Empty", u"", 0},
                                           ProductIdCase{"Exactly127", std::u16string(127, u'p'), 127},
                                           ProductIdCase{"Of128", std::u16string(128, u'p'), 127},
                                           ProductIdCase{"Of130", std::u16string(129, u'p') + u"q", 127},
                                           ProductIdCase{"EndsAtANul", std::u16string(u"ab\0cd", 5), 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the wire form -----------------------------------------------------------------------------

TEST_F(BatchTest, AGlobalBatchSendsTheWholeScopeWithEmptyTextsAndZeros) {
  CConfigBatchCommands batch;
  // The bool argument gives the query a value. A command without one would make Serialize answer
  // kRefused and fail the check inside SerializeInto.
  batch.AddCommand(configclient::kConfigOpQuery, 0x02510011, false);
  VEXA_DataHandleWrapper request;
  SerializeInto(batch, request);
  const VEXA_DataHandle h = request.Handle();
  EXPECT_EQ(hostkit_test::NameOf(h), wire::kBatch);
  EXPECT_EQ(hostkit_test::UInt32At(h, wire::kBatchMode), configclient::kConfigModeGlobal);

  // The scope is nested four deep: scope, level2, level3, numbers. Each handle fetched below is
  // the container for the next fetch, hence ASSERT on the fetches and EXPECT on the items.
  OwnedHandle scope, level2, level3, numbers;
  ASSERT_EQ(VEXA_Msg_GetDataAt(h, wire::kScope, 0, scope.out()), VEXA_MSG_OK);
  EXPECT_EQ(hostkit_test::StringAt(scope.get(), wire::kScopeId), "");
  ASSERT_EQ(VEXA_Msg_GetDataAt(scope.get(), wire::kScopeLevel2, 0, level2.out()), VEXA_MSG_OK);
  EXPECT_EQ(hostkit_test::StringAt(level2.get(), wire::kScopeSecondId), "");
  EXPECT_EQ(hostkit_test::StringAt(level2.get(), wire::kScopeThirdId), "");
  ASSERT_EQ(VEXA_Msg_GetDataAt(level2.get(), wire::kScopeLevel3, 0, level3.out()), VEXA_MSG_OK);
  // UInt32At yields an optional, so an item that was left out doesn't compare equal to 0u. The
  // zeros therefore have to be written, not just implied.
  EXPECT_EQ(hostkit_test::UInt32At(level3.get(), wire::kScopeFirstNumber), 0u);
  EXPECT_EQ(hostkit_test::WStringAt(level3.get(), wire::kScopeProductId), u"");
  ASSERT_EQ(VEXA_Msg_GetDataAt(level3.get(), wire::kScopeNumbers, 0, numbers.out()), VEXA_MSG_OK);
  // The item number is streamed into the message because the loop would otherwise not show which
  // of the further numbers failed.
  for (uint32_t item : wire::kScopeFurtherNumbers)
    EXPECT_EQ(hostkit_test::UInt32At(numbers.get(), item), 0u) << item;
  EXPECT_EQ(hostkit_test::SizeOf(h, wire::kBatchCommand), 1u);
}

TEST_F(BatchTest, AGivenScopeAndModeTravelWhole) {
  // Each field gets a different value, so two fields swapped in writing or reading show up as a
  // mismatch.
  VEXA_ConfigScope scope = configclient::MakeProductConfigScope(u"Prod");
  configclient::CopyToField("second", scope.stLevel2.szSecondId, configclient::kScopeIdChars);
  configclient::CopyToField("third", scope.stLevel2.szThirdId, configclient::kScopeIdChars);
  scope.stLevel2.stNumbers.nFirstNumber = 11;
  scope.stLevel2.stNumbers.nFurtherNumbers[0] = 12;
  scope.stLevel2.stNumbers.nFurtherNumbers[1] = 13;
  scope.stLevel2.stNumbers.nFurtherNumbers[2] = 14;
  // The mode 7 is expected back as given, which shows that a batch carries the number through both
  // directions without changing it.
  CConfigBatchCommands batch(scope, 7);
  VEXA_DataHandleWrapper request;
  SerializeInto(batch, request);

  CConfigBatchCommands back(request);
  ASSERT_TRUE(back.HasImp());
  EXPECT_EQ(back.GetMode(), 7u);
  const VEXA_ConfigScope read = back.GetScope();
  // The literal sizes 37 and 128 are the field lengths including the terminator: 36 characters for
  // an ID text and 127 units for the product ID.
  EXPECT_EQ(configclient::FieldText(read.szScopeId, 37), configclient::kProductScopeId);
  EXPECT_EQ(configclient::FieldText(read.stLevel2.szSecondId, 37), "second");
  EXPECT_EQ(configclient::FieldText(read.stLevel2.szThirdId, 37), "third");
  EXPECT_EQ(configclient::FieldText(read.stLevel2.stNumbers.wszProductId, 128), u"Prod");
  EXPECT_EQ(read.stLevel2.stNumbers.nFirstNumber, 11u);
  EXPECT_EQ(read.stLevel2.stNumbers.nFurtherNumbers[0], 12u);
  EXPECT_EQ(read.stLevel2.stNumbers.nFurtherNumbers[1], 13u);
  EXPECT_EQ(read.stLevel2.stNumbers.nFurtherNumbers[2], 14u);
}

TEST_F(BatchTest, CommandsGoOnTheWireInAscendingOrderOfId) {
  CConfigBatchCommands batch;
  // The IDs are added in falling order, so neither insertion order nor its luck can produce the
  // expected sequence. The braces in uint32_t{0} matter too: a plain 0 is an int and would pick
  // the signed overload.
  batch.AddCommand(configclient::kConfigOpQuery, 0x12570009, uint32_t{0});
  batch.AddCommand(configclient::kConfigOpQuery, 0x12570004, uint32_t{0});
  batch.AddCommand(configclient::kConfigOpQuery, 0x02510011, false);
  VEXA_DataHandleWrapper request;
  SerializeInto(batch, request);
  const std::vector<WireCommand> commands = WireCommands(request.Handle());
  // The size is asserted because the lines below index the vector directly.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].id, 0x02510011u);
  EXPECT_EQ(commands[1].id, 0x12570004u);
  EXPECT_EQ(commands[2].id, 0x12570009u);
}

TEST_F(BatchTest, ASecondCommandForAnIdIsDroppedAndTheFirstStays) {
  CConfigBatchCommands batch;
  EXPECT_EQ(batch.AddCommand(configclient::kConfigOpModify, 5, uint32_t{1}), kDone);
  // The dropped command still answers kDone, so a caller can't tell from the result that its
  // command was ignored. Operation and value type both differ from the first command, which
  // exposes a partial overwrite as well as a full one.
  EXPECT_EQ(batch.AddCommand(configclient::kConfigOpAdd, 5, std::u16string(u"second")), kDone);
  ASSERT_EQ(batch.Commands().size(), 1u);
  EXPECT_EQ(batch.FindCommand(5)->GetOperation(), configclient::kConfigOpModify);
  EXPECT_EQ(batch.FindCommand(5)->GetValueType(), configclient::kConfigTypeUInt32);
}

struct AddKindCase {
  const char* name;
  // Calls one AddCommand overload. It has to use operation 1 and ID 3, because the test looks up
  // ID 3 and expects kConfigOpAdd.
  std::function<int32_t(CConfigBatchCommands&)> add;
  // The type number the command's value must report.
  uint32_t tag;
};

class AddKindTest : public BatchTest, public ::testing::WithParamInterface<AddKindCase> {};

TEST_P(AddKindTest, EachKindMakesACommandWithAValueOfItsType) {
  CConfigBatchCommands batch;
  ASSERT_EQ(GetParam().add(batch), kDone);
  // Asserted on the next line before use, since FindCommand gives an empty pointer for an ID the
  // batch doesn't hold.
  boost::shared_ptr<IConfigCommand> command = batch.FindCommand(3);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->GetOperation(), configclient::kConfigOpAdd);
  EXPECT_EQ(command->GetResult(), kDone);
  EXPECT_EQ(command->GetValueType(), GetParam().tag);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AddKindTest,
    ::testing::Values(
        AddKindCase{"Handle",
                    [](CConfigBatchCommands& b) {
                      // This wrapper is gone when the lambda returns, before the test asks the
                      // command for its type.
                      VEXA_DataHandleWrapper h;
                      VEXA_Msg_CreateDataHandle(0, &h.Handle());
                      return b.AddCommand(1, 3, h);
                    },
                    1},
        AddKindCase{"Bool", [](CConfigBatchCommands& b) { return b.AddCommand(1, 3, true); }, 2},
        AddKindCase{"Int32", [](CConfigBatchCommands& b) { return b.AddCommand(1, 3, int32_t{-1}); }, 5},
        AddKindCase{"UInt32", [](CConfigBatchCommands& b) { return b.AddCommand(1, 3, uint32_t{1}); }, 9},
        AddKindCase{"WideText",
                    [](CConfigBatchCommands& b) { return b.AddCommand(1, 3, std::u16string(u"t")); }, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchTest, GetValueReadsTheCommandOfTheIdOrRefuses) {
  CConfigBatchCommands batch;
  batch.AddCommand(configclient::kConfigOpQuery, 1, true);
  batch.AddCommand(configclient::kConfigOpQuery, 2, int32_t{-9});
  batch.AddCommand(configclient::kConfigOpQuery, 3, std::u16string(u"text"));
  // The variables start with values other than the expected ones, so a getter that answers kDone
  // without writing would be noticed.
  bool flag = false;
  int32_t number = 0;
  std::u16string text;
  EXPECT_EQ(batch.GetValue(1, flag), kDone);
  EXPECT_TRUE(flag);
  EXPECT_EQ(batch.GetValue(2, number), kDone);
  EXPECT_EQ(number, -9);
  EXPECT_EQ(batch.GetValue(3, text), kDone);
  EXPECT_EQ(text, u"text");
  // The value exists but "text" can't be converted to a number, which gives the same kRefused as
  // the missing ID on the next line. The code alone doesn't tell the two cases apart.
  EXPECT_EQ(batch.GetValue(3, number), kRefused) << "text that is no number";
  EXPECT_EQ(batch.GetValue(4, flag), kRefused) << "no command with that ID";
}

TEST_F(BatchTest, ACommandWithoutValueIsReportedButStillAppended) {
  CConfigBatchCommands batch;
  batch.AddCommand(configclient::kConfigOpModify, 1, uint32_t{1});
  util::testing::FailAllocations(util::AllocationSite::kConfigValue, 1);
  EXPECT_EQ(batch.AddCommand(configclient::kConfigOpModify, 2, uint32_t{2}), kDone);
  StopFailingAllocations();
  batch.AddCommand(configclient::kConfigOpModify, 3, uint32_t{3});

  VEXA_DataHandleWrapper request;
  SerializeInto(batch, request, kRefused);
  const std::vector<WireCommand> commands = WireCommands(request.Handle());
  ASSERT_EQ(commands.size(), 3u) << "the failed command is still appended";
  EXPECT_EQ(commands[0].id, 1u);
  EXPECT_EQ(commands[1].id, 0u) << "an empty 0x70002 handle";
  EXPECT_EQ(commands[2].id, 3u);
}

TEST_F(BatchTest, ACommandThatCannotBeMadeIsRefused) {
  CConfigBatchCommands batch;
  util::testing::FailAllocations(util::AllocationSite::kConfigCommand, 1);
  EXPECT_EQ(batch.AddCommand(configclient::kConfigOpAdd, 1, true), kRefused);
  EXPECT_TRUE(batch.Commands().empty());
}

TEST_F(BatchTest, ABatchWithoutImplementationObjectRefusesEverything) {
  util::testing::FailAllocations(util::AllocationSite::kConfigBatchImp, 1);
  CConfigBatchCommands batch;
  ASSERT_FALSE(batch.HasImp());
  EXPECT_EQ(batch.AddCommand(configclient::kConfigOpQuery, 1, true), kRefused);
  bool flag = true;
  EXPECT_EQ(batch.GetValue(1, flag), kRefused);
  VEXA_DataHandleWrapper target;
  VEXA_Msg_CreateDataHandle(321, &target.Handle());
  EXPECT_EQ(batch.Serialize(target), kRefused);
  EXPECT_EQ(hostkit_test::NameOf(target.Handle()), 321u) << "the target keeps its handle";
  EXPECT_TRUE(batch.Commands().empty());
  EXPECT_EQ(batch.GetMode(), 0u);
}

TEST_F(BatchTest, SerializeReplacesTheTargetsHandle) {
  CConfigBatchCommands batch;
  VEXA_DataHandleWrapper target;
  VEXA_Msg_CreateDataHandle(0, &target.Handle());
  // A plain copy of the handle value, without ownership. After Serialize it refers to a destroyed
  // handle and may serve for nothing but this comparison.
  const VEXA_DataHandle before = target.Handle();
  ASSERT_EQ(batch.Serialize(target), kDone);
  EXPECT_FALSE(hostkit_test::SameHandle(before, target.Handle()));
  EXPECT_EQ(hostkit_test::NameOf(target.Handle()), wire::kBatch);
  // The fixture fails the test if the replaced handle was not destroyed.
}

// --- reading a batch ---------------------------------------------------------------------------

// A batch handle built item by item.
class BatchHandle {
 public:
  BatchHandle() { VEXA_Msg_CreateDataHandle(wire::kBatch, &wrapper_.Handle()); }
  void Mode(uint32_t mode) { VEXA_Msg_PutUInt32(wrapper_.Handle(), wire::kBatchMode, mode); }
  // Writes just the scope ID and the product ID. The second and third IDs and the numbers stay
  // absent, so reading such a handle also has to cope with missing items.
  void Scope(const std::string& scopeId, const std::u16string& productId) {
    OwnedHandle scope(wire::kScope), level2(wire::kScopeLevel2), level3(wire::kScopeLevel3);
    VEXA_Msg_PutString(scope.get(), wire::kScopeId, scopeId.data(), static_cast<uint32_t>(scopeId.size()));
    VEXA_Msg_PutWString(level3.get(), wire::kScopeProductId, productId.data(),
                        static_cast<uint32_t>(productId.size()));
    // The levels are filled and put together from the inside out, so each one is complete when it
    // goes into its parent.
    VEXA_Msg_PutData(level2.get(), level3.get());
    VEXA_Msg_PutData(scope.get(), level2.get());
    VEXA_Msg_PutData(wrapper_.Handle(), scope.get());
  }
  // Appends a command item, so repeated calls, even with the same ID, build up a list. The
  // operation is fixed at 4, the query code.
  void Command(uint32_t id, int32_t result, const boost::shared_ptr<CConfigValue>& value) {
    OwnedHandle item(wire::kBatchCommand);
    VEXA_Msg_PutInt32(item.get(), wire::kCommandOperation, 4);
    VEXA_Msg_PutUInt32(item.get(), wire::kCommandId, id);
    VEXA_Msg_PutInt32(item.get(), wire::kCommandResult, result);
    // ValueOf dereferences the value when its function runs, so a null pointer has to be caught
    // here. The item then has no type and no value.
    if (value) ValueOf(value)(item.get());
    VEXA_Msg_PutData(wrapper_.Handle(), item.get());
  }
  const VEXA_DataHandleWrapper& wrapper() const { return wrapper_; }

 private:
  VEXA_DataHandleWrapper wrapper_;
};

TEST_F(BatchTest, ReadingCutsEachTextToItsField) {
  BatchHandle handle;
  handle.Mode(1);
  // Both texts are longer than their fields: of 50 characters 36 fit, and of 200 units 127 fit,
  // each followed by the terminator.
  handle.Scope(std::string(50, 's'), std::u16string(200, u'p'));
  CConfigBatchCommands batch(handle.wrapper());
  const VEXA_ConfigScope scope = batch.GetScope();
  EXPECT_EQ(configclient::FieldText(scope.szScopeId, 37), std::string(36, 's'));
  EXPECT_EQ(configclient::FieldText(scope.stLevel2.stNumbers.wszProductId, 128), std::u16string(127, u'p'));
  EXPECT_EQ(batch.GetMode(), 1u);
}

TEST_F(BatchTest, ReadingKeepsTheFirstCommandOfAnIdAndSkipsStrayItems) {
  BatchHandle handle;
  // ID 7 comes twice with the values 1 and 2 so the check below can tell which was kept; the stray
  // item in between shows that reading goes on after it.
  handle.Command(7, 0, Holding(configclient::kConfigTypeUInt32, uint32_t{1}));
  VEXA_Msg_PutUInt32(handle.wrapper().Handle(), wire::kBatchCommand, 99);  // not a nested handle
  handle.Command(7, 0, Holding(configclient::kConfigTypeUInt32, uint32_t{2}));
  handle.Command(8, -5, nullptr);
  CConfigBatchCommands batch(handle.wrapper());
  // Four items were put in and two commands come out: ID 7 once and ID 8. The one for ID 8 has no
  // value, yet it is kept with its result -5.
  ASSERT_EQ(batch.Commands().size(), 2u);
  uint32_t first = 0;
  EXPECT_EQ(batch.FindCommand(7)->GetValue(first), kDone);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(batch.FindCommand(8)->GetResult(), -5);
  // A command read without an ID item would have ID 0, so this is where a stray item would turn
  // up.
  EXPECT_FALSE(batch.FindCommand(0)) << "the stray item made no command";
}

TEST_F(BatchTest, ReadingAnEmptyHandleGivesAnEmptyBatch) {
  VEXA_DataHandleWrapper empty;
  VEXA_Msg_CreateDataHandle(0, &empty.Handle());
  // The handle is named 0, not wire::kBatch, and is still accepted as a batch that has no items.
  CConfigBatchCommands batch(empty);
  ASSERT_TRUE(batch.HasImp());
  EXPECT_TRUE(batch.Commands().empty());
  EXPECT_EQ(batch.GetMode(), 0u);
  const VEXA_ConfigScope scope = batch.GetScope();
  EXPECT_EQ(scope.szScopeId[0], '\0');

  VEXA_DataHandleWrapper none;  // no handle at all
  CConfigBatchCommands fromNothing(none);
  EXPECT_TRUE(fromNothing.Commands().empty());
}

TEST_F(BatchTest, ReadingWithoutMemoryForACommandLeavesItOut) {
  BatchHandle handle;
  handle.Command(1, 0, Holding(configclient::kConfigTypeBool, true));
  handle.Command(2, 0, Holding(configclient::kConfigTypeBool, true));
  util::testing::FailAllocations(util::AllocationSite::kConfigCommand, 1);
  CConfigBatchCommands batch(handle.wrapper());
  EXPECT_FALSE(batch.FindCommand(1));
  EXPECT_TRUE(batch.FindCommand(2));
}

}  // namespace
