// The fixture of the hostile-file tests: the built module started as the host starts it, the
// service of the product "HostileFiles" running, a folder for the files and an ordinary file
// after.bin that every request names after the file under test. A send goes through
// CMD_QOREL_DO_FEEDBACK_MULTI_FILE of the module under a watchdog that ends the program when the
// command blocks for 20 s (less than Linux's lease-break time of 45 s, so an open that waits for a
// lease break ends the program); the outbox of the product and the stop that follows are the
// evidence.
#pragma once

#include "context_command_support.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hostile_files {

// The payloads of each package, in outbox order.
using Payloads = std::vector<std::vector<std::vector<uint8_t>>>;

class HostileFilesTest : public context_commands::ContextCommandTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` into the file `name` of the test's folder: its path.
  std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // Sends the block "block" with the files `path` and after.bin: the command's answer.
  int32_t Send(const std::filesystem::path& path);
  // The same, with the engine's add of the file's first chunk (call 2 of KV_FB_addFbData) held
  // 1.5 s and `change` run on another thread 300 ms into that hold; `changed` gets its answer.
  int32_t SendWhileTheFirstChunkIsHeld(const std::filesystem::path& path, const std::function<bool()>& change,
                                       bool& changed);
  // The payloads of the packages in the product's outbox, once the engine's worker is idle.
  Payloads SentPayloads();
  // The (kind, size) of each KV_FB_addFbData call in the engine journal.
  std::vector<std::pair<uint64_t, uint64_t>> AddedChunks();
  // The file is skipped: the request succeeds and sends the block and after.bin.
  void ExpectSkippedAndTheNextSent(const std::filesystem::path& path);
  // The stop finds no open feedback handle.
  void ExpectNoHandleLeft();

  std::filesystem::path folder_;
  std::filesystem::path afterPath_;
  std::vector<uint8_t> after_;
};

}  // namespace hostile_files
