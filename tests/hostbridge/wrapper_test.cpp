// VEXA_DataHandleWrapper: construction and destruction, and the three getters' fixed-buffer and
// heap paths.
//
// The heap path is made visible by replacing the global array allocation functions in this
// program: the wrapper's heap buffers come from the non-throwing operator new[], so a probe
// there sees each buffer's size and can make one allocation fail.
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "msg_test_support.h"
#include "util/ResultCodes.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace alloc_probe {
// Only the test's own thread is watched, and only between Start and Stop.
thread_local bool watching = false;
// Holds for one allocation: the first watched one clears it and fails, and later ones succeed
// again.
thread_local bool failNext = false;
// Borrowed from the caller of Start, so that vector must live until Stop. With null, sizes are not
// recorded but a failure can still be forced.
thread_local std::vector<size_t>* sizes = nullptr;

// Watching is switched on last, when the record and the failure flag are already in place.
void Start(std::vector<size_t>* record, bool fail) {
  sizes = record;
  failNext = fail;
  watching = true;
}
// Leaves the other two variables as they are; the next Start overwrites both.
void Stop() { watching = false; }
}  // namespace alloc_probe

// Records the size before deciding whether to fail, so a refused allocation appears in the record
// too. The failing test relies on this to count the attempts.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (alloc_probe::watching) {
    alloc_probe::watching = false;  // the record's own growth is not watched
    if (alloc_probe::sizes != nullptr) alloc_probe::sizes->push_back(size);
    alloc_probe::watching = true;
    if (alloc_probe::failNext) {
      alloc_probe::failNext = false;
      return nullptr;
    }
  }
  // malloc may answer null for size zero, which a caller of the non-throwing form would take for a
  // lack of memory. One byte is asked for instead.
  return std::malloc(size == 0 ? 1 : size);
}
// The throwing form is not recorded. It is replaced as well so that array memory of both forms
// comes from malloc and can go to the free calls below.
void* operator new[](std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// The three delete forms must all end in free, because which one runs depends on the delete
// expression and the compiler, not on the form of new[] that supplied the memory.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace hostkit_test;

using WrapperTest = NoLeaksTest;

// --- construction and destruction ----------------------------------------------------------------

TEST_F(WrapperTest, EmptyWrapperHoldsNoHandleAndDestroysNothing) {
  // The live count is compared with its value at the start, so the test does not depend on the
  // count being zero.
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  {
    VEXA_DataHandleWrapper wrapper;
    EXPECT_TRUE(IsNull(wrapper.Handle()));
  }
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handles);
}

TEST_F(WrapperTest, HandleCreatedInPlaceIsDestroyedWithTheWrapper) {
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  {
    VEXA_DataHandleWrapper wrapper;
    // Handle() gives access to the wrapper's own member, so the library writes the new handle
    // straight into it and the wrapper becomes its owner.
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0x10017, &wrapper.Handle()), VEXA_MSG_OK);
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handles + 1);
    EXPECT_EQ(NameOf(wrapper.Handle()), 0x10017u);
  }
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handles);
}

// The wrapper and the owner have different handles to one object. A write through the wrapper is
// therefore seen by the owner, while destroying the wrapper gives up only the wrapper's handle.
TEST_F(WrapperTest, WrapperFromASharedHandleLeavesTheOwnersHandleUsable) {
  OwnedHandle owner(3);
  ASSERT_EQ(VEXA_Msg_PutInt32(owner.get(), 1, 10), VEXA_MSG_OK);
  {
    VEXA_DataHandleWrapper wrapper(owner.get());
    EXPECT_FALSE(SameHandle(wrapper.Handle(), owner.get())) << "the wrapper holds a handle of its own";
    EXPECT_EQ(Int32At(wrapper.Handle(), 1), 10);
    ASSERT_EQ(VEXA_Msg_PutInt32(wrapper.Handle(), 1, 11), VEXA_MSG_OK);
  }
  EXPECT_EQ(NameOf(owner.get()), 3u);
  // Putting a second value under name 1 appends it: index 0 holds the owner's 10 and index 1 the
  // wrapper's 11.
  EXPECT_EQ(SizeOf(owner.get(), 1), 2u) << "the wrapper shared the owner's object";
  EXPECT_EQ(Int32At(owner.get(), 1, 1), 11);
  // A write after the wrapper has gone shows that the owner's handle still works, beyond merely
  // being readable.
  EXPECT_EQ(VEXA_Msg_PutInt32(owner.get(), 1, 12), VEXA_MSG_OK);
}

TEST_F(WrapperTest, WrapperFromADeadHandleHoldsNone) {
  VEXA_DataHandle dead{0, 0};
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &dead), VEXA_MSG_OK);
  // Copied while the handle is alive, so the wrapper gets the old value whatever the destroy call
  // leaves in the variable.
  const VEXA_DataHandle value = dead;
  ASSERT_EQ(VEXA_Msg_DestroyDataHandle(&dead), VEXA_MSG_OK);
  VEXA_DataHandleWrapper wrapper(value);
  EXPECT_TRUE(IsNull(wrapper.Handle()));
  // The preset text tells an output that was emptied from one that was left alone.
  std::string out = "preset";
  EXPECT_EQ(wrapper.GetString(1, out), VEXA_MSG_E_INVALID_HANDLE);
  EXPECT_EQ(out, "");
}

// --- getters: fixed buffer or heap -------------------------------------------------------------

enum class Kind { String, WString, Binary };

struct GetterCase {
  const char* name;
  Kind kind;
  uint32_t length;   // units of the item
  size_t heapBytes;  // the one heap buffer expected, 0 for the fixed buffer
};

// The cases sit on both sides of the 1024-unit limit. Texts need room for a terminator on the
// heap: 1025 characters take 1026 bytes, and 1025 wide characters take 1026 units, or 2052 bytes
// where char16_t has two. Bytes have no terminator, so 1025 of them take exactly 1025.
const GetterCase kGetterCases[] = {
    {"text of one character", Kind::String, 1, 0},
    {"text of 1024 characters uses the fixed buffer", Kind::String, 1024, 0},
    {"text of 1025 characters uses a heap buffer of length + 1", Kind::String, 1025, 1026},
    {"text of 70000 characters", Kind::String, 70000, 70001},
    {"wide text of 1024 characters uses the fixed buffer", Kind::WString, 1024, 0},
    {"wide text of 1025 characters uses a heap buffer of length + 1", Kind::WString, 1025,
     1026 * sizeof(char16_t)},
    {"wide path of 5000 characters arrives whole", Kind::WString, 5000, 5001 * sizeof(char16_t)},
    {"bytes: exactly 1024 use the fixed buffer", Kind::Binary, 1024, 0},
    {"bytes: 1025 use a heap buffer of exactly the size", Kind::Binary, 1025, 1025},
    {"bytes: one", Kind::Binary, 1, 0},
};

// An item of the case's kind and length under name 5, index 0 (and a second wide text at
// index 1 so that GetWString's index is exercised), with contents that differ at each unit.
class WrapperGetterTest : public NoLeaksTest {
 protected:
  static constexpr uint32_t kName = 5;

  void TearDown() override {
    // The wrapper is a fixture member and is destroyed only after TearDown, so a handle left in it
    // would still be alive when the base class looks for leaks.
    VEXA_Msg_DestroyDataHandle(&wrapper_.Handle());  // before the leak check; the wrapper then holds none
    NoLeaksTest::TearDown();
  }

  // Builds the contents for all three kinds but stores only the one the case names. It creates a
  // new handle in the wrapper, so the caller must have destroyed the previous one.
  void Fill(const GetterCase& c) {
    text_.clear();
    wide_.clear();
    bytes_.clear();
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &wrapper_.Handle()), VEXA_MSG_OK);
    for (uint32_t i = 0; i < c.length; ++i) {
      // Runs through the 26 letters and contains no NUL, at which a text read would stop short.
      text_ += static_cast<char>('a' + i % 26);
      // Values run from 0x400 to 0x4C7: none is zero, and none fits in one byte, so a copy that
      // narrowed the units would show.
      wide_ += static_cast<char16_t>(0x400 + i % 200);
      // The cast keeps the low eight bits. At i = 73 the sum is 512 and the byte is 0, so the long
      // cases also prove that a binary read does not stop at a zero.
      bytes_.push_back(static_cast<uint8_t>(i * 7 + 1));
    }
    switch (c.kind) {
      case Kind::String:
        ASSERT_EQ(VEXA_Msg_PutString(wrapper_.Handle(), kName, text_.data(), c.length), VEXA_MSG_OK);
        break;
      case Kind::WString:
        // Takes index 0, which puts the case's own text at index 1, where Read asks for it.
        ASSERT_EQ(VEXA_Msg_PutWString(wrapper_.Handle(), kName, u"first", 5), VEXA_MSG_OK);
        ASSERT_EQ(VEXA_Msg_PutWString(wrapper_.Handle(), kName, wide_.data(), c.length), VEXA_MSG_OK);
        break;
      case Kind::Binary:
        ASSERT_EQ(VEXA_Msg_PutBinary(wrapper_.Handle(), kName, bytes_.data(), c.length), VEXA_MSG_OK);
        break;
    }
  }

  // Runs the case's getter with the probe on; answers the result and the heap sizes seen.
  int32_t Read(const GetterCase& c, bool failAllocation, std::vector<size_t>& heap) {
    std::string text = "preset";
    std::u16string wide = u"preset";
    std::vector<uint8_t> bytes = {9, 9};
    // The probe runs around the getter alone: the presets are built before it starts and the
    // results are copied out after it stops, so their own memory cannot enter the record.
    alloc_probe::Start(&heap, failAllocation);
    int32_t result = 0;
    switch (c.kind) {
      case Kind::String:
        result = wrapper_.GetString(kName, text);
        break;
      case Kind::WString:
        result = wrapper_.GetWString(kName, 1, wide);
        break;
      case Kind::Binary:
        result = wrapper_.GetBinary(kName, bytes);
        break;
    }
    alloc_probe::Stop();
    textOut_ = text;
    wideOut_ = wide;
    bytesOut_ = bytes;
    return result;
  }

  VEXA_DataHandleWrapper wrapper_;
  std::string text_, textOut_;
  std::u16string wide_, wideOut_;
  std::vector<uint8_t> bytes_, bytesOut_;
};

TEST_F(WrapperGetterTest, ItemsArriveWholeThroughTheExpectedBuffer) {
  for (const GetterCase& c : kGetterCases) {
    SCOPED_TRACE(c.name);
    // Frees the handle of the previous case before Fill puts a new one in its place. On the first
    // pass the wrapper holds none, and the result is ignored.
    VEXA_Msg_DestroyDataHandle(&wrapper_.Handle());
    Fill(c);
    std::vector<size_t> heap;
    EXPECT_EQ(Read(c, false, heap), VEXA_MSG_OK);
    if (c.heapBytes == 0) {
      EXPECT_TRUE(heap.empty()) << "no heap buffer for an item that fits the fixed one";
    } else {
      // The braces build a vector with one element, not one of that many elements, so this checks
      // both that there was a single allocation and its size.
      EXPECT_EQ(heap, std::vector<size_t>{c.heapBytes});
    }
    switch (c.kind) {
      case Kind::String:
        EXPECT_EQ(textOut_, text_);
        break;
      case Kind::WString:
        EXPECT_EQ(wideOut_, wide_);
        break;
      case Kind::Binary:
        EXPECT_EQ(bytesOut_, bytes_);
        break;
    }
  }
}

TEST_F(WrapperGetterTest, FailedHeapAllocationAnswersOutOfMemoryWithTheOutputEmpty) {
  for (const GetterCase& c : kGetterCases) {
    // A case that fits the fixed buffer makes no heap allocation, so there would be nothing to
    // fail.
    if (c.heapBytes == 0) continue;
    SCOPED_TRACE(c.name);
    VEXA_Msg_DestroyDataHandle(&wrapper_.Handle());
    Fill(c);
    std::vector<size_t> heap;
    // The contents are stored correctly and only the buffer is refused, so the result must come
    // from the wrapper and not from the library.
    EXPECT_EQ(Read(c, true, heap), vexa::kResultOutOfMemory);
    EXPECT_EQ(heap.size(), 1u) << "one attempt";
    switch (c.kind) {
      case Kind::String:
        EXPECT_EQ(textOut_, "");
        break;
      case Kind::WString:
        EXPECT_EQ(wideOut_, u"");
        break;
      case Kind::Binary:
        EXPECT_TRUE(bytesOut_.empty());
        break;
    }
  }
}

// --- getters: absent, empty and odd items ----------------------------------------------------------

TEST_F(WrapperTest, AbsentItemsEmptyTheOutputAndAnswerTheLibrarysResult) {
  VEXA_DataHandleWrapper wrapper;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &wrapper.Handle()), VEXA_MSG_OK);
  // An integer under name 2 gives an item that exists but is not a text; name 1 stays unused for
  // the not-found answers.
  ASSERT_EQ(VEXA_Msg_PutInt32(wrapper.Handle(), 2, 1), VEXA_MSG_OK);
  std::string text = "preset";
  std::u16string wide = u"preset";
  std::vector<uint8_t> bytes = {1};
  EXPECT_EQ(wrapper.GetString(1, text), VEXA_MSG_E_NOT_FOUND);
  EXPECT_EQ(wrapper.GetWString(1, 3, wide), VEXA_MSG_E_NOT_FOUND);
  EXPECT_EQ(wrapper.GetBinary(1, bytes), VEXA_MSG_E_NOT_FOUND);
  EXPECT_EQ(wrapper.GetString(2, text), VEXA_MSG_E_TYPE_MISMATCH) << "an item of another kind";
  EXPECT_EQ(text, "");
  EXPECT_EQ(wide, u"");
  EXPECT_TRUE(bytes.empty());
}

TEST_F(WrapperTest, EmptyItemsAnswerSuccessWithTheOutputEmpty) {
  VEXA_DataHandleWrapper wrapper;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &wrapper.Handle()), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutString(wrapper.Handle(), 1, "", 0), VEXA_MSG_OK);
  // A null pointer is accepted together with a length of zero.
  ASSERT_EQ(VEXA_Msg_PutBinary(wrapper.Handle(), 2, nullptr, 0), VEXA_MSG_OK);
  std::string text = "preset";
  std::vector<uint8_t> bytes = {1};
  EXPECT_EQ(wrapper.GetString(1, text), VEXA_MSG_OK);
  EXPECT_EQ(wrapper.GetBinary(2, bytes), VEXA_MSG_OK);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(bytes.empty());
}

TEST_F(WrapperTest, TextsStopAtTheirFirstNulWhileBytesKeepThem) {
  VEXA_DataHandleWrapper wrapper;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &wrapper.Handle()), VEXA_MSG_OK);
  // The length counts the inner NUL: 5 letters, the NUL and 4 more letters make 10. The library is
  // handed the whole run, so the cut to five letters shows on reading.
  ASSERT_EQ(VEXA_Msg_PutString(wrapper.Handle(), 1, "PASKO\0tail", 10), VEXA_MSG_OK);
  // Six units: the four of the path, the NUL and one letter after it.
  ASSERT_EQ(VEXA_Msg_PutWString(wrapper.Handle(), 2, u"C:\\a\0b", 6), VEXA_MSG_OK);
  ASSERT_EQ(VEXA_Msg_PutBinary(wrapper.Handle(), 3, "a\0b", 3), VEXA_MSG_OK);
  std::string text;
  std::u16string wide;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(wrapper.GetString(1, text), VEXA_MSG_OK);
  EXPECT_EQ(wrapper.GetWString(2, 0, wide), VEXA_MSG_OK);
  EXPECT_EQ(wrapper.GetBinary(3, bytes), VEXA_MSG_OK);
  EXPECT_EQ(text, "PASKO");
  EXPECT_EQ(wide, u"C:\\a");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 0, 'b'}));
}

TEST_F(WrapperTest, GetWStringReadsTheIndexAsked) {
  VEXA_DataHandleWrapper wrapper;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &wrapper.Handle()), VEXA_MSG_OK);
  const std::u16string paths[] = {u"C:\\one", u"D:\\two\\three", u"E:\\"};
  for (const auto& p : paths) {
    // Each put under the same name adds an item, so the paths get the indexes 0, 1 and 2 in the
    // order of the array.
    ASSERT_EQ(VEXA_Msg_PutWString(wrapper.Handle(), 134000, p.data(), static_cast<uint32_t>(p.size())),
              VEXA_MSG_OK);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    std::u16string out;
    EXPECT_EQ(wrapper.GetWString(134000, i, out), VEXA_MSG_OK);
    EXPECT_EQ(out, paths[i]) << "index " << i;
  }
}

}  // namespace
