// The message-buffer library under refused allocations: every allocation of a call refused once,
// k = 1, 2, ... until the call makes fewer than k. Each refused call answers VEXA_MSG_E_NO_MEMORY
// and leaves every object as it was (the encoding of the object it writes to, byte for byte),
// and no handle or object is left behind.
#include "hostkit/VEXA_MsgBufferHost.h"
#include "msg_test_support.h"
#include "refusing_allocator.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hostkit_test;

// Texts longer than a string keeps inside itself, so that copying them allocates.
const std::string kText = "a text long enough to need memory of its own";
const std::u16string kWide = u"a wide text long enough to need memory of its own";

// An object with an item of every kind and a nested object holding texts.
void Fill(VEXA_DataHandle h) {
  ASSERT_EQ(VEXA_Msg_PutUInt32(h, 1, 7), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(h, 2, kText.data(), static_cast<uint32_t>(kText.size())), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutWString(h, 3, kWide.data(), static_cast<uint32_t>(kWide.size())), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(h, 4, kText.data(), static_cast<uint32_t>(kText.size())), VEXA_MSG_OK);
  OwnedHandle child(5);
  ASSERT_EQ(VEXA_Msg_PutWString(child.get(), 6, kWide.data(), static_cast<uint32_t>(kWide.size())),
            VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(child.get(), 7, kText.data(), static_cast<uint32_t>(kText.size())),
            VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutData(h, child.get()), VEXA_MSG_OK);
}

std::vector<uint8_t> Encoding(VEXA_DataHandle h) {
  uint32_t size = 0;
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, nullptr, 0, &size), VEXA_MSG_OK);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(VEXA_MsgHost_EncodeObject(h, bytes.data(), size, &size), VEXA_MSG_OK);
  return bytes;
}

struct Case {
  const char* name;
  // The call on the filled source and an empty target; a handle it makes goes to *made.
  std::function<int32_t(VEXA_DataHandle source, VEXA_DataHandle target, VEXA_DataHandle* made)> call;
};

const Case kCases[] = {
    {"Duplicate", [](VEXA_DataHandle source, VEXA_DataHandle,
                     VEXA_DataHandle* made) { return VEXA_Msg_DuplicateDataHandle(source, made); }},
    {"PutData", [](VEXA_DataHandle source, VEXA_DataHandle target,
                   VEXA_DataHandle*) { return VEXA_Msg_PutData(target, source); }},
    {"PutDataIntoItself", [](VEXA_DataHandle source, VEXA_DataHandle,
                             VEXA_DataHandle*) { return VEXA_Msg_PutData(source, source); }},
    {"PutStringUnderANewName",
     [](VEXA_DataHandle, VEXA_DataHandle target, VEXA_DataHandle*) {
       return VEXA_Msg_PutString(target, 9, kText.data(), static_cast<uint32_t>(kText.size()));
     }},
    {"PutWStringUnderANewName",
     [](VEXA_DataHandle, VEXA_DataHandle target, VEXA_DataHandle*) {
       return VEXA_Msg_PutWString(target, 9, kWide.data(), static_cast<uint32_t>(kWide.size()));
     }},
    {"PutBinaryUnderANewName",
     [](VEXA_DataHandle, VEXA_DataHandle target, VEXA_DataHandle*) {
       return VEXA_Msg_PutBinary(target, 9, kText.data(), static_cast<uint32_t>(kText.size()));
     }},
    {"Create", [](VEXA_DataHandle, VEXA_DataHandle,
                  VEXA_DataHandle* made) { return VEXA_Msg_CreateDataHandle(3, made); }},
};

// True when the library's allocations reach this program's allocator (not so for a Windows DLL
// with a C++ runtime of its own): a new object always allocates.
bool LibraryAllocationsAreCounted() {
  VEXA_DataHandle probe{0, 0};
  refusing_allocator::FailAt(0);
  {
    refusing_allocator::Window window;
    EXPECT_EQ(VEXA_Msg_CreateDataHandle(0, &probe), VEXA_MSG_OK);
  }
  VEXA_Msg_DestroyDataHandle(&probe);
  return refusing_allocator::Seen() != 0;
}

class RefusedAllocationTest : public NoLeaksTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RefusedAllocationTest, AnswersNoMemoryAndChangesNothing) {
  if (!LibraryAllocationsAreCounted())
    GTEST_SKIP() << "the library's allocations do not reach this program's allocator";
  uint64_t refused = 0;
  for (uint64_t k = 1; k < 10000; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    OwnedHandle source(4);
    OwnedHandle target(8);
    Fill(source.get());
    ASSERT_EQ(VEXA_Msg_PutUInt32(target.get(), 1, 1), VEXA_MSG_OK);
    const std::vector<uint8_t> sourceBefore = Encoding(source.get());
    const std::vector<uint8_t> targetBefore = Encoding(target.get());
    const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
    const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
    VEXA_DataHandle made{0, 0};
    int32_t result = 0;
    refusing_allocator::FailAt(k);
    {
      refusing_allocator::Window window;
      result = GetParam().call(source.get(), target.get(), &made);
    }
    const uint64_t seen = refusing_allocator::Seen();
    refusing_allocator::FailAt(0);
    if (seen < k) {  // nothing refused: the call ran clean
      EXPECT_EQ(result, VEXA_MSG_OK);
      if (!IsNull(made)) VEXA_Msg_DestroyDataHandle(&made);
      break;
    }
    ++refused;
    EXPECT_EQ(result, VEXA_MSG_E_NO_MEMORY);
    EXPECT_TRUE(IsNull(made)) << "a handle was written although the call failed";
    EXPECT_EQ(Encoding(source.get()), sourceBefore) << "the source changed";
    EXPECT_EQ(Encoding(target.get()), targetBefore) << "the target changed";
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handles);
    EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), objects);
    if (HasFailure()) break;
  }
  EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedAllocationTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
