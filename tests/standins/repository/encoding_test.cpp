// The message-buffer library's object encoding: every item kind and nesting survive the round
// trip, and bytes that are not a whole encoding are refused without a crash.
#include "hostkit/VEXA_MsgBufferHost.h"
#include "msg_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hostkit_test::OwnedHandle;

class EncodingTest : public hostkit_test::NoLeaksTest {};

// Asks for the size without a buffer, then encodes into one of exactly that size. The written
// count has its own variable so that it can be compared with the size announced before.
std::vector<uint8_t> Encode(VEXA_DataHandle h) {
  uint32_t size = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, nullptr, 0, &size), VEXA_MSG_OK);
  std::vector<uint8_t> bytes(size);
  uint32_t written = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, bytes.data(), size, &written), VEXA_MSG_OK);
  EXPECT_EQ(written, size);
  return bytes;
}

// fill puts items into a new object and check looks for the same items in the decoded one, so the
// two must be changed together. The lambdas return nothing, which the ASSERT macros need; a failed
// ASSERT leaves only the lambda.
struct ObjectCase {
  const char* name;
  uint32_t nameId;
  std::function<void(VEXA_DataHandle)> fill;
  std::function<void(VEXA_DataHandle)> check;
};

class RoundTripTest : public EncodingTest, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(RoundTripTest, TheDecodedObjectHasTheNameAndEveryItem) {
  OwnedHandle original(GetParam().nameId);
  GetParam().fill(original.get());
  const std::vector<uint8_t> bytes = Encode(original.get());
  OwnedHandle decoded;
  ASSERT_EQ(VEXA_MsgHost_DecodeObject(bytes.data(), static_cast<uint32_t>(bytes.size()), decoded.out()),
            VEXA_MSG_OK);
  EXPECT_EQ(hostkit_test::NameOf(decoded.get()), GetParam().nameId);
  GetParam().check(decoded.get());
  // Encoding again catches what a case's check doesn't ask for, such as an extra item or a changed
  // order.
  EXPECT_EQ(Encode(decoded.get()), bytes) << "the decoded object encodes the same";
}

INSTANTIATE_TEST_SUITE_P(
    Objects, RoundTripTest,
    ::testing::Values(ObjectCase{"Empty", 0, [](VEXA_DataHandle) {},
                                 [](VEXA_DataHandle h) { EXPECT_EQ(hostkit_test::SizeOf(h, 0), 0u); }},
                      ObjectCase{"EveryKind", 0x70005,
                                 [](VEXA_DataHandle h) {
                                   VEXA_Msg_PutInt32(h, 1, -7);
                                   VEXA_Msg_PutUInt32(h, 2, 0xFFFFFFFFu);
                                   // The length is given, so the text doesn't end at the NUL in
                                   // the middle: all three characters must come back.
                                   VEXA_Msg_PutString(h, 3, "a\0b", 3);
                                   VEXA_Msg_PutWString(h, 4, u"\xD800x\u00e9",
                                                       3);  // an unpaired surrogate too
                                   const uint8_t bytes[] = {0, 255, 7};
                                   VEXA_Msg_PutBinary(h, 5, bytes, 3);
                                   // Null with length 0 is a valid empty item, and both this one
                                   // and the text below must read back as empty.
                                   VEXA_Msg_PutBinary(h, 6, nullptr, 0);
                                   VEXA_Msg_PutString(h, 7, nullptr, 0);
                                 },
                                 [](VEXA_DataHandle h) {
                                   EXPECT_EQ(hostkit_test::Int32At(h, 1), -7);
                                   EXPECT_EQ(hostkit_test::UInt32At(h, 2), 0xFFFFFFFFu);
                                   EXPECT_EQ(hostkit_test::StringAt(h, 3), std::string("a\0b", 3));
                                   EXPECT_EQ(hostkit_test::WStringAt(h, 4), std::u16string(u"\xD800x\u00e9"));
                                   EXPECT_EQ(hostkit_test::BinaryAt(h, 5), (std::vector<uint8_t>{0, 255, 7}));
                                   EXPECT_EQ(hostkit_test::BinaryAt(h, 6), std::vector<uint8_t>());
                                   EXPECT_EQ(hostkit_test::StringAt(h, 7), "");
                                 }},
                      ObjectCase{"ListOfMixedKindsInOrder", 1,
                                 [](VEXA_DataHandle h) {
                                   // Three puts under the same name build one list, read by index
                                   // 0 to 2. The kind belongs to the item rather than the list, so
                                   // a text can stand between two numbers.
                                   VEXA_Msg_PutUInt32(h, 9, 1);
                                   VEXA_Msg_PutWString(h, 9, u"two", 3);
                                   VEXA_Msg_PutUInt32(h, 9, 3);
                                 },
                                 [](VEXA_DataHandle h) {
                                   EXPECT_EQ(hostkit_test::SizeOf(h, 9), 3u);
                                   EXPECT_EQ(hostkit_test::UInt32At(h, 9, 0), 1u);
                                   EXPECT_EQ(hostkit_test::WStringAt(h, 9, 1), u"two");
                                   EXPECT_EQ(hostkit_test::UInt32At(h, 9, 2), 3u);
                                 }},
                      ObjectCase{"NestedObjects", 2,
                                 [](VEXA_DataHandle h) {
                                   // Nested objects are filed under their own names, so the check
                                   // looks for 30 in the top object and 40 inside that one. Both
                                   // hold a number under name 1, 31 and 41, so mixed-up levels
                                   // would show. Each object is complete before it is put into its
                                   // parent.
                                   OwnedHandle inner(30), innermost(40);
                                   VEXA_Msg_PutInt32(innermost.get(), 1, 41);
                                   VEXA_Msg_PutData(inner.get(), innermost.get());
                                   VEXA_Msg_PutInt32(inner.get(), 1, 31);
                                   VEXA_Msg_PutData(h, inner.get());
                                 },
                                 [](VEXA_DataHandle h) {
                                   OwnedHandle inner, innermost;
                                   ASSERT_EQ(VEXA_Msg_GetDataAt(h, 30, 0, inner.out()), VEXA_MSG_OK);
                                   EXPECT_EQ(hostkit_test::Int32At(inner.get(), 1), 31);
                                   ASSERT_EQ(VEXA_Msg_GetDataAt(inner.get(), 40, 0, innermost.out()),
                                             VEXA_MSG_OK);
                                   EXPECT_EQ(hostkit_test::Int32At(innermost.get(), 1), 41);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// An object nested `levels` deep below the top.
void Nest(OwnedHandle& top, int levels) {
  OwnedHandle chain(1);
  // The chain starts as one object, so levels - 1 wraps are needed: for 64 the loop runs 63 times
  // and 64 objects hang below the top. At least one level is always added, even for 0.
  for (int i = 0; i < levels - 1; ++i) {
    OwnedHandle parent(1);
    VEXA_Msg_PutData(parent.get(), chain.get());
    // Makes the parent the new chain through a second handle, since the parent's own handle goes
    // away at the end of each round.
    VEXA_Msg_DuplicateDataHandle(parent.get(), chain.out());
  }
  VEXA_Msg_PutData(top.get(), chain.get());
}

// Tests both sides of the limit: 64 levels encode and decode, and one more is refused by the
// encoder already when only the size is asked for.
TEST_F(EncodingTest, NestingUpTo64LevelsIsKeptAndDeeperIsRefused) {
  OwnedHandle deep(0);
  Nest(deep, 64);
  const std::vector<uint8_t> bytes = Encode(deep.get());
  OwnedHandle decoded;
  EXPECT_EQ(VEXA_MsgHost_DecodeObject(bytes.data(), static_cast<uint32_t>(bytes.size()), decoded.out()),
            VEXA_MSG_OK);

  OwnedHandle tooDeep(0);
  Nest(tooDeep, 65);
  uint32_t size = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(tooDeep.get(), nullptr, 0, &size), VEXA_MSG_E_INVALID_ARG);
}

TEST_F(EncodingTest, ASmallBufferIsRefusedWithTheSizeNeeded) {
  OwnedHandle object(5);
  VEXA_Msg_PutUInt32(object.get(), 1, 1);
  const size_t needed = Encode(object.get()).size();
  // One byte short is the smallest miss, so a check that is off by one would be found here.
  std::vector<uint8_t> small(needed - 1);
  uint32_t size = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(object.get(), small.data(), static_cast<uint32_t>(small.size()), &size),
            VEXA_MSG_E_BUFFER_TOO_SMALL);
  // The refusal still reports the full size, so a caller can allocate that much and try again.
  EXPECT_EQ(size, needed);
  // An empty handle and a missing size pointer give different error codes, and a caller can tell
  // the two mistakes apart.
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(VEXA_DataHandle{0, 0}, nullptr, 0, &size), VEXA_MSG_E_INVALID_HANDLE);
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(object.get(), nullptr, 0, nullptr), VEXA_MSG_E_INVALID_ARG);
}

// The object holds a nested object with a text as well as a binary item, so the cuts fall inside
// each of these and between them. The loop tries each length from 0 to one less than the whole.
TEST_F(EncodingTest, EveryCutOfAnEncodingAndATrailingByteAreRefused) {
  OwnedHandle object(3), nested(4);
  VEXA_Msg_PutWString(nested.get(), 1, u"text", 4);
  VEXA_Msg_PutData(object.get(), nested.get());
  VEXA_Msg_PutBinary(object.get(), 2, "xyz", 3);
  std::vector<uint8_t> bytes = Encode(object.get());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    VEXA_DataHandle out{0, 0};
    EXPECT_EQ(VEXA_MsgHost_DecodeObject(bytes.data(), static_cast<uint32_t>(cut), &out),
              VEXA_MSG_E_INVALID_ARG)
        << "cut at " << cut;
    // A refused decode must leave no object behind, since nothing here would release it.
    EXPECT_TRUE(hostkit_test::IsNull(out));
  }
  // The encoding is whole again with one byte too many: the decoder has to use up its input
  // exactly, not just find a valid object at the start.
  bytes.push_back(0);
  VEXA_DataHandle out{0, 0};
  EXPECT_EQ(VEXA_MsgHost_DecodeObject(bytes.data(), static_cast<uint32_t>(bytes.size()), &out),
            VEXA_MSG_E_INVALID_ARG);
}

// The bytes are written out by hand because the encoder wouldn't produce them.
struct MalformedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

class MalformedTest : public EncodingTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, IsRefused) {
  VEXA_DataHandle out{0, 0};
  // For the empty case data() may be null, so the decoder must also refuse a length of 0 with no
  // buffer.
  EXPECT_EQ(VEXA_MsgHost_DecodeObject(GetParam().bytes.data(), static_cast<uint32_t>(GetParam().bytes.size()),
                                      &out),
            VEXA_MSG_E_INVALID_ARG);
  EXPECT_TRUE(hostkit_test::IsNull(out));
}

// Every row is expected to give the same error code, so the test can't tell why bytes were
// refused. A new row should be wrong in one place only, or it may pass for another reason than its
// name says.
INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedTest,
    ::testing::Values(MalformedCase{"UnknownItemKind", {0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 6}},
                      MalformedCase{"HugeListCount", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
                      MalformedCase{"HugeItemCount",
                                    {0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
                      MalformedCase{"TextLongerThanTheBytes",
                                    {0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 2, 9, 0, 0, 0, 'a'}},
                      MalformedCase{"Nothing", {}},
                      // A nested object named 8 in the list of item name 7: a batch's value read
                      // from such bytes was written back under 8 and lost.
                      MalformedCase{"NestedObjectUnderAnotherName", {0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1,
                                                                     0, 0, 0, 5, 8, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
