// The configuration commands: request commands, the setters' choice of value type, the getter
// rule (no value, refused, converted), the wire form written and read, and Dispatch.
#include "config_test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace config_test;
using hostkit_test::OwnedHandle;
namespace wire = configclient::wire;

class CommandTest : public hostkit_test::NoLeaksTest {
 protected:
  void TearDown() override {
    // Comes before the base class's step so that nothing there runs with a failure still armed.
    StopFailingAllocations();
    NoLeaksTest::TearDown();
  }
};

// A command handle built item by item, as a reply carries it.
class ReplyCommandHandle {
 public:
  // Only the name is set here. Items are added by the calls that follow, so a test leaves an item
  // out of the reply by not calling its method.
  ReplyCommandHandle() { VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &wrapper_.Handle()); }
  ReplyCommandHandle& Operation(int32_t op) {
    VEXA_Msg_PutInt32(h(), wire::kCommandOperation, op);
    return *this;
  }
  // Puts the same item as Operation but as an unsigned number, for operation codes that don't fit
  // a signed 32-bit item.
  ReplyCommandHandle& UnsignedOperation(uint32_t op) {
    VEXA_Msg_PutUInt32(h(), wire::kCommandOperation, op);
    return *this;
  }
  ReplyCommandHandle& Id(uint32_t id) {
    VEXA_Msg_PutUInt32(h(), wire::kCommandId, id);
    return *this;
  }
  ReplyCommandHandle& Result(int32_t result) {
    VEXA_Msg_PutInt32(h(), wire::kCommandResult, result);
    return *this;
  }
  // The value must not be null: ValueOf dereferences it as soon as the returned function is called
  // on the handle.
  ReplyCommandHandle& Value(const boost::shared_ptr<CConfigValue>& value) {
    ValueOf(value)(h());
    return *this;
  }
  const VEXA_DataHandleWrapper& wrapper() const { return wrapper_; }

 private:
  VEXA_DataHandle h() { return wrapper_.Handle(); }
  VEXA_DataHandleWrapper wrapper_;
};

TEST_F(CommandTest, ARequestCommandHasItsFieldsTheDoneResultAndNoValue) {
  CConfigCommand command(configclient::kConfigOpModify, 0x12570004);
  EXPECT_EQ(command.GetOperation(), configclient::kConfigOpModify);
  EXPECT_EQ(command.GetID(), 0x12570004u);
  // A command made for a request starts with kDone, unlike one read from a handle, which starts
  // with kResultNotDoneYet until a result item says otherwise.
  EXPECT_EQ(command.GetResult(), kDone);
  EXPECT_FALSE(command.Value());
  EXPECT_EQ(command.GetValueType(), 0u) << "no value: no type";
  // Preset to 5 so the check below can show that a refused getter leaves the caller's variable
  // alone.
  uint32_t out = 5;
  EXPECT_EQ(command.GetValue(out), kRefused);
  EXPECT_EQ(out, 5u);
  EXPECT_EQ(command.SetResult(-3), kDone);
  EXPECT_EQ(command.GetResult(), -3);
}

// --- setters choose the type ---------------------------------------------------------------

struct SetterTypeCase {
  const char* name;
  // Works through the interface and so picks the overload by the type of its argument, as a caller
  // would.
  std::function<int32_t(IConfigCommand&)> set;
  uint32_t tag;
};

class SetterTypeTest : public CommandTest, public ::testing::WithParamInterface<SetterTypeCase> {};

TEST_P(SetterTypeTest, TheFirstSetterMakesAValueOfItsOwnType) {
  // The command starts without a value, which is what lets the first setter decide the type.
  CConfigCommand command(configclient::kConfigOpAdd, 1);
  ASSERT_EQ(GetParam().set(command), kDone);
  EXPECT_EQ(command.GetValueType(), GetParam().tag);
}

template <typename T>
std::function<int32_t(IConfigCommand&)> SetTo(T v) {
  // The value is captured by copy because the function object is stored in the test parameters and
  // runs long after SetTo has returned. The type T selects the SetValue overload.
  return [v](IConfigCommand& command) { return command.SetValue(v); };
}

// The handle case doesn't go through SetTo but makes its handle inside the lambda. It is then
// created and released while the test runs, instead of living in the parameter list for the whole
// program.
INSTANTIATE_TEST_SUITE_P(EverySetter, SetterTypeTest,
                         ::testing::Values(SetterTypeCase{"WideText", SetTo(std::u16string(u"x")), 11},
                                           SetterTypeCase{"UInt64", SetTo(uint64_t{1}), 10},
                                           SetterTypeCase{"UInt32", SetTo(uint32_t{1}), 9},
                                           SetterTypeCase{"UInt16", SetTo(uint16_t{1}), 8},
                                           SetterTypeCase{"UInt8", SetTo(uint8_t{1}), 7},
                                           SetterTypeCase{"Int64", SetTo(int64_t{1}), 6},
                                           SetterTypeCase{"Int32", SetTo(int32_t{1}), 5},
                                           SetterTypeCase{"Int16", SetTo(int16_t{1}), 4},
                                           SetterTypeCase{"Int8", SetTo(int8_t{1}), 3},
                                           SetterTypeCase{"Bool", SetTo(true), 2},
                                           SetterTypeCase{"Handle",
                                                          [](IConfigCommand& command) {
                                                            VEXA_DataHandleWrapper handle;
                                                            VEXA_Msg_CreateDataHandle(0, &handle.Handle());
                                                            return command.SetValue(handle);
                                                          },
                                                          1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, ALaterSetterConvertsIntoTheTypeAlreadyThere) {
  CConfigCommand text(configclient::kConfigOpAdd, 1);
  ASSERT_EQ(text.SetValue(std::u16string(u"abc")), kDone);
  // The value is text already, so true is converted and stored as the text 1 instead of replacing
  // the value with a bool. The quotes in the expected form come from Show.
  ASSERT_EQ(text.SetValue(true), kDone);
  EXPECT_EQ(text.GetValueType(), configclient::kConfigTypeWideText);
  EXPECT_EQ(StoredForm(text.Value().get()), "\"1\"");

  CConfigCommand signed32(configclient::kConfigOpAdd, 2);
  ASSERT_EQ(signed32.SetValue(int32_t{-1}), kDone);
  // 2147483648 is one more than the largest signed 32-bit number, 2147483647. The refused setter
  // must leave the stored -1 in place, as the next line checks.
  EXPECT_EQ(signed32.SetValue(uint32_t{2147483648u}), kRefused) << "range-checked into signed 32-bit";
  EXPECT_EQ(StoredForm(signed32.Value().get()), "-1");
  // The same overload succeeds when the number fits, so the refusal above came from the range and
  // not from the argument's type.
  EXPECT_EQ(signed32.SetValue(uint32_t{5}), kDone);
  EXPECT_EQ(signed32.GetValueType(), configclient::kConfigTypeInt32);
  EXPECT_EQ(StoredForm(signed32.Value().get()), "5");
}

TEST_F(CommandTest, ASetterWhoseValueCannotBeMadeIsRefused) {
  util::testing::FailAllocations(util::AllocationSite::kConfigValue, 1);
  CConfigCommand command(configclient::kConfigOpAdd, 1);
  EXPECT_EQ(command.SetValue(uint32_t{3}), kRefused);
  EXPECT_FALSE(command.Value());
}

// --- the wire form ---------------------------------------------------------------------------

TEST_F(CommandTest, SerializeWritesOperationIdResultAndValueInOrderOfKind) {
  CConfigCommand command(configclient::kConfigOpQuery, 0x02520010);
  command.SetValue(std::u16string(u"guid"));
  // A result other than the starting kDone, so the check on the wire can't pass on a default.
  command.SetResult(-7);
  VEXA_DataHandleWrapper target;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &target.Handle());
  ASSERT_EQ(command.Serialize(target), kDone);
  const VEXA_DataHandle h = target.Handle();
  EXPECT_EQ(hostkit_test::Int32At(h, wire::kCommandOperation), 4) << "the operation is a signed item";
  EXPECT_EQ(hostkit_test::UInt32At(h, wire::kCommandId), 0x02520010u);
  EXPECT_EQ(hostkit_test::Int32At(h, wire::kCommandResult), -7);
  // The type number is a signed item, as the operation is, while the ID is unsigned. Reading with
  // the wrong kind of getter would miss the item.
  EXPECT_EQ(hostkit_test::Int32At(h, wire::kValueType), 11);
  OwnedHandle value;
  // The item kValue appears at two levels: in the command it holds a nested handle, and inside
  // that handle it holds the text itself.
  ASSERT_EQ(VEXA_Msg_GetDataAt(h, wire::kValue, 0, value.out()), VEXA_MSG_OK);
  EXPECT_EQ(hostkit_test::WStringAt(value.get(), wire::kValue), u"guid");
}

TEST_F(CommandTest, SerializeWithoutAValueWritesNothing) {
  CConfigCommand command(configclient::kConfigOpQuery, 1);
  VEXA_DataHandleWrapper target;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &target.Handle());
  // The missing value has to be noticed before the first item is written. Otherwise the handle
  // would keep an operation and an ID although the call was refused.
  EXPECT_EQ(command.Serialize(target), kRefused);
  for (uint32_t item :
       {wire::kCommandOperation, wire::kCommandId, wire::kCommandResult, wire::kValueType, wire::kValue}) {
    // SizeOf counts the entries of an item, so 0 means the item isn't there at all, which a check
    // for a zero value wouldn't prove.
    EXPECT_EQ(hostkit_test::SizeOf(target.Handle(), item), 0u) << item;
  }
}

TEST_F(CommandTest, ASerializedCommandReadsBackWhole) {
  CConfigCommand command(configclient::kConfigOpModify, 0x12570008);
  command.SetValue(uint32_t{250});
  VEXA_DataHandleWrapper target;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &target.Handle());
  ASSERT_EQ(command.Serialize(target), kDone);

  // The command is rebuilt from the handle it was just written to, so the checks below compare the
  // writing and reading sides with each other.
  CConfigCommand back(target);
  EXPECT_EQ(back.GetOperation(), configclient::kConfigOpModify)
      << "the signed operation item is read for its bits";
  EXPECT_EQ(back.GetID(), 0x12570008u);
  EXPECT_EQ(back.GetResult(), kDone);
  EXPECT_EQ(back.GetValueType(), configclient::kConfigTypeUInt32);
  uint32_t value = 0;
  EXPECT_EQ(back.GetValue(value), kDone);
  EXPECT_EQ(value, 250u);
}

TEST_F(CommandTest, AnUnsignedOperationItemIsReadAsIs) {
  ReplyCommandHandle handle;
  // 0x80000004 has the top bit set and would be negative as a signed item. Reading it back
  // unchanged shows that both kinds of item lead to the same 32 bits.
  handle.UnsignedOperation(0x80000004u).Id(1).Result(0).Value(Holding(configclient::kConfigTypeBool, true));
  EXPECT_EQ(CConfigCommand(handle.wrapper()).GetOperation(), 0x80000004u);
}

TEST_F(CommandTest, MissingItemsLeaveTheStartingValues) {
  ReplyCommandHandle empty;
  CConfigCommand command(empty.wrapper());
  EXPECT_EQ(command.GetOperation(), 0u);
  EXPECT_EQ(command.GetID(), 0u);
  // A reply without a result item must not look like success, so the starting result here is
  // kResultNotDoneYet and not kDone.
  EXPECT_EQ(command.GetResult(), vexa::kResultNotDoneYet);
  EXPECT_FALSE(command.Value());
}

// --- the getter rule, for commands read from a reply ---------------------------------------------

struct ReplyGetterCase {
  const char* name;
  // Fills the reply handle; an item that is not put here is what several of the cases are about.
  std::function<void(ReplyCommandHandle&)> build;
  // Runs one typed getter and gives back its result together with the variable's content
  // afterwards.
  std::function<std::pair<int32_t, std::string>(IConfigCommand&)> get;
  int32_t result;
  // The variable as Show prints it. For a getter that fails this is the preset, which proves the
  // variable wasn't touched.
  std::string out;
};

class ReplyGetterTest : public CommandTest, public ::testing::WithParamInterface<ReplyGetterCase> {};

TEST_P(ReplyGetterTest, NoValueRefusedOrConverted) {
  ReplyCommandHandle handle;
  GetParam().build(handle);
  CConfigCommand command(handle.wrapper());
  const auto [result, out] = GetParam().get(command);
  EXPECT_EQ(result, GetParam().result);
  EXPECT_EQ(out, GetParam().out);
}

// Makes a getter for type T. Each run copies the preset into a fresh variable first, so a case can
// tell a written value from an untouched one.
template <typename T>
std::function<std::pair<int32_t, std::string>(IConfigCommand&)> Into(T preset) {
  return [preset](IConfigCommand& command) {
    T out = preset;
    const int32_t result = command.GetValue(out);
    return std::pair(result, Show(out));
  };
}

// The literal is larger than the signed maximum, so it needs the cast. As int32_t it is negative,
// and that is what makes a getter treat it as a refusal.
constexpr int32_t kRepositoryRefusal = static_cast<int32_t>(0xE0140010);

// The cases fix the order of the getter's checks. A missing value answers kRefused first, even
// when the command also has a refusal code. Then a refusal code, or the not-done result of a reply
// without one, is passed on as it is. Only after that is the value converted: 300 fits int32_t and
// gives kDone, but exceeds 255 and is refused for uint8_t.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyGetterTest,
    ::testing::Values(
        ReplyGetterCase{
            "UInt32ThreeHundredIntoInt32",
            [](ReplyCommandHandle& h) { h.Operation(4).Id(1).Result(0).Value(Holding(9, uint32_t{300})); },
            Into(int32_t{77}), kDone, "300"},
        ReplyGetterCase{
            "UInt32ThreeHundredIntoUInt8",
            [](ReplyCommandHandle& h) { h.Operation(4).Id(1).Result(0).Value(Holding(9, uint32_t{300})); },
            Into(uint8_t{77}), kRefused, "77"},
        ReplyGetterCase{"RefusedQueryPassesTheCodeOnAndLeavesTheVariable",
                        [](ReplyCommandHandle& h) {
                          h.Operation(4).Id(1).Result(kRepositoryRefusal).Value(Holding(9, uint32_t{300}));
                        },
                        Into(uint32_t{77}), kRepositoryRefusal, "77"},
        ReplyGetterCase{
            "RefusedTextQuery",
            [](ReplyCommandHandle& h) {
              h.Operation(4).Id(1).Result(kRepositoryRefusal).Value(Holding(11, std::u16string(u"x")));
            },
            Into(std::u16string(u"preset")), kRepositoryRefusal, "\"preset\""},
        ReplyGetterCase{"WithoutResultItemEveryGetterAnswersNotDone",
                        [](ReplyCommandHandle& h) { h.Operation(4).Id(1).Value(Holding(2, true)); },
                        Into(false), vexa::kResultNotDoneYet, "false"},
        ReplyGetterCase{"WithoutResultItemTextGetter",
                        [](ReplyCommandHandle& h) { h.Operation(4).Id(1).Value(Holding(2, true)); },
                        Into(std::u16string(u"preset")), vexa::kResultNotDoneYet, "\"preset\""},
        ReplyGetterCase{"TagTwelveGivesNoValue",
                        [](ReplyCommandHandle& h) {
                          h.Operation(4).Id(1).Result(0);
                          // The value item is built by hand to get a tag one past 11, the wide
                          // text. The nested number 1 is well formed, so the tag alone is the
                          // reason the command ends up without a value. ValueItem returns a
                          // function, which is called on the handle right away.
                          ValueItem(12, [](VEXA_DataHandle v) { VEXA_Msg_PutInt32(v, wire::kValue, 1); })(
                              h.wrapper().Handle());
                        },
                        Into(int32_t{77}), kRefused, "77"},
        ReplyGetterCase{"RefusedWithoutValueAnswersNoValueFirst",
                        [](ReplyCommandHandle& h) { h.Operation(4).Id(1).Result(kRepositoryRefusal); },
                        Into(int32_t{77}), kRefused, "77"},
        ReplyGetterCase{"AnyNonNegativeResultConverts",
                        [](ReplyCommandHandle& h) {
                          // A positive result other than zero counts as success too, and the
                          // getter answers kDone for the conversion, not the stored 0x20FF0000.
                          h.Operation(4).Id(1).Result(0x20FF0000).Value(Holding(5, int32_t{-2}));
                        },
                        Into(int64_t{77}), kDone, "-2"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Dispatch ------------------------------------------------------------------------------------

class RecordingHandler : public IConfigCommandHandler {
 public:
  // Each override records its own slot number, equal to the operation code that should lead to it,
  // so a wrong mapping in Dispatch is visible.
  int32_t OnAdd(IConfigCommand* c) override { return Record(1, c); }
  int32_t OnModify(IConfigCommand* c) override { return Record(2, c); }
  int32_t OnOperation3(IConfigCommand* c) override { return Record(3, c); }
  int32_t OnQuery(IConfigCommand* c) override { return Record(4, c); }
  int32_t OnOperation5(IConfigCommand* c) override { return Record(5, c); }
  int32_t OnOperation6(IConfigCommand* c) override { return Record(6, c); }

  // Stays 0 as long as no method was called; the slots start at 1.
  int called = 0;
  // Not owned, kept to compare its address with the command that was dispatched.
  IConfigCommand* command = nullptr;

 private:
  int32_t Record(int slot, IConfigCommand* c) {
    called = slot;
    command = c;
    // The result differs for each slot and from kDone, so the tests can follow it through Dispatch
    // into the command: operation 3 gives 103.
    return 100 + slot;
  }
};

TEST_F(CommandTest, DispatchCallsTheHandlersOperationOfTheCodeAndKeepsItsResult) {
  for (uint32_t operation = 1; operation <= 6; ++operation) {
    CConfigCommand command(operation, 9);
    // Dispatch refuses a command without a value, so one is set even though the handler doesn't
    // look at it.
    command.SetValue(true);
    RecordingHandler handler;
    EXPECT_EQ(command.Dispatch(&handler), static_cast<int32_t>(100 + operation));
    EXPECT_EQ(handler.called, static_cast<int>(operation));
    EXPECT_EQ(handler.command, &command);
    // Dispatch stores the handler's answer in the command as well as returning it, replacing the
    // starting kDone.
    EXPECT_EQ(command.GetResult(), static_cast<int32_t>(100 + operation));
  }
}

TEST_F(CommandTest, DispatchOfAnotherOperationStoresNotDone) {
  // 0 and 7 are the neighbours of the valid range 1 to 6, and 0xFFFFFFFF is the largest code,
  // which would be -1 if it were compared as signed.
  for (uint32_t operation : {0u, 7u, 0xFFFFFFFFu}) {
    CConfigCommand command(operation, 9);
    command.SetValue(true);
    RecordingHandler handler;
    EXPECT_EQ(command.Dispatch(&handler), vexa::kResultNotDoneYet);
    EXPECT_EQ(handler.called, 0);
    // The command began with kDone, so this shows that an unknown operation overwrites the result
    // even though no handler method ran.
    EXPECT_EQ(command.GetResult(), vexa::kResultNotDoneYet);
  }
}

TEST_F(CommandTest, DispatchWithoutHandlerOrValueChangesNothing) {
  // Operation 1 is a valid code, which leaves the missing value as the only reason for the
  // refusal.
  CConfigCommand noValue(1, 9);
  RecordingHandler handler;
  EXPECT_EQ(noValue.Dispatch(&handler), kRefused);
  EXPECT_EQ(handler.called, 0);
  // In contrast to an unknown operation, a refused Dispatch leaves the command's result as it was.
  EXPECT_EQ(noValue.GetResult(), kDone);

  CConfigCommand noHandler(1, 9);
  noHandler.SetValue(true);
  EXPECT_EQ(noHandler.Dispatch(nullptr), kRefused);
  EXPECT_EQ(noHandler.GetResult(), kDone);
}

}  // namespace
