// The repository's stores, each through the same table: insert, find, update, their refusals,
// keys that differ in one field, persistence across a reopen, and a damaged record file.
#include "hostkit/ConfigRepository.h"
#include "support.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

using hostkit::ConfigValueKey;
using hostkit::StoredConfigValue;
using hostkit::StoreOutcome;

struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<hostkit::ConfigValueStore>(const std::u16string&)> open;
};

// The platform's store (SQLite on Linux) and the record-file store.
const StoreKind kStores[] = {
    {"Platform", [](const std::u16string& path) { return hostkit::OpenConfigValueStore(path); }},
    {"RecordFile", [](const std::u16string& path) { return hostkit::OpenRecordFileConfigValueStore(path); }},
};

ConfigValueKey Key(uint32_t configId = 0x12570008, std::u16string productId = u"Product") {
  ConfigValueKey key;
  key.scopeId = "00000001-0000-0000-0000-000000000001";
  key.productId = std::move(productId);
  key.configId = configId;
  return key;
}

StoredConfigValue Value(uint32_t type, std::vector<uint8_t> content) {
  return StoredConfigValue{type, std::move(content)};
}

class StoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  std::unique_ptr<hostkit::ConfigValueStore> Open() {
    auto store = GetParam().open(file_);
    EXPECT_TRUE(store) << "the store opens";
    return store;
  }

  platform_test::TempDir temp_;
  std::u16string file_ = temp_.wfile("config.db");
};

TEST_P(StoreTest, InsertFindUpdateAndTheirRefusals) {
  auto store = Open();
  ASSERT_TRUE(store);
  StoredConfigValue found;
  EXPECT_EQ(store->Find(Key(), found), StoreOutcome::kMissing);
  EXPECT_EQ(store->Update(Key(), Value(9, {1})), StoreOutcome::kMissing) << "a modify of a missing value";
  EXPECT_EQ(store->Find(Key(), found), StoreOutcome::kMissing) << "and nothing was made by it";
  EXPECT_EQ(store->Insert(Key(), Value(9, {1, 2})), StoreOutcome::kDone);
  EXPECT_EQ(store->Insert(Key(), Value(9, {3})), StoreOutcome::kExists) << "an add of a value that is there";
  ASSERT_EQ(store->Find(Key(), found), StoreOutcome::kDone);
  EXPECT_EQ(found, Value(9, {1, 2})) << "the refused add changed nothing";
  EXPECT_EQ(store->Update(Key(), Value(11, {})), StoreOutcome::kDone);
  ASSERT_EQ(store->Find(Key(), found), StoreOutcome::kDone);
  EXPECT_EQ(found, Value(11, {})) << "an empty content is kept as empty, not as nothing";
}

struct KeyVariant {
  const char* name;
  std::function<void(ConfigValueKey&)> change;
};

TEST_P(StoreTest, KeysThatDifferInAnyOneFieldNameDifferentValues) {
  const KeyVariant variants[] = {
      {"scope identifier", [](ConfigValueKey& k) { k.scopeId.clear(); }},
      {"second identifier", [](ConfigValueKey& k) { k.secondId = "2"; }},
      {"third identifier", [](ConfigValueKey& k) { k.thirdId = "3"; }},
      {"product ID", [](ConfigValueKey& k) { k.productId = u"product"; }},
      {"product ID with an unpaired surrogate", [](ConfigValueKey& k) { k.productId = u"Product\xDC00"; }},
      {"first number", [](ConfigValueKey& k) { k.numbers[0] = 1; }},
      {"second number", [](ConfigValueKey& k) { k.numbers[1] = 1; }},
      {"third number", [](ConfigValueKey& k) { k.numbers[2] = 1; }},
      {"fourth number", [](ConfigValueKey& k) { k.numbers[3] = 0xFFFFFFFFu; }},
      {"configuration ID", [](ConfigValueKey& k) { k.configId = 0x12570009; }},
  };
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->Insert(Key(), Value(9, {0})), StoreOutcome::kDone);
  uint8_t marker = 1;
  for (const KeyVariant& variant : variants) {
    ConfigValueKey key = Key();
    variant.change(key);
    EXPECT_EQ(store->Insert(key, Value(9, {marker})), StoreOutcome::kDone) << variant.name;
    StoredConfigValue found;
    ASSERT_EQ(store->Find(key, found), StoreOutcome::kDone) << variant.name;
    EXPECT_EQ(found, Value(9, {marker})) << variant.name;
    ++marker;
  }
  StoredConfigValue original;
  ASSERT_EQ(store->Find(Key(), original), StoreOutcome::kDone);
  EXPECT_EQ(original, Value(9, {0}));
}

TEST_P(StoreTest, TextsFromClientsAreDataNotStatements) {
  auto store = Open();
  ASSERT_TRUE(store);
  const ConfigValueKey hostile = Key(1, u"x'); DROP TABLE config_values; --");
  ASSERT_EQ(store->Insert(hostile, Value(11, {'a'})), StoreOutcome::kDone);
  ASSERT_EQ(store->Insert(Key(2), Value(9, {'b'})), StoreOutcome::kDone);
  StoredConfigValue found;
  EXPECT_EQ(store->Find(hostile, found), StoreOutcome::kDone);
  EXPECT_EQ(store->Find(Key(2), found), StoreOutcome::kDone);
  EXPECT_EQ(found, Value(9, {'b'}));
}

TEST_P(StoreTest, ValuesOutliveAReopenOfTheFile) {
  {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Insert(Key(1), Value(9, {1})), StoreOutcome::kDone);
    ASSERT_EQ(store->Insert(Key(2), Value(1, {2, 2})), StoreOutcome::kDone);
    ASSERT_EQ(store->Update(Key(1), Value(9, {3})), StoreOutcome::kDone);
  }
  auto reopened = Open();
  ASSERT_TRUE(reopened);
  StoredConfigValue found;
  ASSERT_EQ(reopened->Find(Key(1), found), StoreOutcome::kDone);
  EXPECT_EQ(found, Value(9, {3}));
  ASSERT_EQ(reopened->Find(Key(2), found), StoreOutcome::kDone);
  EXPECT_EQ(found, Value(1, {2, 2}));
  EXPECT_EQ(reopened->Insert(Key(1), Value(9, {4})), StoreOutcome::kExists);
}

TEST_P(StoreTest, AMemoryStoreKeepsNothingBeyondItself) {
  {
    auto store = GetParam().open(hostkit::kConfigMemoryDatabase);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Insert(Key(), Value(9, {1})), StoreOutcome::kDone);
    StoredConfigValue found;
    EXPECT_EQ(store->Find(Key(), found), StoreOutcome::kDone);
  }
  auto fresh = GetParam().open(hostkit::kConfigMemoryDatabase);
  ASSERT_TRUE(fresh);
  StoredConfigValue found;
  EXPECT_EQ(fresh->Find(Key(), found), StoreOutcome::kMissing);
}

TEST_P(StoreTest, AFileThatIsNoStoreIsNotOpened) {
  {
    std::ofstream damaged(temp_.file("config.db"), std::ios::binary);
    damaged << "this is not a store of configuration values, and never was one";
  }
  EXPECT_FALSE(GetParam().open(file_));
}

TEST_P(StoreTest, AFolderThatDoesNotExistIsNotOpened) {
  EXPECT_FALSE(GetParam().open(temp_.wfile("missing") + u"\\config.db"));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
