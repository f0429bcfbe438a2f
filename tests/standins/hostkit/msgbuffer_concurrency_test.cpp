// The message-buffer library used from many threads at once: own handles, shared reads of one
// object, concurrent writers, and handles destroyed while other threads use them.
#include "msg_test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hostkit_test;

constexpr int kThreads = 8;

using MessageBufferConcurrencyTest = NoLeaksTest;

template <typename Body>
void RunThreads(int count, const Body& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

TEST_F(MessageBufferConcurrencyTest, ThreadsWithTheirOwnHandlesSeeOnlyTheirOwnItems) {
  std::atomic<int> mismatches{0};
  RunThreads(kThreads, [&](int t) {
    for (int round = 0; round < 300; ++round) {
      OwnedHandle h(static_cast<uint32_t>(t));
      const std::string text = "thread " + std::to_string(t) + " round " + std::to_string(round);
      VEXA_Msg_PutInt32(h.get(), 1, t);
      VEXA_Msg_PutString(h.get(), 2, text.data(), static_cast<uint32_t>(text.size()));
      OwnedHandle child(9);
      VEXA_Msg_PutInt32(child.get(), 1, round);
      VEXA_Msg_PutData(h.get(), child.get());
      OwnedHandle nested;
      VEXA_Msg_GetDataAt(h.get(), 9, 0, nested.out());
      if (Int32At(h.get(), 1) != t || StringAt(h.get(), 2) != text ||
          NameOf(h.get()) != static_cast<uint32_t>(t) || Int32At(nested.get(), 1) != round) {
        ++mismatches;
      }
    }
  });
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(MessageBufferConcurrencyTest, ManyReadersOfOneObject) {
  OwnedHandle shared(1);
  for (uint32_t i = 0; i < 50; ++i) {
    const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    VEXA_Msg_PutWString(shared.get(), 134000, text.data(), static_cast<uint32_t>(text.size()));
  }
  std::atomic<int> mismatches{0};
  RunThreads(kThreads, [&](int) {
    for (int round = 0; round < 200; ++round) {
      for (uint32_t i = 0; i < 50; ++i) {
        const std::u16string expected = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
        if (WStringAt(shared.get(), 134000, i) != expected) ++mismatches;
      }
      OwnedHandle reader;  // a handle of the reader's own to the same object
      VEXA_Msg_ShareDataHandle(shared.get(), reader.out());
      if (SizeOf(reader.get(), 134000) != 50u) ++mismatches;
    }
  });
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(MessageBufferConcurrencyTest, ConcurrentWritersToOneObjectLoseNoItem) {
  OwnedHandle shared(1);
  constexpr int kPutsPerThread = 500;
  RunThreads(kThreads, [&](int t) {
    for (int i = 0; i < kPutsPerThread; ++i) VEXA_Msg_PutInt32(shared.get(), 7, t * kPutsPerThread + i);
  });
  ASSERT_EQ(SizeOf(shared.get(), 7), static_cast<uint32_t>(kThreads * kPutsPerThread));
  std::vector<bool> seen(kThreads * kPutsPerThread, false);
  for (uint32_t i = 0; i < kThreads * kPutsPerThread; ++i) {
    auto v = Int32At(shared.get(), 7, i);
    ASSERT_TRUE(v.has_value());
    ASSERT_FALSE(seen[*v]) << "value " << *v << " twice";
    seen[*v] = true;
  }
}

TEST_F(MessageBufferConcurrencyTest, ExactlyOneOfManyDestroysOfOneHandleSucceeds) {
  for (int round = 0; round < 50; ++round) {
    VEXA_DataHandle h{0, 0};
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &h), VEXA_MSG_OK);
    std::atomic<int> succeeded{0};
    RunThreads(kThreads, [&, h](int) {
      VEXA_DataHandle mine = h;
      if (VEXA_Msg_DestroyDataHandle(&mine) == VEXA_MSG_OK) ++succeeded;
    });
    EXPECT_EQ(succeeded.load(), 1) << "round " << round;
  }
}

TEST_F(MessageBufferConcurrencyTest, UseOfAHandleWhileAnotherThreadDestroysItIsSafe) {
  for (int round = 0; round < 20; ++round) {
    VEXA_DataHandle h{0, 0};
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &h), VEXA_MSG_OK);
    VEXA_Msg_PutString(h, 1, "payload", 7);
    std::atomic<bool> destroyed{false};
    std::atomic<int> unexpected{0};
    std::thread destroyer([&] {
      VEXA_DataHandle mine = h;
      std::this_thread::yield();
      if (VEXA_Msg_DestroyDataHandle(&mine) != VEXA_MSG_OK) ++unexpected;
      destroyed = true;
    });
    RunThreads(4, [&, h](int) {
      for (int i = 0; i < 200; ++i) {
        char buf[16] = {};
        uint32_t len = 0;
        const int32_t result = VEXA_Msg_GetStringAt(h, 1, 0, buf, sizeof buf, &len);
        if (result == VEXA_MSG_OK) {
          if (std::string(buf) != "payload") ++unexpected;
        } else if (result != VEXA_MSG_E_INVALID_HANDLE) {
          ++unexpected;
        }
        const int32_t put = VEXA_Msg_PutInt32(h, 2, i);
        if (put != VEXA_MSG_OK && put != VEXA_MSG_E_INVALID_HANDLE) ++unexpected;
      }
    });
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(VEXA_Msg_PutInt32(h, 2, 0), VEXA_MSG_E_INVALID_HANDLE);
  }
}

TEST_F(MessageBufferConcurrencyTest, SharedHandlesMadeAndDestroyedOnManyThreadsFreeTheObjectOnce) {
  const uint64_t before = VEXA_MsgTest_LiveObjectCount();
  VEXA_DataHandle first{0, 0};
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &first), VEXA_MSG_OK);
  std::vector<VEXA_DataHandle> shares(kThreads * 50);
  RunThreads(kThreads, [&](int t) {
    for (int i = 0; i < 50; ++i) VEXA_Msg_ShareDataHandle(first, &shares[t * 50 + i]);
  });
  ASSERT_EQ(VEXA_Msg_DestroyDataHandle(&first), VEXA_MSG_OK);
  EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), before + 1) << "the shares keep the object";
  RunThreads(kThreads, [&](int t) {
    for (int i = 0; i < 50; ++i) VEXA_Msg_DestroyDataHandle(&shares[t * 50 + i]);
  });
  EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), before);
}

}  // namespace
