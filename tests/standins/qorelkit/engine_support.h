// Helpers shared by the engine stand-in tests: the library loaded through the platform layer
// with every entry point and instrumentation function resolved, the journal as C++ values, a
// fixture that resets the engine around each test, and readers for the packages in an outbox.
#pragma once

#include "platform/dynamic_library.h"
#include "qorel/QOREL_EntryPointNames.h"
#include "qorelkit/QOREL_Instrumentation.h"
#include "support.h"
#include "testkit/engine_api.h"
#include "testkit/plugin_module.h"

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine_test {

// The names of the 23 entry points, in the order of the interface header.
inline constexpr const auto& kEntryPointNames = kQorelEntryPointNames;

// The environment variable that switches the engine's journal on; every program that links these
// helpers sets it to "1" as it starts, before any engine module is loaded.
inline constexpr const char16_t* kJournalVariable = u"QORELKIT_JOURNAL";
extern const bool kJournalVariableSet;

// The folder of the running test program, with its trailing separator.
using testkit::ProgramFolder;
// The engine module next to the test program, and the variant without KV_FB_stopService.
std::u16string EngineModulePath();
std::u16string NoStopVariantPath();

// The engine with its 23 entry points and its instrumentation, loaded by path (the test kit's).
using testkit::EngineApi;
using testkit::LoadEngineApi;

// The complete engine next to the test program, loaded on first use and kept loaded for the
// rest of the process (every function resolved, or the test fails where it asks).
const EngineApi& Engine();

// The journal as values.
struct RecordedArg {
  std::string name;
  int32_t type = 0;
  uint64_t number = 0;
  bool hasData = false;
  std::vector<uint8_t> data;
  std::string Text() const { return std::string(data.begin(), data.end()); }
};
struct RecordedCall {
  uint64_t sequence = 0;
  std::string entryPoint;
  int32_t result = 0;
  bool injected = false;
  uint32_t threadId = 0;
  std::vector<RecordedArg> args;
  // The argument of that name; fails the test (and answers an empty one) when it is missing.
  const RecordedArg& Arg(const std::string& name) const;
  bool HasArg(const std::string& name) const;
};
std::vector<RecordedCall> ReadJournal(const EngineApi& engine, bool clear);
std::vector<RecordedCall> ReadJournal(bool clear);  // of Engine()
// The entry point names of a journal, in order.
std::vector<std::string> EntryPoints(const std::vector<RecordedCall>& calls);

QOREL_Counters Counters();

// Fresh engine state around every test, and a temporary folder.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // KV_FB_initEng(1, NULL), expected to succeed.
  void StartEngine();
  // A context on the working folder temp/<name>, expected to succeed.
  void* NewContext(const std::string& name = "work");
  // A context whose service is started.
  void* RunningContext(const std::string& name = "work");
  void* NewHandle(void* ctx);
  // Waits (bounded) until the worker has handled everything.
  void WaitForWorker();

  std::u16string WorkFolder(const std::string& name = "work") const { return m_temp.wfile(name); }
  std::filesystem::path WorkPath(const std::string& name = "work") const;

  const EngineApi& api = Engine();
  platform_test::TempDir m_temp;
};

// One package found in an outbox.
struct Package {
  std::filesystem::path folder;
  boost::property_tree::ptree manifest;
  std::vector<uint8_t> Payload(const std::string& fileName) const;
  // The value of a handle property by ID ("" and a failure when absent).
  std::string Property(int id) const;
  std::vector<boost::property_tree::ptree> Items() const;
};
// The whole packages of a working folder's outbox (temporary folders left out), by name.
std::vector<Package> ReadOutbox(const std::filesystem::path& workFolder);
// Every entry of the outbox folder, temporary ones included.
std::vector<std::string> OutboxEntries(const std::filesystem::path& workFolder);

std::vector<uint8_t> Bytes(const std::string& text);
// Bytes 0, 1, 2, ... of the given length (mod 251, so chunk borders do not line up with it).
std::vector<uint8_t> Pattern(size_t length, uint8_t seed = 0);

}  // namespace engine_test
