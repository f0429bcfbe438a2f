// The message-buffer library: every function's results and out values, lists, nested objects,
// share / duplicate / destroy orders and bad handles.
#include "hostkit/VEXA_MsgBufferHost.h"
#include "msg_test_support.h"

#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hostkit_test;

using MessageBufferTest = NoLeaksTest;

// --- items round trip -------------------------------------------------------------------------

TEST_F(MessageBufferTest, EachKindReadsBackExactlyWhatWasPut) {
  OwnedHandle h(7);
  const std::string textWithNul("a\0b", 3);
  const std::u16string wideWithNul(u"x\0y\u00e9\U0001F600", 6);
  const std::vector<uint8_t> bytes = {0, 1, 0xFF, 0x80, 0};

  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 1, -2147483647 - 1), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutUInt32(h.get(), 2, 0xFFFFFFFFu), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(h.get(), 3, textWithNul.data(), 3), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutWString(h.get(), 4, wideWithNul.data(), 6), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(h.get(), 5, bytes.data(), static_cast<uint32_t>(bytes.size())), VEXA_MSG_OK);

  EXPECT_EQ(Int32At(h.get(), 1), -2147483647 - 1);
  EXPECT_EQ(UInt32At(h.get(), 2), 0xFFFFFFFFu);
  EXPECT_EQ(StringAt(h.get(), 3), textWithNul);
  EXPECT_EQ(WStringAt(h.get(), 4), wideWithNul);
  EXPECT_EQ(BinaryAt(h.get(), 5), bytes);
  EXPECT_EQ(NameOf(h.get()), 7u);
}

TEST_F(MessageBufferTest, EmptyTextsAndByteStringsMayComeWithNullPointers) {
  OwnedHandle h(0);
  ASSERT_EQ(VEXA_Msg_PutString(h.get(), 1, nullptr, 0), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutWString(h.get(), 2, nullptr, 0), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(h.get(), 3, nullptr, 0), VEXA_MSG_OK);
  EXPECT_EQ(StringAt(h.get(), 1), std::string());
  EXPECT_EQ(WStringAt(h.get(), 2), std::u16string());
  EXPECT_EQ(BinaryAt(h.get(), 3), std::vector<uint8_t>());
}

TEST_F(MessageBufferTest, PutCopiesTheCallersBytes) {
  OwnedHandle h(0);
  char text[] = "abc";
  uint8_t bytes[] = {1, 2, 3};
  ASSERT_EQ(VEXA_Msg_PutString(h.get(), 1, text, 3), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(h.get(), 2, bytes, 3), VEXA_MSG_OK);
  text[0] = 'X';
  bytes[0] = 9;
  EXPECT_EQ(StringAt(h.get(), 1), "abc");
  EXPECT_EQ(BinaryAt(h.get(), 2), (std::vector<uint8_t>{1, 2, 3}));
}

// --- lists ------------------------------------------------------------------------------------

TEST_F(MessageBufferTest, ItemsUnderOneNameFormAListInPutOrder) {
  OwnedHandle h(0);
  const std::u16string paths[] = {u"C:\\a.exe", u"C:\\b.dll", u"C:\\c.sys"};
  for (const auto& path : paths) {
    ASSERT_EQ(VEXA_Msg_PutWString(h.get(), 134000, path.data(), static_cast<uint32_t>(path.size())),
              VEXA_MSG_OK);
  }
  ASSERT_EQ(SizeOf(h.get(), 134000), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(WStringAt(h.get(), 134000, i), paths[i]) << "index " << i;
  EXPECT_EQ(WStringAt(h.get(), 134000, 3), std::nullopt);
}

TEST_F(MessageBufferTest, ListsOfDifferentNamesAreIndependent) {
  OwnedHandle h(0);
  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 1, 10), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 2, 20), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 1, 11), VEXA_MSG_OK);
  EXPECT_EQ(SizeOf(h.get(), 1), 2u);
  EXPECT_EQ(SizeOf(h.get(), 2), 1u);
  EXPECT_EQ(SizeOf(h.get(), 3), 0u);
  EXPECT_EQ(Int32At(h.get(), 1, 1), 11);
  EXPECT_EQ(Int32At(h.get(), 2, 0), 20);
}

TEST_F(MessageBufferTest, AListMayMixKindsAndEachIndexKeepsItsKind) {
  OwnedHandle h(0);
  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 9, -1), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(h.get(), 9, "t", 1), VEXA_MSG_OK);
  EXPECT_EQ(SizeOf(h.get(), 9), 2u);
  EXPECT_EQ(Int32At(h.get(), 9, 0), -1);
  EXPECT_EQ(StringAt(h.get(), 9, 1), "t");
  int32_t v = 5;
  EXPECT_EQ(VEXA_Msg_GetInt32At(h.get(), 9, 1, &v), VEXA_MSG_E_TYPE_MISMATCH);
  EXPECT_EQ(v, 5);
}

// --- out values of the getters when the item is not there --------------------------------------

// Every out value a getter may write, preset to recognisable values.
struct Outs {
  int32_t i32 = -77;
  uint32_t u32 = 0xDEADBEEF;
  char text[8] = "preset";
  char16_t wtext[8] = u"preset";
  uint8_t bytes[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  uint32_t len = 99;
  VEXA_DataHandle data{0x1234, 0x5678};
  uint32_t count = 4242;
  bool operator==(const Outs& o) const {
    return i32 == o.i32 && u32 == o.u32 && std::memcmp(text, o.text, sizeof text) == 0 &&
           std::memcmp(wtext, o.wtext, sizeof wtext) == 0 && std::memcmp(bytes, o.bytes, sizeof bytes) == 0 &&
           len == o.len && SameHandle(data, o.data) && count == o.count;
  }
};

struct Getter {
  const char* name;
  std::function<int32_t(VEXA_DataHandle, uint32_t nameId, uint32_t index, Outs&)> call;
};

const Getter kGetters[] = {
    {"GetInt32At", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                      Outs& o) { return VEXA_Msg_GetInt32At(h, id, i, &o.i32); }},
    {"GetUInt32At", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                       Outs& o) { return VEXA_Msg_GetUInt32At(h, id, i, &o.u32); }},
    {"GetStringAt length query", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                                    Outs& o) { return VEXA_Msg_GetStringAt(h, id, i, nullptr, 0, &o.len); }},
    {"GetStringAt into a buffer", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                                     Outs& o) { return VEXA_Msg_GetStringAt(h, id, i, o.text, 8, &o.len); }},
    {"GetWStringAt length query",
     [](VEXA_DataHandle h, uint32_t id, uint32_t i, Outs& o) {
       return VEXA_Msg_GetWStringAt(h, id, i, nullptr, 0, &o.len);
     }},
    {"GetWStringAt into a buffer",
     [](VEXA_DataHandle h, uint32_t id, uint32_t i, Outs& o) {
       return VEXA_Msg_GetWStringAt(h, id, i, o.wtext, 8, &o.len);
     }},
    {"GetBinaryAt size query", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                                  Outs& o) { return VEXA_Msg_GetBinaryAt(h, id, i, nullptr, 0, &o.len); }},
    {"GetBinaryAt into a buffer", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                                     Outs& o) { return VEXA_Msg_GetBinaryAt(h, id, i, o.bytes, 4, &o.len); }},
    {"GetDataAt", [](VEXA_DataHandle h, uint32_t id, uint32_t i,
                     Outs& o) { return VEXA_Msg_GetDataAt(h, id, i, &o.data); }},
};

// An object holding one item of every kind, each under its own name, and a second item under
// kMixed of another kind than the getter asks for.
class GetterOutValuesTest : public NoLeaksTest {
 protected:
  static constexpr uint32_t kAbsent = 500;
  static constexpr uint32_t kNumber = 1;  // one int32
  static constexpr uint32_t kText = 2;    // one 8-bit text

  void SetUp() override {
    NoLeaksTest::SetUp();
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &h_), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutInt32(h_, kNumber, 1), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutString(h_, kText, "x", 1), VEXA_MSG_OK);
  }
  void TearDown() override {
    VEXA_Msg_DestroyDataHandle(&h_);
    NoLeaksTest::TearDown();
  }
  // A name whose item is of another kind than the getter reads.
  static uint32_t OtherKindFor(const Getter& getter) {
    return std::string(getter.name).rfind("GetInt32At", 0) == 0 ? kText : kNumber;
  }

  VEXA_DataHandle h_{0, 0};
};

TEST_F(GetterOutValuesTest, AbsentNameAnswersNotFoundAndLeavesOutValues) {
  for (const Getter& getter : kGetters) {
    Outs outs;
    EXPECT_EQ(getter.call(h_, kAbsent, 0, outs), VEXA_MSG_E_NOT_FOUND) << getter.name;
    EXPECT_TRUE(outs == Outs{}) << getter.name;
  }
}

TEST_F(GetterOutValuesTest, IndexPastTheListAnswersNotFoundAndLeavesOutValues) {
  for (const Getter& getter : kGetters) {
    Outs outs;
    EXPECT_EQ(getter.call(h_, kNumber, 1, outs), VEXA_MSG_E_NOT_FOUND) << getter.name;
    EXPECT_TRUE(outs == Outs{}) << getter.name;
  }
}

TEST_F(GetterOutValuesTest, ItemOfAnotherKindAnswersTypeMismatchAndLeavesOutValues) {
  for (const Getter& getter : kGetters) {
    Outs outs;
    EXPECT_EQ(getter.call(h_, OtherKindFor(getter), 0, outs), VEXA_MSG_E_TYPE_MISMATCH) << getter.name;
    EXPECT_TRUE(outs == Outs{}) << getter.name;
  }
}

TEST_F(GetterOutValuesTest, SizeOfAnAbsentNameIsZero) {
  uint32_t count = 1234;
  EXPECT_EQ(VEXA_Msg_GetSizeOf(h_, kAbsent, &count), VEXA_MSG_OK);
  EXPECT_EQ(count, 0u);
}

// --- text getters: buffer sizes -----------------------------------------------------------------

struct TextCopyCase {
  const char* name;
  const char* stored;
  bool withBuffer;
  uint32_t bufUnits;
  int32_t result;
  const char* copied;  // expected buffer contents up to the NUL; null: buffer untouched
  uint32_t len;
};

const TextCopyCase kTextCopyCases[] = {
    {"length query", "hello", false, 0, VEXA_MSG_OK, nullptr, 5},
    {"buffer of length + 1", "hello", true, 6, VEXA_MSG_OK, "hello", 5},
    {"larger buffer", "hello", true, 12, VEXA_MSG_OK, "hello", 5},
    {"buffer one short is cut", "hello", true, 5, VEXA_MSG_E_BUFFER_TOO_SMALL, "hell", 5},
    {"buffer of one unit holds the NUL only", "hello", true, 1, VEXA_MSG_E_BUFFER_TOO_SMALL, "", 5},
    {"buffer of size 0 is not written", "hello", true, 0, VEXA_MSG_E_BUFFER_TOO_SMALL, nullptr, 5},
    {"empty text into a buffer", "", true, 4, VEXA_MSG_OK, "", 0},
    {"empty text length query", "", false, 0, VEXA_MSG_OK, nullptr, 0},
};

// Runs one case through the 8-bit or the wide getter. The buffer is a larger array filled with
// a marker, so that a write past bufUnits shows.
template <typename Unit, typename Put, typename Get>
void RunTextCopyCase(const TextCopyCase& c, Put put, Get get) {
  SCOPED_TRACE(c.name);
  OwnedHandle h(0);
  std::basic_string<Unit> stored(c.stored, c.stored + std::strlen(c.stored));
  ASSERT_EQ(put(h.get(), 1, stored.data(), static_cast<uint32_t>(stored.size())), VEXA_MSG_OK);

  constexpr Unit kMarker = static_cast<Unit>(0x7E);
  std::array<Unit, 32> buffer;
  buffer.fill(kMarker);
  uint32_t len = 0xABCDEF;
  EXPECT_EQ(get(h.get(), 1, 0, c.withBuffer ? buffer.data() : nullptr, c.bufUnits, &len), c.result);
  EXPECT_EQ(len, c.len);

  size_t untouchedFrom = 0;
  if (c.copied != nullptr) {
    std::basic_string<Unit> expected(c.copied, c.copied + std::strlen(c.copied));
    EXPECT_EQ(std::basic_string<Unit>(buffer.data()), expected);
    untouchedFrom = expected.size() + 1;
  }
  for (size_t i = untouchedFrom; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], kMarker) << "written past the copy at unit " << i;
  }
}

TEST_F(MessageBufferTest, StringAtCopiesAtMostBufferMinusOneAndAlwaysTerminates) {
  for (const auto& c : kTextCopyCases) RunTextCopyCase<char>(c, VEXA_Msg_PutString, VEXA_Msg_GetStringAt);
}

TEST_F(MessageBufferTest, WStringAtCopiesAtMostBufferMinusOneAndAlwaysTerminates) {
  for (const auto& c : kTextCopyCases)
    RunTextCopyCase<char16_t>(c, VEXA_Msg_PutWString, VEXA_Msg_GetWStringAt);
}

struct BinaryCopyCase {
  const char* name;
  uint32_t itemBytes;
  bool withBuffer;
  uint32_t bufBytes;
  int32_t result;
  uint32_t size;    // expected *size
  uint32_t copied;  // bytes expected in the buffer
};

const BinaryCopyCase kBinaryCopyCases[] = {
    {"size query", 8, false, 0, VEXA_MSG_OK, 8, 0},
    {"buffer of the size", 8, true, 8, VEXA_MSG_OK, 8, 8},
    {"larger buffer", 8, true, 20, VEXA_MSG_OK, 8, 8},
    {"smaller buffer gets its size and no more", 8, true, 3, VEXA_MSG_E_BUFFER_TOO_SMALL, 3, 3},
    {"buffer of size 0", 8, true, 0, VEXA_MSG_E_BUFFER_TOO_SMALL, 0, 0},
    {"empty item into a buffer", 0, true, 4, VEXA_MSG_OK, 0, 0},
    {"eight bytes into a 64-bit number", 4, true, 8, VEXA_MSG_OK, 4, 4},
};

TEST_F(MessageBufferTest, BinaryAtCopiesAtMostTheBufferSize) {
  for (const auto& c : kBinaryCopyCases) {
    SCOPED_TRACE(c.name);
    OwnedHandle h(0);
    std::vector<uint8_t> item(c.itemBytes);
    for (uint32_t i = 0; i < c.itemBytes; ++i) item[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(VEXA_Msg_PutBinary(h.get(), 1, item.data(), c.itemBytes), VEXA_MSG_OK);

    std::array<uint8_t, 32> buffer;
    buffer.fill(0xEE);
    uint32_t size = 0xABCDEF;
    EXPECT_EQ(VEXA_Msg_GetBinaryAt(h.get(), 1, 0, c.withBuffer ? buffer.data() : nullptr, c.bufBytes, &size),
              c.result);
    EXPECT_EQ(size, c.size);
    for (uint32_t i = 0; i < c.copied; ++i) EXPECT_EQ(buffer[i], item[i]) << "byte " << i;
    for (size_t i = c.copied; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << "written past the copy at " << i;
  }
}

// --- argument checks ---------------------------------------------------------------------------

struct ArgumentCase {
  const char* name;
  std::function<int32_t(VEXA_DataHandle)> call;
};

TEST_F(MessageBufferTest, NullOutPointersAndInconsistentLengthsAnswerInvalidArg) {
  char buf[4];
  uint32_t len = 0;
  const ArgumentCase cases[] = {
      {"Create without out", [](VEXA_DataHandle) { return VEXA_Msg_CreateDataHandle(0, nullptr); }},
      {"Destroy without handle", [](VEXA_DataHandle) { return VEXA_Msg_DestroyDataHandle(nullptr); }},
      {"Share without out", [](VEXA_DataHandle h) { return VEXA_Msg_ShareDataHandle(h, nullptr); }},
      {"Duplicate without out", [](VEXA_DataHandle h) { return VEXA_Msg_DuplicateDataHandle(h, nullptr); }},
      {"PutString null with length", [](VEXA_DataHandle h) { return VEXA_Msg_PutString(h, 1, nullptr, 3); }},
      {"PutWString null with length",
       [](VEXA_DataHandle h) { return VEXA_Msg_PutWString(h, 1, nullptr, 3); }},
      {"PutBinary null with size", [](VEXA_DataHandle h) { return VEXA_Msg_PutBinary(h, 1, nullptr, 3); }},
      {"GetInt32At without out", [](VEXA_DataHandle h) { return VEXA_Msg_GetInt32At(h, 1, 0, nullptr); }},
      {"GetUInt32At without out", [](VEXA_DataHandle h) { return VEXA_Msg_GetUInt32At(h, 1, 0, nullptr); }},
      {"GetStringAt without length",
       [&](VEXA_DataHandle h) { return VEXA_Msg_GetStringAt(h, 1, 0, buf, 4, nullptr); }},
      {"GetStringAt null buffer with size",
       [&](VEXA_DataHandle h) { return VEXA_Msg_GetStringAt(h, 1, 0, nullptr, 4, &len); }},
      {"GetWStringAt without length",
       [](VEXA_DataHandle h) { return VEXA_Msg_GetWStringAt(h, 1, 0, nullptr, 0, nullptr); }},
      {"GetWStringAt null buffer with size",
       [&](VEXA_DataHandle h) { return VEXA_Msg_GetWStringAt(h, 1, 0, nullptr, 4, &len); }},
      {"GetBinaryAt without size",
       [&](VEXA_DataHandle h) { return VEXA_Msg_GetBinaryAt(h, 1, 0, buf, 4, nullptr); }},
      {"GetBinaryAt null buffer with size",
       [&](VEXA_DataHandle h) { return VEXA_Msg_GetBinaryAt(h, 1, 0, nullptr, 4, &len); }},
      {"GetDataAt without out", [](VEXA_DataHandle h) { return VEXA_Msg_GetDataAt(h, 1, 0, nullptr); }},
      {"GetSizeOf without out", [](VEXA_DataHandle h) { return VEXA_Msg_GetSizeOf(h, 1, nullptr); }},
      {"GetNameID without out", [](VEXA_DataHandle h) { return VEXA_Msg_GetNameID(h, nullptr); }},
  };
  OwnedHandle h(3);
  ASSERT_EQ(VEXA_Msg_PutString(h.get(), 1, "abc", 3), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 2, 1), VEXA_MSG_OK);
  for (const auto& c : cases) EXPECT_EQ(c.call(h.get()), VEXA_MSG_E_INVALID_ARG) << c.name;
  EXPECT_EQ(SizeOf(h.get(), 1), 1u) << "a refused put appended nothing";
  EXPECT_EQ(len, 0u);
}

// --- bad handles --------------------------------------------------------------------------------

// Every function that takes a handle, called with `bad`; each must answer INVALID_HANDLE and
// write nothing.
void ExpectEveryFunctionRefuses(VEXA_DataHandle bad, VEXA_DataHandle good, const char* what) {
  SCOPED_TRACE(what);
  Outs outs;
  VEXA_DataHandle out{0x11, 0x22};
  VEXA_DataHandle destroyMe = bad;
  const ArgumentCase cases[] = {
      {"Destroy", [&](VEXA_DataHandle) { return VEXA_Msg_DestroyDataHandle(&destroyMe); }},
      {"Share", [&](VEXA_DataHandle h) { return VEXA_Msg_ShareDataHandle(h, &out); }},
      {"Duplicate", [&](VEXA_DataHandle h) { return VEXA_Msg_DuplicateDataHandle(h, &out); }},
      {"PutInt32", [](VEXA_DataHandle h) { return VEXA_Msg_PutInt32(h, 1, 1); }},
      {"PutUInt32", [](VEXA_DataHandle h) { return VEXA_Msg_PutUInt32(h, 1, 1); }},
      {"PutString", [](VEXA_DataHandle h) { return VEXA_Msg_PutString(h, 1, "a", 1); }},
      {"PutWString", [](VEXA_DataHandle h) { return VEXA_Msg_PutWString(h, 1, u"a", 1); }},
      {"PutBinary", [](VEXA_DataHandle h) { return VEXA_Msg_PutBinary(h, 1, "a", 1); }},
      {"PutData into a bad parent", [&](VEXA_DataHandle h) { return VEXA_Msg_PutData(h, good); }},
      {"PutData of a bad child", [&](VEXA_DataHandle h) { return VEXA_Msg_PutData(good, h); }},
      {"GetSizeOf", [&](VEXA_DataHandle h) { return VEXA_Msg_GetSizeOf(h, 1, &outs.count); }},
      {"GetNameID", [&](VEXA_DataHandle h) { return VEXA_Msg_GetNameID(h, &outs.u32); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(bad), VEXA_MSG_E_INVALID_HANDLE) << c.name;
  for (const Getter& getter : kGetters)
    EXPECT_EQ(getter.call(bad, 1, 0, outs), VEXA_MSG_E_INVALID_HANDLE) << getter.name;
  EXPECT_TRUE(outs == Outs{});
  EXPECT_TRUE(SameHandle(out, VEXA_DataHandle{0x11, 0x22}));
  EXPECT_TRUE(SameHandle(destroyMe, bad)) << "a refused destroy left the caller's value";
  EXPECT_EQ(SizeOf(good, 1), 0u) << "nothing reached the good object";
}

TEST_F(MessageBufferTest, ZeroForgedAndDestroyedHandlesAreRefusedByEveryFunction) {
  OwnedHandle good(0);
  VEXA_DataHandle destroyed{0, 0};
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &destroyed), VEXA_MSG_OK);
  const VEXA_DataHandle destroyedValue = destroyed;
  ASSERT_EQ(VEXA_Msg_DestroyDataHandle(&destroyed), VEXA_MSG_OK);

  const VEXA_DataHandle g = good.get();
  ExpectEveryFunctionRefuses(VEXA_DataHandle{0, 0}, g, "zero handle");
  ExpectEveryFunctionRefuses(destroyedValue, g, "destroyed handle");
  ExpectEveryFunctionRefuses(VEXA_DataHandle{g.lo, g.hi + 1}, g, "right slot, wrong serial");
  ExpectEveryFunctionRefuses(VEXA_DataHandle{g.lo + 100000, g.hi}, g, "slot past the table");
  ExpectEveryFunctionRefuses(VEXA_DataHandle{g.lo ^ (1ull << 40), g.hi}, g, "wrong tag");
  ExpectEveryFunctionRefuses(VEXA_DataHandle{0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, g,
                             "all bits set");
}

TEST_F(MessageBufferTest, HandleOfAReusedSlotDoesNotReachTheNewObject) {
  VEXA_DataHandle old{0, 0};
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(1, &old), VEXA_MSG_OK);
  const VEXA_DataHandle stale = old;
  ASSERT_EQ(VEXA_Msg_DestroyDataHandle(&old), VEXA_MSG_OK);
  EXPECT_TRUE(IsNull(old)) << "destroy clears the caller's handle";

  OwnedHandle fresh(2);  // takes the freed slot
  ASSERT_EQ(fresh.get().lo, stale.lo) << "the slot is reused, so only the serial tells them apart";
  EXPECT_EQ(VEXA_Msg_PutInt32(stale, 5, 1), VEXA_MSG_E_INVALID_HANDLE);
  EXPECT_EQ(NameOf(stale), std::nullopt);
  EXPECT_EQ(SizeOf(fresh.get(), 5), 0u);
  EXPECT_EQ(NameOf(fresh.get()), 2u);
}

TEST_F(MessageBufferTest, SecondDestroyOfACopiedHandleValueIsRefused) {
  VEXA_DataHandle h{0, 0};
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &h), VEXA_MSG_OK);
  VEXA_DataHandle copy = h;
  EXPECT_EQ(VEXA_Msg_DestroyDataHandle(&h), VEXA_MSG_OK);
  EXPECT_EQ(VEXA_Msg_DestroyDataHandle(&copy), VEXA_MSG_E_INVALID_HANDLE);
  EXPECT_EQ(VEXA_Msg_DestroyDataHandle(&h), VEXA_MSG_E_INVALID_HANDLE) << "the cleared handle is no handle";
}

// --- share, duplicate, destroy -------------------------------------------------------------------

struct HandlePairCase {
  const char* name;
  bool duplicate;          // false: share
  bool destroyOriginal;    // which one goes first
  bool writeThroughCopy;   // then write through the one that stays, or through the copy before
  bool originalSeesWrite;  // a write through the copy shows through the original (share only)
};

TEST_F(MessageBufferTest, ShareAndDuplicateInEveryDestroyOrder) {
  const HandlePairCase cases[] = {
      {"share, original destroyed first", false, true, false, false},
      {"share, share destroyed first", false, false, false, false},
      {"duplicate, original destroyed first", true, true, false, false},
      {"duplicate, duplicate destroyed first", true, false, false, false},
      {"write through a share shows through the original", false, false, true, true},
      {"write through a duplicate stays in the duplicate", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedHandle original(77);
    ASSERT_EQ(VEXA_Msg_PutInt32(original.get(), 1, 123), VEXA_MSG_OK);
    OwnedHandle second;
    ASSERT_EQ(c.duplicate ? VEXA_Msg_DuplicateDataHandle(original.get(), second.out())
                          : VEXA_Msg_ShareDataHandle(original.get(), second.out()),
              VEXA_MSG_OK);
    EXPECT_FALSE(SameHandle(original.get(), second.get())) << "a second handle is a handle of its own";

    if (c.writeThroughCopy) {
      ASSERT_EQ(VEXA_Msg_PutInt32(second.get(), 1, 456), VEXA_MSG_OK);
      EXPECT_EQ(SizeOf(original.get(), 1), c.originalSeesWrite ? 2u : 1u);
      EXPECT_EQ(SizeOf(second.get(), 1), 2u);
      continue;
    }
    OwnedHandle& gone = c.destroyOriginal ? original : second;
    OwnedHandle& stays = c.destroyOriginal ? second : original;
    gone.Reset();
    EXPECT_EQ(Int32At(stays.get(), 1), 123);
    EXPECT_EQ(NameOf(stays.get()), 77u);
    EXPECT_EQ(VEXA_Msg_PutInt32(stays.get(), 1, 9), VEXA_MSG_OK);
  }
}

TEST_F(MessageBufferTest, ObjectGoesWithItsLastHandleWhateverTheOrder) {
  const uint64_t before = VEXA_MsgTest_LiveObjectCount();
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
  for (const auto& order : orders) {
    VEXA_DataHandle handles[3]{};
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &handles[0]), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_ShareDataHandle(handles[0], &handles[1]), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_ShareDataHandle(handles[1], &handles[2]), VEXA_MSG_OK);
    EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), before + 1);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(VEXA_Msg_DestroyDataHandle(&handles[order[i]]), VEXA_MSG_OK);
      EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), before + (i < 2 ? 1 : 0)) << "after destroying " << i + 1;
    }
  }
}

TEST_F(MessageBufferTest, DuplicateIsADeepSnapshot) {
  OwnedHandle parent(1);
  {
    OwnedHandle child(2);
    ASSERT_EQ(VEXA_Msg_PutString(child.get(), 3, "before", 6), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutData(parent.get(), child.get()), VEXA_MSG_OK);
  }
  OwnedHandle copy;
  ASSERT_EQ(VEXA_Msg_DuplicateDataHandle(parent.get(), copy.out()), VEXA_MSG_OK);

  OwnedHandle nestedInOriginal;
  ASSERT_EQ(VEXA_Msg_GetDataAt(parent.get(), 2, 0, nestedInOriginal.out()), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(nestedInOriginal.get(), 3, "after", 5), VEXA_MSG_OK);

  OwnedHandle nestedInCopy;
  ASSERT_EQ(VEXA_Msg_GetDataAt(copy.get(), 2, 0, nestedInCopy.out()), VEXA_MSG_OK);
  EXPECT_EQ(SizeOf(nestedInCopy.get(), 3), 1u) << "the copy's nested object is a copy too";
  EXPECT_EQ(StringAt(nestedInCopy.get(), 3), "before");
  EXPECT_EQ(NameOf(copy.get()), 1u);
  EXPECT_EQ(NameOf(nestedInCopy.get()), 2u);
}

// --- nested objects -----------------------------------------------------------------------------

TEST_F(MessageBufferTest, PutDataStoresACopyUnderTheChildsName) {
  OwnedHandle parent(0);
  OwnedHandle child(0x100BD);
  ASSERT_EQ(VEXA_Msg_PutUInt32(child.get(), 0x20001, 0), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutData(parent.get(), child.get()), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutUInt32(child.get(), 0x20001, 1), VEXA_MSG_OK);  // after the put
  child.Reset();                                                        // the caller lets go at once

  ASSERT_EQ(SizeOf(parent.get(), 0x100BD), 1u);
  OwnedHandle nested;
  ASSERT_EQ(VEXA_Msg_GetDataAt(parent.get(), 0x100BD, 0, nested.out()), VEXA_MSG_OK);
  EXPECT_EQ(NameOf(nested.get()), 0x100BDu);
  EXPECT_EQ(SizeOf(nested.get(), 0x20001), 1u) << "a later write to the child does not reach the parent";
  EXPECT_EQ(UInt32At(nested.get(), 0x20001), 0u);
}

TEST_F(MessageBufferTest, GetDataAtReachesTheNestedObjectItself) {
  OwnedHandle parent(0);
  OwnedHandle child(5);
  ASSERT_EQ(VEXA_Msg_PutData(parent.get(), child.get()), VEXA_MSG_OK);

  OwnedHandle first;
  ASSERT_EQ(VEXA_Msg_GetDataAt(parent.get(), 5, 0, first.out()), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutInt32(first.get(), 1, 42), VEXA_MSG_OK);
  OwnedHandle second;
  ASSERT_EQ(VEXA_Msg_GetDataAt(parent.get(), 5, 0, second.out()), VEXA_MSG_OK);
  EXPECT_EQ(Int32At(second.get(), 1), 42);
}

TEST_F(MessageBufferTest, NestedHandleOutlivesItsParent) {
  OwnedHandle nested;
  {
    OwnedHandle parent(0);
    OwnedHandle child(5);
    ASSERT_EQ(VEXA_Msg_PutWString(child.get(), 1, u"kept", 4), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutData(parent.get(), child.get()), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_GetDataAt(parent.get(), 5, 0, nested.out()), VEXA_MSG_OK);
  }
  EXPECT_EQ(WStringAt(nested.get(), 1), u"kept");
}

TEST_F(MessageBufferTest, ThreeLevelsOfNestingAndListsOfObjects) {
  OwnedHandle top(0x100BE);
  for (uint32_t entry = 0; entry < 2; ++entry) {
    OwnedHandle mid(0x100BD);
    ASSERT_EQ(VEXA_Msg_PutUInt32(mid.get(), 7, entry), VEXA_MSG_OK);
    OwnedHandle leaf(9);
    ASSERT_EQ(VEXA_Msg_PutInt32(leaf.get(), 1, static_cast<int32_t>(100 + entry)), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutData(mid.get(), leaf.get()), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutUInt32(top.get(), 133785, entry), VEXA_MSG_OK);
    ASSERT_EQ(VEXA_Msg_PutData(top.get(), mid.get()), VEXA_MSG_OK);
  }
  ASSERT_EQ(SizeOf(top.get(), 0x100BD), 2u);
  for (uint32_t entry = 0; entry < 2; ++entry) {
    OwnedHandle mid;
    ASSERT_EQ(VEXA_Msg_GetDataAt(top.get(), 0x100BD, entry, mid.out()), VEXA_MSG_OK);
    EXPECT_EQ(UInt32At(mid.get(), 7), entry);
    OwnedHandle leaf;
    ASSERT_EQ(VEXA_Msg_GetDataAt(mid.get(), 9, 0, leaf.out()), VEXA_MSG_OK);
    EXPECT_EQ(Int32At(leaf.get(), 1), static_cast<int32_t>(100 + entry));
  }
}

TEST_F(MessageBufferTest, PutDataOfAnObjectIntoItselfStoresItsStateBeforeThePut) {
  OwnedHandle h(4);
  ASSERT_EQ(VEXA_Msg_PutInt32(h.get(), 1, 1), VEXA_MSG_OK);
  OwnedHandle alias;
  ASSERT_EQ(VEXA_Msg_ShareDataHandle(h.get(), alias.out()), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutData(h.get(), alias.get()), VEXA_MSG_OK);

  ASSERT_EQ(SizeOf(h.get(), 4), 1u);
  OwnedHandle nested;
  ASSERT_EQ(VEXA_Msg_GetDataAt(h.get(), 4, 0, nested.out()), VEXA_MSG_OK);
  EXPECT_EQ(Int32At(nested.get(), 1), 1);
  EXPECT_EQ(SizeOf(nested.get(), 4), 0u) << "the snapshot does not hold itself";
}

// --- visiting an object (host-side) ------------------------------------------------------------

// One visited item as text: "depth nameId[index] kind value".
std::vector<std::string> Visited(VEXA_DataHandle h, uint32_t* objectName) {
  std::vector<std::string> lines;
  auto visit = [](void* context, const VEXA_MsgHost_Item* item) {
    std::string value;
    switch (item->kind) {
      case VEXA_MSGHOST_ITEM_INT32:
        value = std::to_string(item->int32Value);
        break;
      case VEXA_MSGHOST_ITEM_UINT32:
        value = std::to_string(item->uint32Value);
        break;
      case VEXA_MSGHOST_ITEM_STRING:
      case VEXA_MSGHOST_ITEM_BINARY:
        value = std::string(static_cast<const char*>(item->data), item->size);
        break;
      case VEXA_MSGHOST_ITEM_WSTRING:
        value = std::to_string(item->size) + " units";
        break;
      case VEXA_MSGHOST_ITEM_OBJECT:
        value = "object " + std::to_string(item->uint32Value);
        break;
    }
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::to_string(item->depth) + " " + std::to_string(item->nameId) + "[" + std::to_string(item->index) +
        "] " + std::to_string(item->kind) + " " + value);
  };
  EXPECT_EQ(VEXA_MsgHost_VisitObject(h, visit, &lines, objectName), VEXA_MSG_OK);
  return lines;
}

TEST_F(MessageBufferTest, VisitHandsOutEveryItemDepthFirstInNameOrder) {
  OwnedHandle outer(9);
  OwnedHandle inner(20);
  ASSERT_EQ(VEXA_Msg_PutUInt32(inner.get(), 3, 33), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(inner.get(), 1, "in", 2), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutInt32(outer.get(), 5, -5), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutData(outer.get(), inner.get()), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(outer.get(), 2, "ab", 2), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(outer.get(), 2, "cd", 2), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutWString(outer.get(), 30, u"wide", 4), VEXA_MSG_OK);
  uint32_t name = 0;
  EXPECT_EQ(Visited(outer.get(), &name),
            (std::vector<std::string>{"0 2[0] 4 ab", "0 2[1] 4 cd", "0 5[0] 0 -5", "0 20[0] 5 object 20",
                                      "1 1[0] 2 in", "1 3[0] 1 33", "0 30[0] 3 4 units"}));
  EXPECT_EQ(name, 9u);
}

TEST_F(MessageBufferTest, VisitRefusesBadHandlesAndLetsTheVisitorUseTheLibrary) {
  auto none = [](void*, const VEXA_MsgHost_Item*) {};
  EXPECT_EQ(VEXA_MsgHost_VisitObject(VEXA_DataHandle{0, 0}, none, nullptr, nullptr),
            VEXA_MSG_E_INVALID_HANDLE);
  OwnedHandle h(1);
  EXPECT_EQ(VEXA_MsgHost_VisitObject(h.get(), nullptr, nullptr, nullptr), VEXA_MSG_E_INVALID_ARG);
  ASSERT_EQ(VEXA_Msg_PutUInt32(h.get(), 4, 1), VEXA_MSG_OK);
  // The visitor writes into the object it visits: the walk goes over the copy taken at the call.
  struct Context {
    VEXA_DataHandle handle;
    int seen = 0;
  } context{h.get()};
  auto writer = [](void* c, const VEXA_MsgHost_Item*) {
    auto* ctx = static_cast<Context*>(c);
    ++ctx->seen;
    VEXA_Msg_PutUInt32(ctx->handle, 4, 2);
  };
  EXPECT_EQ(VEXA_MsgHost_VisitObject(h.get(), writer, &context, nullptr), VEXA_MSG_OK);
  EXPECT_EQ(context.seen, 1);
  EXPECT_EQ(SizeOf(h.get(), 4), 2u);
}

}  // namespace
