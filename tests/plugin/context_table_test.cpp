// labels: concurrency
// The context table on its own: answers without a record, which changes raise the change number,
// the count of a new handle against the service state, copies that say where they came from,
// and a lock of its own for each product's service transitions.
#include "ContextTable.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using qorel::ContextTable;

// The copy takes size() + 1 units so that the terminating null goes along; the ID has to fit
// wszProductId together with that null.
VEXA_Command CommandFor(const std::u16string& productId) {
  VEXA_Command command{};
  std::memcpy(command.wszProductId, productId.c_str(), (productId.size() + 1) * sizeof(char16_t));
  // Part 2 is not set and stays 0 from the value initialization, so the four parts 6, 5, 0 and
  // 1143 become the text "6.5.0.1143" in the record.
  command.nProductVersion[0] = 6;
  command.nProductVersion[1] = 5;
  command.nProductVersion[3] = 1143;
  return command;
}

int g_context = 0;  // the address stands for an engine context

TEST(ContextTable, InsertRecordsTheProductOnceWithItsServiceStopped) {
  ContextTable table;
  EXPECT_EQ(table.Insert(CommandFor(u"A"), nullptr), vexa::kResultInvalidParameter) << "no context";
  ASSERT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
  EXPECT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultInvalidParameter) << "recorded already";
  stCtxManage record;
  ASSERT_EQ(table.Copy(u"A", record), vexa::kResultDone);
  EXPECT_EQ(record.hContext, &g_context);
  EXPECT_EQ(record.bServiceStopped, 1);
  EXPECT_EQ(record.strProductId, "A");
  EXPECT_EQ(record.strProductVersion, "6.5.0.1143");
  // Of the three inserts only the second left a record; the one without a context and the repeated
  // one were refused before they could add anything.
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(table.FindContext(u"A"), &g_context);
  EXPECT_EQ(table.FindContext(u"a"), nullptr) << "IDs are case sensitive";
}

TEST(ContextTable, EveryOperationOnAProductWithoutARecordSaysSo) {
  ContextTable table;
  ASSERT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
  stCtxManage record;
  std::string text;
  // Each call is kept as a function so that one loop can run them, with the name to tell which row
  // failed. The table holds A while the rows ask for B, so it is the missing record that is
  // answered, not an empty table.
  const struct {
    const char* name;
    std::function<int32_t()> call;
  } rows[] = {
      {"Copy", [&] { return table.Copy(u"B", record); }},
      {"CopyText", [&] { return table.CopyText(u"B", &stCtxManage::strLangCode, text); }},
      {"SetText", [&] { return table.SetText(u"B", &stCtxManage::strLangCode, "en"); }},
      {"SetServiceStopped", [&] { return table.SetServiceStopped(u"B", 0); }},
      {"SetHandleCount", [&] { return table.SetHandleCount(u"B", 2); }},
      {"IncrementHandleCount", [&] { return table.IncrementHandleCount(u"B"); }},
      {"DecrementHandleCount", [&] { return table.DecrementHandleCount(u"B"); }},
      {"CountNewHandle", [&] { return table.CountNewHandle(u"B"); }},
  };
  for (const auto& row : rows) EXPECT_EQ(row.call(), vexa::kResultInvalidParameter) << row.name;
  // These calls have no result code to give, so a missing record looks like a count of 0 or a
  // running service. For the lock, a caller has to ask owns_lock() before relying on it.
  EXPECT_EQ(table.HandleCount(u"B"), 0);
  EXPECT_FALSE(table.ServiceStopped(u"B"));
  EXPECT_FALSE(table.LockServiceTransition(u"B").owns_lock());
  EXPECT_EQ(table.Size(), 1u) << "nothing was added";
}

TEST(ContextTable, ChangesOtherThanTheHandleCountRaiseTheChangeNumber) {
  ContextTable table;
  ASSERT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
  // The rows run in order on one table. The count goes from 0 to 1 and back to 0, so the up and
  // down rows are real changes that still leave the number alone.
  const struct {
    const char* name;
    std::function<void()> change;
    bool raises;
  } rows[] = {
      {"a text", [&] { table.SetText(u"A", &stCtxManage::strXHeader, "x"); }, true},
      {"the service state", [&] { table.SetServiceStopped(u"A", 0); }, true},
      {"a new record", [&] { table.Insert(CommandFor(u"B"), &g_context); }, true},
      {"a count up", [&] { table.IncrementHandleCount(u"A"); }, false},
      {"a count down", [&] { table.DecrementHandleCount(u"A"); }, false},
      {"a count reset", [&] { table.ResetHandleCount(u"A"); }, false},
      {"a change of a missing record", [&] { table.SetServiceStopped(u"C", 0); }, false},
  };
  for (const auto& row : rows) {
    // Read anew for each row, so that a rise caused by an earlier row is not taken for this one.
    // Only a difference is asked for, not its size.
    const uint64_t before = table.Generation();
    row.change();
    EXPECT_EQ(table.Generation() != before, row.raises) << row.name;
  }
}

TEST(ContextTable, ANewHandleIsCountedOnlyWhileTheServiceRuns) {
  ContextTable table;
  ASSERT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
  // A record starts out stopped, so the handle is refused and the count stays 0 until the service
  // state is set to 0.
  EXPECT_EQ(table.CountNewHandle(u"A"), vexa::kResultCreateHandleFailed) << "inserted stopped";
  EXPECT_EQ(table.HandleCount(u"A"), 0);
  ASSERT_EQ(table.SetServiceStopped(u"A", 0), vexa::kResultDone);
  EXPECT_EQ(table.CountNewHandle(u"A"), vexa::kResultDone);
  EXPECT_EQ(table.CountNewHandle(u"A"), vexa::kResultDone);
  EXPECT_EQ(table.HandleCount(u"A"), 2);
  EXPECT_EQ(table.SumHandleCounts(), 2);
  ASSERT_EQ(table.SetHandleCount(u"A", 0), vexa::kResultDone);
  // Counting down from 0 is still answered as done; the count simply stays where it is.
  EXPECT_EQ(table.DecrementHandleCount(u"A"), vexa::kResultDone);
  EXPECT_EQ(table.HandleCount(u"A"), 0) << "never below 0";
}

TEST(ContextTable, CopiesSayWhichRecordAndWhichChangeNumberTheyCameFrom) {
  ContextTable table;
  std::u16string first;
  stCtxManage record;
  // An empty table has its own answer here, unlike the calls by product ID, which answer
  // kResultInvalidParameter for a missing record.
  EXPECT_EQ(table.CopyFirst(first, record), vexa::kResultNoContextForHandle);
  // B goes in before A, so that finding A first shows the order of the IDs and not the order of
  // insertion.
  ASSERT_EQ(table.Insert(CommandFor(u"B"), &g_context), vexa::kResultDone);
  ASSERT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
  ContextTable::CopySource source;
  ASSERT_EQ(table.CopyFirst(first, record, &source), vexa::kResultDone);
  EXPECT_EQ(first, u"A") << "the smallest product ID";
  EXPECT_EQ(source.generation, table.Generation());
  // The source is the record in the table: a count through the table shows through it.
  ASSERT_EQ(table.SetServiceStopped(u"A", 0), vexa::kResultDone);
  ASSERT_EQ(table.IncrementHandleCount(u"A"), vexa::kResultDone);
  EXPECT_EQ(static_cast<int32_t>(source.record->nHandleCount), 1);
  EXPECT_EQ(record.nHandleCount, 0) << "the copy is a copy";
  // The service state was changed after the copy, so the numbers differ and the copy can be told
  // to be out of date. The handle count alone would not have shown this.
  EXPECT_NE(source.generation, table.Generation());
}

TEST(ContextTable, EachProductHasAServiceTransitionLockOfItsOwn) {
  ContextTable table;
  for (const char16_t* id : {u"A", u"B"})
    ASSERT_EQ(table.Insert(CommandFor(id), &g_context), vexa::kResultDone);
  std::unique_lock<std::mutex> a = table.LockServiceTransition(u"A");
  ASSERT_TRUE(a.owns_lock());
  // Both flags start at the opposite of what is expected, so a thread that never set them could
  // not pass the test.
  bool bFree = false;
  bool aFree = true;
  // The attempt on A's lock needs a second thread, because try_lock on a std::mutex by the thread
  // that already owns it is undefined behaviour.
  std::thread other([&] {
    std::unique_lock<std::mutex> b = table.LockServiceTransition(u"B");
    bFree = b.owns_lock();
    // A's lock, held by this test's thread, is not to be had.
    std::unique_lock<std::mutex> again(*a.mutex(), std::try_to_lock);
    aFree = again.owns_lock();
  });
  // The join comes before the flags are read, which makes the thread's writes visible here. If B's
  // lock had to wait for A's, the test would hang at this point.
  other.join();
  EXPECT_TRUE(bFree);
  EXPECT_FALSE(aFree);
  // A copy of a record has a lock of its own, so copying never copies a held lock.
  stCtxManage copy;
  ASSERT_EQ(table.Copy(u"A", copy), vexa::kResultDone);
  EXPECT_NE(&copy.serviceTransition.mutex(), a.mutex());
}

}  // namespace
