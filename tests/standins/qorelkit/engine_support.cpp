#include "engine_support.h"

#include "platform/errors.h"
#include "platform/system.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <fstream>
#include <iterator>

namespace engine_test {

// The engine keeps its journal only when QORELKIT_JOURNAL is "1" as it loads, which in a test
// program may be long before a test first asks for the journal (the plug-in loads the engine
// itself): the variable is set as the program starts.
const bool kJournalVariableSet = platform::SetEnvironmentVariableText(kJournalVariable, u"1");

std::u16string EngineModulePath() { return ProgramFolder() + QOREL_ENGINE_FILE_NAME; }

std::u16string NoStopVariantPath() {
  return ProgramFolder() + u"variants\\no_stop\\" + QOREL_ENGINE_FILE_NAME;
}

const EngineApi& Engine() {
  static const EngineApi api = [] {
    std::string problem;
    EngineApi loaded = LoadEngineApi(EngineModulePath(), &problem);
    if (!problem.empty()) {
      ADD_FAILURE() << problem;
      loaded.library = nullptr;  // the tests need every function
    }
    return loaded;
  }();
  return api;
}

const RecordedArg& RecordedCall::Arg(const std::string& name) const {
  for (const auto& arg : args) {
    if (arg.name == name) return arg;
  }
  ADD_FAILURE() << entryPoint << " has no argument " << name;
  static const RecordedArg none;
  return none;
}

bool RecordedCall::HasArg(const std::string& name) const {
  return std::any_of(args.begin(), args.end(), [&](const auto& arg) { return arg.name == name; });
}

std::vector<RecordedCall> ReadJournal(bool clear) { return ReadJournal(Engine(), clear); }

std::vector<RecordedCall> ReadJournal(const EngineApi& api, bool clear) {
  QOREL_JournalSnapshot* snapshot = nullptr;
  std::vector<RecordedCall> calls;
  if (api.readJournal(clear ? 1 : 0, &snapshot) != KV_FB_OK) {
    ADD_FAILURE() << "cannot read the journal";
    return calls;
  }
  const uint32_t size = api.journalSize(snapshot);
  for (uint32_t i = 0; i < size; ++i) {
    QOREL_JournalEntry entry{};
    if (api.journalEntryAt(snapshot, i, &entry) != KV_FB_OK) {
      ADD_FAILURE() << "cannot read journal entry " << i;
      break;
    }
    RecordedCall call;
    call.sequence = entry.sequence;
    call.entryPoint = entry.entryPoint;
    call.result = entry.result;
    call.injected = entry.injected != 0;
    call.threadId = entry.threadId;
    for (uint32_t a = 0; a < entry.argCount; ++a) {
      const QOREL_JournalArg& source = entry.args[a];
      RecordedArg arg;
      arg.name = source.name;
      arg.type = source.type;
      arg.number = source.number;
      arg.hasData = source.data != nullptr;
      if (source.data != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(source.data);
        arg.data.assign(bytes, bytes + source.size);
      }
      call.args.push_back(std::move(arg));
    }
    calls.push_back(std::move(call));
  }
  api.freeJournal(snapshot);
  return calls;
}

std::vector<std::string> EntryPoints(const std::vector<RecordedCall>& calls) {
  std::vector<std::string> names;
  for (const auto& call : calls) names.push_back(call.entryPoint);
  return names;
}

QOREL_Counters Counters() {
  QOREL_Counters counters{};
  EXPECT_EQ(Engine().getCounters(&counters), KV_FB_OK);
  return counters;
}

void EngineTest::SetUp() {
  ASSERT_NE(api.library, nullptr) << "the engine module is not usable";
  ASSERT_EQ(api.reset(), KV_FB_OK);
}

void EngineTest::TearDown() {
  if (api.library != nullptr) {
    EXPECT_EQ(api.reset(), KV_FB_OK);
  }
}

void EngineTest::StartEngine() { ASSERT_EQ(api.initEng(1, nullptr), KV_FB_OK); }

void* EngineTest::NewContext(const std::string& name) {
  void* ctx = nullptr;
  const std::u16string folder = WorkFolder(name);
  EXPECT_EQ(api.allocCtx(folder.c_str(), &ctx), KV_FB_OK);
  EXPECT_NE(ctx, nullptr);
  return ctx;
}

void* EngineTest::RunningContext(const std::string& name) {
  void* ctx = NewContext(name);
  EXPECT_EQ(api.startService(ctx), KV_FB_OK);
  return ctx;
}

void* EngineTest::NewHandle(void* ctx) {
  void* handle = nullptr;
  EXPECT_EQ(api.createHandle(ctx, &handle), KV_FB_OK);
  EXPECT_NE(handle, nullptr);
  return handle;
}

void EngineTest::WaitForWorker() {
  ASSERT_EQ(api.waitIdle(30000), KV_FB_OK) << "the worker did not get idle";
}

std::filesystem::path EngineTest::WorkPath(const std::string& name) const {
  return std::filesystem::path(m_temp.file(name));
}

std::vector<uint8_t> Package::Payload(const std::string& fileName) const {
  std::ifstream in(folder / fileName, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no payload file " << fileName;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Package::Property(int id) const {
  for (const auto& [key, property] : manifest.get_child("properties")) {
    if (property.get<int>("id") == id) return property.get<std::string>("value");
  }
  ADD_FAILURE() << "the package has no property " << id;
  return "";
}

std::vector<boost::property_tree::ptree> Package::Items() const {
  std::vector<boost::property_tree::ptree> items;
  for (const auto& [key, item] : manifest.get_child("items")) items.push_back(item);
  return items;
}

std::vector<std::string> OutboxEntries(const std::filesystem::path& workFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workFolder / "outbox", ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Package> ReadOutbox(const std::filesystem::path& workFolder) {
  std::vector<Package> packages;
  for (const std::string& name : OutboxEntries(workFolder)) {
    if (name.empty() || name[0] == '.') continue;
    Package package;
    package.folder = workFolder / "outbox" / name;
    std::ifstream manifest(package.folder / "manifest.json");
    try {
      boost::property_tree::read_json(manifest, package.manifest);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "the manifest of " << name << " does not parse: " << failure.what();
    }
    packages.push_back(std::move(package));
  }
  return packages;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i + seed) % 251);
  return bytes;
}

}  // namespace engine_test
