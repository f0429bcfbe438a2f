// Helpers for tests that use the message-buffer library: an owner of one handle, readers that
// answer a whole item, and a fixture that fails a test which leaks handles or objects.
#pragma once

#include "hostkit/VEXA_MsgBufferTest.h"
#include "testkit/data_handle.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace hostkit_test {

inline bool IsNull(const VEXA_DataHandle& h) { return h.lo == 0 && h.hi == 0; }
inline bool SameHandle(const VEXA_DataHandle& a, const VEXA_DataHandle& b) {
  return a.lo == b.lo && a.hi == b.hi;
}

// The test kit's owned handle; a handle the message buffer does not create fails the test.
class OwnedHandle : public testkit::OwnedDataHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(uint32_t nameId) : testkit::OwnedDataHandle(nameId) {
    EXPECT_EQ(creation(), VEXA_MSG_OK);
  }
};

inline std::optional<int32_t> Int32At(VEXA_DataHandle h, uint32_t id, uint32_t index = 0) {
  int32_t v = 0;
  if (VEXA_Msg_GetInt32At(h, id, index, &v) != VEXA_MSG_OK) return std::nullopt;
  return v;
}

inline std::optional<uint32_t> UInt32At(VEXA_DataHandle h, uint32_t id, uint32_t index = 0) {
  uint32_t v = 0;
  if (VEXA_Msg_GetUInt32At(h, id, index, &v) != VEXA_MSG_OK) return std::nullopt;
  return v;
}

inline std::optional<std::string> StringAt(VEXA_DataHandle h, uint32_t id, uint32_t index = 0) {
  uint32_t len = 0;
  if (VEXA_Msg_GetStringAt(h, id, index, nullptr, 0, &len) != VEXA_MSG_OK) return std::nullopt;
  std::string text(len + 1, '\0');
  if (VEXA_Msg_GetStringAt(h, id, index, text.data(), len + 1, &len) != VEXA_MSG_OK) return std::nullopt;
  text.resize(len);
  return text;
}

inline std::optional<std::u16string> WStringAt(VEXA_DataHandle h, uint32_t id, uint32_t index = 0) {
  uint32_t len = 0;
  if (VEXA_Msg_GetWStringAt(h, id, index, nullptr, 0, &len) != VEXA_MSG_OK) return std::nullopt;
  std::u16string text(len + 1, u'\0');
  if (VEXA_Msg_GetWStringAt(h, id, index, text.data(), len + 1, &len) != VEXA_MSG_OK) return std::nullopt;
  text.resize(len);
  return text;
}

inline std::optional<std::vector<uint8_t>> BinaryAt(VEXA_DataHandle h, uint32_t id, uint32_t index = 0) {
  uint32_t size = 0;
  if (VEXA_Msg_GetBinaryAt(h, id, index, nullptr, 0, &size) != VEXA_MSG_OK) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (size == 0) return bytes;
  if (VEXA_Msg_GetBinaryAt(h, id, index, bytes.data(), size, &size) != VEXA_MSG_OK) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

inline uint32_t SizeOf(VEXA_DataHandle h, uint32_t id) {
  uint32_t count = 0xFFFFFFFF;
  EXPECT_EQ(VEXA_Msg_GetSizeOf(h, id, &count), VEXA_MSG_OK);
  return count;
}

inline std::optional<uint32_t> NameOf(VEXA_DataHandle h) {
  uint32_t id = 0;
  if (VEXA_Msg_GetNameID(h, &id) != VEXA_MSG_OK) return std::nullopt;
  return id;
}

// Fails the test when it ends with more (or fewer) live handles or objects than it began with.
class NoLeaksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handlesAtStart_ = VEXA_MsgTest_LiveHandleCount();
    objectsAtStart_ = VEXA_MsgTest_LiveObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handlesAtStart_) << "handles leaked or destroyed twice";
    EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), objectsAtStart_) << "objects outlived their last reference";
  }

 private:
  uint64_t handlesAtStart_ = 0;
  uint64_t objectsAtStart_ = 0;
};

}  // namespace hostkit_test
