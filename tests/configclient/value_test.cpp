// The configuration values: the factory, the stored form of each type, and the conversion rules
// between every stored type and every caller's type, as tables of cases.
#include "config_test_support.h"
#include "virtual_slots.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace config_test;
using hostkit_test::OwnedHandle;
namespace wire = configclient::wire;
using ValuePtr = boost::shared_ptr<CConfigValue>;

// Short names keep the case tables readable. Some tests below write the tags as plain numbers to
// pin the wire values: 2 is bool, 5 Int32, 6 Int64, 8 UInt16, 9 UInt32 and 11 wide text.
constexpr uint32_t kComplex = configclient::kConfigTypeComplex, kBool = configclient::kConfigTypeBool,
                   kI8 = configclient::kConfigTypeInt8, kI16 = configclient::kConfigTypeInt16,
                   kI32 = configclient::kConfigTypeInt32, kI64 = configclient::kConfigTypeInt64,
                   kU8 = configclient::kConfigTypeUInt8, kU16 = configclient::kConfigTypeUInt16,
                   kU32 = configclient::kConfigTypeUInt32, kU64 = configclient::kConfigTypeUInt64,
                   kText = configclient::kConfigTypeWideText;

// Base of the fixtures in this file. It adds the clean-up of requested allocation failures to the
// leak check of its own base class.
class ValueTest : public hostkit_test::NoLeaksTest {
 protected:
  void TearDown() override {
    // This comes before the base class's TearDown, so that a failure a test asked for but did not
    // use up, for example after an early return from an ASSERT, is not active during the leak
    // check or in the next test.
    StopFailingAllocations();
    NoLeaksTest::TearDown();
  }
};

// --- factory ---------------------------------------------------------------------------------------

// The value classes' table in its fixed order: the destructor, GetValueType, the eleven getters
// and the eleven setters (wide text, the eight integers from unsigned 64-bit down to signed
// 8-bit, bool, data handle), Serialize. g++'s destructor takes two slots, so the rest sit one
// further on.
TEST(ValueTableTest, TheOperationsSitInTheirSlotsInEveryValueClass) {
  using vexa_test::SlotOf;
  constexpr size_t kAfterDestructor = 2;
  struct Row {
    const char* operation;
    size_t slot;
  };
  const auto rowsOf = [](auto* tag) {
    using V = std::remove_pointer_t<decltype(tag)>;
    return std::vector<Row>{
        {"GetValueType", SlotOf(static_cast<uint32_t (V::*)() const>(&V::GetValueType))},
        {"GetValue(wide text)", SlotOf(static_cast<int32_t (V::*)(std::u16string&) const>(&V::GetValue))},
        {"GetValue(uint64)", SlotOf(static_cast<int32_t (V::*)(uint64_t&) const>(&V::GetValue))},
        {"GetValue(uint32)", SlotOf(static_cast<int32_t (V::*)(uint32_t&) const>(&V::GetValue))},
        {"GetValue(uint16)", SlotOf(static_cast<int32_t (V::*)(uint16_t&) const>(&V::GetValue))},
        {"GetValue(uint8)", SlotOf(static_cast<int32_t (V::*)(uint8_t&) const>(&V::GetValue))},
        {"GetValue(int64)", SlotOf(static_cast<int32_t (V::*)(int64_t&) const>(&V::GetValue))},
        {"GetValue(int32)", SlotOf(static_cast<int32_t (V::*)(int32_t&) const>(&V::GetValue))},
        {"GetValue(int16)", SlotOf(static_cast<int32_t (V::*)(int16_t&) const>(&V::GetValue))},
        {"GetValue(int8)", SlotOf(static_cast<int32_t (V::*)(int8_t&) const>(&V::GetValue))},
        {"GetValue(bool)", SlotOf(static_cast<int32_t (V::*)(bool&) const>(&V::GetValue))},
        {"GetValue(handle)",
         SlotOf(static_cast<int32_t (V::*)(VEXA_DataHandleWrapper&) const>(&V::GetValue))},
        {"SetValue(wide text)", SlotOf(static_cast<int32_t (V::*)(const std::u16string&)>(&V::SetValue))},
        {"SetValue(uint64)", SlotOf(static_cast<int32_t (V::*)(const uint64_t&)>(&V::SetValue))},
        {"SetValue(uint32)", SlotOf(static_cast<int32_t (V::*)(const uint32_t&)>(&V::SetValue))},
        {"SetValue(uint16)", SlotOf(static_cast<int32_t (V::*)(const uint16_t&)>(&V::SetValue))},
        {"SetValue(uint8)", SlotOf(static_cast<int32_t (V::*)(const uint8_t&)>(&V::SetValue))},
        {"SetValue(int64)", SlotOf(static_cast<int32_t (V::*)(const int64_t&)>(&V::SetValue))},
        {"SetValue(int32)", SlotOf(static_cast<int32_t (V::*)(const int32_t&)>(&V::SetValue))},
        {"SetValue(int16)", SlotOf(static_cast<int32_t (V::*)(const int16_t&)>(&V::SetValue))},
        {"SetValue(int8)", SlotOf(static_cast<int32_t (V::*)(const int8_t&)>(&V::SetValue))},
        {"SetValue(bool)", SlotOf(static_cast<int32_t (V::*)(const bool&)>(&V::SetValue))},
        {"SetValue(handle)",
         SlotOf(static_cast<int32_t (V::*)(const VEXA_DataHandleWrapper&)>(&V::SetValue))},
        {"Serialize", SlotOf(static_cast<int32_t (V::*)(VEXA_DataHandleWrapper&) const>(&V::Serialize))},
    };
  };
  const std::pair<const char*, std::vector<Row>> classes[] = {
      {"CConfigValue", rowsOf(static_cast<CConfigValue*>(nullptr))},
      {"CConfigValueBool", rowsOf(static_cast<CConfigValueBool*>(nullptr))},
      {"CConfigValueInt<int32_t>", rowsOf(static_cast<CConfigValueInt<int32_t>*>(nullptr))},
      {"CConfigValueInt<uint8_t>", rowsOf(static_cast<CConfigValueInt<uint8_t>*>(nullptr))},
      {"CConfigValueWstr", rowsOf(static_cast<CConfigValueWstr*>(nullptr))},
      {"CConfigValueComplex", rowsOf(static_cast<CConfigValueComplex*>(nullptr))},
  };
  for (const auto& [name, rows] : classes) {
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].slot, kAfterDestructor + i) << name << "::" << rows[i].operation;
    }
  }
}

TEST_F(ValueTest, TheFactoryMakesTheClassOfEachTagAndNothingForOthers) {
  // Tags 1 to 11 are the complete range of known types. The value is asserted first because the
  // next line dereferences it.
  for (uint32_t tag = 1; tag <= 11; ++tag) {
    ValuePtr value = CConfigValue::CreateValue(tag);
    ASSERT_TRUE(value) << "tag " << tag;
    EXPECT_EQ(value->GetValueType(), tag);
  }
  // The reference returned by the factory is a temporary that lives until the end of the full
  // expression, so the raw pointer from get() is valid during the cast. It must not be kept for a
  // later statement.
  EXPECT_TRUE(dynamic_cast<CConfigValueComplex*>(CConfigValue::CreateValue(kComplex).get()));
  EXPECT_TRUE(dynamic_cast<CConfigValueBool*>(CConfigValue::CreateValue(kBool).get()));
  EXPECT_TRUE(dynamic_cast<CConfigValueInt<int16_t>*>(CConfigValue::CreateValue(kI16).get()));
  EXPECT_TRUE(dynamic_cast<CConfigValueInt<uint64_t>*>(CConfigValue::CreateValue(kU64).get()));
  EXPECT_TRUE(dynamic_cast<CConfigValueWstr*>(CConfigValue::CreateValue(kText).get()));
  // 0 and 12 are the neighbours of the valid range. 0xFFFFFFFF is what a tag of -1 on the wire
  // becomes when it is read as unsigned.
  for (uint32_t tag : {0u, 12u, 0xFFFFFFFFu}) EXPECT_FALSE(CConfigValue::CreateValue(tag)) << "tag " << tag;
}

TEST_F(ValueTest, AFactoryThatCannotAllocateAnswersAnEmptyReference) {
  util::testing::FailAllocations(util::AllocationSite::kConfigValue, 1);
  EXPECT_FALSE(CConfigValue::CreateValue(kI32));
  EXPECT_TRUE(CConfigValue::CreateValue(kI32)) << "only the one allocation failed";
}

TEST_F(ValueTest, AFreshValueReadsAsZeroOrEmpty) {
  // No setter has run, so these reads meet a value without content. It counts as zero, false or
  // empty text and not as an error; a complex value is different, as the DataHandles table shows.
  EXPECT_EQ(StoredForm(CConfigValue::CreateValue(kI32).get()), "0");
  EXPECT_EQ(StoredForm(CConfigValue::CreateValue(kU64).get()), "0");
  EXPECT_EQ(StoredForm(CConfigValue::CreateValue(kI8).get()), "0");
  EXPECT_EQ(StoredForm(CConfigValue::CreateValue(kBool).get()), "false");
  EXPECT_EQ(StoredForm(CConfigValue::CreateValue(kText).get()), "\"\"");
}

// --- stored form -------------------------------------------------------------------------------------

struct StoredFormCase {
  const char* name;
  // A function and not a finished value, because the table is built while the suite is registered.
  // Calling it in the test body creates the handles under the fixture's leak check and frees them
  // when the test ends.
  std::function<ValuePtr()> make;
  std::function<void(VEXA_DataHandle item)> check;  // checks the one item 0x70005
};

class StoredFormTest : public ValueTest, public ::testing::WithParamInterface<StoredFormCase> {};

// Copies the number in the byte order of the machine, which is thus the order expected in the
// stored item. On a little-endian machine uint16_t 60000, or 0xEA60, gives the bytes 60 EA in
// hexadecimal.
template <typename T>
std::vector<uint8_t> BytesOf(T v) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &v, sizeof(T));
  return bytes;
}

TEST_P(StoredFormTest, TheValueHandleIsNamed0x70005AndHoldsOneItemOfTheTagsKind) {
  ValuePtr value = GetParam().make();
  // The same name is used on two levels: the handle itself is named wire::kValue, and so is the
  // item inside it. The next line checks the outer name and the case's check reads the inner item.
  const VEXA_DataHandle h = value->DataHandle().Handle();
  EXPECT_EQ(hostkit_test::NameOf(h), wire::kValue);
  GetParam().check(h);
}

// One case for each of the eleven tags. The 32-bit numbers have typed items of their own, signed
// or unsigned, and bool borrows the signed one; numbers of one, two or eight bytes are stored as
// raw binary of exactly that size. A change here alters what travels to the repository, so it is
// not a private detail of the classes.
INSTANTIATE_TEST_SUITE_P(
    EveryType, StoredFormTest,
    ::testing::Values(
        StoredFormCase{"BoolAsSigned32", [] { return Holding(kBool, true); },
                       [](VEXA_DataHandle h) { EXPECT_EQ(hostkit_test::Int32At(h, wire::kValue), 1); }},
        StoredFormCase{"Int8AsOneByte", [] { return Holding(kI8, int8_t{-2}); },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::BinaryAt(h, wire::kValue), BytesOf(int8_t{-2}));
                       }},
        StoredFormCase{"UInt8AsOneByte", [] { return Holding(kU8, uint8_t{200}); },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::BinaryAt(h, wire::kValue), BytesOf(uint8_t{200}));
                       }},
        StoredFormCase{"Int16AsTwoBytes", [] { return Holding(kI16, int16_t{-300}); },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::BinaryAt(h, wire::kValue), BytesOf(int16_t{-300}));
                       }},
        StoredFormCase{"UInt16AsTwoBytes", [] { return Holding(kU16, uint16_t{60000}); },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::BinaryAt(h, wire::kValue), BytesOf(uint16_t{60000}));
                       }},
        StoredFormCase{"Int32AsSigned32", [] { return Holding(kI32, int32_t{-5}); },
                       [](VEXA_DataHandle h) { EXPECT_EQ(hostkit_test::Int32At(h, wire::kValue), -5); }},
        StoredFormCase{
            "UInt32AsUnsigned32", [] { return Holding(kU32, uint32_t{0x80000000u}); },
            [](VEXA_DataHandle h) { EXPECT_EQ(hostkit_test::UInt32At(h, wire::kValue), 0x80000000u); }},
        StoredFormCase{"Int64AsEightBytes", [] { return Holding(kI64, int64_t{-1234567890123}); },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::BinaryAt(h, wire::kValue), BytesOf(int64_t{-1234567890123}));
                       }},
        StoredFormCase{"UInt64AsEightBytes", [] { return Holding(kU64, uint64_t{1} << 40); },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::BinaryAt(h, wire::kValue), BytesOf(uint64_t{1} << 40));
                       }},
        StoredFormCase{
            "WideTextAsWideText", [] { return Holding(kText, std::u16string(u"abc")); },
            [](VEXA_DataHandle h) { EXPECT_EQ(hostkit_test::WStringAt(h, wire::kValue), u"abc"); }},
        StoredFormCase{"ComplexAsNameIdAndNestedHandle",
                       [] {
                         // The nested handle gets a name and one item, so that the check can
                         // follow both: the name 4242 must appear as a number in the value handle,
                         // and item 7 must still hold 99 in the nested copy.
                         VEXA_DataHandleWrapper nested;
                         VEXA_Msg_CreateDataHandle(4242, &nested.Handle());
                         VEXA_Msg_PutUInt32(nested.Handle(), 7, 99);
                         return Holding(kComplex, nested);
                       },
                       [](VEXA_DataHandle h) {
                         EXPECT_EQ(hostkit_test::UInt32At(h, wire::kValue), 4242u);
                         OwnedHandle nested;
                         // The nested handle is filed under its own name, not under wire::kValue.
                         // A reader therefore has to fetch the number first and use it as the key
                         // for the second lookup.
                         ASSERT_EQ(VEXA_Msg_GetDataAt(h, 4242, 0, nested.out()), VEXA_MSG_OK);
                         EXPECT_EQ(hostkit_test::UInt32At(nested.get(), 7), 99u);
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueTest, EverySetterReplacesTheWholeContent) {
  ValuePtr value = Holding(kU32, uint32_t{1});
  ASSERT_EQ(value->SetValue(uint32_t{2}), kDone);
  // A setter that appended instead of replacing would leave two items under the same name here.
  // The count catches that even if the reader happened to pick the newer one.
  EXPECT_EQ(hostkit_test::SizeOf(value->DataHandle().Handle(), wire::kValue), 1u);
  EXPECT_EQ(StoredForm(value.get()), "2");
}

// --- getters -------------------------------------------------------------------------------------------

struct Reading {
  int32_t result;
  std::string out;  // the caller's variable after the call (its preset when unchanged)
};

// Reads the value into a variable of type T preset to `preset`.
template <typename T>
std::function<Reading(const CConfigValue&)> As(T preset) {
  return [preset](const CConfigValue& value) {
    // The preset is copied anew for each call, so no case sees what another one wrote. On a
    // refusal the text of the preset is what the table expects, which proves that the getter did
    // not touch the variable.
    T out = preset;
    const int32_t result = value.GetValue(out);
    return Reading{result, Show(out)};
  };
}
// Presets that no successful conversion in the table produces, so a refusal shows as unchanged.
auto AsU8() { return As<uint8_t>(77); }
auto AsU16() { return As<uint16_t>(77); }
auto AsU32() { return As<uint32_t>(77); }
auto AsU64() { return As<uint64_t>(77); }
auto AsI8() { return As<int8_t>(77); }
auto AsI16() { return As<int16_t>(77); }
auto AsI32() { return As<int32_t>(77); }
auto AsI64() { return As<int64_t>(77); }
// A bool has no spare value to serve as a marker, so each case picks the preset that differs from
// what a wrong write would leave: false where true is expected, true where false or a refusal is
// expected.
auto AsBool(bool preset = false) { return As<bool>(preset); }
auto AsText() { return As<std::u16string>(u"preset"); }
// The wrapper starts empty in each call, so a refused read prints as "no handle". There is no
// preset, unlike in the numeric readers.
auto AsHandle() {
  return [](const CConfigValue& value) {
    VEXA_DataHandleWrapper out;
    const int32_t result = value.GetValue(out);
    return Reading{result, Show(out)};
  };
}

struct GetterCase {
  const char* name;
  std::function<ValuePtr()> make;
  // Holds one of the As functions above. Its preset has to agree with the out field of a refused
  // case, for example 77 for numbers.
  std::function<Reading(const CConfigValue&)> get;
  int32_t result;
  std::string out;
};

class GetterTest : public ValueTest, public ::testing::WithParamInterface<GetterCase> {};

TEST_P(GetterTest, ConvertsTheStoredValueOrRefusesAndLeavesTheVariable) {
  ValuePtr value = GetParam().make();
  // Asserted because the value is dereferenced in the next line; a factory failure then ends this
  // case instead of crashing the run.
  ASSERT_TRUE(value);
  const Reading reading = GetParam().get(*value);
  EXPECT_EQ(reading.result, GetParam().result);
  EXPECT_EQ(reading.out, GetParam().out);
}

// Captures tag and content by value, so the function stays usable after the table has been built.
// Tag and content type are given separately and must match, since Holding goes through the setter
// and its conversions.
template <typename T>
std::function<ValuePtr()> Make(uint32_t tag, T content) {
  return [tag, content] { return Holding(tag, content); };
}
std::function<ValuePtr()> Text(std::u16string content) { return Make(kText, content); }

// Taken from numeric_limits because the number cannot be written as a plain literal:
// 9223372036854775808 is already too large for int64_t before the minus sign applies.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// A read succeeds exactly when the number fits the caller's type, whatever the widths and signs of
// the two types; nothing is cut or wrapped. Cut to eight bits, 300 would become 44, and -5 would
// become 251 as unsigned, so both are refused for uint8_t. The edge for int32_t lies between
// 2147483647, which passes, and 2147483648, which does not. A narrow target is fine for a small
// number: an Int32 holding -5 reads as int8_t.
INSTANTIATE_TEST_SUITE_P(
    NumberToNumber, GetterTest,
    ::testing::Values(
        GetterCase{"Int32MinusFiveAsUInt32", Make(kI32, int32_t{-5}), AsU32(), kRefused, "77"},
        GetterCase{"Int32MinusFiveAsUInt8", Make(kI32, int32_t{-5}), AsU8(), kRefused, "77"},
        GetterCase{"Int32MinusFiveAsInt64", Make(kI32, int32_t{-5}), AsI64(), kDone, "-5"},
        GetterCase{"Int32MinusFiveAsInt8", Make(kI32, int32_t{-5}), AsI8(), kDone, "-5"},
        GetterCase{"Int32ThreeHundredAsUInt8", Make(kI32, int32_t{300}), AsU8(), kRefused, "77"},
        GetterCase{"Int32ThreeHundredAsInt16", Make(kI32, int32_t{300}), AsI16(), kDone, "300"},
        GetterCase{"UInt32Of2147483648AsInt32", Make(kU32, uint32_t{2147483648u}), AsI32(), kRefused, "77"},
        GetterCase{"UInt32Of2147483648AsUInt64", Make(kU32, uint32_t{2147483648u}), AsU64(), kDone,
                   "2147483648"},
        GetterCase{"UInt32Of2147483647AsInt32", Make(kU32, uint32_t{2147483647u}), AsI32(), kDone,
                   "2147483647"},
        GetterCase{"UInt32ThreeHundredAsUInt8", Make(kU32, uint32_t{300}), AsU8(), kRefused, "77"},
        GetterCase{"Int8MinAsInt64", Make(kI8, int8_t{-128}), AsI64(), kDone, "-128"},
        GetterCase{"Int8MinusOneAsUInt16", Make(kI8, int8_t{-1}), AsU16(), kRefused, "77"},
        GetterCase{"UInt8MaxAsInt8", Make(kU8, uint8_t{255}), AsI8(), kRefused, "77"},
        GetterCase{"UInt8MaxAsInt16", Make(kU8, uint8_t{255}), AsI16(), kDone, "255"},
        GetterCase{"Int16MinAsInt16", Make(kI16, int16_t{-32768}), AsI16(), kDone, "-32768"},
        GetterCase{"Int16MinAsUInt64", Make(kI16, int16_t{-32768}), AsU64(), kRefused, "77"},
        GetterCase{"UInt16MaxAsInt16", Make(kU16, uint16_t{65535}), AsI16(), kRefused, "77"},
        GetterCase{"UInt16MaxAsUInt32", Make(kU16, uint16_t{65535}), AsU32(), kDone, "65535"},
        GetterCase{"Int64MinAsInt64", Make(kI64, kI64Min), AsI64(), kDone, "-9223372036854775808"},
        GetterCase{"Int64MinAsInt32", Make(kI64, kI64Min), AsI32(), kRefused, "77"},
        GetterCase{"Int64MinAsUInt64", Make(kI64, kI64Min), AsU64(), kRefused, "77"},
        GetterCase{"UInt64MaxAsInt64", Make(kU64, kU64Max), AsI64(), kRefused, "77"},
        GetterCase{"UInt64MaxAsUInt64", Make(kU64, kU64Max), AsU64(), kDone, "18446744073709551615"},
        GetterCase{"UInt64FourBillionAsUInt32", Make(kU64, uint64_t{4000000000u}), AsU32(), kDone,
                   "4000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// For bool, zero is false and any other number is true, negative ones included. Text is decimal
// for 16 bits and wider, but an 8-bit number becomes the one character with that code: 65 gives A,
// and int8_t -1 is the byte 0xFF, so U+00FF, printed as the UTF-8 bytes C3 BF. The zero case
// builds its string with an explicit length of 3, because a plain literal would end at the NUL
// between the quotes.
INSTANTIATE_TEST_SUITE_P(
    NumberToBoolAndText, GetterTest,
    ::testing::Values(
        GetterCase{"Int32MinusFiveAsBool", Make(kI32, int32_t{-5}), AsBool(), kDone, "true"},
        GetterCase{"Int32ZeroAsBool", Make(kI32, int32_t{0}), AsBool(true), kDone, "false"},
        GetterCase{"UInt64MaxAsBool", Make(kU64, kU64Max), AsBool(), kDone, "true"},
        GetterCase{"Int32MinusFiveAsText", Make(kI32, int32_t{-5}), AsText(), kDone, "\"-5\""},
        GetterCase{"UInt32MaxAsText", Make(kU32, uint32_t{0xFFFFFFFFu}), AsText(), kDone, "\"4294967295\""},
        GetterCase{"Int16AsText", Make(kI16, int16_t{-32768}), AsText(), kDone, "\"-32768\""},
        GetterCase{"UInt16AsText", Make(kU16, uint16_t{65535}), AsText(), kDone, "\"65535\""},
        GetterCase{"Int64MinAsText", Make(kI64, kI64Min), AsText(), kDone, "\"-9223372036854775808\""},
        GetterCase{"UInt64MaxAsText", Make(kU64, kU64Max), AsText(), kDone, "\"18446744073709551615\""},
        GetterCase{"UInt8SixtyFiveAsOneCharacter", Make(kU8, uint8_t{65}), AsText(), kDone, "\"A\""},
        GetterCase{"Int8SixtyFiveAsOneCharacter", Make(kI8, int8_t{65}), AsText(), kDone, "\"A\""},
        GetterCase{"Int8MinusOneAsTheCharacterOfItsByte", Make(kI8, int8_t{-1}), AsText(), kDone,
                   "\"\xC3\xBF\""},
        GetterCase{"UInt8ZeroAsTheNulCharacter", Make(kU8, uint8_t{0}), AsText(), kDone,
                   std::string("\"\0\"", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// A bool counts as the number 1 or 0 for each caller's type tested here. As text it gives the
// digits and not the words true and false, and as uint8_t it gives the number 1 and not a
// character.
INSTANTIATE_TEST_SUITE_P(
    BoolToAnything, GetterTest,
    ::testing::Values(GetterCase{"TrueAsInt32", Make(kBool, true), AsI32(), kDone, "1"},
                      GetterCase{"TrueAsUInt8", Make(kBool, true), AsU8(), kDone, "1"},
                      GetterCase{"TrueAsInt64", Make(kBool, true), AsI64(), kDone, "1"},
                      GetterCase{"FalseAsUInt64", Make(kBool, false), AsU64(), kDone, "0"},
                      GetterCase{"FalseAsInt8", Make(kBool, false), AsI8(), kDone, "0"},
                      GetterCase{"TrueAsText", Make(kBool, true), AsText(), kDone, "\"1\""},
                      GetterCase{"FalseAsText", Make(kBool, false), AsText(), kDone, "\"0\""},
                      GetterCase{"TrueAsBool", Make(kBool, true), AsBool(), kDone, "true"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text must be a complete decimal number with an optional sign: empty text, a leading space, 0x10
// and letters are refused. A minus sign is not wrapped for unsigned types, so -1 fails while -0 is
// simply 0. Digits are compared as whole 16-bit units: U+0131 ends in the byte 0x31, the code of
// the digit 1, and would pass if units were narrowed first. For bool the text must fit a signed
// 64-bit number, so 18446744073709551615 is refused there but accepted as uint64_t.
INSTANTIATE_TEST_SUITE_P(
    TextToAnything, GetterTest,
    ::testing::Values(
        GetterCase{"ThreeHundredAsUInt16", Text(u"300"), AsU16(), kDone, "300"},
        GetterCase{"ThreeHundredAsUInt8", Text(u"300"), AsU8(), kRefused, "77"},
        GetterCase{"ThreeHundredAsBool", Text(u"300"), AsBool(), kDone, "true"},
        GetterCase{"ZeroAsBool", Text(u"0"), AsBool(true), kDone, "false"},
        GetterCase{"AbcAsUInt8", Text(u"abc"), AsU8(), kRefused, "77"},
        GetterCase{"AbcAsUInt16", Text(u"abc"), AsU16(), kRefused, "77"},
        GetterCase{"AbcAsUInt32", Text(u"abc"), AsU32(), kRefused, "77"},
        GetterCase{"AbcAsUInt64", Text(u"abc"), AsU64(), kRefused, "77"},
        GetterCase{"AbcAsInt8", Text(u"abc"), AsI8(), kRefused, "77"},
        GetterCase{"AbcAsInt16", Text(u"abc"), AsI16(), kRefused, "77"},
        GetterCase{"AbcAsInt32", Text(u"abc"), AsI32(), kRefused, "77"},
        GetterCase{"AbcAsInt64", Text(u"abc"), AsI64(), kRefused, "77"},
        GetterCase{"AbcAsBool", Text(u"abc"), AsBool(true), kRefused, "true"},
        GetterCase{"MinusOneAsInt8", Text(u"-1"), AsI8(), kDone, "-1"},
        GetterCase{"MinusOneAsUInt64IsNotWrapped", Text(u"-1"), AsU64(), kRefused, "77"},
        GetterCase{"MinusOneAsUInt32IsNotWrapped", Text(u"-1"), AsU32(), kRefused, "77"},
        GetterCase{"MinusZeroAsUInt32", Text(u"-0"), AsU32(), kDone, "0"},
        GetterCase{"PlusSevenAsInt32", Text(u"+7"), AsI32(), kDone, "7"},
        GetterCase{"EmptyAsInt32", Text(u""), AsI32(), kRefused, "77"},
        GetterCase{"LeadingSpaceAsInt32", Text(u" 5"), AsI32(), kRefused, "77"},
        GetterCase{"HexAsInt32", Text(u"0x10"), AsI32(), kRefused, "77"},
        GetterCase{"ArabicIndicDigitAsInt32", Text(u"\u0661"), AsI32(), kRefused, "77"},
        GetterCase{"DigitOneCutFromAWideUnitAsInt32", Text(u"\u0131"), AsI32(), kRefused, "77"},
        GetterCase{"UInt64MaxAsUInt64", Text(u"18446744073709551615"), AsU64(), kDone,
                   "18446744073709551615"},
        GetterCase{"UInt64MaxAsInt64", Text(u"18446744073709551615"), AsI64(), kRefused, "77"},
        GetterCase{"UInt64MaxAsBoolIsNoSigned64BitNumber", Text(u"18446744073709551615"), AsBool(true),
                   kRefused, "true"},
        GetterCase{"Int64MinAsInt64", Text(u"-9223372036854775808"), AsI64(), kDone, "-9223372036854775808"},
        GetterCase{"TooLargeForAnyAsUInt64", Text(u"18446744073709551616"), AsU64(), kRefused, "77"},
        GetterCase{"TextAsText", Text(u"t\u00e9xt"), AsText(), kDone, "\"t\xC3\xA9xt\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Complex values and simple ones do not convert into each other in either direction. The last case
// reads a complex value that was never set: unlike a fresh number it has no default, because there
// is no nested object to hand out.
INSTANTIATE_TEST_SUITE_P(
    DataHandles, GetterTest,
    ::testing::Values(
        GetterCase{"Int32AsHandle", Make(kI32, int32_t{1}), AsHandle(), kRefused, "no handle"},
        GetterCase{"UInt64AsHandle", Make(kU64, uint64_t{1}), AsHandle(), kRefused, "no handle"},
        GetterCase{"BoolAsHandle", Make(kBool, true), AsHandle(), kRefused, "no handle"},
        GetterCase{"TextAsHandle", Text(u"1"), AsHandle(), kRefused, "no handle"},
        GetterCase{"ComplexAsInt32", [] { return CConfigValue::CreateValue(kComplex); }, AsI32(), kRefused,
                   "77"},
        GetterCase{"ComplexAsUInt8", [] { return CConfigValue::CreateValue(kComplex); }, AsU8(), kRefused,
                   "77"},
        GetterCase{"ComplexAsBool", [] { return CConfigValue::CreateValue(kComplex); }, AsBool(true),
                   kRefused, "true"},
        GetterCase{"ComplexAsText", [] { return CConfigValue::CreateValue(kComplex); }, AsText(), kRefused,
                   "\"preset\""},
        GetterCase{"ComplexWithoutNestedObjectAsHandle", [] { return CConfigValue::CreateValue(kComplex); },
                   AsHandle(), kRefused, "no handle"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- setters -------------------------------------------------------------------------------------------

struct SetterCase {
  const char* name;
  std::function<ValuePtr()> make;
  // Calls one SetValue overload. The result is compared with the next field, and the content is
  // then read separately through StoredForm.
  std::function<int32_t(CConfigValue&)> set;
  int32_t result;
  // Each case starts from known content, 7 for numbers, so that a refused setter can be told from
  // one that stored zero.
  std::string stored;  // StoredForm afterwards (the starting content when refused)
};

class SetterTest : public ValueTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(SetterTest, ConvertsIntoTheStoredTypeOrRefusesAndKeepsTheValue) {
  ValuePtr value = GetParam().make();
  ASSERT_TRUE(value);
  // The setter has to run before the stored form is read, and both are checked: a refusal that
  // still changed the content would pass the first line and fail the second.
  EXPECT_EQ(GetParam().set(*value), GetParam().result);
  EXPECT_EQ(StoredForm(value.get()), GetParam().stored);
}

// The overload of SetValue follows from the type of the argument. That is why the table writes
// int32_t{-1} or uint64_t{...} in full: a bare number would be an int and would test another
// conversion.
template <typename T>
std::function<int32_t(CConfigValue&)> Set(T v) {
  return [v](CConfigValue& value) { return value.SetValue(v); };
}
std::function<int32_t(CConfigValue&)> SetText(std::u16string v) { return Set(v); }
std::function<int32_t(CConfigValue&)> SetHandle() {
  return [](CConfigValue& value) {
    // The wrapper is local and is gone once this function returns, while StoredForm reads the
    // value later. The case therefore also shows that the value does not depend on the caller's
    // wrapper staying alive.
    VEXA_DataHandleWrapper handle;
    VEXA_Msg_CreateDataHandle(5, &handle.Handle());
    return value.SetValue(handle);
  };
}

// The range rule of the getters holds for setters too: UInt32 takes the uint64_t 0xFFFFFFFF and
// refuses 0x100000000, and Int8 refuses -129, one below its minimum. Text is parsed as a signed
// decimal and checked against the stored type, so 40000 does not fit Int16. The 8-bit types take
// no text at all, not even 5, which would fit; reading text into an 8-bit variable does work, so
// the two directions are not mirror images.
INSTANTIATE_TEST_SUITE_P(
    IntoNumbers, SetterTest,
    ::testing::Values(
        SetterCase{"UInt32FromMinusOne", Make(kU32, uint32_t{7}), Set(int32_t{-1}), kRefused, "7"},
        SetterCase{"UInt32FromUInt64Max32", Make(kU32, uint32_t{7}), Set(uint64_t{0xFFFFFFFFu}), kDone,
                   "4294967295"},
        SetterCase{"UInt32FromUInt64Above32", Make(kU32, uint32_t{7}), Set(uint64_t{0x100000000u}), kRefused,
                   "7"},
        SetterCase{"UInt32FromTrue", Make(kU32, uint32_t{7}), Set(true), kDone, "1"},
        SetterCase{"UInt32FromFalse", Make(kU32, uint32_t{7}), Set(false), kDone, "0"},
        SetterCase{"UInt32FromText", Make(kU32, uint32_t{7}), SetText(u"42"), kDone, "42"},
        SetterCase{"UInt32FromMinusOneTextIsNotWrapped", Make(kU32, uint32_t{7}), SetText(u"-1"), kRefused,
                   "7"},
        SetterCase{"UInt32FromTooLargeText", Make(kU32, uint32_t{7}), SetText(u"4294967296"), kRefused, "7"},
        SetterCase{"UInt32FromLetters", Make(kU32, uint32_t{7}), SetText(u"abc"), kRefused, "7"},
        SetterCase{"Int32FromUInt32Above", Make(kI32, int32_t{7}), Set(uint32_t{2147483648u}), kRefused, "7"},
        SetterCase{"Int32FromInt64Min32", Make(kI32, int32_t{7}), Set(int64_t{-2147483648LL}), kDone,
                   "-2147483648"},
        SetterCase{"Int32FromMinText", Make(kI32, int32_t{7}), SetText(u"-2147483648"), kDone, "-2147483648"},
        SetterCase{"UInt8FromTextIsNotSupported", Make(kU8, uint8_t{7}), SetText(u"65"), kRefused, "7"},
        SetterCase{"Int8FromTextIsNotSupported", Make(kI8, int8_t{7}), SetText(u"5"), kRefused, "7"},
        SetterCase{"UInt8FromThreeHundred", Make(kU8, uint8_t{7}), Set(int32_t{300}), kRefused, "7"},
        SetterCase{"UInt8From255", Make(kU8, uint8_t{7}), Set(int32_t{255}), kDone, "255"},
        SetterCase{"Int8FromMinusOneHundredTwentyNine", Make(kI8, int8_t{7}), Set(int16_t{-129}), kRefused,
                   "7"},
        SetterCase{"Int16FromTooLargeText", Make(kI16, int16_t{7}), SetText(u"40000"), kRefused, "7"},
        SetterCase{"Int16FromMinText", Make(kI16, int16_t{7}), SetText(u"-32768"), kDone, "-32768"},
        SetterCase{"UInt16FromMinusOneText", Make(kU16, uint16_t{7}), SetText(u"-1"), kRefused, "7"},
        SetterCase{"Int64FromUInt64Max", Make(kI64, int64_t{7}), Set(kU64Max), kRefused, "7"},
        SetterCase{"Int64FromMinText", Make(kI64, int64_t{7}), SetText(u"-9223372036854775808"), kDone,
                   "-9223372036854775808"},
        SetterCase{"UInt64FromMinusOne", Make(kU64, uint64_t{7}), Set(int64_t{-1}), kRefused, "7"},
        SetterCase{"UInt64FromMaxText", Make(kU64, uint64_t{7}), SetText(u"18446744073709551615"), kDone,
                   "18446744073709551615"},
        SetterCase{"UInt64FromMinusOneTextIsNotWrapped", Make(kU64, uint64_t{7}), SetText(u"-1"), kRefused,
                   "7"},
        SetterCase{"Int32FromHandle", Make(kI32, int32_t{7}), SetHandle(), kRefused, "7"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers follow the nonzero rule, so 5 and the smallest int64_t give true. Text is stricter: it
// must be a number equal to 0 or 1, which lets 001 and +1 through but refuses 2, the word true and
// empty text. This differs from reading a text value as bool, where 300 gives true.
INSTANTIATE_TEST_SUITE_P(
    IntoBool, SetterTest,
    ::testing::Values(SetterCase{"FromTextTwo", Make(kBool, false), SetText(u"2"), kRefused, "false"},
                      SetterCase{"FromTextOne", Make(kBool, false), SetText(u"1"), kDone, "true"},
                      SetterCase{"FromTextWithLeadingZeros", Make(kBool, false), SetText(u"001"), kDone,
                                 "true"},
                      SetterCase{"FromTextWithPlusSign", Make(kBool, false), SetText(u"+1"), kDone, "true"},
                      SetterCase{"FromTextZero", Make(kBool, true), SetText(u"0"), kDone, "false"},
                      SetterCase{"FromTextTrue", Make(kBool, false), SetText(u"true"), kRefused, "false"},
                      SetterCase{"FromEmptyText", Make(kBool, true), SetText(u""), kRefused, "true"},
                      SetterCase{"FromInt32Five", Make(kBool, false), Set(int32_t{5}), kDone, "true"},
                      SetterCase{"FromUInt8Zero", Make(kBool, true), Set(uint8_t{0}), kDone, "false"},
                      SetterCase{"FromInt64Min", Make(kBool, false), Set(kI64Min), kDone, "true"},
                      SetterCase{"FromHandle", Make(kBool, true), SetHandle(), kRefused, "true"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives the same text as reading a number through a text getter: decimal digits for wide types, a
// single character for 8-bit ones, 1 or 0 for bool. The old content x has to disappear completely
// on success and stay on a refusal, as with the handle.
INSTANTIATE_TEST_SUITE_P(
    IntoText, SetterTest,
    ::testing::Values(SetterCase{"FromInt32MinusFive", Text(u"x"), Set(int32_t{-5}), kDone, "\"-5\""},
                      SetterCase{"FromUInt8SixtyFive", Text(u"x"), Set(uint8_t{65}), kDone, "\"A\""},
                      SetterCase{"FromInt8MinusOne", Text(u"x"), Set(int8_t{-1}), kDone, "\"\xC3\xBF\""},
                      SetterCase{"FromUInt64Max", Text(u"x"), Set(kU64Max), kDone,
                                 "\"18446744073709551615\""},
                      SetterCase{"FromInt16", Text(u"x"), Set(int16_t{-12}), kDone, "\"-12\""},
                      SetterCase{"FromTrue", Text(u"x"), Set(true), kDone, "\"1\""},
                      SetterCase{"FromFalse", Text(u"x"), Set(false), kDone, "\"0\""},
                      SetterCase{"FromText", Text(u"x"), SetText(u"y z"), kDone, "\"y z\""},
                      SetterCase{"FromHandle", Text(u"x"), SetHandle(), kRefused, "\"x\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A complex value accepts nothing but a handle. The word refused in the last field is what
// StoredForm prints for a complex value still without content, since its getter refuses; after the
// handle is set, the name 5 can be read back.
INSTANTIATE_TEST_SUITE_P(
    IntoComplex, SetterTest,
    ::testing::Values(SetterCase{"FromInt32", [] { return CConfigValue::CreateValue(kComplex); },
                                 Set(int32_t{1}), kRefused, "refused"},
                      SetterCase{"FromUInt64", [] { return CConfigValue::CreateValue(kComplex); },
                                 Set(uint64_t{1}), kRefused, "refused"},
                      SetterCase{"FromBool", [] { return CConfigValue::CreateValue(kComplex); }, Set(true),
                                 kRefused, "refused"},
                      SetterCase{"FromText", [] { return CConfigValue::CreateValue(kComplex); },
                                 SetText(u"1"), kRefused, "refused"},
                      SetterCase{"FromHandle", [] { return CConfigValue::CreateValue(kComplex); },
                                 SetHandle(), kDone, "handle 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- complex values ---------------------------------------------------------------------------------------

TEST_F(ValueTest, AComplexValueSetFromAHandleNamedZeroGivesTheSameContentBack) {
  VEXA_DataHandleWrapper given;
  // Zero is an ordinary name here and must not be taken for a missing nested object, which is the
  // case that a getter refuses.
  VEXA_Msg_CreateDataHandle(0, &given.Handle());
  VEXA_Msg_PutUInt32(given.Handle(), 1, 11);
  VEXA_Msg_PutWString(given.Handle(), 2, u"two", 3);
  const uint8_t bytes[] = {1, 2, 3};
  VEXA_Msg_PutBinary(given.Handle(), 133975, bytes, sizeof bytes);

  ValuePtr value = Holding(kComplex, given);
  VEXA_Msg_PutUInt32(given.Handle(), 1, 12);  // the value keeps its own copy

  VEXA_DataHandleWrapper back;
  ASSERT_EQ(value->GetValue(back), kDone);
  EXPECT_EQ(hostkit_test::NameOf(back.Handle()), 0u);
  // Item 1 must occur once and hold 11. Had the value shared the caller's handle, the later write
  // of 12 would show up here, either as another number or as a second item.
  EXPECT_EQ(hostkit_test::SizeOf(back.Handle(), 1), 1u);
  EXPECT_EQ(hostkit_test::UInt32At(back.Handle(), 1), 11u);
  EXPECT_EQ(hostkit_test::WStringAt(back.Handle(), 2), u"two");
  EXPECT_EQ(hostkit_test::BinaryAt(back.Handle(), 133975), std::vector<uint8_t>(bytes, bytes + 3));
}

TEST_F(ValueTest, AComplexValueWhoseNameIdIsTheItemNameStillFindsItsNestedObject) {
  VEXA_DataHandleWrapper given;
  // The name is chosen to collide. A complex value stores the name as a number under wire::kValue
  // and the nested handle under that name, so here both items share one name. A lookup that took
  // the first item of that name without regard to its kind would meet the number instead of the
  // handle.
  VEXA_Msg_CreateDataHandle(wire::kValue, &given.Handle());
  VEXA_Msg_PutUInt32(given.Handle(), 9, 99);
  ValuePtr value = Holding(kComplex, given);
  VEXA_DataHandleWrapper back;
  ASSERT_EQ(value->GetValue(back), kDone);
  EXPECT_EQ(hostkit_test::UInt32At(back.Handle(), 9), 99u);
}

TEST_F(ValueTest, AComplexGetterGivesUpTheHandleTheCallerHeld) {
  VEXA_DataHandleWrapper given;
  VEXA_Msg_CreateDataHandle(3, &given.Handle());
  ValuePtr value = Holding(kComplex, given);
  VEXA_DataHandleWrapper out;
  // The receiving wrapper already owns a handle before the call. The getter has to release that
  // one when it puts the new handle in, otherwise the caller would lose it without notice.
  VEXA_Msg_CreateDataHandle(4, &out.Handle());
  ASSERT_EQ(value->GetValue(out), kDone);
  EXPECT_EQ(hostkit_test::NameOf(out.Handle()), 3u);
  // The fixture fails the test if the handle named 4 was leaked.
}

// --- in a command's handle
// ----------------------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  std::function<ValuePtr()> make;
};

class ValueRoundTripTest : public ValueTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ValueRoundTripTest, ASerializedValueReadsBackWithItsTagAndContent) {
  ValuePtr value = GetParam().make();
  // Stands in for the handle of one command. Serialize adds the tag and the value handle to it,
  // and ReadFromCommand needs no more than these two to rebuild the value.
  VEXA_DataHandleWrapper command;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &command.Handle());
  ASSERT_EQ(value->Serialize(command), kDone);
  // The tag travels as a signed item while GetValueType is unsigned, hence the cast.
  EXPECT_EQ(hostkit_test::Int32At(command.Handle(), wire::kValueType),
            static_cast<int32_t>(value->GetValueType()));

  ValuePtr back = CConfigValue::ReadFromCommand(command);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetValueType(), value->GetValueType());
  // The original and the rebuilt value are compared in printed form, so one test body covers all
  // types without knowing the content of any case.
  EXPECT_EQ(StoredForm(back.get()), StoredForm(value.get()));
}

// The contents are chosen to expose a wrong width or sign: 250, 65000 and 4000000000 lie above the
// signed maximum of their own width and would come back negative if read as signed. The text
// contains a character outside ASCII for the same reason.
INSTANTIATE_TEST_SUITE_P(EveryType, ValueRoundTripTest,
                         ::testing::Values(RoundTripCase{"Complex",
                                                         [] {
                                                           VEXA_DataHandleWrapper nested;
                                                           VEXA_Msg_CreateDataHandle(777, &nested.Handle());
                                                           return Holding(kComplex, nested);
                                                         }},
                                           RoundTripCase{"Bool", Make(kBool, true)},
                                           RoundTripCase{"Int8", Make(kI8, int8_t{-8})},
                                           RoundTripCase{"Int16", Make(kI16, int16_t{-16})},
                                           RoundTripCase{"Int32", Make(kI32, int32_t{-32})},
                                           RoundTripCase{"Int64", Make(kI64, kI64Min)},
                                           RoundTripCase{"UInt8", Make(kU8, uint8_t{250})},
                                           RoundTripCase{"UInt16", Make(kU16, uint16_t{65000})},
                                           RoundTripCase{"UInt32", Make(kU32, uint32_t{4000000000u})},
                                           RoundTripCase{"UInt64", Make(kU64, kU64Max)},
                                           RoundTripCase{"WideText", Text(u"w\u00fcrde")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueTest, ACommandHandleWithoutAKnownTagGivesNoValue) {
  // These are the same kinds of bad tag as in the factory test, but arriving as signed numbers
  // from the wire. An unknown tag yields an empty reference, which callers must check before using
  // the value.
  for (int32_t tag : {0, 12, -1}) {
    VEXA_DataHandleWrapper command;
    VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &command.Handle());
    VEXA_Msg_PutInt32(command.Handle(), wire::kValueType, tag);
    EXPECT_FALSE(CConfigValue::ReadFromCommand(command)) << "tag " << tag;
  }
  // A missing tag is handled like an unknown one. No value type is assumed, although a missing
  // item inside a tagged value does have a default.
  VEXA_DataHandleWrapper untagged;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &untagged.Handle());
  EXPECT_FALSE(CConfigValue::ReadFromCommand(untagged));
}

// A reply whose item does not match its own tag: the value is there, but no getter takes it.
struct MismatchCase {
  const char* name;
  // Written as a plain number, because the case imitates a reply from outside and does not use the
  // client's own names for the types.
  int32_t tag;
  // Fills the value handle directly, past the setters, which would not store an item of the wrong
  // kind. Null leaves the handle without an item.
  std::function<void(VEXA_DataHandle value)> putItem;
  std::function<Reading(const CConfigValue&)> get;
  int32_t result;
  std::string out;
};

class MismatchTest : public ValueTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(MismatchTest, AnItemOfTheWrongKindIsRefusedAndAMissingOneReadsAsZero) {
  VEXA_DataHandleWrapper command;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &command.Handle());
  // ValueItem returns a function, which is called at once on the command handle; it puts in the
  // tag and the value handle with the chosen item.
  ValueItem(GetParam().tag, GetParam().putItem)(command.Handle());
  ValuePtr value = CConfigValue::ReadFromCommand(command);
  // The value must exist even though its item is wrong. Reading the command looks at the tag, and
  // the mismatch comes out only when a getter asks for the content.
  ASSERT_TRUE(value);
  const Reading reading = GetParam().get(*value);
  EXPECT_EQ(reading.result, GetParam().result);
  EXPECT_EQ(reading.out, GetParam().out);
}

// The kind of the item has to match the tag exactly, even when the number would fit: an unsigned 5
// under the Int32 tag is refused, and so are four bytes under the Int64 tag, which needs eight. A
// missing item is no mismatch. It reads like a fresh value and overwrites the preset, so 77
// becomes 0 with kDone.
INSTANTIATE_TEST_SUITE_P(
    Replies, MismatchTest,
    ::testing::Values(MismatchCase{"UInt32TagHoldingText", 9,
                                   [](VEXA_DataHandle h) { VEXA_Msg_PutWString(h, wire::kValue, u"5", 1); },
                                   AsU32(), kRefused, "77"},
                      MismatchCase{"Int32TagHoldingUnsigned", 5,
                                   [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, wire::kValue, 5); }, AsI32(),
                                   kRefused, "77"},
                      MismatchCase{"Int64TagHoldingFourBytes", 6,
                                   [](VEXA_DataHandle h) {
                                     const uint32_t four = 5;
                                     VEXA_Msg_PutBinary(h, wire::kValue, &four, 4);
                                   },
                                   AsI64(), kRefused, "77"},
                      MismatchCase{"TextTagHoldingNumber", 11,
                                   [](VEXA_DataHandle h) { VEXA_Msg_PutInt32(h, wire::kValue, 5); }, AsText(),
                                   kRefused, "\"preset\""},
                      MismatchCase{"BoolTagHoldingText", 2,
                                   [](VEXA_DataHandle h) { VEXA_Msg_PutWString(h, wire::kValue, u"1", 1); },
                                   AsBool(true), kRefused, "true"},
                      MismatchCase{"UInt32TagWithoutItem", 9, nullptr, AsU32(), kDone, "0"},
                      MismatchCase{"TextTagWithoutItem", 11, nullptr, AsText(), kDone, "\"\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueTest, SerializeWritesTheTagAndTheValueHandle) {
  ValuePtr value = Holding(kU16, uint16_t{9});
  VEXA_DataHandleWrapper command;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &command.Handle());
  ASSERT_EQ(value->Serialize(command), kDone);
  // The literal 8 pins the number on the wire. The round-trip test compares the tag only with
  // GetValueType and would not notice if both changed together.
  EXPECT_EQ(hostkit_test::Int32At(command.Handle(), wire::kValueType), 8);
  OwnedHandle nested;
  // The value handle lies in the command under wire::kValue, and the item inside it has that name
  // again, so reading the content takes two lookups with the same name.
  ASSERT_EQ(VEXA_Msg_GetDataAt(command.Handle(), wire::kValue, 0, nested.out()), VEXA_MSG_OK);
  EXPECT_EQ(hostkit_test::BinaryAt(nested.get(), wire::kValue), BytesOf(uint16_t{9}));
}

}  // namespace
