// Feedback handles: properties, data of every kind, the package that a send writes into the
// outbox, the size limit and the GUID texts.
#include "engine_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace engine_test {
namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

class EngineFeedback : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine();
    m_ctx = RunningContext();
    m_handle = NewHandle(m_ctx);
  }
  void SetProperty(int32_t id, const std::string& text) {
    ASSERT_EQ(api.setHandleProp(m_handle, id, text.c_str(), static_cast<uint32_t>(text.size() + 1)),
              KV_FB_OK);
  }
  void Add(int32_t kind, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(api.addFbData(m_handle, kind, bytes.data(), static_cast<uint32_t>(bytes.size())), KV_FB_OK);
  }
  // Sends, waits for the worker and answers the one package of the outbox.
  Package SendAndRead() {
    EXPECT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
    WaitForWorker();
    std::vector<Package> packages = ReadOutbox(WorkPath());
    EXPECT_EQ(packages.size(), 1u);
    return packages.empty() ? Package{} : packages.front();
  }
  void* m_ctx = nullptr;
  void* m_handle = nullptr;
};

TEST_F(EngineFeedback, ContextRunsThroughAWholeFeedback) {
  const std::string guid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  ASSERT_EQ(
      api.setCtxOpt(m_ctx, KV_FB_CTX_OPT_CLIENT_GUID, guid.c_str(), static_cast<uint32_t>(guid.size() + 1)),
      KV_FB_OK);
  SetProperty(KV_FB_HANDLE_PROP_SCHEMA_ID, "schema-7");
  SetProperty(KV_FB_HANDLE_PROP_PROD_ID, "product");
  SetProperty(KV_FB_HANDLE_PROP_OS_NAME, "Linux \"quoted\" \\ name");
  const std::vector<uint8_t> data = Bytes(std::string("data block\0with a NUL", 21));
  const std::vector<uint8_t> file = Pattern(4096 + 1);
  Add(KV_FB_DATA_BUFFER, data);
  Add(KV_FB_DATA_FILE_PART, std::vector<uint8_t>(file.begin(), file.begin() + 4096));
  Add(KV_FB_DATA_FILE_LAST, std::vector<uint8_t>(file.begin() + 4096, file.end()));

  const Package package = SendAndRead();
  ASSERT_EQ(api.destroyHandle(&m_handle), KV_FB_OK);
  EXPECT_EQ(m_handle, nullptr);
  EXPECT_EQ(api.stopService(m_ctx), KV_FB_OK);
  EXPECT_EQ(api.freeCtx(&m_ctx), KV_FB_OK);

  EXPECT_EQ(package.manifest.get<std::string>("format"), "qorelkit-package/1");
  EXPECT_EQ(package.manifest.get<std::string>("package"), package.folder.filename().string());
  EXPECT_EQ(package.manifest.get<int>("sequence"), 1);
  EXPECT_EQ(package.manifest.get<std::string>("clientGuid"), guid);
  EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_SCHEMA_ID), "schema-7");
  EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_PROD_ID), "product");
  EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_OS_NAME), "Linux \"quoted\" \\ name");
  const auto items = package.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].get<std::string>("type"), "data");
  EXPECT_EQ(package.Payload(items[0].get<std::string>("file")), data);
  EXPECT_EQ(items[1].get<std::string>("type"), "file");
  EXPECT_EQ(items[1].get<int>("chunks"), 2);
  EXPECT_TRUE(items[1].get<bool>("complete"));
  EXPECT_EQ(items[1].get<size_t>("size"), file.size());
  EXPECT_EQ(package.Payload(items[1].get<std::string>("file")), file);
}

TEST_F(EngineFeedback, PackageFolderIsRenamedIntoPlaceWhole) {
  Add(KV_FB_DATA_BUFFER, Bytes("x"));
  const Package package = SendAndRead();
  ASSERT_EQ(api.destroyHandle(&m_handle), KV_FB_OK);  // its spool folder goes with it
  const std::vector<std::string> entries = OutboxEntries(WorkPath());
  ASSERT_EQ(entries.size(), 1u) << "no temporary folder is left behind";
  EXPECT_TRUE(std::regex_match(entries[0],
                               std::regex("pkg-0000000000000001-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
      << entries[0];
  EXPECT_TRUE(fs::is_regular_file(package.folder / "manifest.json"));
}

TEST_F(EngineFeedback, PropertiesAppearInIdOrderAndTheLastSetWins) {
  SetProperty(KV_FB_HANDLE_PROP_X_HEADER, "x-header");
  SetProperty(KV_FB_HANDLE_PROP_SCHEMA_ID, "first");
  SetProperty(KV_FB_HANDLE_PROP_MODULE_VER, "1.2");
  SetProperty(KV_FB_HANDLE_PROP_SCHEMA_ID, "second");
  const Package package = SendAndRead();
  std::vector<int> ids;
  std::vector<std::string> names;
  for (const auto& [key, property] : package.manifest.get_child("properties")) {
    ids.push_back(property.get<int>("id"));
    names.push_back(property.get<std::string>("name"));
  }
  EXPECT_EQ(ids, (std::vector<int>{0, 8, 12}));
  EXPECT_EQ(names, (std::vector<std::string>{"KV_FB_HANDLE_PROP_SCHEMA_ID", "KV_FB_HANDLE_PROP_MODULE_VER",
                                             "KV_FB_HANDLE_PROP_X_HEADER"}));
  EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_SCHEMA_ID), "second");
}

TEST_F(EngineFeedback, InvalidUtf8InAPropertyStillGivesAReadableManifest) {
  SetProperty(KV_FB_HANDLE_PROP_PROD_VER, std::string("bad \xC3 byte\x01", 11));
  const Package package = SendAndRead();
  EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_PROD_VER), "bad \xEF\xBF\xBD byte\x01");
}

// Items made by the add functions and what the manifest says of them.
struct ItemCase {
  const char* name;
  std::function<void(const EngineApi&, void* handle)> add;
  std::function<void(const Package&, const std::vector<ptree>&)> check;
};

const ItemCase kItemCases[] = {
    {"WholeFileInOneLastChunk",
     [](const EngineApi& a, void* h) { ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_LAST, "abc", 3), KV_FB_OK); },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(items[0].get<std::string>("type"), "file");
       EXPECT_EQ(items[0].get<int>("chunks"), 1);
       EXPECT_TRUE(items[0].get<bool>("complete"));
       EXPECT_EQ(p.Payload(items[0].get<std::string>("file")), Bytes("abc"));
     }},
    {"FileStillOpenAtTheSend",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_PART, "part", 4), KV_FB_OK);
     },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_FALSE(items[0].get<bool>("complete"));
       EXPECT_EQ(p.Payload(items[0].get<std::string>("file")), Bytes("part"));
     }},
    {"EmptyDataBlock",
     [](const EngineApi& a, void* h) { ASSERT_EQ(a.addFbData(h, KV_FB_DATA_BUFFER, nullptr, 0), KV_FB_OK); },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(items[0].get<std::string>("type"), "data");
       EXPECT_EQ(items[0].get<int>("size"), 0);
       EXPECT_TRUE(p.Payload(items[0].get<std::string>("file")).empty());
     }},
    {"TwoFilesOneAfterTheOther",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_PART, "one-", 4), KV_FB_OK);
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_LAST, "end", 3), KV_FB_OK);
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_LAST, "two", 3), KV_FB_OK);
     },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 2u);
       EXPECT_EQ(p.Payload(items[0].get<std::string>("file")), Bytes("one-end"));
       EXPECT_EQ(p.Payload(items[1].get<std::string>("file")), Bytes("two"));
     }},
    {"DataBetweenChunksKeepsTheFileWhereItBegan",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_PART, "fi", 2), KV_FB_OK);
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_BUFFER, "data", 4), KV_FB_OK);
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_LAST, "le", 2), KV_FB_OK);
     },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 2u);
       EXPECT_EQ(items[0].get<std::string>("type"), "file");
       EXPECT_EQ(p.Payload(items[0].get<std::string>("file")), Bytes("file"));
       EXPECT_EQ(p.Payload(items[1].get<std::string>("file")), Bytes("data"));
     }},
    {"MemoryDumpOfTwoParts",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbMemoryDump(h, 0, "first", 5, 3, "second", 6), KV_FB_OK);
     },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(items[0].get<std::string>("type"), "memory_dump");
       EXPECT_EQ(items[0].get<int>("size"), 11);
       std::vector<ptree> parts;
       for (const auto& [key, part] : items[0].get_child("parts")) parts.push_back(part);
       ASSERT_EQ(parts.size(), 2u);
       EXPECT_EQ(parts[0].get<int>("kind"), 0);
       EXPECT_EQ(parts[1].get<int>("kind"), 3);
       EXPECT_EQ(p.Payload(parts[0].get<std::string>("file")), Bytes("first"));
       EXPECT_EQ(p.Payload(parts[1].get<std::string>("file")), Bytes("second"));
     }},
    {"MemoryDumpWithAnEmptyPart",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbMemoryDump(h, 0, "only", 4, 0, nullptr, 0), KV_FB_OK);
     },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       std::vector<ptree> parts;
       for (const auto& [key, part] : items[0].get_child("parts")) parts.push_back(part);
       ASSERT_EQ(parts.size(), 2u);
       EXPECT_TRUE(p.Payload(parts[1].get<std::string>("file")).empty());
     }},
    {"FilelessBufferCarriesTheFilePropertiesOfItsTime",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.setHandleFileProp(h, KV_FB_FILE_PROP_0, "12", 3), KV_FB_OK);
       ASSERT_EQ(a.setHandleFileProp(h, KV_FB_FILE_PROP_1, "34", 3), KV_FB_OK);
       ASSERT_EQ(a.addFileWithProp(h, 0, "fileless", 8), KV_FB_OK);
       ASSERT_EQ(a.setHandleFileProp(h, KV_FB_FILE_PROP_1, "56", 3), KV_FB_OK);
       ASSERT_EQ(a.addFileWithProp(h, 0, "later", 5), KV_FB_OK);
     },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 2u);
       EXPECT_EQ(items[0].get<std::string>("type"), "fileless");
       EXPECT_EQ(p.Payload(items[0].get<std::string>("file")), Bytes("fileless"));
       EXPECT_EQ(items[0].get<std::string>("fileProperties.0"), "12");
       EXPECT_EQ(items[0].get<std::string>("fileProperties.1"), "34");
       EXPECT_EQ(items[1].get<std::string>("fileProperties.1"), "56");
       EXPECT_EQ(p.Payload(items[1].get<std::string>("file")), Bytes("later"));
     }},
    {"FilelessBufferWithoutFileProperties",
     [](const EngineApi& a, void* h) { ASSERT_EQ(a.addFileWithProp(h, 0, "bare", 4), KV_FB_OK); },
     [](const Package&, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_TRUE(items[0].get_child("fileProperties").empty());
     }},
};

class EngineFeedbackItems : public EngineFeedback, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(EngineFeedbackItems, PackageHoldsTheItemsAsAdded) {
  GetParam().add(api, m_handle);
  const Package package = SendAndRead();
  GetParam().check(package, package.Items());
}

INSTANTIATE_TEST_SUITE_P(Items, EngineFeedbackItems, ::testing::ValuesIn(kItemCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers of a manifest list such as "chunkSizes" (an absent list fails the test).
std::vector<int64_t> NumberList(const ptree& item, const std::string& key) {
  std::vector<int64_t> numbers;
  const auto list = item.get_child_optional(key);
  EXPECT_TRUE(list.has_value()) << key << " missing";
  if (!list) return numbers;
  for (const auto& [unused, element] : *list) numbers.push_back(element.get_value<int64_t>());
  return numbers;
}

// A file sent as the plug-in streams it: chunks of at most 4096 bytes, kind 2 while more than
// 4096 bytes remained before the chunk, kind 3 for the last; the manifest lists every chunk and
// the payload is the file's bytes.
struct ChunkCase {
  const char* name;
  std::vector<uint32_t> chunks;  // the sizes, in order; the last is sent with kind 3
  std::vector<int64_t> kinds;    // what the manifest must list
};

const ChunkCase kChunkCases[] = {
    {"EmptyFileIsOneEmptyLastChunk", {0}, {3}},
    {"OneByte", {1}, {3}},
    {"JustUnderOneChunk", {4095}, {3}},
    {"ExactlyOneChunkIsALastChunk", {4096}, {3}},
    {"OneByteOverGivesAPartAndAOneByteLast", {4096, 1}, {2, 3}},
    {"ThreeChunks", {4096, 4096, 10}, {2, 2, 3}},
    {"EqualSizesOfDifferentKinds", {4096, 4096}, {2, 3}},
    {"SizesChangingAndComingBack", {4096, 4096, 100, 100, 4096, 7}, {2, 2, 2, 2, 2, 3}},
};

class EngineFeedbackChunks : public EngineFeedback, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(EngineFeedbackChunks, ManifestListsEveryChunkAndThePayloadIsTheirBytes) {
  const ChunkCase& c = GetParam();
  size_t total = 0;
  for (uint32_t size : c.chunks) total += size;
  const std::vector<uint8_t> file = Pattern(total, 7);
  size_t offset = 0;
  for (size_t i = 0; i < c.chunks.size(); ++i) {
    const int32_t kind = i + 1 == c.chunks.size() ? KV_FB_DATA_FILE_LAST : KV_FB_DATA_FILE_PART;
    ASSERT_EQ(api.addFbData(m_handle, kind, file.data() + offset, c.chunks[i]), KV_FB_OK);
    offset += c.chunks[i];
  }
  const Package package = SendAndRead();
  const auto items = package.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].get<std::string>("type"), "file");
  EXPECT_EQ(items[0].get<size_t>("chunks"), c.chunks.size());
  EXPECT_TRUE(items[0].get<bool>("complete"));
  EXPECT_EQ(items[0].get<size_t>("size"), total);
  EXPECT_EQ(NumberList(items[0], "chunkSizes"), std::vector<int64_t>(c.chunks.begin(), c.chunks.end()));
  EXPECT_EQ(NumberList(items[0], "chunkKinds"), c.kinds);
  EXPECT_EQ(package.Payload(items[0].get<std::string>("file")), file);
}

INSTANTIATE_TEST_SUITE_P(Chunks, EngineFeedbackChunks, ::testing::ValuesIn(kChunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFeedback, EachFileItemListsItsOwnChunksAndAnOpenFileItsChunksSoFar) {
  Add(KV_FB_DATA_FILE_PART, Pattern(4096, 1));
  Add(KV_FB_DATA_BUFFER, Bytes("between"));
  Add(KV_FB_DATA_FILE_LAST, Pattern(5, 2));
  Add(KV_FB_DATA_FILE_LAST, Pattern(3, 3));
  Add(KV_FB_DATA_FILE_PART, Pattern(4096, 4));
  const Package package = SendAndRead();
  const auto items = package.Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(NumberList(items[0], "chunkSizes"), (std::vector<int64_t>{4096, 5}));
  EXPECT_EQ(NumberList(items[0], "chunkKinds"), (std::vector<int64_t>{2, 3}));
  EXPECT_FALSE(items[1].get_child_optional("chunkSizes").has_value()) << "a data item has no chunks";
  EXPECT_EQ(NumberList(items[2], "chunkSizes"), (std::vector<int64_t>{3}));
  EXPECT_EQ(NumberList(items[2], "chunkKinds"), (std::vector<int64_t>{3}));
  EXPECT_EQ(NumberList(items[3], "chunkKinds"), (std::vector<int64_t>{2}));
  EXPECT_FALSE(items[3].get<bool>("complete"));
  std::vector<uint8_t> first = Pattern(4096, 1);
  const std::vector<uint8_t> rest = Pattern(5, 2);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(package.Payload(items[0].get<std::string>("file")), first);
}

TEST_F(EngineFeedback, ADumpKeepsBothPartsWithTheirKindsAndBytes) {
  const std::vector<uint8_t> part1 = Pattern(5000, 9);
  const std::vector<uint8_t> part2 = Pattern(17, 5);
  ASSERT_EQ(api.addFbMemoryDump(m_handle, 0, part1.data(), static_cast<uint32_t>(part1.size()), 0,
                                part2.data(), static_cast<uint32_t>(part2.size())),
            KV_FB_OK);
  const Package package = SendAndRead();
  const auto items = package.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].get<size_t>("size"), part1.size() + part2.size());
  std::vector<ptree> parts;
  for (const auto& [key, part] : items[0].get_child("parts")) parts.push_back(part);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].get<int>("kind"), 0);
  EXPECT_EQ(parts[0].get<size_t>("size"), part1.size());
  EXPECT_EQ(parts[1].get<int>("kind"), 0);
  EXPECT_EQ(parts[1].get<size_t>("size"), part2.size());
  EXPECT_EQ(package.Payload(parts[0].get<std::string>("file")), part1);
  EXPECT_EQ(package.Payload(parts[1].get<std::string>("file")), part2);
}

TEST_F(EngineFeedback, NullSinkDropsAFilesChunksAndTheNextSendListsThemAll) {
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  Add(KV_FB_DATA_FILE_PART, Pattern(4096));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_TRUE(OutboxEntries(WorkPath()).empty());
  ASSERT_EQ(api.setNullSink(0), KV_FB_OK);
  Add(KV_FB_DATA_FILE_LAST, Pattern(1));
  const Package package = SendAndRead();
  const auto items = package.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(NumberList(items[0], "chunkSizes"), (std::vector<int64_t>{4096, 1}));
  EXPECT_EQ(NumberList(items[0], "chunkKinds"), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(Counters().packagesDropped, 1u);
}

// Adds made while the null sink was on, and a package written after it was turned off: every
// size counts as given, the bytes are not kept, and the manifest tells how many were dropped.
struct DroppedCase {
  const char* name;
  std::function<void(const EngineApi&, void* handle)> addWithTheSinkOn;
  std::function<void(const EngineApi&, void* handle)> addWithTheSinkOff;
  std::function<void(const Package&, const std::vector<ptree>&)> check;
};

const DroppedCase kDroppedCases[] = {
    {"DataBlockKeepsItsSizeOnly",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_BUFFER, "dropped", 7), KV_FB_OK);
     },
     [](const EngineApi& a, void* h) { ASSERT_EQ(a.addFbData(h, KV_FB_DATA_BUFFER, "kept", 4), KV_FB_OK); },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 2u);
       EXPECT_EQ(items[0].get<int>("size"), 7);
       EXPECT_EQ(items[0].get<int>("droppedBytes"), 7);
       EXPECT_TRUE(p.Payload(items[0].get<std::string>("file")).empty());
       EXPECT_EQ(items[1].get<int>("size"), 4);
       EXPECT_FALSE(items[1].get_child_optional("droppedBytes").has_value()) << "nothing of it was dropped";
       EXPECT_EQ(p.Payload(items[1].get<std::string>("file")), Bytes("kept"));
     }},
    {"FileBegunWithTheSinkOnKeepsOnlyTheLaterBytes",
     [](const EngineApi& a, void* h) {
       const std::vector<uint8_t> chunk = Pattern(4096);
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_PART, chunk.data(), 4096), KV_FB_OK);
       ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_PART, chunk.data(), 4096), KV_FB_OK);
     },
     [](const EngineApi& a, void* h) { ASSERT_EQ(a.addFbData(h, KV_FB_DATA_FILE_LAST, "end", 3), KV_FB_OK); },
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(items[0].get<int>("size"), 8195);
       EXPECT_EQ(items[0].get<int>("droppedBytes"), 8192);
       EXPECT_EQ(items[0].get<int>("chunks"), 3);
       EXPECT_TRUE(items[0].get<bool>("complete"));
       EXPECT_EQ(NumberList(items[0], "chunkSizes"), (std::vector<int64_t>{4096, 4096, 3}));
       EXPECT_EQ(NumberList(items[0], "chunkKinds"), (std::vector<int64_t>{2, 2, 3}));
       EXPECT_EQ(p.Payload(items[0].get<std::string>("file")), Bytes("end"));
     }},
    {"MemoryDumpKeepsItsPartSizesAndKinds",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.addFbMemoryDump(h, 0, "first", 5, 3, "second", 6), KV_FB_OK);
     },
     [](const EngineApi&, void*) {},
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(items[0].get<int>("size"), 11);
       EXPECT_EQ(items[0].get<int>("droppedBytes"), 11);
       std::vector<ptree> parts;
       for (const auto& [key, part] : items[0].get_child("parts")) parts.push_back(part);
       ASSERT_EQ(parts.size(), 2u);
       EXPECT_EQ(parts[0].get<int>("kind"), 0);
       EXPECT_EQ(parts[0].get<int>("size"), 5);
       EXPECT_EQ(parts[1].get<int>("kind"), 3);
       EXPECT_EQ(parts[1].get<int>("size"), 6);
       EXPECT_TRUE(p.Payload(parts[0].get<std::string>("file")).empty());
       EXPECT_TRUE(p.Payload(parts[1].get<std::string>("file")).empty());
     }},
    {"FilelessBufferKeepsItsFileProperties",
     [](const EngineApi& a, void* h) {
       ASSERT_EQ(a.setHandleFileProp(h, KV_FB_FILE_PROP_0, "12", 3), KV_FB_OK);
       ASSERT_EQ(a.addFileWithProp(h, 0, "fileless", 8), KV_FB_OK);
     },
     [](const EngineApi&, void*) {},
     [](const Package& p, const std::vector<ptree>& items) {
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(items[0].get<int>("size"), 8);
       EXPECT_EQ(items[0].get<int>("droppedBytes"), 8);
       EXPECT_EQ(items[0].get<std::string>("fileProperties.0"), "12");
       EXPECT_TRUE(p.Payload(items[0].get<std::string>("file")).empty());
     }},
};

class EngineFeedbackDropped : public EngineFeedback, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(EngineFeedbackDropped, ManifestCountsWhatTheNullSinkDropped) {
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  GetParam().addWithTheSinkOn(api, m_handle);
  ASSERT_EQ(api.setNullSink(0), KV_FB_OK);
  GetParam().addWithTheSinkOff(api, m_handle);
  const Package package = SendAndRead();
  GetParam().check(package, package.Items());
}

INSTANTIATE_TEST_SUITE_P(Dropped, EngineFeedbackDropped, ::testing::ValuesIn(kDroppedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFeedback, SendKeepsTheHandlesContentsForAnotherSend) {
  Add(KV_FB_DATA_BUFFER, Bytes("again"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Bytes("more"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  WaitForWorker();
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].Items().size(), 1u) << "the first package is what the handle held then";
  EXPECT_EQ(packages[1].Items().size(), 2u);
  EXPECT_EQ(packages[1].manifest.get<int>("sequence"), 2);
}

TEST_F(EngineFeedback, AnOpenFileGrowingAfterASendDoesNotChangeThatPackage) {
  Add(KV_FB_DATA_FILE_PART, Bytes("begin"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  Add(KV_FB_DATA_FILE_LAST, Bytes("-end"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  WaitForWorker();
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].Payload("item-0000.bin"), Bytes("begin"));
  EXPECT_EQ(packages[1].Payload("item-0000.bin"), Bytes("begin-end"));
}

TEST_F(EngineFeedback, SendNeedsAStartedService) {
  ASSERT_EQ(api.stopService(m_ctx), KV_FB_OK);
  EXPECT_EQ(api.sendFbData(m_handle, 0), KV_FB_E_SERVICE_NOT_RUNNING);
  void* idle = NewContext("idle");
  void* idleHandle = NewHandle(idle);
  EXPECT_EQ(api.addFbData(idleHandle, KV_FB_DATA_BUFFER, "x", 1), KV_FB_OK) << "adding needs no service";
  EXPECT_EQ(api.sendFbData(idleHandle, 0), KV_FB_E_SERVICE_NOT_RUNNING);
  WaitForWorker();
  EXPECT_TRUE(OutboxEntries(WorkPath()).empty());
  EXPECT_EQ(Counters().packagesQueued, 0u);
}

TEST_F(EngineFeedback, RefusesMalformedAdds) {
  EXPECT_EQ(api.sendFbData(m_handle, 1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.addFbData(m_handle, 0, "x", 1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.addFbData(m_handle, 4, "x", 1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.addFbData(m_handle, KV_FB_DATA_BUFFER, nullptr, 1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.addFbMemoryDump(m_handle, 0, nullptr, 1, 0, "x", 1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.addFbMemoryDump(m_handle, 0, "x", 1, 0, nullptr, 1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.addFileWithProp(m_handle, 0, nullptr, 1), KV_FB_E_INVALID_PARAM);
  const Package package = SendAndRead();
  EXPECT_TRUE(package.Items().empty()) << "refused adds leave nothing in the handle";
}

// Handle property calls: set, then get with various buffers.
struct PropertyCase {
  const char* name;
  int32_t id;
  bool fileProperty;
  int32_t expectedSet;
};

const PropertyCase kPropertyCases[] = {
    {"SchemaId", KV_FB_HANDLE_PROP_SCHEMA_ID, false, KV_FB_OK},
    {"ModuleVersion", KV_FB_HANDLE_PROP_MODULE_VER, false, KV_FB_OK},
    {"IndustryCategory", KV_FB_HANDLE_PROP_INDUSTRY_CAT, false, KV_FB_OK},
    {"XHeader", KV_FB_HANDLE_PROP_X_HEADER, false, KV_FB_OK},
    {"Unused9", 9, false, KV_FB_E_UNKNOWN_PROPERTY},
    {"Unused10", 10, false, KV_FB_E_UNKNOWN_PROPERTY},
    {"PastTheLast", 13, false, KV_FB_E_UNKNOWN_PROPERTY},
    {"Negative", -1, false, KV_FB_E_UNKNOWN_PROPERTY},
    {"FileProperty0", KV_FB_FILE_PROP_0, true, KV_FB_OK},
    {"FileProperty1", KV_FB_FILE_PROP_1, true, KV_FB_OK},
    {"FileProperty2", 2, true, KV_FB_E_UNKNOWN_PROPERTY},
};

class EngineHandleProperty : public EngineFeedback, public ::testing::WithParamInterface<PropertyCase> {
 protected:
  int32_t Set(const char* text, uint32_t size) {
    return GetParam().fileProperty ? api.setHandleFileProp(m_handle, GetParam().id, text, size)
                                   : api.setHandleProp(m_handle, GetParam().id, text, size);
  }
  int32_t Get(char* buf, uint32_t* size) {
    return GetParam().fileProperty ? api.getHandleFileProp(m_handle, GetParam().id, buf, size)
                                   : api.getHandleProp(m_handle, GetParam().id, buf, size);
  }
};

TEST_P(EngineHandleProperty, FollowsTheTextAndSizeRules) {
  uint32_t size = 99;
  char buffer[32] = {};
  if (GetParam().expectedSet != KV_FB_OK) {
    EXPECT_EQ(Set("value", 6), GetParam().expectedSet);
    EXPECT_EQ(Get(buffer, &size), GetParam().expectedSet);
    return;
  }
  EXPECT_EQ(Get(buffer, &size), KV_FB_E_NOT_FOUND) << "not set yet";
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Set("value", 5), KV_FB_E_INVALID_PARAM) << "the size must take in the NUL";
  EXPECT_EQ(Set(nullptr, 6), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(Set("", 0), KV_FB_E_INVALID_PARAM);
  ASSERT_EQ(Set("value", 6), KV_FB_OK);

  size = 0;
  EXPECT_EQ(Get(nullptr, &size), KV_FB_OK);
  EXPECT_EQ(size, 6u);
  size = 5;
  EXPECT_EQ(Get(buffer, &size), KV_FB_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buffer[0], '\0') << "a short buffer receives nothing";
  size = sizeof buffer;
  ASSERT_EQ(Get(buffer, &size), KV_FB_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(buffer), "value");
  EXPECT_EQ(Get(buffer, nullptr), KV_FB_E_INVALID_PARAM);

  ASSERT_EQ(Set("", 1), KV_FB_OK) << "an empty text is a text";
  size = sizeof buffer;
  ASSERT_EQ(Get(buffer, &size), KV_FB_OK);
  EXPECT_EQ(size, 1u);
}

INSTANTIATE_TEST_SUITE_P(Properties, EngineHandleProperty, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Handle arguments that are not a live feedback handle.
struct BadHandle {
  const char* name;
  std::function<void*(const EngineApi&, void* ctx)> make;
};

const BadHandle kBadHandles[] = {
    {"Null", [](const EngineApi&, void*) -> void* { return nullptr; }},
    {"NeverIssued", [](const EngineApi&, void*) -> void* { return reinterpret_cast<void*>(0x51ED0F08); }},
    {"Destroyed",
     [](const EngineApi& a, void* ctx) -> void* {
       void* handle = nullptr;
       EXPECT_EQ(a.createHandle(ctx, &handle), KV_FB_OK);
       void* const destroyed = handle;
       EXPECT_EQ(a.destroyHandle(&handle), KV_FB_OK);
       return destroyed;
     }},
    {"Context", [](const EngineApi&, void* ctx) -> void* { return ctx; }},
};

class EngineBadHandle : public EngineFeedback, public ::testing::WithParamInterface<BadHandle> {};

TEST_P(EngineBadHandle, EveryHandleCallRefusesIt) {
  void* bad = GetParam().make(api, m_ctx);
  char buffer[16];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(api.setHandleProp(bad, 0, "s", 2), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.getHandleProp(bad, 0, buffer, &size), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.setHandleFileProp(bad, 0, "s", 2), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.getHandleFileProp(bad, 0, buffer, &size), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.addFbData(bad, KV_FB_DATA_BUFFER, "x", 1), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.addFbMemoryDump(bad, 0, "x", 1, 0, "y", 1), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.addFileWithProp(bad, 0, "x", 1), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.sendFbData(bad, 0), KV_FB_E_INVALID_HANDLE);
  void* toDestroy = bad;
  EXPECT_EQ(api.destroyHandle(&toDestroy), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(toDestroy, bad) << "a refused destroy leaves the caller's handle";
}

INSTANTIATE_TEST_SUITE_P(Handles, EngineBadHandle, ::testing::ValuesIn(kBadHandles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFeedback, HandleCallsRefuseMissingOutPointers) {
  EXPECT_EQ(api.createHandle(m_ctx, nullptr), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.destroyHandle(nullptr), KV_FB_E_INVALID_PARAM);
}

class EngineSizeLimit : public EngineFeedback {
 protected:
  void SetLimitKBytes(uint32_t kbytes) {
    ASSERT_EQ(api.setCtxOpt(m_ctx, KV_FB_CTX_OPT_MAX_PACKAGE_KB, &kbytes, 4), KV_FB_OK);
  }
};

TEST_F(EngineSizeLimit, RecordTellsTheContextsLimit) {
  KV_FB_SIZE_LIMIT limit{sizeof limit, 1, 2, 3};
  ASSERT_EQ(api.getFbSizeLimit(m_ctx, &limit), KV_FB_OK);
  EXPECT_EQ(limit.cbSize, sizeof limit);
  EXPECT_EQ(limit.maxPackageKBytes, 10240u);
  EXPECT_EQ(limit.maxPackageBytes, 10240u * 1024u);
  EXPECT_EQ(limit.reserved, 0u);

  SetLimitKBytes(3);
  ASSERT_EQ(api.getFbSizeLimit(m_ctx, &limit), KV_FB_OK);
  EXPECT_EQ(limit.maxPackageKBytes, 3u);
  EXPECT_EQ(limit.maxPackageBytes, 3072u);
}

TEST_F(EngineSizeLimit, ASmallAreaIsToldTheSizeAndNothingElse) {
  uint8_t area[sizeof(KV_FB_SIZE_LIMIT) + 1];
  std::memset(area, 0xAB, sizeof area);
  const uint32_t small = sizeof(KV_FB_SIZE_LIMIT) - 1;
  std::memcpy(area + 1, &small, 4);  // the area need not be aligned
  EXPECT_EQ(api.getFbSizeLimit(m_ctx, area + 1), KV_FB_E_BUFFER_TOO_SMALL);
  uint32_t told = 0;
  std::memcpy(&told, area + 1, 4);
  EXPECT_EQ(told, sizeof(KV_FB_SIZE_LIMIT));
  for (size_t i = 5; i < sizeof area; ++i) EXPECT_EQ(area[i], 0xAB) << "byte " << i;
  EXPECT_EQ(api.getFbSizeLimit(m_ctx, nullptr), KV_FB_E_INVALID_PARAM);
}

TEST_F(EngineSizeLimit, AddsStopAtTheLimit) {
  SetLimitKBytes(1);
  const std::vector<uint8_t> half = Pattern(512);
  Add(KV_FB_DATA_BUFFER, half);
  Add(KV_FB_DATA_FILE_PART, std::vector<uint8_t>(half.begin(), half.begin() + 500));
  EXPECT_EQ(api.addFbData(m_handle, KV_FB_DATA_FILE_LAST, half.data(), 13), KV_FB_E_LIMIT_EXCEEDED);
  EXPECT_EQ(api.addFbMemoryDump(m_handle, 0, half.data(), 6, 0, half.data(), 7), KV_FB_E_LIMIT_EXCEEDED);
  EXPECT_EQ(api.addFileWithProp(m_handle, 0, half.data(), 13), KV_FB_E_LIMIT_EXCEEDED);
  Add(KV_FB_DATA_FILE_LAST, std::vector<uint8_t>(half.begin(), half.begin() + 12));  // exactly 1024
  const Package package = SendAndRead();
  const auto items = package.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].get<int>("size"), 512);
  EXPECT_EQ(items[1].get<int>("chunks"), 2) << "the refused chunk was not taken";
}

TEST_F(EngineSizeLimit, BytesDroppedByTheNullSinkCountTowardsTheLimit) {
  SetLimitKBytes(1);
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Pattern(1000));
  Add(KV_FB_DATA_FILE_PART, Pattern(24));
  EXPECT_EQ(api.addFbData(m_handle, KV_FB_DATA_FILE_LAST, "x", 1), KV_FB_E_LIMIT_EXCEEDED);
  EXPECT_EQ(api.addFileWithProp(m_handle, 0, "x", 1), KV_FB_E_LIMIT_EXCEEDED);
  EXPECT_EQ(api.addFbMemoryDump(m_handle, 0, "x", 1, 0, nullptr, 0), KV_FB_E_LIMIT_EXCEEDED);
}

TEST_F(EngineSizeLimit, ZeroMeansNoLimit) {
  SetLimitKBytes(0);
  const size_t overTheDefault = 10240u * 1024u + 1;
  Add(KV_FB_DATA_BUFFER, Pattern(overTheDefault));
  const Package package = SendAndRead();
  EXPECT_EQ(package.Payload("item-0000.bin").size(), overTheDefault);
}

class EngineGuid : public EngineTest {};

TEST_F(EngineGuid, FollowsTheSizeProtocol) {
  uint32_t size = 0;
  ASSERT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
  EXPECT_EQ(size, static_cast<uint32_t>(KV_FB_GUID_SIZE));

  char buffer[64];
  std::memset(buffer, 'z', sizeof buffer);
  size = KV_FB_GUID_SIZE - 1;
  EXPECT_EQ(api.genGuid(buffer, &size), KV_FB_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, static_cast<uint32_t>(KV_FB_GUID_SIZE));
  EXPECT_EQ(buffer[0], 'z');

  size = sizeof buffer;
  ASSERT_EQ(api.genGuid(buffer, &size), KV_FB_OK);
  EXPECT_EQ(size, static_cast<uint32_t>(KV_FB_GUID_SIZE));
  EXPECT_EQ(buffer[36], '\0');
  EXPECT_EQ(buffer[37], 'z') << "nothing past the NUL";
  EXPECT_EQ(api.genGuid(buffer, nullptr), KV_FB_E_INVALID_PARAM);
}

TEST_F(EngineGuid, IsARandomVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char buffer[KV_FB_GUID_SIZE];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(api.genGuid(buffer, &size), KV_FB_OK);
    const std::string guid(buffer);
    EXPECT_TRUE(std::regex_match(
        guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace engine_test
