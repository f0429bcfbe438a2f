#include "util_test_support.h"

#include "hostkit/VEXA_LogTest.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace util_test {

// Relies on folder_ being declared before root_: the folder exists when the variable is pointed at
// it, and the variable is restored before the folder object is destroyed.
IsolatedRegistry::IsolatedRegistry() : root_(u"VEXA_REGISTRY_ROOT", folder_.wfile("registry")) {}

namespace {

uint32_t ViewFlag(bool wow32) { return wow32 ? platform::kKeyWow6432Key : platform::kKeyWow6464Key; }

}  // namespace

void WriteRegistryValue(const std::u16string& key, const std::u16string& name, uint32_t type,
                        const std::vector<uint8_t>& data, bool wow32) {
  platform::RegKeyHandle handle = nullptr;
  ASSERT_EQ(0, platform::CreateRegistryKey(platform::HkeyLocalMachine(), key.c_str(),
                                           platform::kKeyAllAccess | ViewFlag(wow32), &handle));
  EXPECT_EQ(0, platform::SetRegistryValue(handle, name.c_str(), type, data.data(),
                                          static_cast<uint32_t>(data.size())));
  EXPECT_EQ(platform::CloseRegistryKey(handle), 0);
}

void DeleteRegistryKey(const std::u16string& key, bool wow32) {
  const int32_t result =
      platform::DeleteRegistryTree(platform::HkeyLocalMachine(), key.c_str(), ViewFlag(wow32));
  // 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_TRUE(result == 0 || result == static_cast<int32_t>(2)) << "deleting a test key: " << result;
}

SavedRegistryValue::SavedRegistryValue(std::u16string key, std::u16string name)
    : key_(std::move(key)), name_(std::move(name)) {
  platform::RegKeyHandle handle = nullptr;
  if (platform::OpenRegistryKey(platform::HkeyLocalMachine(), key_.c_str(), 0,
                                platform::kKeyRead | platform::kKeyWow6464Key, &handle) != 0) {
    return;
  }
  uint32_t size = 0;
  if (platform::QueryRegistryValue(handle, name_.c_str(), &type_, nullptr, &size) == 0) {
    data_.resize(size);
    existed_ = platform::QueryRegistryValue(handle, name_.c_str(), &type_, data_.data(), &size) == 0;
    data_.resize(size);
  }
  EXPECT_EQ(platform::CloseRegistryKey(handle), 0);
}

SavedRegistryValue::~SavedRegistryValue() {
  if (existed_) {
    WriteRegistryValue(key_, name_, type_, data_);
  } else {
    Remove();
  }
}

void SavedRegistryValue::SetBytes(uint32_t type, const std::vector<uint8_t>& data) {
  WriteRegistryValue(key_, name_, type, data);
}

void SavedRegistryValue::SetDword(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  // Lowest byte first, as REG_DWORD is stored: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  SetBytes(platform::kRegDword, bytes);
}

void SavedRegistryValue::SetText(const std::u16string& text) {
  // The two additional bytes stay zero and form the terminating NUL; "ab" becomes 61 00 62 00 00
  // 00.
  std::vector<uint8_t> bytes((text.size() + 1) * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  SetBytes(platform::kRegSz, bytes);
}

void SavedRegistryValue::Remove() {
  platform::RegKeyHandle handle = nullptr;
  if (platform::OpenRegistryKey(platform::HkeyLocalMachine(), key_.c_str(), 0,
                                platform::kKeyAllAccess | platform::kKeyWow6464Key, &handle) != 0) {
    return;
  }
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::DeleteRegistryValue(handle, name_.c_str());
  EXPECT_EQ(platform::CloseRegistryKey(handle), 0);
}

void LogCapture::SetLevel(const char16_t* module, int32_t level) {
  VEXA_LogTest_SetModuleLevel(module, level);
}

std::vector<LoggedEntry> LogCapture::Entries() const { return hostkit_test::CapturedEntries(); }

std::vector<std::pair<int32_t, std::u16string>> LogCapture::SeveritiesAndTexts() const {
  std::vector<std::pair<int32_t, std::u16string>> result;
  for (const LoggedEntry& entry : Entries()) result.emplace_back(entry.severity, entry.text);
  return result;
}

void LogCapture::Clear() { VEXA_LogTest_ClearEntries(); }

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }
std::string U8(const std::u16string& utf16) { return platform::Utf16ToUtf8(utf16); }

}  // namespace util_test
