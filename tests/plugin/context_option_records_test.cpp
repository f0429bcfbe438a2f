// The reading of the records of engine options 0 and 3 from a set command's data handle
// (ReadCtxOpt0Record, ReadCtxOpt3Record): each 16-bit number item of any length, including an
// empty one, and text items shorter than, as long as and longer than their fields.
#include "QOREL_ContextOptions.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "msg_test_support.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct RecordCase {
  const char* name;
  std::optional<Bytes> number;  // the 16-bit item; none: no item
  std::optional<Bytes> text;    // the (first) text item; none: no item
  uint16_t expectedNumber;
  std::string expectedText;
};

class ContextOptionRecordTest : public hostkit_test::NoLeaksTest,
                                public ::testing::WithParamInterface<RecordCase> {
 protected:
  // A request with the case's items under the given names.
  void Fill(VEXA_DataHandleWrapper& request, uint32_t numberItem, uint32_t textItem) const {
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &request.Handle()), VEXA_MSG_OK);
    static const uint8_t kNothing = 0;
    const RecordCase& c = GetParam();
    if (c.number) {
      ASSERT_EQ(
          VEXA_Msg_PutBinary(request.Handle(), numberItem, c.number->empty() ? &kNothing : c.number->data(),
                             static_cast<uint32_t>(c.number->size())),
          VEXA_MSG_OK);
    }
    if (c.text) {
      ASSERT_EQ(VEXA_Msg_PutBinary(request.Handle(), textItem, c.text->empty() ? &kNothing : c.text->data(),
                                   static_cast<uint32_t>(c.text->size())),
                VEXA_MSG_OK);
    }
  }
};

// The field holds the expected text, then zeros to its end.
void ExpectField(const char* field, size_t width, const std::string& expected) {
  ASSERT_LT(expected.size(), width);
  EXPECT_EQ(std::string(field, expected.size()), expected);
  for (size_t i = expected.size(); i < width; ++i) EXPECT_EQ(field[i], 0) << "byte " << i;
}

TEST_P(ContextOptionRecordTest, Option0ReadsTheNumberAndTheTextWithinTheirFields) {
  VEXA_DataHandleWrapper request;
  Fill(request, qorel::kItemCtxOpt0Number, qorel::kItemCtxOpt0Text);
  CtxOpt0Record record;
  std::memset(&record, 0x5A, sizeof(record));
  ReadCtxOpt0Record(request, record);
  EXPECT_EQ(record.nNumber, GetParam().expectedNumber);
  ExpectField(record.szText, sizeof(record.szText), GetParam().expectedText);
  EXPECT_EQ(record.zero, 0);
}

TEST_P(ContextOptionRecordTest, Option3ReadsTheShortNumberAndTheTextWithinTheirFields) {
  VEXA_DataHandleWrapper request;
  Fill(request, qorel::kItemCtxOpt3Number16, qorel::kItemCtxOpt3Text);
  CtxOpt3Record record;
  std::memset(&record, 0x5A, sizeof(record));
  ReadCtxOpt3Record(request, record);
  EXPECT_EQ(record.nNumber, 0u);
  EXPECT_EQ(record.nShortNumber, GetParam().expectedNumber);
  ExpectField(record.szText, sizeof(record.szText), GetParam().expectedText);
  ExpectField(record.szSecondText, sizeof(record.szSecondText), "");
  ExpectField(record.szThirdText, sizeof(record.szThirdText), "");
}

Bytes Repeated(size_t n) { return Bytes(n, 'a'); }

uint16_t LittleEndian(uint8_t low, uint8_t high) {
  const uint8_t bytes[2] = {low, high};
  uint16_t number = 0;
  std::memcpy(&number, bytes, sizeof(number));  // the machine's byte order, as the record holds it
  return number;
}

INSTANTIATE_TEST_SUITE_P(
    Items, ContextOptionRecordTest,
    ::testing::Values(
        RecordCase{"NoItems", std::nullopt, std::nullopt, 0, ""},
        // An empty number item was copied from a null pointer (undefined behaviour).
        RecordCase{"EmptyNumberItem", Bytes{}, Bytes{'x'}, 0, "x"},
        RecordCase{"OneByteNumber", Bytes{0x07}, std::nullopt, LittleEndian(0x07, 0), ""},
        RecordCase{"TwoByteNumber", Bytes{0x34, 0x12}, std::nullopt, LittleEndian(0x34, 0x12), ""},
        RecordCase{"LongerNumberItemGivesItsFirstTwoBytes", Bytes{1, 2, 3, 4}, std::nullopt,
                   LittleEndian(1, 2), ""},
        RecordCase{"EmptyTextItem", Bytes{0x01, 0x00}, Bytes{}, LittleEndian(1, 0), ""},
        RecordCase{"TextOfTheFieldsWidthLessOne", std::nullopt, Repeated(256), 0, std::string(256, 'a')},
        RecordCase{"TextLongerThanTheFieldIsCut", std::nullopt, Repeated(300), 0, std::string(256, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
