#include "context_command_support.h"

#include "hostkit/ConfigRepository.h"
#include "hostkit/HostServices.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "util/ResultCodes.h"
#include "util_test_support.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>

namespace context_commands {

namespace {
constexpr const char16_t* kGuidKey = u"SOFTWARE\\Kestrova\\VEXA";

// Widens char by char without decoding, so the text must be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
}  // namespace

VEXA_Command CommandFor(const std::u16string& productId, const std::vector<uint32_t>& version,
                        VEXA_DataHandle request) {
  VEXA_Command command{};
  // One unit stays free for the NUL, which the zeroed record already holds; a longer ID is cut.
  const size_t units = std::min<size_t>(productId.size(), VEXA_COMMAND_PRODUCT_ID_CHARS - 1);
  std::copy_n(productId.begin(), units, command.wszProductId);
  // Missing parts stay 0 and parts past the fourth are ignored: {6, 5} gives 6, 5, 0, 0.
  for (size_t i = 0; i < 4 && i < version.size(); ++i) command.nProductVersion[i] = version[i];
  command.hRequestData = request;
  return command;
}

VEXA_CommandReply EmptyReply() { return VEXA_CommandReply{}; }

RequestData::RequestData() { VEXA_Msg_CreateDataHandle(0, &wrapper_.Handle()); }
void RequestData::PutUInt32(uint32_t item, uint32_t value) {
  VEXA_Msg_PutUInt32(wrapper_.Handle(), item, value);
}
void RequestData::PutString(uint32_t item, const std::string& text) {
  VEXA_Msg_PutString(wrapper_.Handle(), item, text.data(), static_cast<uint32_t>(text.size()));
}
void RequestData::PutBinary(uint32_t item, const std::vector<uint8_t>& bytes) {
  VEXA_Msg_PutBinary(wrapper_.Handle(), item, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The bytes are in the machine's own order: 500 (0x1F4) gives F4 01 00 00 on a little-endian one.
std::vector<uint8_t> NumberBytes(uint32_t value) {
  std::vector<uint8_t> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  return bytes;
}

std::u16string Utf16Of(const engine_test::RecordedArg& arg) {
  // An odd last byte is dropped (5 bytes give 2 units), and a NUL in the data stays part of the
  // text.
  std::u16string text(arg.data.size() / 2, u'\0');
  std::memcpy(text.data(), arg.data.data(), text.size() * 2);
  return text;
}

std::vector<uint64_t> NewContexts(const std::vector<engine_test::RecordedCall>& journal) {
  std::vector<uint64_t> contexts;
  for (const auto& call : journal) {
    // A set command that changes the client GUID matches too, so its context is listed again.
    if (call.entryPoint == "KV_FB_setCtxOpt" && call.Arg("optId").number == KV_FB_CTX_OPT_CLIENT_GUID) {
      contexts.push_back(call.Arg("ctx").number);
    }
  }
  return contexts;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(part) != std::string::npos;
  }));
}

void ContextCommandTest::SetUp() {
  PluginHostTest::SetUp();
  databasePath_ = Wide((commonAppData() / "context-commands.db").string());
  database_ = std::make_unique<plugin_test::ScopedEnvironmentVariable>(u"VEXA_CONFIG_DB", databasePath_);
  host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                    std::make_shared<hostkit::ConfigRepositoryService>(
                        hostkit::ConfigRepositoryService::DefaultDatabasePath()));
  util_test::DeleteRegistryKey(kGuidKey);
  platform::RegKeyHandle key = nullptr;
  ASSERT_EQ(
      platform::CreateRegistryKey(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyAllAccess, &key), 0);
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::CloseRegistryKey(key);
  const std::u16string guid = Wide(kGuid);
  std::vector<uint8_t> bytes((guid.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), guid.data(), guid.size() * 2);
  util_test::WriteRegistryValue(kGuidKey, u"QOREL_GUID", platform::kRegSz, bytes);
  ASSERT_TRUE(StartModule());
}

void ContextCommandTest::TearDown() {
  StopModule();
  util_test::DeleteRegistryKey(kGuidKey);
  database_.reset();
  PluginHostTest::TearDown();
}

bool ContextCommandTest::StartModule() {
  // StopModule does not unload the module, so a restart within a test reuses the loaded exports.
  const plugin_test::PluginExports& plugin = pluginModule().loaded() ? this->plugin() : LoadPlugin();
  if (plugin.initialize(organizer()) != vexa::kResultDone) {
    ADD_FAILURE() << "Plugin_Interface_Initialize failed";
    return false;
  }
  if (plugin.postInitialize() != hostkit::kHostOk) {
    ADD_FAILURE() << "Plugin_Interface_PostInitialize failed";
    return false;
  }
  instance_ = plugin.queryInterface(100071);
  if (instance_ == nullptr) {
    ADD_FAILURE() << "no interface object";
    return false;
  }
  // Set only once every step has succeeded; after a failed start StopModule calls nothing in the
  // plug-in.
  running_ = true;
  EngineJournal(true);
  ClearLog();
  return true;
}

// May be called again, as TearDown does after a test that stopped the module itself. The interface
// object is released first, while the plug-in is still initialized.
int32_t ContextCommandTest::StopModule() {
  if (!running_) return vexa::kResultNothingToUninitialize;
  running_ = false;
  plugin().release(instance_);
  instance_ = nullptr;
  plugin().preUninitialize();
  return plugin().uninitialize();
}

int32_t ContextCommandTest::Call(uint32_t funcId, const VEXA_Command& command, VEXA_CommandReply& reply) {
  return plugin().callFunc(instance_, funcId, const_cast<VEXA_Command*>(&command), &reply);
}

// The common application data folder as the plug-in finds it (Windows: the system's own).
std::u16string ContextCommandTest::CommonAppDataFolder() {
  char16_t folder[platform::kMaxPath] = {};
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::GetSpecialFolder(platform::kCsidlCommonAppData, folder);
  return folder;
}

// The empty ID leaves two backslashes at the end, which the tests expect of the engine's argument.
std::u16string ContextCommandTest::WorkingFolder(const std::u16string& productId) const {
  return CommonAppDataFolder() + u"\\Kestrova\\VEXA\\temp\\QOREL\\" + productId + u"\\";
}

std::filesystem::path ContextCommandTest::ProductFolder(const std::u16string& productId) const {
  std::filesystem::path folder =
      std::filesystem::path(CommonAppDataFolder()) / "Kestrova" / "VEXA" / "temp" / "QOREL";
  // Joining an empty path would append a separator, so the parent folder is returned as it is.
  return productId.empty() ? folder : folder / std::filesystem::path(productId);
}

std::vector<std::string> ContextCommandTest::ProductFolders() const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code a missing folder yields an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(ProductFolder(u""), error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ContextCommandTest::Errors() const {
  std::vector<std::string> errors;
  for (const auto& line : Logged()) {
    // Matches only at the start of the line, and the space keeps out numbers that merely begin
    // with 5, such as 50.
    if (line.rfind("5 ", 0) == 0) errors.push_back(line);
  }
  return errors;
}

}  // namespace context_commands
