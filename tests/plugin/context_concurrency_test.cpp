// labels: concurrency
// The context commands of the built module from many host threads at once: starts, stops, option
// sets and gets for several products, and first commands for one new product racing each other.
// No race report (the ThreadSanitizer leg), no deadlock, every answer one the commands may give,
// and no engine context left behind: the race's losers give theirs back, and the shutdown frees
// every recorded one.
#include "context_command_support.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;

bool Allowed(uint32_t command, int32_t result) {
  switch (command) {
    case CMD_QOREL_CTX_STARTSERV:
      // done; already started; lost the race for the product's first context
      return result == vexa::kResultDone || result == vexa::kResultServiceAlreadyStarted ||
             result == vexa::kResultInvalidParameter;
    case CMD_QOREL_CTX_STOPSERV:
      return result == vexa::kResultDone || result == vexa::kResultServiceNotStarted ||
             result == vexa::kResultContextAllocFailed;
    default:  // set (the store's answer) and get
      return result == vexa::kResultDone || result == vexa::kResultDoneCommon ||
             result == vexa::kResultInvalidParameter;
  }
}

TEST_F(ContextCommandTest, CommandsFromManyThreadsLeaveNoContextBehind) {
  const std::vector<std::u16string> products = {u"P0", u"P1", u"P2", u"P3", u"Race"};
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  std::atomic<int> ready{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every thread's first command is for the same new product, all at once.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const uint32_t first = t % 2 == 0 ? CMD_QOREL_CTX_STARTSERV : CMD_QOREL_SETCONFIG;
      for (int round = 0; round < kRounds; ++round) {
        const std::u16string& product = round == 0 ? products.back() : products[(t / 2 + round) % 4];
        const uint32_t command =
            round == 0 ? first
                       : std::vector<uint32_t>{CMD_QOREL_CTX_STARTSERV, CMD_QOREL_SETCONFIG,
                                               CMD_QOREL_GETCONFIG, CMD_QOREL_CTX_STOPSERV}[(t + round) % 4];
        RequestData request;
        request.PutUInt32(kItemControlId, 0x12570007);
        request.PutUInt32(133984, 100u + static_cast<uint32_t>(round));
        request.PutUInt32(kItemBufferSize, 16);
        VEXA_CommandReply reply = EmptyReply();
        const int32_t result = Call(command, CommandFor(product, {1, 0, 0, 0}, request.handle()), reply);
        if (!Allowed(command, result) || reply.nResult != result) unexpected.fetch_add(1);
        if (!(reply.hReplyData.lo == 0 && reply.hReplyData.hi == 0))
          VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);

  const auto journal = EngineJournal(true);
  size_t allocated = 0;
  size_t givenBack = 0;
  for (const auto& call : journal) {
    if (call.entryPoint == "KV_FB_allocCtx" && call.result >= 0) ++allocated;
    if (call.entryPoint == "KV_FB_freeCtx" && call.result >= 0) ++givenBack;
  }
  const std::vector<uint64_t> recorded = NewContexts(journal);
  EXPECT_EQ(std::set<uint64_t>(recorded.begin(), recorded.end()).size(), products.size());
  EXPECT_EQ(allocated, products.size() + givenBack) << "a context lost to a race was not given back";
  EXPECT_EQ(ModuleFolderEngine().contextCount(), products.size());

  // The engine keeps running past the shutdown (its uninitialisation refused once), so what the
  // plug-in's shutdown left allocated stays countable.
  ModuleFolderEngine().failCall("KV_FB_uninitEng", 1, QOREL_FAULT_ONCE, KV_FB_E_INTERNAL);
  EXPECT_EQ(StopModule(), vexa::kResultEngineUninitFailed);
  EXPECT_EQ(ModuleFolderEngine().contextCount(), 0u);
  ModuleFolderEngine().reset();
}

}  // namespace
