// The fixture of the feedback tests: the interface object and the engine object linked into the
// program, the engine stand-in in the module folder, the host kit's runtime with its file-access
// service and the configuration repository in memory. Commands go through
// IQORELInterface::CallFunc; the engine journal, the engine's outbox, the captured log and the
// engine object's handle counts are the evidence.
#pragma once

#include "QOREL_Implementation.h"
#include "QOREL_Interface.h"
#include "engine_support.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace feedback_test {

// A file property ID's and a chunk's journal view: (kind, size) of each KV_FB_addFbData call.
using Chunk = std::pair<int64_t, uint64_t>;
std::vector<Chunk> AddedData(const std::vector<engine_test::RecordedCall>& journal);
// The calls of one entry point.
std::vector<engine_test::RecordedCall> CallsOf(const std::vector<engine_test::RecordedCall>& journal,
                                               const std::string& entryPoint);

class FeedbackTest : public plugin_test::PluginHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  IQORELInterface& object() { return *object_; }
  // The interface object itself, for tests that start and shut down objects of their own.
  std::unique_ptr<IQORELInterface>& objectSlot() { return object_; }
  // The real engine object: these programs link it (IQORELInterface sees it as IEngineObject).
  CEngineQOREL& engine() { return static_cast<CEngineQOREL&>(*object_->Engine()); }
  int32_t Call(uint32_t funcId, void* in, void* out = nullptr) { return object_->CallFunc(funcId, in, out); }
  // Starts (or stops) the product's service through CallFunc: the answer.
  int32_t Start(const std::u16string& productId);
  int32_t Stop(const std::u16string& productId);
  VEXA_Command CommandFor(const std::u16string& productId, VEXA_DataHandle request = {0, 0}) const;

  // The open feedback handles counted in the product's record.
  int32_t Count(const std::u16string& productId) { return engine().HandleCount(productId); }
  // A file of `bytes` bytes (engine_test::Pattern) in the test's folder; its path as the plug-in
  // takes it.
  std::u16string MakeFile(const std::string& name, const std::vector<uint8_t>& bytes);
  std::u16string MissingFile(const std::string& name) const;
  // The whole packages in the product's outbox, once the engine's worker is idle.
  std::vector<engine_test::Package> Packages(const std::u16string& productId);
  std::filesystem::path ProductFolder(const std::u16string& productId) const;
  // A product ID of this test's own (the test's name + `name`): the contexts' working folders lie
  // in one folder for the whole program (the path macros are expanded once per process), and the
  // tests of a program may run at the same time in several processes.
  std::u16string Product(const std::u16string& name) const { return prefix_ + name; }
  std::vector<std::string> Logged() const { return plugin_test::PluginEntries(LogEntries()); }
  size_t CountLogged(const std::string& part) const;

 private:
  void RemoveProductFolders() const;

  std::u16string prefix_;
  std::unique_ptr<IQORELInterface> object_;
  std::filesystem::path files_;
};

// A memory-dump request of kind 0 with a data block and two parts, its buffers owned with it.
struct DumpRecord {
  std::vector<uint8_t> data = engine_test::Bytes("dump-data");
  std::vector<uint8_t> part1 = engine_test::Pattern(300, 1);
  std::vector<uint8_t> part2 = engine_test::Pattern(70, 2);
  _VEXA_FeedbackMemoryDump record{};
  DumpRecord() {
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = "PASKO";
    record.pvDumpPart1 = part1.data();
    record.cbDumpPart1 = static_cast<uint32_t>(part1.size());
    record.pvDumpPart2 = part2.data();
    record.cbDumpPart2 = static_cast<uint32_t>(part2.size());
  }
};

// A file-less request with a data block, a buffer and two file properties, its buffers owned with it.
struct FilelessRecord {
  std::vector<uint8_t> data = engine_test::Bytes("fl-data");
  std::vector<uint8_t> buffer = engine_test::Pattern(5000, 3);
  _VEXA_FeedbackFileless record{};
  FilelessRecord() {
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = "PASKO";
    record.pvFileless = buffer.data();
    record.cbFileless = static_cast<uint32_t>(buffer.size());
    record.nFileProp0 = 12;
    record.nFileProp1 = 4000000000u;
  }
};

}  // namespace feedback_test
