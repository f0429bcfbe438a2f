// Packages written as the bytes arrive: the handle's spool folder in the outbox and its end, a
// large file item whole in its package, the manifest's layout and its "written" time, stale
// temporaries removed at a context's allocation, and write failures that leave no temporary.
#include "engine_support.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

namespace fs = std::filesystem;

struct LogLine {
  int32_t level;
  std::string tag;
  int32_t number;
  std::string message;
};
std::mutex g_linesMutex;
std::vector<LogLine> g_lines;

int32_t RecordingSink(int32_t level, const char*, const char*, uint32_t, const char* tag, int32_t number,
                      const char* message, int32_t messageLen) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_lines.push_back({level, tag, number, std::string(message, messageLen)});
  return 0;
}

// Holds the worker for a while before each package, so that a test can act between a send and
// its write.
int32_t SlowPreFeedback(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}

bool IsSpoolName(const std::string& name) { return std::regex_match(name, std::regex(R"(\.spool-.+\.tmp)")); }
bool IsPackageTemporaryName(const std::string& name) {
  return std::regex_match(name, std::regex(R"(\.pkg-.+\.tmp)"));
}

std::vector<std::string> SpoolFolders(const fs::path& workFolder) {
  std::vector<std::string> spools;
  for (const std::string& name : OutboxEntries(workFolder)) {
    if (IsSpoolName(name)) spools.push_back(name);
  }
  return spools;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EngineStreaming : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_linesMutex);
      g_lines.clear();
    }
    ASSERT_EQ(api.initLog(1, &RecordingSink, nullptr), KV_FB_OK);
    StartEngine();
    m_ctx = RunningContext();
    m_handle = NewHandle(m_ctx);
  }
  void TearDown() override {
    EngineTest::TearDown();  // joins the worker before the lines go
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.clear();
  }
  void Add(int32_t kind, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(api.addFbData(m_handle, kind, bytes.data(), static_cast<uint32_t>(bytes.size())), KV_FB_OK);
  }
  void SlowWorker() {
    ASSERT_EQ(api.setCtxOpt(m_ctx, KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC,
                            reinterpret_cast<const void*>(&SlowPreFeedback), 8),
              KV_FB_OK);
  }
  std::vector<LogLine> Lines(const std::string& tag) {
    WaitForWorker();
    std::lock_guard<std::mutex> lock(g_linesMutex);
    std::vector<LogLine> lines;
    for (const LogLine& line : g_lines) {
      if (line.tag == tag) lines.push_back(line);
    }
    return lines;
  }
  void* m_ctx = nullptr;
  void* m_handle = nullptr;
};

// A file given as the plug-in gives it, 4096 bytes a chunk, across many spool buffers.
TEST_F(EngineStreaming, ALargeFileItemIsWrittenWholeWithEveryChunkListed) {
  constexpr size_t kChunk = 4096;
  constexpr size_t kChunks = 8 * 1024 + 1;  // 32 MiB and one byte
  const std::vector<uint8_t> file = Pattern((kChunks - 1) * kChunk + 1, 3);
  const uint32_t noLimit = 0;
  ASSERT_EQ(api.setCtxOpt(m_ctx, KV_FB_CTX_OPT_MAX_PACKAGE_KB, &noLimit, 4), KV_FB_OK);
  for (size_t i = 0; i < kChunks; ++i) {
    const size_t size = std::min(kChunk, file.size() - i * kChunk);
    const int32_t kind = i + 1 == kChunks ? KV_FB_DATA_FILE_LAST : KV_FB_DATA_FILE_PART;
    ASSERT_EQ(api.addFbData(m_handle, kind, file.data() + i * kChunk, static_cast<uint32_t>(size)), KV_FB_OK);
  }
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  WaitForWorker();
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 1u);
  const auto items = packages[0].Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].get<size_t>("size"), file.size());
  EXPECT_EQ(items[0].get<size_t>("chunks"), kChunks);
  EXPECT_TRUE(items[0].get<bool>("complete"));
  EXPECT_TRUE(packages[0].Payload("item-0000.bin") == file) << "the payload differs from the file";

  std::vector<int64_t> sizes, kinds;
  for (const auto& [unused, size] : items[0].get_child("chunkSizes"))
    sizes.push_back(size.get_value<int64_t>());
  for (const auto& [unused, kind] : items[0].get_child("chunkKinds"))
    kinds.push_back(kind.get_value<int64_t>());
  std::vector<int64_t> expectedSizes(kChunks, kChunk), expectedKinds(kChunks, KV_FB_DATA_FILE_PART);
  expectedSizes.back() = 1;
  expectedKinds.back() = KV_FB_DATA_FILE_LAST;
  EXPECT_TRUE(sizes == expectedSizes) << sizes.size() << " sizes listed";
  EXPECT_TRUE(kinds == expectedKinds) << kinds.size() << " kinds listed";
}

// The manifest is written piece by piece; its text is still laid out as a JSON library's
// two-space pretty print of it, with every kind of item, empty lists and objects included.
TEST_F(EngineStreaming, TheManifestIsLaidOutAsAPrettyPrintOfItself) {
  const std::string schema = "PASKO";
  ASSERT_EQ(api.setHandleProp(m_handle, KV_FB_HANDLE_PROP_SCHEMA_ID, schema.c_str(), 6), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Bytes("data"));
  Add(KV_FB_DATA_FILE_PART, Pattern(4096));
  Add(KV_FB_DATA_FILE_LAST, Pattern(2));
  ASSERT_EQ(api.addFbMemoryDump(m_handle, 0, "abc", 3, 0, nullptr, 0), KV_FB_OK);
  ASSERT_EQ(api.addFileWithProp(m_handle, 0, "fileless", 8), KV_FB_OK);
  Add(KV_FB_DATA_FILE_PART, Pattern(10));  // open at the send
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  void* empty = NewHandle(m_ctx);
  ASSERT_EQ(api.sendFbData(empty, 0), KV_FB_OK);
  WaitForWorker();

  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 2u);
  for (const Package& package : packages) {
    const std::string text = ReadText(package.folder / "manifest.json");
    const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(text, parsed.dump(2) + "\n");
  }
  EXPECT_EQ(packages[0].Items().size(), 5u);
  EXPECT_EQ(packages[1].Items().size(), 0u);
}

TEST_F(EngineStreaming, EveryManifestTellsWhenItWasWrittenInUtc) {
  using namespace std::chrono;
  const auto before = floor<seconds>(system_clock::now());
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  WaitForWorker();
  const auto after = system_clock::now();
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 1u);
  const std::string written = packages[0].manifest.get<std::string>("written", "");
  std::smatch parts;
  ASSERT_TRUE(
      std::regex_match(written, parts, std::regex(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z)")))
      << "\"" << written << "\"";
  const year_month_day date{year{std::stoi(parts[1])}, month{static_cast<unsigned>(std::stoi(parts[2]))},
                            day{static_cast<unsigned>(std::stoi(parts[3]))}};
  ASSERT_TRUE(date.ok()) << written;
  const sys_seconds when = sys_days{date} + hours{std::stoi(parts[4])} + minutes{std::stoi(parts[5])} +
                           seconds{std::stoi(parts[6])};
  EXPECT_GE(when, before) << written;
  EXPECT_LE(when, after) << written;
}

// However a handle ends without a send, the bytes it kept go with it.
struct HandleEnd {
  const char* name;
  std::function<void(const EngineApi&, void** ctx, void** handle)> end;
};

const HandleEnd kHandleEnds[] = {
    {"Destroyed",
     [](const EngineApi& api, void**, void** handle) { EXPECT_EQ(api.destroyHandle(handle), KV_FB_OK); }},
    {"WithItsContext",
     [](const EngineApi& api, void** ctx, void**) { EXPECT_EQ(api.freeCtx(ctx), KV_FB_OK); }},
    {"WithTheEngine", [](const EngineApi& api, void**, void**) { EXPECT_EQ(api.uninitEng(), KV_FB_OK); }},
};

class EngineStreamingEnds : public EngineStreaming, public ::testing::WithParamInterface<HandleEnd> {};

TEST_P(EngineStreamingEnds, AHandleEndedUnsentLeavesNothingInTheOutbox) {
  Add(KV_FB_DATA_BUFFER, Bytes("data"));
  Add(KV_FB_DATA_FILE_PART, Pattern(300000));  // more than a spool buffer, the file left open
  ASSERT_EQ(api.addFbMemoryDump(m_handle, 0, "part one", 8, 0, "two", 3), KV_FB_OK);
  ASSERT_EQ(api.addFileWithProp(m_handle, 0, "fileless", 8), KV_FB_OK);
  ASSERT_EQ(SpoolFolders(WorkPath()).size(), 1u) << "the handle keeps its bytes in a spool folder";
  EXPECT_TRUE(ReadOutbox(WorkPath()).empty());

  GetParam().end(api, &m_ctx, &m_handle);
  WaitForWorker();
  EXPECT_EQ(OutboxEntries(WorkPath()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, EngineStreamingEnds, ::testing::ValuesIn(kHandleEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineStreaming, AHandleDestroyedRightAfterItsSendStillGivesTheWholePackage) {
  SlowWorker();
  const std::vector<uint8_t> file = Pattern(1 << 20, 9);
  for (size_t offset = 0; offset < file.size(); offset += 4096) {
    const int32_t kind = offset + 4096 == file.size() ? KV_FB_DATA_FILE_LAST : KV_FB_DATA_FILE_PART;
    ASSERT_EQ(api.addFbData(m_handle, kind, file.data() + offset, 4096), KV_FB_OK);
  }
  Add(KV_FB_DATA_FILE_PART, Bytes("open"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  ASSERT_EQ(api.destroyHandle(&m_handle), KV_FB_OK);  // while the worker still waits
  WaitForWorker();
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_TRUE(packages[0].Payload("item-0000.bin") == file);
  EXPECT_EQ(packages[0].Payload("item-0001.bin"), Bytes("open"));
  EXPECT_EQ(OutboxEntries(WorkPath()).size(), 1u) << "the spool folder went after the write";
}

TEST_F(EngineStreaming, StoppingTheEngineWritesTheQueuedPackagesThenRemovesTheSpool) {
  SlowWorker();
  Add(KV_FB_DATA_BUFFER, Bytes("first"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Bytes("second"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  ASSERT_EQ(api.uninitEng(), KV_FB_OK);
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[1].Payload("item-0000.bin"), Bytes("first"));
  EXPECT_EQ(packages[1].Payload("item-0001.bin"), Bytes("second"));
  EXPECT_EQ(OutboxEntries(WorkPath()).size(), 2u) << "only the packages are left";
}

TEST_F(EngineStreaming, TheNullSinkKeepsNoSpool) {
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Bytes("data"));
  Add(KV_FB_DATA_FILE_LAST, Pattern(5000));
  ASSERT_EQ(api.addFbMemoryDump(m_handle, 0, "dump", 4, 0, "two", 3), KV_FB_OK);
  ASSERT_EQ(api.addFileWithProp(m_handle, 0, "fileless", 8), KV_FB_OK);
  EXPECT_EQ(OutboxEntries(WorkPath()), std::vector<std::string>{});
  ASSERT_EQ(api.setNullSink(0), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Bytes("kept"));
  EXPECT_EQ(SpoolFolders(WorkPath()).size(), 1u);
}

// Temporaries a killed process left, next to things that are no temporaries.
TEST_F(EngineStreaming, AllocationRemovesStaleTemporariesAndLogsHowMany) {
  const fs::path outbox = WorkPath("old") / "outbox";
  const std::string package = "pkg-0000000000000007-0E2F6C1A-7D8B-4C1E-9A3B-5F6E7D8C9B0A";
  for (const char* stale : {".pkg-0000000000000008-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE.tmp",
                            ".spool-11111111-2222-4333-8444-555555555555.tmp"}) {
    fs::create_directories(outbox / stale);
    std::ofstream(outbox / stale / "item-0000.bin") << "left over";
  }
  for (const std::string& kept : {package, std::string(".hidden"), std::string("spool-not-hidden.tmp")}) {
    fs::create_directories(outbox / kept);
  }
  std::ofstream(outbox / "notes.tmp") << "not ours";

  NewContext("old");
  EXPECT_EQ(OutboxEntries(WorkPath("old")),
            (std::vector<std::string>{".hidden", "notes.tmp", package, "spool-not-hidden.tmp"}));
  const std::vector<LogLine> lines = Lines("outbox");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, KV_FB_LOG_INFO);
  EXPECT_EQ(lines[0].number, 2);
  EXPECT_EQ(lines[0].message, "stale temporaries removed: 2");

  NewContext("old");
  EXPECT_EQ(Lines("outbox").size(), 1u) << "nothing stale, nothing logged";
}

// A second context on the same working folder finds the first one's spool in use.
TEST_F(EngineStreaming, AllocationLeavesTheTemporariesThisProcessUses) {
  SlowWorker();
  Add(KV_FB_DATA_BUFFER, Bytes("in use"));
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  Add(KV_FB_DATA_BUFFER, Bytes("still in use"));
  void* second = NewContext();
  ASSERT_EQ(api.freeCtx(&second), KV_FB_OK);
  EXPECT_EQ(SpoolFolders(WorkPath()).size(), 1u);
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK);
  WaitForWorker();
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[1].Payload("item-0001.bin"), Bytes("still in use"));
  for (const LogLine& line : Lines("outbox")) {
    EXPECT_NE(line.level, KV_FB_LOG_ERROR) << line.message;
    EXPECT_EQ(line.message.find("stale"), std::string::npos) << line.message;
  }
}

// A package that cannot be written is logged and counted, and leaves no temporary folder.
struct WriteFailure {
  const char* name;
  std::function<void(const fs::path& workFolder)> breakIt;  // after the adds, before the send
  const char* error;                                        // the end of the logged message
};

const WriteFailure kWriteFailures[] = {
    {"TheSpoolIsGone",
     [](const fs::path& workFolder) {
       for (const std::string& name : OutboxEntries(workFolder)) {
         if (IsSpoolName(name)) fs::remove_all(workFolder / "outbox" / name);
       }
     },
     "cannot write item-0000.bin"},
    {"TheOutboxIsAFile",
     [](const fs::path& workFolder) {
       fs::remove_all(workFolder / "outbox");
       std::ofstream(workFolder / "outbox") << "not a folder";
     },
     "cannot create the outbox folder"},
};

class EngineStreamingFailures : public EngineStreaming, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(EngineStreamingFailures, IsLoggedCountedAndLeavesNoTemporary) {
  Add(KV_FB_DATA_BUFFER, Bytes("lost"));
  Add(KV_FB_DATA_FILE_LAST, Bytes("file"));
  GetParam().breakIt(WorkPath());
  ASSERT_EQ(api.sendFbData(m_handle, 0), KV_FB_OK) << "the send itself is only queued";
  WaitForWorker();
  const QOREL_Counters counters = Counters();
  EXPECT_EQ(counters.packagesFailed, 1u);
  EXPECT_EQ(counters.packagesWritten, 0u);
  for (const std::string& name : OutboxEntries(WorkPath())) {
    EXPECT_FALSE(IsPackageTemporaryName(name)) << name;
  }
  EXPECT_TRUE(ReadOutbox(WorkPath()).empty());
  bool logged = false;
  for (const LogLine& line : Lines("outbox")) {
    if (line.level == KV_FB_LOG_ERROR && line.number == KV_FB_E_IO) {
      const std::string end = GetParam().error;
      logged = line.message.size() >= end.size() &&
               line.message.compare(line.message.size() - end.size(), end.size(), end) == 0;
      EXPECT_TRUE(logged) << line.message;
    }
  }
  EXPECT_TRUE(logged);
}

INSTANTIATE_TEST_SUITE_P(Failures, EngineStreamingFailures, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
