// The two codecs of the configuration batch wire form against each other: the plug-in's client
// (CConfigBatchCommands) and the host kit's repository (hostkit/ConfigBatchCodec.h). A batch
// written by either side is read by the other, item by item, and a batch that travels from the
// plug-in through the host kit's reader and writer comes back as it went.
#include "config_test_support.h"
#include "configclient/CConfigBatchCommands.h"
#include "configclient/ConfigTypes.h"
#include "hostkit/ConfigBatchCodec.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "msg_test_support.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using config_test::kDone;
using hostkit_test::OwnedHandle;

// The value form of a command. TagOf, AddToPluginBatch, ExpectPluginCommand and HostContent each
// switch on it, so a new kind needs a branch in all four. kNone has no place in kCases, because
// AddToPluginBatch fails the test on it.
enum class Kind { kNone, kBool, kInt32, kUInt32, kText, kComplex };

constexpr uint32_t kComplexName = 0x3001;  // the name of a complex value's own object

// One row is both the input for building a command on either side and the expectation after
// reading it back. The number is 64 bits wide so that -2 and 4294967295 both fit unchanged until a
// helper casts them to the 32-bit type of the kind.
struct CommandRow {
  uint32_t operation;
  uint32_t id;
  int32_t result;
  Kind kind;
  int64_t number = 0;        // bool, signed and unsigned 32-bit values
  std::u16string text = {};  // text values, and the text item inside a complex value
};

// The texts are whole strings rather than fixed fields, so a row can hold more than a field keeps,
// or a NUL in the middle. The expectation is then worked out with Cut. An empty row, as in the
// global batches, means empty texts and four zeros.
struct ScopeRow {
  std::string scopeId, secondId, thirdId;
  std::u16string productId;
  uint32_t numbers[4] = {};
};

// The name becomes part of the GoogleTest test name through kCaseName, so it has to be unique
// within its table and made of letters and digits.
struct BatchCase {
  const char* name;
  uint32_t mode;
  ScopeRow scope;
  std::vector<CommandRow> commands;
};

// There is no default branch, so a compiler can warn when a new kind is left out. A command
// without a value is expected to carry type 0.
uint32_t TagOf(Kind kind) {
  switch (kind) {
    case Kind::kBool:
      return configclient::kConfigTypeBool;
    case Kind::kInt32:
      return configclient::kConfigTypeInt32;
    case Kind::kUInt32:
      return configclient::kConfigTypeUInt32;
    case Kind::kText:
      return configclient::kConfigTypeWideText;
    case Kind::kComplex:
      return configclient::kConfigTypeComplex;
    case Kind::kNone:
      break;
  }
  return 0;
}

// The texts as a reader keeps them: up to the first NUL, cut to the field.
template <typename Text>
Text Cut(const Text& text, size_t units) {
  // Without a NUL, find gives npos, the largest size_t, and min falls back to the field's length.
  // With "thi\0rd" find gives 3 and "thi" is left; 40 letters with a field of 36 leave 36;
  // "second" is shorter than 36 and substr returns it whole.
  return text.substr(0, std::min(text.find(typename Text::value_type{0}), units));
}

// Four characters more than the 36 that the scope checks expect to be kept.
const std::string kLongScopeId(40, 's');
// The first 127 units are all 'p' and the rest differ, so a cut made one unit too late would show
// an 'x' in the comparison.
const std::u16string kLongProductId = std::u16string(127, u'p') + u"xyz";

// Both directions run on these rows, so each must be something the client can write. Rows that
// share an ID also need the same result: the tests set a result through FindCommand, which would
// reach the first command again. Results such as 0xE0140010 have the top bit set and turn negative
// as int32_t, which ExpectPluginCommand takes as a refusal.
const BatchCase kCases[] = {
    {"GlobalBatchOfEveryKind",
     configclient::kConfigModeGlobal,
     {},
     {{configclient::kConfigOpAdd, 0x02510011, kDone, Kind::kBool, 1},
      {configclient::kConfigOpAdd, 0x02570012, kDone, Kind::kInt32, -2},
      {configclient::kConfigOpModify, 0x12570008, kDone, Kind::kUInt32, 250},
      {configclient::kConfigOpQuery, 0x02520010, kDone, Kind::kText, 0, u"{guid}"},
      {configclient::kConfigOpAdd, 0x12580002, kDone, Kind::kComplex, 0, u"inner"}}},
    {"ProductBatchInDescendingIdOrder",
     configclient::kConfigModeProduct,
     {std::string(configclient::kProductScopeId), "", "", u"PRODUCT-1"},
     {{configclient::kConfigOpQuery, 0x12570009, kDone, Kind::kUInt32, 0},
      {configclient::kConfigOpQuery, 0x12570004, kDone, Kind::kInt32, 0}}},
    {"EveryScopeFieldFilled",
     7,
     {"scope", "second", "third", u"product", {1, 2, 3, 0xFFFFFFFF}},
     {{configclient::kConfigOpModify, 5, kDone, Kind::kText, 0, u"value"}}},
    {"TextsBeyondTheirFieldsAreCut",
     configclient::kConfigModeProduct,
     {kLongScopeId, std::string(37, '2'), std::string("thi\0rd", 6), kLongProductId},
     {{configclient::kConfigOpQuery, 1, kDone, Kind::kBool, 0}}},
    {"RefusalsAndAnswersAsResults",
     configclient::kConfigModeProduct,
     {std::string(configclient::kProductScopeId), "", "", u"P"},
     {{configclient::kConfigOpQuery, 10, static_cast<int32_t>(0xE0140010), Kind::kInt32, 7},
      {configclient::kConfigOpAdd, 11, static_cast<int32_t>(0xE0140011), Kind::kText, 0, u"kept"},
      {configclient::kConfigOpQuery, 12, 0, Kind::kUInt32, 300}}},
    {"ASecondCommandForAnIdIsDropped",
     configclient::kConfigModeGlobal,
     {},
     {{configclient::kConfigOpAdd, 0x20, kDone, Kind::kInt32, 1},
      {configclient::kConfigOpModify, 0x20, kDone, Kind::kInt32, 2}}},
    {"ExtremeNumbersAndEmptyTexts",
     configclient::kConfigModeGlobal,
     {},
     {{configclient::kConfigOpAdd, 0, kDone, Kind::kUInt32, std::numeric_limits<uint32_t>::max()},
      {configclient::kConfigOpAdd, 0xFFFFFFFF, kDone, Kind::kInt32, std::numeric_limits<int32_t>::min()},
      {configclient::kConfigOpAdd, 3, kDone, Kind::kText, 0, u""}}},
};

// Forms that the client never writes but reads in a reply.
const BatchCase kReplyOnlyCases[] = {
    {"ACommandWithoutAValue",
     configclient::kConfigModeGlobal,
     {},
     {{configclient::kConfigOpAdd, 9, static_cast<int32_t>(0xE0140014), Kind::kNone},
      {configclient::kConfigOpQuery, 8, kDone, Kind::kBool, 1}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BatchCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

// The commands as a reader keeps them: the first for each ID, by ID.
std::map<uint32_t, CommandRow> Expected(const BatchCase& c) {
  std::map<uint32_t, CommandRow> expected;
  // emplace leaves an entry that is already there untouched. For the two rows with ID 0x20 the Add
  // with value 1 stays and the Modify with value 2 is dropped; assigning through operator[] would
  // keep the last one instead.
  for (const CommandRow& row : c.commands) expected.emplace(row.id, row);
  return expected;
}

// The first call passes no buffer and only asks for the size, the second fills the bytes. The
// checks are EXPECT_EQ because ASSERT_EQ can't be used in a function that returns a value. Tests
// compare two objects by comparing these bytes.
std::vector<uint8_t> Encoded(VEXA_DataHandle h) {
  uint32_t size = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, nullptr, 0, &size), VEXA_MSG_OK);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, bytes.data(), size, &size), VEXA_MSG_OK);
  return bytes;
}

// ---- the plug-in's side -------------------------------------------------------------------

configclient::VEXA_ConfigScope PluginScope(const ScopeRow& row) {
  // The braces zero the whole struct, so whatever the copies below don't reach is zero. The texts
  // are handed over uncut together with the field's length, which lets the case with overlong
  // texts exercise the cutting.
  configclient::VEXA_ConfigScope scope{};
  configclient::CopyToField(row.scopeId, scope.szScopeId, configclient::kScopeIdChars);
  configclient::CopyToField(row.secondId, scope.stLevel2.szSecondId, configclient::kScopeIdChars);
  configclient::CopyToField(row.thirdId, scope.stLevel2.szThirdId, configclient::kScopeIdChars);
  auto& numbers = scope.stLevel2.stNumbers;
  configclient::CopyToField(row.productId, numbers.wszProductId, configclient::kScopeProductIdChars);
  numbers.nFirstNumber = row.numbers[0];
  // The row's four numbers are split one and three: {1, 2, 3, 0xFFFFFFFF} gives a first number of
  // 1 and further numbers 2, 3 and 0xFFFFFFFF.
  for (int i = 0; i < 3; ++i) numbers.nFurtherNumbers[i] = row.numbers[i + 1];
  return scope;
}

// The type of the third argument decides which type tag the command gets, so the casts from the
// 64-bit number matter. A dropped second command for an ID must still return kDone here. A failed
// ASSERT leaves only this helper, and the calling test runs on.
void AddToPluginBatch(CConfigBatchCommands& batch, const CommandRow& row) {
  switch (row.kind) {
    case Kind::kBool:
      ASSERT_EQ(batch.AddCommand(row.operation, row.id, row.number != 0), kDone);
      break;
    case Kind::kInt32:
      ASSERT_EQ(batch.AddCommand(row.operation, row.id, static_cast<int32_t>(row.number)), kDone);
      break;
    case Kind::kUInt32:
      ASSERT_EQ(batch.AddCommand(row.operation, row.id, static_cast<uint32_t>(row.number)), kDone);
      break;
    case Kind::kText:
      ASSERT_EQ(batch.AddCommand(row.operation, row.id, row.text), kDone);
      break;
    case Kind::kComplex: {
      // The wrapper goes out of scope at the end of this case, while the batch is serialized
      // later. The test therefore relies on the batch keeping the record's content beyond the
      // wrapper's life.
      VEXA_DataHandleWrapper record;
      ASSERT_EQ(VEXA_Msg_CreateDataHandle(kComplexName, &record.Handle()), VEXA_MSG_OK);
      VEXA_Msg_PutWString(record.Handle(), 1, row.text.data(), static_cast<uint32_t>(row.text.size()));
      ASSERT_EQ(batch.AddCommand(row.operation, row.id, record), kDone);
      break;
    }
    case Kind::kNone:
      FAIL() << "the client sends no command without a value";
      break;
  }
}

// Checks the plug-in's reading of one command against its row.
void ExpectPluginCommand(const CConfigBatchCommands& batch, const CommandRow& row) {
  SCOPED_TRACE(testing::Message() << "command " << row.id);
  const boost::shared_ptr<IConfigCommand> command = batch.FindCommand(row.id);
  // Leaves the helper before the pointer is used when the batch has no command with this ID.
  ASSERT_TRUE(command);
  EXPECT_EQ(command->GetID(), row.id);
  EXPECT_EQ(command->GetOperation(), row.operation);
  EXPECT_EQ(command->GetResult(), row.result);
  EXPECT_EQ(command->GetValueType(), TagOf(row.kind));
  // A refused command is checked for its ID, operation, result and type only, and its value isn't
  // asked for. The row with result 0 isn't negative, so it goes on and must give 300.
  if (row.kind == Kind::kNone || row.result < 0) return;
  switch (row.kind) {
    case Kind::kBool: {
      // Starts as the opposite of the expected value, so a GetValue that reports success without
      // writing fails the next check.
      bool value = row.number == 0;
      EXPECT_EQ(command->GetValue(value), kDone);
      EXPECT_EQ(value, row.number != 0);
      break;
    }
    case Kind::kInt32: {
      int32_t value = 0;
      EXPECT_EQ(command->GetValue(value), kDone);
      EXPECT_EQ(value, row.number);
      break;
    }
    case Kind::kUInt32: {
      uint32_t value = 0;
      EXPECT_EQ(command->GetValue(value), kDone);
      // Widening to an unsigned type avoids comparing signed with unsigned: 4294967295 stays the
      // same, and a negative number put in a row by mistake could never match.
      EXPECT_EQ(value, static_cast<uint64_t>(row.number));
      break;
    }
    case Kind::kText: {
      // The preset text makes the empty-text case count: GetValue has to overwrite it with an
      // empty string.
      std::u16string value = u"preset";
      EXPECT_EQ(command->GetValue(value), kDone);
      EXPECT_EQ(value, row.text);
      break;
    }
    case Kind::kComplex: {
      VEXA_DataHandleWrapper value;
      EXPECT_EQ(command->GetValue(value), kDone);
      // The object handed out must be the inner record with its own name, not the value object
      // that wraps it on the wire.
      EXPECT_EQ(hostkit_test::NameOf(value.Handle()), kComplexName);
      EXPECT_EQ(hostkit_test::WStringAt(value.Handle(), 1), row.text);
      break;
    }
    case Kind::kNone:
      break;
  }
}

// The fields are compared with the row's texts after Cut, with limits of 36 and 127 units, so the
// same check serves short texts and overlong ones. ExpectHostScope uses the same limits, which
// holds both readers to one rule.
void ExpectPluginScope(const configclient::VEXA_ConfigScope& scope, const ScopeRow& row) {
  using configclient::FieldText;
  const auto& numbers = scope.stLevel2.stNumbers;
  EXPECT_EQ(FieldText(scope.szScopeId, configclient::kScopeIdChars), Cut(row.scopeId, 36));
  EXPECT_EQ(FieldText(scope.stLevel2.szSecondId, configclient::kScopeIdChars), Cut(row.secondId, 36));
  EXPECT_EQ(FieldText(scope.stLevel2.szThirdId, configclient::kScopeIdChars), Cut(row.thirdId, 36));
  EXPECT_EQ(FieldText(numbers.wszProductId, configclient::kScopeProductIdChars), Cut(row.productId, 127));
  EXPECT_EQ(numbers.nFirstNumber, row.numbers[0]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(numbers.nFurtherNumbers[i], row.numbers[i + 1]) << "number " << i + 1;
}

// ---- the host kit's side ------------------------------------------------------------------

// A value's content as the client keeps it: an object 0x70005 holding one item 0x70005.
std::shared_ptr<hostkit::HostDataWrapper> HostContent(const CommandRow& row) {
  auto content = std::make_shared<hostkit::HostDataWrapper>();
  const uint32_t name = configclient::wire::kValue;
  EXPECT_EQ(VEXA_Msg_CreateDataHandle(name, &content->Handle()), VEXA_MSG_OK);
  const VEXA_DataHandle h = content->Handle();
  switch (row.kind) {
    case Kind::kBool:
      // A bool travels as a signed 32-bit item of 1 or 0. Only the command's type tag tells it
      // from an int32, so the tag and the content have to be set together, as HostBatch does.
      VEXA_Msg_PutInt32(h, name, row.number != 0 ? 1 : 0);
      break;
    case Kind::kInt32:
      VEXA_Msg_PutInt32(h, name, static_cast<int32_t>(row.number));
      break;
    case Kind::kUInt32:
      VEXA_Msg_PutUInt32(h, name, static_cast<uint32_t>(row.number));
      break;
    case Kind::kText:
      VEXA_Msg_PutWString(h, name, row.text.data(), static_cast<uint32_t>(row.text.size()));
      break;
    case Kind::kComplex: {
      // A complex value takes two items: the number under the value's name says 0x3001, and the
      // record itself is then filed under that name, since PutData takes no name of its own.
      VEXA_Msg_PutUInt32(h, name, kComplexName);
      OwnedHandle record(kComplexName);
      VEXA_Msg_PutWString(record.get(), 1, row.text.data(), static_cast<uint32_t>(row.text.size()));
      VEXA_Msg_PutData(h, record.get());
      break;
    }
    case Kind::kNone:
      // A null content stands for a command without a value. TheHostKitReadsWhatThePluginWrites
      // dereferences what this function returns, so it can only run on rows that have a kind.
      return nullptr;
  }
  return content;
}

// The texts go in uncut, so the cutting is left to the host kit's writer and the client's reader,
// and ExpectPluginScope checks the outcome of both.
hostkit::ConfigBatch HostBatch(const BatchCase& c) {
  hostkit::ConfigBatch batch;
  batch.mode = c.mode;
  batch.scope.scopeId = c.scope.scopeId;
  batch.scope.secondId = c.scope.secondId;
  batch.scope.thirdId = c.scope.thirdId;
  batch.scope.productId = c.scope.productId;
  batch.scope.firstNumber = c.scope.numbers[0];
  for (int i = 0; i < 3; ++i) batch.scope.furtherNumbers[i] = c.scope.numbers[i + 1];
  for (const CommandRow& row : c.commands) {
    hostkit::ConfigBatchCommand command;
    command.operation = row.operation;
    command.id = row.id;
    command.result = row.result;
    command.type = TagOf(row.kind);
    command.content = HostContent(row);
    // The first command for an ID wins here too, in step with Expected.
    batch.commands.emplace(row.id, std::move(command));
  }
  return batch;
}

void ExpectHostScope(const hostkit::ConfigBatchScope& scope, const ScopeRow& row) {
  EXPECT_EQ(scope.scopeId, Cut(row.scopeId, 36));
  EXPECT_EQ(scope.secondId, Cut(row.secondId, 36));
  EXPECT_EQ(scope.thirdId, Cut(row.thirdId, 36));
  EXPECT_EQ(scope.productId, Cut(row.productId, 127));
  EXPECT_EQ(scope.firstNumber, row.numbers[0]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scope.furtherNumbers[i], row.numbers[i + 1]) << "number " << i + 1;
}

// GoogleTest instantiates all tests of a fixture together, so the reply-only rows need a fixture
// that no client-writing test uses. WithParamInterface is mixed in because the base is already a
// test fixture.
class CodecTest : public hostkit_test::NoLeaksTest, public testing::WithParamInterface<BatchCase> {};
// Batches that both sides write.
class PluginWritesTest : public CodecTest {};
// Batches that the host kit writes (every batch, and those of replies only).
class HostKitWritesTest : public CodecTest {};

TEST_P(PluginWritesTest, TheHostKitReadsWhatThePluginWrites) {
  const BatchCase& c = GetParam();
  CConfigBatchCommands sent(PluginScope(c.scope), c.mode);
  for (const CommandRow& row : c.commands) {
    AddToPluginBatch(sent, row);
    // AddCommand takes no result, so it is set afterwards on the stored command.
    if (row.result != kDone) sent.FindCommand(row.id)->SetResult(row.result);
  }
  VEXA_DataHandleWrapper wire;
  ASSERT_EQ(sent.Serialize(wire), kDone);

  const hostkit::ConfigBatch read = hostkit::ReadConfigBatch(wire.Handle());
  EXPECT_EQ(read.mode, c.mode);
  ExpectHostScope(read.scope, c.scope);
  const auto expected = Expected(c);
  // Compared before the loop, because the loop walks the expected commands and wouldn't notice an
  // extra one.
  ASSERT_EQ(read.commands.size(), expected.size());
  for (const auto& [id, row] : expected) {
    SCOPED_TRACE(testing::Message() << "command " << id);
    const auto found = read.commands.find(id);
    // Stops the test before the end iterator is dereferenced.
    ASSERT_NE(found, read.commands.end());
    const hostkit::ConfigBatchCommand& command = found->second;
    EXPECT_EQ(command.id, row.id);
    EXPECT_EQ(command.operation, row.operation);
    EXPECT_EQ(command.result, row.result);
    EXPECT_EQ(command.type, TagOf(row.kind));
    ASSERT_TRUE(command.HasValue());
    // Value() is reached through the concrete class, hence the cast. The shared pointer returned
    // by FindCommand is gone after this statement, but the raw pointer stays valid because the
    // batch still holds the command.
    const auto* value = dynamic_cast<const CConfigCommand*>(sent.FindCommand(id).get());
    ASSERT_NE(value, nullptr);
    // This comparison alone would pass if the client stored a wrong value and the host kit carried
    // it faithfully. The second one, against content built straight from the row, closes that gap.
    EXPECT_EQ(Encoded(command.content->Handle()), Encoded(value->Value()->DataHandle().Handle()))
        << "the content is the client's value object";
    const auto built = HostContent(row);
    EXPECT_EQ(Encoded(command.content->Handle()), Encoded(built->Handle()))
        << "the content holds the row's value";
  }
}

TEST_P(HostKitWritesTest, ThePluginReadsWhatTheHostKitWrites) {
  const BatchCase& c = GetParam();
  OwnedHandle wire;
  *wire.out() = hostkit::WriteConfigBatch(HostBatch(c));
  ASSERT_FALSE(hostkit_test::IsNull(wire.get()));

  // Declared after the owned handle, so the wrapper and the batch read from it are destroyed
  // before the handle is.
  const VEXA_DataHandleWrapper wrapper(wire.get());
  const CConfigBatchCommands read(wrapper);
  // Checked first, since the mode, scope and commands below are only worth reading from a batch
  // that was accepted.
  ASSERT_TRUE(read.HasImp());
  EXPECT_EQ(read.GetMode(), c.mode);
  ExpectPluginScope(read.GetScope(), c.scope);
  const auto expected = Expected(c);
  EXPECT_EQ(read.Commands().size(), expected.size());
  for (const auto& [id, row] : expected) ExpectPluginCommand(read, row);
}

TEST_P(PluginWritesTest, ABatchThroughTheHostKitComesBackAsItWent) {
  const BatchCase& c = GetParam();
  CConfigBatchCommands sent(PluginScope(c.scope), c.mode);
  for (const CommandRow& row : c.commands) {
    AddToPluginBatch(sent, row);
    if (row.result != kDone) sent.FindCommand(row.id)->SetResult(row.result);
  }
  VEXA_DataHandleWrapper request;
  ASSERT_EQ(sent.Serialize(request), kDone);

  OwnedHandle returned;
  *returned.out() = hostkit::WriteConfigBatch(hostkit::ReadConfigBatch(request.Handle()));
  // Equal bytes show only that the host kit changed nothing. Something missing from the request
  // already would be missing on both sides, so the batch is also read back and checked against the
  // rows.
  EXPECT_EQ(Encoded(returned.get()), Encoded(request.Handle())) << "the same objects, item by item";
  const VEXA_DataHandleWrapper wrapper(returned.get());
  const CConfigBatchCommands read(wrapper);
  EXPECT_EQ(read.GetMode(), c.mode);
  ExpectPluginScope(read.GetScope(), c.scope);
  for (const auto& [id, row] : Expected(c)) ExpectPluginCommand(read, row);
}

const auto kCaseName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, PluginWritesTest, testing::ValuesIn(kCases), kCaseName);
INSTANTIATE_TEST_SUITE_P(Cases, HostKitWritesTest, testing::ValuesIn(kCases), kCaseName);
// A prefix of its own keeps these test names apart from the ones under Cases.
INSTANTIATE_TEST_SUITE_P(ReplyOnly, HostKitWritesTest, testing::ValuesIn(kReplyOnlyCases), kCaseName);

}  // namespace
