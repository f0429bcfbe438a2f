// The emulated registry's store on disk: where it lives, that it is written only when something
// changes, and that a store that cannot be parsed is reported and left exactly as it was.
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using platform::HkeyLocalMachine;
using platform::RegKeyHandle;
using platform_test::ScratchRegistry;
using platform_test::TempDir;

// The registry calls return a signed code while the error constants are unsigned; converting here
// keeps the comparisons between equal types.
constexpr int32_t Code(uint32_t error) { return static_cast<int32_t>(error); }
constexpr int32_t kCorrupt = Code(platform::kErrorRegistryCorrupt);

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives bare names in a set, so comparisons do not depend on the order in which the folder is
// listed.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Tells a replaced file from one rewritten in place: a new file made while the old one still
// exists has another inode number, and rewriting keeps the number. The result is 0 when the file
// cannot be examined, so a caller must rule out 0 before comparing.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// CRC-32 (IEEE), worked out bit by bit, to forge stores whose checksum is right.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Bits leave at the low end, which is why the polynomial is in its reflected form. The
    // register starts as all ones and is inverted at the end, so empty input gives 0.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// Writes the lowest byte first: 0x7FFFFFFF becomes FF FF FF 7F. The four bytes at offset must
// already exist, since the vector is not grown.
void StoreU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The last four bytes hold the checksum of everything before them. Call this after all other
// edits, because a later change would make the checksum wrong again, and only with at least four
// bytes.
void FixChecksum(std::vector<uint8_t>& bytes) {
  StoreU32(bytes, bytes.size() - 4, Crc32(bytes.data(), bytes.size() - 4));
}

std::string StoreFile(uint32_t view) { return platform::EmulatedRegistryStoreFile(view); }

// Passes the four bytes of value as they lie in memory, and returns the registry call's own error
// code.
int32_t SetDword(RegKeyHandle key, const char16_t* name, uint32_t value) {
  return platform::SetRegistryValue(key, name, platform::kRegDword, reinterpret_cast<const uint8_t*>(&value),
                                    4);
}

TEST(RegistryStoreLocation, FollowsTheVariableAndDefaultsWhenItIsUnsetOrEmpty) {
  ScratchRegistry scratch;  // gives the variable its value back afterwards
  struct Case {
    const char* name;
    const char16_t* value;
    std::string expected64, expected32;
  } cases[] = {
      {"unset", nullptr, "/var/lib/vexa/registry/hklm64.store", "/var/lib/vexa/registry/hklm32.store"},
      {"empty", u"", "/var/lib/vexa/registry/hklm64.store", "/var/lib/vexa/registry/hklm32.store"},
      {"set", u"/srv/reg", "/srv/reg/hklm64.store", "/srv/reg/hklm32.store"},
  };
  for (const auto& c : cases) {
    // A null value removes the variable and an empty one sets it to nothing; both have to lead to
    // the default folder.
    EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_REGISTRY_ROOT", c.value));
    // No view flag means the 64-bit store, so the first two lookups must agree.
    EXPECT_EQ(StoreFile(0), c.expected64) << c.name;
    EXPECT_EQ(StoreFile(platform::kKeyWow6464Key), c.expected64) << c.name;
    EXPECT_EQ(StoreFile(platform::kKeyWow6432Key), c.expected32) << c.name;
  }
}

TEST(RegistryStoreLocation, EachOpenReadsTheVariableAndAHandleStaysWithItsStore) {
  ScratchRegistry first;
  TempDir second;
  RegKeyHandle inFirst = nullptr;
  ASSERT_EQ(platform::CreateRegistryKey(HkeyLocalMachine(), first.path().c_str(), platform::kKeyAllAccess,
                                        &inFirst),
            0);

  // The key exists in the first store only. Once the variable names the second folder, not finding
  // the key proves that the open looked there.
  EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_REGISTRY_ROOT", second.wpath().c_str()));
  RegKeyHandle probe = nullptr;
  EXPECT_EQ(
      platform::OpenRegistryKey(HkeyLocalMachine(), first.path().c_str(), 0, platform::kKeyRead, &probe),
      Code(platform::kErrorFileNotFound));
  EXPECT_EQ(SetDword(inFirst, u"written", 1), 0) << "the handle still writes to the store it came from";
  // Neither the failed open nor the write through the older handle may start a store in the second
  // folder.
  EXPECT_FALSE(std::filesystem::exists(second.file("hklm64.store")));

  // Back to the first folder, where the value written while the variable pointed elsewhere must
  // now be found.
  EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_REGISTRY_ROOT", first.store().wpath().c_str()));
  ASSERT_EQ(
      platform::OpenRegistryKey(HkeyLocalMachine(), first.path().c_str(), 0, platform::kKeyRead, &probe), 0);
  EXPECT_EQ(platform::QueryRegistryValue(probe, u"written", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(platform::CloseRegistryKey(probe), 0);
  EXPECT_EQ(platform::CloseRegistryKey(inFirst), 0);
}

TEST(RegistryStoreWrites, TheStoreIsReplacedOnlyWhenSomethingChanges) {
  ScratchRegistry scratch;
  RegKeyHandle key = nullptr;
  ASSERT_EQ(
      platform::CreateRegistryKey(HkeyLocalMachine(), scratch.path().c_str(), platform::kKeyAllAccess, &key),
      0);
  ASSERT_EQ(SetDword(key, u"v", 1), 0);
  const std::string store = StoreFile(0);
  // Taken after the set above, because creating the key and setting its value are changes that
  // write the store themselves.
  const ino_t before = InodeOf(store);
  ASSERT_NE(before, 0u);

  // Three calls that change nothing follow: creating a key that exists, deleting a missing value
  // and deleting a missing tree.
  RegKeyHandle again = nullptr;
  EXPECT_EQ(
      platform::CreateRegistryKey(HkeyLocalMachine(), scratch.path().c_str(), platform::kKeyRead, &again), 0);
  EXPECT_EQ(platform::CloseRegistryKey(again), 0);
  EXPECT_EQ(platform::DeleteRegistryValue(key, u"missing"), Code(platform::kErrorFileNotFound));
  EXPECT_EQ(platform::DeleteRegistryTree(key, u"missing", 0), Code(platform::kErrorFileNotFound));
  EXPECT_EQ(InodeOf(store), before) << "nothing changed, nothing written";

  EXPECT_EQ(SetDword(key, u"v", 2), 0);
  EXPECT_NE(InodeOf(store), before) << "a change replaces the file";
  // The lock file is expected to remain beside the store while the key is still open, so only
  // these two names may appear.
  EXPECT_EQ(FilesIn(scratch.store().path()), (std::set<std::string>{"hklm64.store", "hklm64.lock"}))
      << "no temporary file is left behind";
  EXPECT_EQ(platform::CloseRegistryKey(key), 0);
}

TEST(RegistryStoreWrites, AStoreFolderThatIsAFileIsAnIoFailure) {
  ScratchRegistry scratch;
  // The variable is pointed at a regular file, so no store can be found or made below it. Both
  // opening and creating must report an I/O failure, not a missing key.
  const std::string notAFolder = scratch.store().file("plain-file");
  WriteFile(notAFolder, {'x'});
  EXPECT_TRUE(
      platform::SetEnvironmentVariableText(u"VEXA_REGISTRY_ROOT", platform::Utf8ToUtf16(notAFolder).c_str()));
  RegKeyHandle key = nullptr;
  EXPECT_EQ(platform::OpenRegistryKey(HkeyLocalMachine(), u"SOFTWARE", 0, platform::kKeyRead, &key),
            Code(platform::kErrorRegistryIoFailed));
  EXPECT_EQ(platform::CreateRegistryKey(HkeyLocalMachine(), u"SOFTWARE", platform::kKeyRead, &key),
            Code(platform::kErrorRegistryIoFailed));
  EXPECT_EQ(key, nullptr);
  // The attempt to create a key must not have replaced or truncated the file that stands in the
  // folder's place.
  EXPECT_EQ(ReadFile(notAFolder), std::vector<uint8_t>{'x'});
}

// --- corrupt stores -----------------------------------------------------------------------------

struct Corruption {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores
  // and must be unique in the list.
  const char* name;
  // Turns the good 64-bit store into a bad one; `other` is the good 32-bit store.
  std::function<void(std::vector<uint8_t>& store, const std::vector<uint8_t>& other)> apply;
};

// Prepares a good store for each view before the test damages the 64-bit one. held_ is opened
// while that store is still readable, so the test can also try the calls that need an open handle.
class CorruptStoreTest : public ::testing::TestWithParam<Corruption> {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateRegistryKey(HkeyLocalMachine(), scratch_.path(u"held").c_str(),
                                          platform::kKeyAllAccess, &held_),
              0);
    ASSERT_EQ(SetDword(held_, u"v", 1), 0);
    RegKeyHandle in32 = nullptr;
    ASSERT_EQ(platform::CreateRegistryKey(HkeyLocalMachine(), scratch_.path(u"other").c_str(),
                                          platform::kKeyAllAccess | platform::kKeyWow6432Key, &in32),
              0);
    ASSERT_EQ(SetDword(in32, u"w", 2), 0);
    EXPECT_EQ(platform::CloseRegistryKey(in32), 0);
  }
  // Closing must succeed although the store behind the handle has been corrupted by now.
  void TearDown() override { EXPECT_EQ(platform::CloseRegistryKey(held_), 0); }

  ScratchRegistry scratch_;
  RegKeyHandle held_ = nullptr;
};

TEST_P(CorruptStoreTest, IsReportedByEveryCallAndLeftExactlyAsItWas) {
  const std::string store = StoreFile(0);
  std::vector<uint8_t> bytes = ReadFile(store);
  // The 32-bit store is read into a temporary that lives until apply returns, so a case may copy
  // from it but must not keep a reference.
  GetParam().apply(bytes, ReadFile(StoreFile(platform::kKeyWow6432Key)));
  WriteFile(store, bytes);
  // Listed after the damage is done, so the later comparison shows only what the registry calls
  // themselves added or removed.
  const std::set<std::string> filesBefore = FilesIn(scratch_.store().path());

  const std::u16string held = scratch_.path(u"held");
  // A key that was never created: making it would need a write, which a corrupt store must refuse
  // just as it refuses a read.
  const std::u16string fresh = scratch_.path(u"fresh");
  RegKeyHandle out = nullptr;
  uint32_t size = 4;
  uint8_t data[4] = {};
  platform::RegistryValue value;
  std::vector<std::u16string> names;
  // The calls run in this order against the same damaged file. The bytes are compared after each
  // one, so a repair or rewrite is blamed on the call that did it.
  struct Call {
    const char* name;
    std::function<int32_t()> call;
  } calls[] = {
      {"open",
       [&] {
         return platform::OpenRegistryKey(HkeyLocalMachine(), held.c_str(), 0, platform::kKeyRead, &out);
       }},
      {"create existing",
       [&] {
         return platform::CreateRegistryKey(HkeyLocalMachine(), held.c_str(), platform::kKeyRead, &out);
       }},
      {"create new",
       [&] {
         return platform::CreateRegistryKey(HkeyLocalMachine(), fresh.c_str(), platform::kKeyRead, &out);
       }},
      {"query", [&] { return platform::QueryRegistryValue(held_, u"v", nullptr, data, &size); }},
      {"set", [&] { return SetDword(held_, u"v", 3); }},
      {"delete value", [&] { return platform::DeleteRegistryValue(held_, u"v"); }},
      {"delete tree", [&] { return platform::DeleteRegistryTree(HkeyLocalMachine(), held.c_str(), 0); }},
      {"enum values", [&] { return platform::EnumRegistryValue(held_, 0, &value); }},
      {"list subkeys", [&] { return platform::EnumRegistrySubKeys(held_, &names); }},
  };
  for (const auto& c : calls) {
    EXPECT_EQ(c.call(), kCorrupt) << c.name;
    EXPECT_EQ(ReadFile(store), bytes) << c.name << " left the store as it was";
  }
  // Shared by the open and create calls; none of the three may have handed out a handle.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(FilesIn(scratch_.store().path()), filesBefore) << "no new store was started beside the bad one";

  // Damage to one view must not spread: the 32-bit store can still be opened, read and written.
  RegKeyHandle in32 = nullptr;
  ASSERT_EQ(platform::OpenRegistryKey(HkeyLocalMachine(), scratch_.path(u"other").c_str(), 0,
                                      platform::kKeyAllAccess | platform::kKeyWow6432Key, &in32),
            0)
      << "the other view is not affected";
  EXPECT_EQ(platform::QueryRegistryValue(in32, u"w", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SetDword(in32, u"w", 4), 0);
  EXPECT_EQ(platform::CloseRegistryKey(in32), 0);
}

// Each case breaks a good store in one way, and all must give the same error. The cases with a
// valid checksum recompute it after the edit, so the checksum cannot be what gives them away and
// the content itself has to be checked. The last case is an intact store in the wrong place, so it
// has to be recognised as belonging to the other view.
INSTANTIATE_TEST_SUITE_P(
    Damage, CorruptStoreTest,
    ::testing::Values(Corruption{"empty_file", [](auto& b, auto&) { b.clear(); }},
                      Corruption{"truncated", [](auto& b, auto&) { b.resize(b.size() - 7); }},
                      Corruption{"header_only", [](auto& b, auto&) { b.resize(16); }},
                      Corruption{"one_bit_flipped", [](auto& b, auto&) { b[b.size() / 2] ^= 0x10; }},
                      Corruption{"text_instead",
                                 [](auto& b, auto&) {
                                   b.assign({'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'o', 'r', 'e', '\n'});
                                 }},
                      Corruption{"wrong_magic_valid_checksum",
                                 [](auto& b, auto&) {
                                   b[0] = 'X';
                                   FixChecksum(b);
                                 }},
                      Corruption{"unknown_version_valid_checksum",
                                 [](auto& b, auto&) {
                                   StoreU32(b, 8, 2);
                                   FixChecksum(b);
                                 }},
                      Corruption{"key_count_too_large_valid_checksum",
                                 [](auto& b, auto&) {
                                   // A count far beyond what the file can hold, so it must be
                                   // checked against the bytes present before it is relied on.
                                   StoreU32(b, 24, 0x7FFFFFFF);
                                   FixChecksum(b);
                                 }},
                      Corruption{"trailing_bytes_valid_checksum",
                                 [](auto& b, auto&) {
                                   // Inserted before the checksum so that the last four bytes
                                   // remain its place; the extra zeros are then covered by a
                                   // correct checksum and lie after the real content.
                                   b.insert(b.end() - 4, {0, 0, 0, 0});
                                   FixChecksum(b);
                                 }},
                      Corruption{"store_of_the_other_view", [](auto& b, const auto& other) { b = other; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
