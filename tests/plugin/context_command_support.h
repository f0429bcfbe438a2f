// The fixture of the context command tests: the built module started as the host starts it (the
// client GUID in the registry, the engine stand-in in the module folder, the host's
// configuration repository on a database file of the test's own), with helpers that build client
// command records and request data and read what the engine journal recorded.
#pragma once

#include "engine_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace context_commands {

inline constexpr char kGuid[] = "7D1F3A52-0C4B-4E8A-9F21-5B6C7D8E9F00";
inline constexpr uint32_t kItemControlId = 133992;
inline constexpr uint32_t kItemBufferSize = 133770;

// A client command of the product (NUL-terminated within the field) with its version and the
// request data handle (the caller's).
VEXA_Command CommandFor(const std::u16string& productId, const std::vector<uint32_t>& version = {1, 0, 0, 0},
                        VEXA_DataHandle request = {0, 0});
VEXA_CommandReply EmptyReply();

// A request data handle, destroyed with the object.
class RequestData {
 public:
  RequestData();
  void PutUInt32(uint32_t item, uint32_t value);
  void PutString(uint32_t item, const std::string& text);
  void PutBinary(uint32_t item, const std::vector<uint8_t>& bytes);
  VEXA_DataHandle handle() const { return wrapper_.Handle(); }

 private:
  VEXA_DataHandleWrapper wrapper_;
};

std::vector<uint8_t> Bytes(const std::string& text);
std::vector<uint8_t> NumberBytes(uint32_t value);
// The UTF-16 text of a journal argument of kind QOREL_ARG_WTEXT.
std::u16string Utf16Of(const engine_test::RecordedArg& arg);
// The contexts that got the client GUID (engine option 2), in journal order: every new context
// gets it right after its allocation, whose journal entry keeps only the out pointer.
std::vector<uint64_t> NewContexts(const std::vector<engine_test::RecordedCall>& journal);
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part);

class ContextCommandTest : public plugin_test::PluginHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the module (Initialize, PostInitialize) and empties journal and log; false on a
  // failure (reported).
  bool StartModule();
  // Stops it (PreUninitialize, Uninitialize) when it runs: the Uninitialize answer.
  int32_t StopModule();

  ICommonPluginInterface* instance() const { return instance_; }
  int32_t Call(uint32_t funcId, const VEXA_Command& command, VEXA_CommandReply& reply);

  // The working folder of a product as given to the engine, and that folder on disk.
  std::u16string WorkingFolder(const std::u16string& productId) const;
  std::filesystem::path ProductFolder(const std::u16string& productId) const;
  // The names in the folder of all products' folders, sorted (none when it does not exist).
  std::vector<std::string> ProductFolders() const;
  static std::u16string CommonAppDataFolder();

  std::vector<std::string> Logged() const { return plugin_test::PluginEntries(LogEntries()); }
  std::vector<std::string> Errors() const;
  std::u16string databasePath() const { return databasePath_; }

 private:
  std::u16string databasePath_;
  std::unique_ptr<plugin_test::ScopedEnvironmentVariable> database_;
  ICommonPluginInterface* instance_ = nullptr;
  bool running_ = false;
};

}  // namespace context_commands
