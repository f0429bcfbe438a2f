// Context options: the size rules of set and get, the values before any set, round trips.
#include "engine_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine_test {
namespace {

class EngineOptions : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine();
    m_ctx = NewContext();
  }
  void* m_ctx = nullptr;
};

int32_t PreFeedbackForTest(void*) { return 0; }

// One set call and its expected result.
struct SetCase {
  const char* name;
  int32_t optId;
  std::vector<uint8_t> value;  // passed with its size unless nullValue
  uint32_t size;
  bool nullValue;
  int32_t expected;
};

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }
std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

const SetCase kSetCases[] = {
    {"Record0Exact", KV_FB_CTX_OPT_RECORD_0, Zeros(260), 260, false, KV_FB_OK},
    {"Record0Short", KV_FB_CTX_OPT_RECORD_0, Zeros(260), 259, false, KV_FB_E_BAD_OPTION_SIZE},
    {"Record0Long", KV_FB_CTX_OPT_RECORD_0, Zeros(261), 261, false, KV_FB_E_BAD_OPTION_SIZE},
    {"Record0Null", KV_FB_CTX_OPT_RECORD_0, {}, 260, true, KV_FB_E_INVALID_PARAM},
    {"Record3Exact", KV_FB_CTX_OPT_RECORD_3, Zeros(364), 364, false, KV_FB_OK},
    {"Record3Short", KV_FB_CTX_OPT_RECORD_3, Zeros(364), 260, false, KV_FB_E_BAD_OPTION_SIZE},
    {"BytesAnyLength", KV_FB_CTX_OPT_BYTES_1, Zeros(1000), 1000, false, KV_FB_OK},
    {"BytesEmpty", KV_FB_CTX_OPT_BYTES_1, {}, 0, true, KV_FB_OK},
    {"BytesNullWithSize", KV_FB_CTX_OPT_BYTES_1, {}, 4, true, KV_FB_E_INVALID_PARAM},
    {"GuidText", KV_FB_CTX_OPT_CLIENT_GUID, Text("GUID"), 5, false, KV_FB_OK},
    {"GuidEmptyText", KV_FB_CTX_OPT_CLIENT_GUID, Text(""), 1, false, KV_FB_OK},
    {"GuidWithoutNul", KV_FB_CTX_OPT_CLIENT_GUID, Text("GUID"), 4, false, KV_FB_E_INVALID_PARAM},
    {"GuidSizeZero", KV_FB_CTX_OPT_CLIENT_GUID, Text("GUID"), 0, false, KV_FB_E_BAD_OPTION_SIZE},
    {"GuidNull", KV_FB_CTX_OPT_CLIENT_GUID, {}, 5, true, KV_FB_E_INVALID_PARAM},
    {"Text15", KV_FB_CTX_OPT_TEXT_15, Text("fifteen"), 8, false, KV_FB_OK},
    {"Text15WithoutNul", KV_FB_CTX_OPT_TEXT_15, Text("fifteen"), 7, false, KV_FB_E_INVALID_PARAM},
    {"Number4", 4, Zeros(4), 4, false, KV_FB_OK},
    {"Number8", 8, Zeros(4), 4, false, KV_FB_OK},
    {"Number13", 13, Zeros(4), 4, false, KV_FB_OK},
    {"Number14", 14, Zeros(4), 4, false, KV_FB_OK},
    {"NumberSizeTwo", 5, Zeros(4), 2, false, KV_FB_E_BAD_OPTION_SIZE},
    {"NumberSizeEight", 6, Zeros(8), 8, false, KV_FB_E_BAD_OPTION_SIZE},
    {"NumberNull", 7, {}, 4, true, KV_FB_E_INVALID_PARAM},
    {"MaxPackage", KV_FB_CTX_OPT_MAX_PACKAGE_KB, Zeros(4), 4, false, KV_FB_OK},
    {"PreFeedbackSizeFour", KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, {}, 4, true, KV_FB_E_BAD_OPTION_SIZE},
    {"PreFeedbackNullRemoves", KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, {}, 8, true, KV_FB_OK},
    {"Unknown10", 10, Zeros(4), 4, false, KV_FB_E_UNKNOWN_OPTION},
    {"Unknown12", 12, Zeros(4), 4, false, KV_FB_E_UNKNOWN_OPTION},
    {"Unknown16", 16, Zeros(4), 4, false, KV_FB_E_UNKNOWN_OPTION},
    {"UnknownNegative", -1, Zeros(4), 4, false, KV_FB_E_UNKNOWN_OPTION},
};

class EngineOptionSet : public EngineOptions, public ::testing::WithParamInterface<SetCase> {};

TEST_P(EngineOptionSet, AnswersTheSizeRules) {
  const SetCase& c = GetParam();
  const void* value = c.nullValue ? nullptr : c.value.data();
  EXPECT_EQ(api.setCtxOpt(m_ctx, c.optId, value, c.size), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineOptionSet, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An option's value before anyone set it.
struct DefaultCase {
  const char* name;
  int32_t optId;
  std::vector<uint8_t> expected;
};

std::vector<uint8_t> Number(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

const DefaultCase kDefaults[] = {
    {"Number4", 4, Number(10)},
    {"Number5", 5, Number(10)},
    {"Number6", 6, Number(10)},
    {"Number7", 7, Number(300)},
    {"Number8", 8, Number(100)},
    {"MaxPackage", KV_FB_CTX_OPT_MAX_PACKAGE_KB, Number(10240)},
    {"Number13", 13, Number(0)},
    {"Number14", 14, Number(0)},
    {"Record0", 0, Zeros(260)},
    {"Record3", 3, Zeros(364)},
    {"Bytes", 1, {}},
    {"Guid", 2, Text("")},
    {"Text15", 15, Text("")},
    {"PreFeedback", 11, Zeros(8)},
};

class EngineOptionDefault : public EngineOptions, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(EngineOptionDefault, ReadsBeforeAnySet) {
  std::vector<uint8_t> buffer(512, 0xCC);
  uint32_t size = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(api.getCtxOpt(m_ctx, GetParam().optId, buffer.data(), &size), KV_FB_OK);
  ASSERT_EQ(size, GetParam().expected.size()) << "the size out is the bytes used";
  buffer.resize(size);
  EXPECT_EQ(buffer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Options, EngineOptionDefault, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A value that is set and read back.
struct RoundTrip {
  const char* name;
  int32_t optId;
  std::vector<uint8_t> value;
};

const RoundTrip kRoundTrips[] = {
    {"Record0", 0, Pattern(260, 1)},      {"Record3", 3, Pattern(364, 2)},
    {"Bytes", 1, Pattern(77, 3)},         {"Guid", 2, Text("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
    {"Text15", 15, Text("Ünïcode text")}, {"Number4", 4, Number(123456)},
    {"Number14", 14, Number(0xFFFFFFFF)}, {"MaxPackage", 9, Number(0)},
};

class EngineOptionRoundTrip : public EngineOptions, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(EngineOptionRoundTrip, GetAnswersWhatWasSet) {
  const RoundTrip& c = GetParam();
  const uint32_t length = static_cast<uint32_t>(c.value.size());
  ASSERT_EQ(api.setCtxOpt(m_ctx, c.optId, c.value.data(), length), KV_FB_OK);

  uint32_t needed = 12345;
  ASSERT_EQ(api.getCtxOpt(m_ctx, c.optId, nullptr, &needed), KV_FB_OK) << "a null buffer asks for the size";
  EXPECT_EQ(needed, length);

  std::vector<uint8_t> exact(length);
  uint32_t size = length;
  ASSERT_EQ(api.getCtxOpt(m_ctx, c.optId, exact.data(), &size), KV_FB_OK);
  EXPECT_EQ(size, length);
  EXPECT_EQ(exact, c.value);

  std::vector<uint8_t> roomy(length + 50, 0xCC);
  size = static_cast<uint32_t>(roomy.size());
  ASSERT_EQ(api.getCtxOpt(m_ctx, c.optId, roomy.data(), &size), KV_FB_OK);
  EXPECT_EQ(size, length) << "the size out is the bytes used, not the capacity";
  EXPECT_EQ(std::vector<uint8_t>(roomy.begin(), roomy.begin() + length), c.value);
  EXPECT_EQ(roomy[length], 0xCC) << "nothing is written past the value";

  std::vector<uint8_t> shortBuffer(length - 1, 0xCC);
  size = length - 1;
  EXPECT_EQ(api.getCtxOpt(m_ctx, c.optId, shortBuffer.data(), &size), KV_FB_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, length) << "a short buffer learns the size needed";
  EXPECT_EQ(shortBuffer, std::vector<uint8_t>(length - 1, 0xCC)) << "and receives nothing";
}

INSTANTIATE_TEST_SUITE_P(Options, EngineOptionRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineOptions, RefusedSetKeepsTheEarlierValue) {
  const uint32_t good = 42;
  ASSERT_EQ(api.setCtxOpt(m_ctx, 7, &good, 4), KV_FB_OK);
  const uint64_t wide = 99;
  ASSERT_EQ(api.setCtxOpt(m_ctx, 7, &wide, 8), KV_FB_E_BAD_OPTION_SIZE);
  uint32_t value = 0;
  uint32_t size = 4;
  ASSERT_EQ(api.getCtxOpt(m_ctx, 7, &value, &size), KV_FB_OK);
  EXPECT_EQ(value, good);
}

TEST_F(EngineOptions, PreFeedbackFunctionIsKeptAsThePointerItself) {
  const auto function = &PreFeedbackForTest;
  const void* value = reinterpret_cast<const void*>(function);
  ASSERT_EQ(api.setCtxOpt(m_ctx, KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, value, 8), KV_FB_OK);
  const void* answer = nullptr;
  uint32_t size = sizeof answer;
  ASSERT_EQ(api.getCtxOpt(m_ctx, KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, &answer, &size), KV_FB_OK);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(answer, value);
}

TEST_F(EngineOptions, OptionsBelongToTheirContext) {
  void* other = NewContext("other");
  const uint32_t value = 555;
  ASSERT_EQ(api.setCtxOpt(m_ctx, 5, &value, 4), KV_FB_OK);
  uint32_t read = 0;
  uint32_t size = 4;
  ASSERT_EQ(api.getCtxOpt(other, 5, &read, &size), KV_FB_OK);
  EXPECT_EQ(read, 10u);
}

TEST_F(EngineOptions, GetRefusesUnknownOptionsAndAMissingSize) {
  uint8_t buffer[16];
  for (int32_t optId : {10, 12, 16, -1}) {
    uint32_t size = sizeof buffer;
    EXPECT_EQ(api.getCtxOpt(m_ctx, optId, buffer, &size), KV_FB_E_UNKNOWN_OPTION) << optId;
  }
  EXPECT_EQ(api.getCtxOpt(m_ctx, 4, buffer, nullptr), KV_FB_E_INVALID_PARAM);
}

}  // namespace
}  // namespace engine_test
