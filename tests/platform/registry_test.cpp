// labels: concurrency
// The registry calls: the same cases against the emulated store on Linux and against the real
// registry under Wine.
#include "platform/registry.h"

#include "platform/errors.h"
#include "support.h"

#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::HkeyLocalMachine;
using platform::RegistryValue;
using platform::RegKeyHandle;
using platform_test::ScratchRegistry;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

constexpr int32_t Code(uint32_t error) { return static_cast<int32_t>(error); }

// An open key, closed when it goes.
class Key {
 public:
  Key() = default;
  // Takes ownership: the handle must not be closed elsewhere unless release() is called first. A
  // null handle is allowed and is never closed.
  explicit Key(RegKeyHandle handle) : handle_(handle) {}
  ~Key() { Reset(); }
  // A copy would close the same handle a second time, and Reset would report that as a test
  // failure.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  RegKeyHandle get() const { return handle_; }
  // Closes what is held before giving out the address, so one Key can serve several calls in a row
  // without leaking. If the call then fails without writing a handle, the Key is left empty.
  RegKeyHandle* out() {
    Reset();
    return &handle_;
  }
  // Gives the handle up without closing it.
  RegKeyHandle release() { return std::exchange(handle_, nullptr); }

 private:
  void Reset() {
    if (handle_ != nullptr) {
      // A close that fails counts against the running test, so a handle that was already closed by
      // other means shows up here.
      EXPECT_EQ(platform::CloseRegistryKey(handle_), 0);
    }
    handle_ = nullptr;
  }
  RegKeyHandle handle_ = nullptr;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

// UTF-16 text with its NUL, as REG_SZ stores it.
std::vector<uint8_t> SzBytes(std::u16string_view text) {
  // The size counts UTF-16 units, plus one for the NUL, which comes from the zero fill. "hello"
  // gives (5 + 1) * 2 = 12 bytes, and a character outside the BMP takes four bytes.
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

// Lowest byte first, whatever the host's own order: 0xDEADBEEF becomes EF BE AD DE.
std::vector<uint8_t> DwordBytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// A scratch key per test, with short ways to reach below it.
class RegistryTest : public ::testing::Test {
 protected:
  // Returns the call's own error so that tests can expect failures. Any handle that key held is
  // closed before the call is made.
  int32_t Create(std::u16string_view below, uint32_t sam, Key* key) {
    return platform::CreateRegistryKey(HkeyLocalMachine(), scratch_.path(below).c_str(), sam, key->out());
  }
  int32_t Open(std::u16string_view below, uint32_t sam, Key* key) {
    return platform::OpenRegistryKey(HkeyLocalMachine(), scratch_.path(below).c_str(), 0, sam, key->out());
  }
  // Creates the key with every access; fails the test when it cannot.
  RegKeyHandle Made(std::u16string_view below, uint32_t view = 0) {
    RegKeyHandle handle = nullptr;
    EXPECT_EQ(platform::CreateRegistryKey(HkeyLocalMachine(), scratch_.path(below).c_str(),
                                          platform::kKeyAllAccess | view, &handle),
              0);
    // The fixture owns the handle until the test ends, so callers use the returned value without
    // closing it. After a failed create it is null, which Key accepts.
    keys_.push_back(std::make_unique<Key>(handle));
    return handle;
  }
  // For an empty vector the data pointer may be null with a size of 0, so the registry has to
  // accept that pair.
  static int32_t Set(RegKeyHandle key, const char16_t* name, uint32_t type,
                     const std::vector<uint8_t>& data) {
    return platform::SetRegistryValue(key, name, type, data.data(), static_cast<uint32_t>(data.size()));
  }
  // The value's type and bytes, or the error.
  static int32_t Get(RegKeyHandle key, const char16_t* name, uint32_t* type, std::vector<uint8_t>* data) {
    // Asks twice: first with no buffer, to learn the size, then with a buffer of exactly that
    // size. An error from the first call is returned at once and leaves data untouched.
    uint32_t size = 0;
    int32_t error = platform::QueryRegistryValue(key, name, type, nullptr, &size);
    if (error != 0) return error;
    // Filled with a marker, so bytes that the second call fails to write differ from what most
    // tests expect instead of passing as zeros.
    data->assign(size, 0xCD);
    return platform::QueryRegistryValue(key, name, type, data->data(), &size);
  }
  static std::vector<std::u16string> ValueNames(RegKeyHandle key) {
    std::vector<std::u16string> names;
    RegistryValue value;
    // Stops at the first error of any kind, not just at the end of the list. A handle without
    // query access therefore gives an empty list.
    for (uint32_t i = 0; platform::EnumRegistryValue(key, i, &value) == 0; ++i) names.push_back(value.name);
    return names;
  }

  // Members are destroyed in reverse order, so the keys are closed before the scratch key goes.
  // Keep this one declared first.
  ScratchRegistry scratch_;
  std::vector<std::unique_ptr<Key>> keys_;
};

// --- keys ---------------------------------------------------------------------------------------

TEST_F(RegistryTest, OpeningAMissingKeyFailsAndCreatingMakesItAndItsParents) {
  Key key;
  EXPECT_EQ(Open(u"a\\b\\c", platform::kKeyRead, &key), Code(platform::kErrorFileNotFound));
  EXPECT_EQ(Create(u"a\\b\\c", platform::kKeyRead, &key), 0);
  EXPECT_NE(key.get(), nullptr);
  // Only the deepest path was named in the create, so a and a\b exist only if the parents were
  // made along the way.
  for (auto path : {u"a", u"a\\b", u"a\\b\\c"}) {
    Key opened;
    EXPECT_EQ(Open(path, platform::kKeyRead, &opened), 0) << "path below the scratch key";
  }
}

TEST_F(RegistryTest, KeyNamesIgnoreCaseAndKeepTheCaseTheyWereCreatedWith) {
  RegKeyHandle parent = Made(u"Parent");
  Made(u"Parent\\MixedCase");
  Key again;
  // Must find the existing key. Had it made a second one, or taken over the new spelling, the
  // listing below would differ.
  EXPECT_EQ(Create(u"PARENT\\mixedcase", platform::kKeyRead, &again), 0);
  Key opened;
  EXPECT_EQ(Open(u"parent\\MIXEDCASE", platform::kKeyRead, &opened), 0);
  std::vector<std::u16string> names;
  ASSERT_EQ(platform::EnumRegistrySubKeys(parent, &names), 0);
  EXPECT_THAT(names, ElementsAre(u"MixedCase"));
}

TEST_F(RegistryTest, SubKeysAreListedInOrderWithoutRegardToCase) {
  RegKeyHandle parent = Made(u"list");
  for (auto name : {u"charlie", u"Alpha", u"bravo", u"Delta"}) Made(std::u16string(u"list\\") + name);
  // A grandchild, which the listing of the parent must leave out.
  Made(u"list\\bravo\\deeper");
  // Starts with an entry in it to show that the call replaces the list and does not append to it.
  std::vector<std::u16string> names{u"left over"};
  ASSERT_EQ(platform::EnumRegistrySubKeys(parent, &names), 0);
  // Order by plain character code would be Alpha, Delta, bravo, charlie, because capitals come
  // before small letters.
  EXPECT_THAT(names, ElementsAre(u"Alpha", u"bravo", u"charlie", u"Delta"));
  // The key already exists, so this only opens it again. It has no subkeys, and names must come
  // back empty although it held four entries.
  RegKeyHandle leaf = Made(u"list\\Delta");
  ASSERT_EQ(platform::EnumRegistrySubKeys(leaf, &names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(RegistryTest, NonAsciiKeyNamesAreKeptWhole) {
  // Mixes characters of different encoded lengths, the last of them a surrogate pair, so a name
  // cut or converted unit by unit would not compare equal.
  const std::u16string name = u"Schl\u00FCssel \u30AD\u30FC \U0001F511";
  RegKeyHandle parent = Made(u"intl");
  Made(u"intl\\" + name);
  Key opened;
  EXPECT_EQ(Open(u"intl\\" + name, platform::kKeyRead, &opened), 0);
  std::vector<std::u16string> names;
  ASSERT_EQ(platform::EnumRegistrySubKeys(parent, &names), 0);
  EXPECT_THAT(names, ElementsAre(name));
}

TEST_F(RegistryTest, AnEmptyOrNullSubKeyGivesANewHandleToTheSameKey) {
  RegKeyHandle base = Made(u"same");
  ASSERT_EQ(Set(base, u"v", platform::kRegDword, DwordBytes(7)), 0);
  struct Case {
    const char* name;
    const char16_t* subKey;
    bool create;
  } cases[] = {{"open null", nullptr, false}, {"open empty", u"", false}, {"create empty", u"", true}};
  // Creating with a null subkey is not among the cases because it is refused; the test of bad
  // arguments covers it.
  for (const auto& c : cases) {
    Key again;
    int32_t error = c.create ? platform::CreateRegistryKey(base, c.subKey, platform::kKeyRead, again.out())
                             : platform::OpenRegistryKey(base, c.subKey, 0, platform::kKeyRead, again.out());
    ASSERT_EQ(error, 0) << c.name;
    // Each handle is closed on its own, by its Key or by the fixture, so getting the same one back
    // would lead to a double close.
    EXPECT_NE(again.get(), base) << c.name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(Get(again.get(), u"v", &type, &data), 0) << c.name;
    EXPECT_EQ(data, DwordBytes(7)) << c.name;
  }
}

TEST_F(RegistryTest, KeysOpenRelativeToAnOpenKeyAndATrailingSeparatorIsDropped) {
  RegKeyHandle base = Made(u"rel");
  Key child;
  ASSERT_EQ(platform::CreateRegistryKey(base, u"child\\", platform::kKeyAllAccess, child.out()), 0);
  ASSERT_EQ(Set(child.get(), u"here", platform::kRegDword, DwordBytes(1)), 0);
  Key fromRoot;
  ASSERT_EQ(Open(u"rel\\child", platform::kKeyRead, &fromRoot), 0);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  EXPECT_EQ(Get(fromRoot.get(), u"here", &type, &data), 0);
  Key again;
  EXPECT_EQ(platform::OpenRegistryKey(base, u"child\\", 0, platform::kKeyRead, again.out()), 0);
}

TEST_F(RegistryTest, DeletingATreeRemovesTheKeyAndEverythingBelowIt) {
  RegKeyHandle top = Made(u"tree");
  // Names only the deepest key, so x exists merely as its parent. The value below shows that a key
  // holding data is removed as well.
  ASSERT_EQ(Set(Made(u"tree\\x\\y"), u"deep", platform::kRegDword, DwordBytes(1)), 0);
  Made(u"tree\\z");
  Made(u"treeSibling");
  // Deletes relative to an open handle, and must leave both that key and its other child z in
  // place.
  EXPECT_EQ(platform::DeleteRegistryTree(top, u"x", 0), 0);
  Key gone;
  EXPECT_EQ(Open(u"tree\\x\\y", platform::kKeyRead, &gone), Code(platform::kErrorFileNotFound));
  EXPECT_EQ(Open(u"tree\\x", platform::kKeyRead, &gone), Code(platform::kErrorFileNotFound));
  EXPECT_EQ(Open(u"tree\\z", platform::kKeyRead, &gone), 0);

  // The fixture still holds open handles to tree and to keys below it. They are closed after the
  // test, so closing a handle must succeed even when its key has been deleted.
  EXPECT_EQ(platform::DeleteRegistryTree(HkeyLocalMachine(), scratch_.path(u"tree").c_str(), 0), 0);
  EXPECT_EQ(Open(u"tree", platform::kKeyRead, &gone), Code(platform::kErrorFileNotFound));
  EXPECT_EQ(Open(u"treeSibling", platform::kKeyRead, &gone), 0) << "a key whose name starts the same stays";
  EXPECT_EQ(platform::DeleteRegistryTree(HkeyLocalMachine(), scratch_.path(u"tree").c_str(), 0),
            Code(platform::kErrorFileNotFound));
}

// A handle belongs to the key it was opened on, not to the path. Looking the path up again on each
// call would pass the first round of checks but fail the second, once a new key stands under the
// old name.
TEST_F(RegistryTest, AHandleToADeletedKeyReportsItEvenWhenTheNameIsCreatedAgain) {
  Key held;
  ASSERT_EQ(Create(u"doomed", platform::kKeyAllAccess, &held), 0);
  ASSERT_EQ(Set(held.get(), u"v", platform::kRegDword, DwordBytes(1)), 0);
  ASSERT_EQ(platform::DeleteRegistryTree(HkeyLocalMachine(), scratch_.path(u"doomed").c_str(), 0), 0);
  // Runs every kind of call through the old handle. It is used twice, so none of the calls may
  // succeed and change the state in between.
  auto expectDeleted = [&](const char* when) {
    RegKeyHandle h = held.get();
    uint32_t size = 0;
    RegistryValue value;
    std::vector<std::u16string> names;
    Key child;
    EXPECT_EQ(platform::QueryRegistryValue(h, u"v", nullptr, nullptr, &size),
              Code(platform::kErrorKeyDeleted))
        << when;
    EXPECT_EQ(Set(h, u"v", platform::kRegDword, DwordBytes(2)), Code(platform::kErrorKeyDeleted)) << when;
    EXPECT_EQ(platform::DeleteRegistryValue(h, u"v"), Code(platform::kErrorKeyDeleted)) << when;
    EXPECT_EQ(platform::EnumRegistryValue(h, 0, &value), Code(platform::kErrorKeyDeleted)) << when;
    EXPECT_EQ(platform::EnumRegistrySubKeys(h, &names), Code(platform::kErrorKeyDeleted)) << when;
    EXPECT_EQ(platform::CreateRegistryKey(h, u"child", platform::kKeyRead, child.out()),
              Code(platform::kErrorKeyDeleted))
        << when;
  };
  expectDeleted("after the delete");
  Key reborn;
  // held stays open across this create, so the old key and the new one exist side by side under
  // one name.
  ASSERT_EQ(Create(u"doomed", platform::kKeyAllAccess, &reborn), 0);
  expectDeleted("after a key of the same name was created");
  uint32_t size = 0;
  EXPECT_EQ(platform::QueryRegistryValue(reborn.get(), u"v", nullptr, nullptr, &size),
            Code(platform::kErrorFileNotFound))
      << "the new key starts empty";
}

// --- values -------------------------------------------------------------------------------------

struct ValueCase {
  const char* name;
  // Null and empty both stand for the key's default value.
  const char16_t* valueName;
  uint32_t type;
  std::vector<uint8_t> data;
};

// Combines the fixture's scratch key and helpers with a test parameter. RegistryTest is already a
// test class, so only the parameter interface is added here.
class RegistryValueTest : public RegistryTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RegistryValueTest, StoresExactlyWhatWasSetAndReportsTheSize) {
  const ValueCase& c = GetParam();
  RegKeyHandle key = Made(u"values");
  ASSERT_EQ(Set(key, c.valueName, c.type, c.data), 0);
  const auto size = static_cast<uint32_t>(c.data.size());

  // Starting values that no case expects as its type, so a query that leaves type unset is
  // noticed.
  uint32_t type = 0xFFFF, reported = 0;
  ASSERT_EQ(platform::QueryRegistryValue(key, c.valueName, &type, nullptr, &reported), 0);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(reported, size);

  // Three bytes more than needed, so reported must shrink from size + 3 to size instead of echoing
  // the buffer's length.
  std::vector<uint8_t> data(size + 3, 0xCD);
  reported = static_cast<uint32_t>(data.size());
  ASSERT_EQ(platform::QueryRegistryValue(key, c.valueName, nullptr, data.data(), &reported), 0);
  EXPECT_EQ(reported, size);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + size), c.data);
  EXPECT_EQ(platform::QueryRegistryValue(key, c.valueName, nullptr, nullptr, nullptr), 0) << "existence only";

  // An empty value cannot be offered a buffer that is one byte short.
  if (size > 0) {
    std::vector<uint8_t> small(size, 0xCD);  // offered one byte short: the last byte is a guard
    // For the two-byte dword_short case this offers one byte. The call must fail, yet still report
    // the full size of 2 and the type, so that a caller can retry with enough room.
    reported = size - 1;
    type = 0xFFFF;
    EXPECT_EQ(platform::QueryRegistryValue(key, c.valueName, &type, small.data(), &reported),
              Code(platform::kErrorMoreData));
    EXPECT_EQ(reported, size);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(small.back(), 0xCD) << "nothing written past the buffer";
  }

  RegistryValue listed;
  // The scratch key is new for each test and holds this one value, so index 0 has to be it.
  ASSERT_EQ(platform::EnumRegistryValue(key, 0, &listed), 0);
  // A value set under a null name is listed with an empty name.
  EXPECT_EQ(listed.name, std::u16string(c.valueName != nullptr ? c.valueName : u""));
  EXPECT_EQ(listed.type, c.type);
  EXPECT_EQ(listed.data, c.data);
}

// The rows fix some less obvious rules. A dword of two bytes is kept as it is, since the length is
// not checked against the type. Zero bytes inside binary data do not end it. A backslash is an
// ordinary character in a value's name, although it separates keys in a path.
INSTANTIATE_TEST_SUITE_P(
    Types, RegistryValueTest,
    ::testing::Values(ValueCase{"sz", u"Text", platform::kRegSz, SzBytes(u"hello")},
                      ValueCase{"sz_non_ascii", u"Gr\u00FC\u00DFe \u6771\u4EAC", platform::kRegSz,
                                SzBytes(u"Stra\u00DFe \u6771\u4EAC \U0001F30D")},
                      ValueCase{"expand_sz", u"Path", platform::kRegExpandSz, SzBytes(u"%SystemRoot%\\x")},
                      ValueCase{"binary_with_zeros", u"Blob", platform::kRegBinary,
                                Bytes({0, 1, 0, 0xFF, 0})},
                      ValueCase{"binary_empty", u"Nothing", platform::kRegBinary, {}},
                      ValueCase{"dword", u"Number", platform::kRegDword, DwordBytes(0xDEADBEEF)},
                      ValueCase{"dword_short", u"Odd", platform::kRegDword, Bytes({1, 2})},
                      ValueCase{"default_by_null_name", nullptr, platform::kRegSz, SzBytes(u"default")},
                      ValueCase{"default_by_empty_name", u"", platform::kRegDword, DwordBytes(3)},
                      ValueCase{"name_with_separator", u"a\\b", platform::kRegDword, DwordBytes(4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, TheNullAndTheEmptyNameAreTheSameDefaultValue) {
  RegKeyHandle key = Made(u"default");
  ASSERT_EQ(Set(key, nullptr, platform::kRegSz, SzBytes(u"one")), 0);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(Get(key, u"", &type, &data), 0);
  EXPECT_EQ(data, SzBytes(u"one"));
  // Set through null, deleted through the empty name and then missed through null again: both
  // spellings must reach one value in every call.
  EXPECT_EQ(platform::DeleteRegistryValue(key, u""), 0);
  EXPECT_EQ(platform::QueryRegistryValue(key, nullptr, nullptr, nullptr, nullptr),
            Code(platform::kErrorFileNotFound));
}

TEST_F(RegistryTest, SettingAgainReplacesTypeAndDataAndKeepsTheFirstName) {
  RegKeyHandle key = Made(u"replace");
  ASSERT_EQ(Set(key, u"Setting", platform::kRegSz, SzBytes(u"long text that is replaced")), 0);
  // Changes the spelling, the type and the length together. The shorter data must leave nothing of
  // the long text behind.
  ASSERT_EQ(Set(key, u"SETTING", platform::kRegDword, DwordBytes(5)), 0);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(Get(key, u"setting", &type, &data), 0);
  EXPECT_EQ(type, platform::kRegDword);
  EXPECT_EQ(data, DwordBytes(5));
  // One entry, under the first spelling, shows that the second set did not add a value beside the
  // old one.
  EXPECT_THAT(ValueNames(key), ElementsAre(u"Setting"));
}

TEST_F(RegistryTest, DeletingAValueRemovesOnlyThatValue) {
  RegKeyHandle key = Made(u"delete");
  ASSERT_EQ(Set(key, u"keep", platform::kRegDword, DwordBytes(1)), 0);
  ASSERT_EQ(Set(key, u"drop", platform::kRegDword, DwordBytes(2)), 0);
  // The spelling differs from the one it was set with, so deletion has to ignore case as lookup
  // does.
  EXPECT_EQ(platform::DeleteRegistryValue(key, u"DROP"), 0);
  EXPECT_EQ(platform::QueryRegistryValue(key, u"drop", nullptr, nullptr, nullptr),
            Code(platform::kErrorFileNotFound));
  EXPECT_EQ(platform::DeleteRegistryValue(key, u"drop"), Code(platform::kErrorFileNotFound));
  EXPECT_THAT(ValueNames(key), ElementsAre(u"keep"));
}

TEST_F(RegistryTest, EnumeratingGivesEveryValueOnceThenNoMoreItems) {
  RegKeyHandle key = Made(u"enum");
  const std::vector<std::u16string> names{u"zeta", u"Alpha", u"mid", u"\u00E9t\u00E9"};
  for (const auto& name : names) ASSERT_EQ(Set(key, name.c_str(), platform::kRegDword, DwordBytes(1)), 0);
  // Only the set of names is checked, because the order in which values are enumerated is not
  // promised here.
  EXPECT_THAT(ValueNames(key), UnorderedElementsAreArray(names));
  RegistryValue value{u"untouched", 9, {1}};
  // Four values have the indexes 0 to 3, so 4 is the first one past the end. The output must keep
  // its earlier content.
  EXPECT_EQ(platform::EnumRegistryValue(key, static_cast<uint32_t>(names.size()), &value),
            Code(platform::kErrorNoMoreItems));
  EXPECT_EQ(value.name, u"untouched");
  // With no values at all, index 0 is already past the end.
  EXPECT_EQ(platform::EnumRegistryValue(Made(u"enum\\empty"), 0, &value), Code(platform::kErrorNoMoreItems));
}

TEST_F(RegistryTest, AQueryOfAMissingValueLeavesTheOutputsAlone) {
  RegKeyHandle key = Made(u"missing");
  // Odd starting values, so any write to an output on the failing path shows.
  uint32_t type = 77, size = 4;
  uint8_t data[4] = {9, 9, 9, 9};
  EXPECT_EQ(platform::QueryRegistryValue(key, u"absent", &type, data, &size),
            Code(platform::kErrorFileNotFound));
  EXPECT_EQ(type, 77u);
  EXPECT_EQ(size, 4u);
  EXPECT_THAT(data, ElementsAre(9, 9, 9, 9));
}

// --- views --------------------------------------------------------------------------------------

TEST_F(RegistryTest, TheTwoViewsAreKeptApart) {
  // Made in the 32-bit view first, while the 64-bit view has no such key. The two failed opens
  // below then prove that the key does not show through.
  RegKeyHandle in32 = Made(u"views", platform::kKeyWow6432Key);
  ASSERT_EQ(Set(in32, u"which", platform::kRegSz, SzBytes(u"32")), 0);
  Key in64;
  EXPECT_EQ(Open(u"views", platform::kKeyRead | platform::kKeyWow6464Key, &in64),
            Code(platform::kErrorFileNotFound));
  EXPECT_EQ(Open(u"views", platform::kKeyRead, &in64), Code(platform::kErrorFileNotFound))
      << "without a flag this 64-bit process sees the 64-bit view";

  // The same path now exists in both views with different data, so each open can be told apart by
  // what it reads.
  ASSERT_EQ(Set(Made(u"views", platform::kKeyWow6464Key), u"which", platform::kRegSz, SzBytes(u"64")), 0);
  struct Case {
    const char* name;
    uint32_t view;
    std::u16string expected;
  } cases[] = {{"32-bit", platform::kKeyWow6432Key, u"32"},
               {"64-bit", platform::kKeyWow6464Key, u"64"},
               {"no flag", 0, u"64"}};
  for (const auto& c : cases) {
    Key key;
    ASSERT_EQ(Open(u"views", platform::kKeyRead | c.view, &key), 0) << c.name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(Get(key.get(), u"which", &type, &data), 0) << c.name;
    EXPECT_EQ(data, SzBytes(c.expected)) << c.name;
  }

  // Deletes through the root with a view flag, and the key of the same path in the other view has
  // to survive.
  ASSERT_EQ(platform::DeleteRegistryTree(HkeyLocalMachine(), scratch_.path(u"views").c_str(),
                                         platform::kKeyWow6432Key),
            0);
  Key left;
  EXPECT_EQ(Open(u"views", platform::kKeyRead | platform::kKeyWow6432Key, &left),
            Code(platform::kErrorFileNotFound));
  EXPECT_EQ(Open(u"views", platform::kKeyRead | platform::kKeyWow6464Key, &left), 0);
}

TEST_F(RegistryTest, AKeyOpenedBelowAnotherHandleStaysInThatHandlesView) {
  RegKeyHandle base64 = Made(u"inherit", platform::kKeyWow6464Key);
  Key child;
  // The flag asks for the 32-bit view while the base handle is in the 64-bit one. The handle wins,
  // and the two opens from the root below show where the child really went.
  ASSERT_EQ(platform::CreateRegistryKey(base64, u"child", platform::kKeyAllAccess | platform::kKeyWow6432Key,
                                        child.out()),
            0);
  Key found;
  EXPECT_EQ(Open(u"inherit\\child", platform::kKeyRead | platform::kKeyWow6464Key, &found), 0);
  EXPECT_EQ(Open(u"inherit\\child", platform::kKeyRead | platform::kKeyWow6432Key, &found),
            Code(platform::kErrorFileNotFound));
}

// --- access -------------------------------------------------------------------------------------

TEST_F(RegistryTest, AHandleGivesOnlyTheAccessItWasOpenedWith) {
  RegKeyHandle full = Made(u"access");
  ASSERT_EQ(Set(full, u"v", platform::kRegDword, DwordBytes(1)), 0);
  Made(u"access\\child");
  struct Case {
    const char* name;
    uint32_t sam;
    // Each right governs a group of calls: query covers reading and enumerating values, set covers
    // writing and deleting them, and listKeys covers listing subkeys.
    bool query, set, listKeys;
  } cases[] = {
      {"read", platform::kKeyRead, true, false, true},
      {"write", platform::kKeyWrite, false, true, false},
      {"query value only", platform::kKeyQueryValue, true, false, false},
      {"set value only", platform::kKeySetValue, false, true, false},
      {"nothing", 0, false, false, false},
  };
  auto expected = [](bool allowed) { return allowed ? 0 : Code(platform::kErrorAccessDenied); };
  for (const auto& c : cases) {
    Key key;
    // Opening succeeds even when no access at all is asked for; the refusal comes with the later
    // calls.
    ASSERT_EQ(Open(u"access", c.sam, &key), 0) << c.name;
    RegistryValue value;
    std::vector<std::u16string> names;
    EXPECT_EQ(platform::QueryRegistryValue(key.get(), u"v", nullptr, nullptr, nullptr), expected(c.query))
        << c.name;
    EXPECT_EQ(platform::EnumRegistryValue(key.get(), 0, &value), expected(c.query)) << c.name;
    EXPECT_EQ(Set(key.get(), u"w", platform::kRegDword, DwordBytes(2)), expected(c.set)) << c.name;
    // Must follow the set of the same name. When writing is allowed, that value is there to be
    // deleted and the result is 0; without it the answer would be "not found". It also leaves the
    // key unchanged for the next row.
    EXPECT_EQ(platform::DeleteRegistryValue(key.get(), u"w"), expected(c.set)) << c.name;
    EXPECT_EQ(platform::EnumRegistrySubKeys(key.get(), &names), expected(c.listKeys)) << c.name;
  }
}

// --- bad input ----------------------------------------------------------------------------------

TEST_F(RegistryTest, BadArgumentsAreRefusedWithClearErrors) {
  RegKeyHandle key = Made(u"bad");
  ASSERT_EQ(Set(key, u"v", platform::kRegDword, DwordBytes(1)), 0);
  // One character over the limit, while okValueName further down has exactly the permitted length,
  // so a limit that is off by one is caught on either side.
  const std::u16string longName(platform::kMaxKeyNameChars + 1, u'n');
  // Built from short parts of seven characters and a separator, so only the length of the whole
  // path is over the limit, not that of a single name.
  const std::u16string longPath = [] {
    std::u16string path;
    while (path.size() <= platform::kMaxKeyPathChars) path += u"segment\\";
    return path;
  }();
  const std::u16string longValueName(platform::kMaxValueNameChars + 1, u'v');
  const std::u16string okValueName(platform::kMaxValueNameChars, u'v');
  uint8_t buffer[8] = {};
  uint32_t size = sizeof buffer;
  RegKeyHandle out = nullptr;
  // Each row has one thing wrong with an otherwise usable call on a valid key, so the error code
  // can be traced to that fault. Null data with a nonzero size has an error of its own, unlike the
  // other bad pointers.
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    uint32_t expected;
  } cases[] = {
      {"open without result",
       [&] { return platform::OpenRegistryKey(key, u"x", 0, platform::kKeyRead, nullptr); },
       platform::kErrorInvalidParameter},
      {"create without result",
       [&] { return platform::CreateRegistryKey(key, u"x", platform::kKeyRead, nullptr); },
       platform::kErrorInvalidParameter},
      {"create with null subkey",
       [&] { return platform::CreateRegistryKey(key, nullptr, platform::kKeyRead, &out); },
       platform::kErrorInvalidParameter},
      {"open with leading separator",
       [&] { return platform::OpenRegistryKey(key, u"\\x", 0, platform::kKeyRead, &out); },
       platform::kErrorBadPathname},
      {"create with leading separator",
       [&] { return platform::CreateRegistryKey(key, u"\\x", platform::kKeyRead, &out); },
       platform::kErrorBadPathname},
      {"create with a name over 255",
       [&] { return platform::CreateRegistryKey(key, longName.c_str(), 0, &out); },
       platform::kErrorInvalidParameter},
      {"open with a path too long",
       [&] { return platform::OpenRegistryKey(key, longPath.c_str(), 0, platform::kKeyRead, &out); },
       platform::kErrorInvalidParameter},
      {"create with a path too long",
       [&] { return platform::CreateRegistryKey(key, longPath.c_str(), 0, &out); },
       platform::kErrorInvalidParameter},
      {"query data without size",
       [&] { return platform::QueryRegistryValue(key, u"v", nullptr, buffer, nullptr); },
       platform::kErrorInvalidParameter},
      {"query value name too long",
       [&] { return platform::QueryRegistryValue(key, longValueName.c_str(), nullptr, buffer, &size); },
       platform::kErrorInvalidParameter},
      {"set value name too long",
       [&] {
         return platform::SetRegistryValue(key, longValueName.c_str(), platform::kRegBinary, buffer, 1);
       },
       platform::kErrorInvalidParameter},
      {"delete value name too long",
       [&] { return platform::DeleteRegistryValue(key, longValueName.c_str()); },
       platform::kErrorInvalidParameter},
      {"set null data with a size",
       [&] { return platform::SetRegistryValue(key, u"w", platform::kRegBinary, nullptr, 4); },
       platform::kErrorNoAccess},
      {"enum into null", [&] { return platform::EnumRegistryValue(key, 0, nullptr); },
       platform::kErrorInvalidParameter},
      {"list subkeys into null", [&] { return platform::EnumRegistrySubKeys(key, nullptr); },
       platform::kErrorInvalidParameter},
      {"delete tree null", [&] { return platform::DeleteRegistryTree(key, nullptr, 0); },
       platform::kErrorInvalidParameter},
      {"delete tree empty", [&] { return platform::DeleteRegistryTree(key, u"", 0); },
       platform::kErrorInvalidParameter},
      {"delete tree of a missing key", [&] { return platform::DeleteRegistryTree(key, u"missing\\", 0); },
       platform::kErrorFileNotFound},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so a handle wrongly given out by one call is not blamed on the next.
    out = nullptr;
    EXPECT_EQ(c.call(), Code(c.expected)) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  // The row that passes null data used this name, so it must not exist even as an empty value.
  EXPECT_EQ(platform::QueryRegistryValue(key, u"w", nullptr, nullptr, nullptr),
            Code(platform::kErrorFileNotFound))
      << "no refused set left a value";
  EXPECT_EQ(platform::SetRegistryValue(key, okValueName.c_str(), platform::kRegBinary, buffer, 1), 0)
      << "the longest value name is accepted";
  Key open;
  EXPECT_EQ(Open(u"bad", platform::kKeyRead, &open), 0) << "the key is still there";
}

TEST_F(RegistryTest, HandlesThatAreNotOpenKeysAreRefused) {
  Key closed;
  ASSERT_EQ(Create(u"stale", platform::kKeyAllAccess, &closed), 0);
  // Taken out of the Key before it is closed by hand; otherwise the destructor would close it
  // again and fail the test.
  RegKeyHandle stale = closed.release();
  ASSERT_EQ(platform::CloseRegistryKey(stale), 0);
  // Covers a handle that was never set, one that was valid once and one that never came from the
  // registry. All three must be recognised without being followed as pointers.
  struct Case {
    const char* name;
    RegKeyHandle handle;
  } cases[] = {
      {"null", nullptr},
      {"closed", stale},
      {"made up", reinterpret_cast<RegKeyHandle>(static_cast<uintptr_t>(0x7654320))},
  };
  for (const auto& c : cases) {
    RegKeyHandle out = nullptr;
    RegistryValue value;
    std::vector<std::u16string> names;
    uint32_t size = 0;
    const int32_t invalid = Code(platform::kErrorInvalidHandle);
    // The other arguments are acceptable throughout, so the handle is the one reason to refuse.
    // For the closed handle, the stale key itself still exists in the store.
    EXPECT_EQ(platform::OpenRegistryKey(c.handle, u"x", 0, platform::kKeyRead, &out), invalid) << c.name;
    EXPECT_EQ(platform::CreateRegistryKey(c.handle, u"x", platform::kKeyRead, &out), invalid) << c.name;
    EXPECT_EQ(platform::QueryRegistryValue(c.handle, u"v", nullptr, nullptr, &size), invalid) << c.name;
    EXPECT_EQ(Set(c.handle, u"v", platform::kRegDword, DwordBytes(1)), invalid) << c.name;
    EXPECT_EQ(platform::DeleteRegistryValue(c.handle, u"v"), invalid) << c.name;
    EXPECT_EQ(platform::DeleteRegistryTree(c.handle, u"x", 0), invalid) << c.name;
    EXPECT_EQ(platform::EnumRegistryValue(c.handle, 0, &value), invalid) << c.name;
    EXPECT_EQ(platform::EnumRegistrySubKeys(c.handle, &names), invalid) << c.name;
    // Closing a handle for the second time is an error, not something silently ignored.
    EXPECT_EQ(platform::CloseRegistryKey(c.handle), invalid) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  EXPECT_EQ(platform::CloseRegistryKey(HkeyLocalMachine()), 0)
      << "the predefined root is accepted and ignored";
  Key after;
  EXPECT_EQ(Open(u"stale", platform::kKeyRead, &after), 0) << "the root still works after being closed";
}

// --- concurrency --------------------------------------------------------------------------------

TEST_F(RegistryTest, ThreadsWritingDifferentValuesOfOneKeyLoseNone) {
  // Made before the threads start, so they only open the key and the test is about concurrent
  // writes alone.
  Made(u"busy");
  constexpr int kThreads = 4;
  constexpr int kValuesPerThread = 20;
  // Gives names such as t2-D for thread 2 and value 3. Names ignore case, so a thread may have at
  // most 32 values: number 32 would be a small a and collide with the capital A of number 0.
  auto valueName = [](int thread, int i) {
    return u"t" + std::u16string(1, static_cast<char16_t>(u'0' + thread)) + u"-" +
           std::u16string(1, static_cast<char16_t>(u'A' + i));
  };
  std::vector<std::thread> threads;
  // One slot per thread, sized in advance. Each thread writes only its own element, so no lock is
  // needed and nothing is reallocated.
  std::vector<int32_t> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      RegKeyHandle key = nullptr;
      // Every thread opens a handle of its own, so the writes meet in the store and not in a
      // shared handle.
      if (platform::OpenRegistryKey(HkeyLocalMachine(), scratch_.path(u"busy").c_str(), 0,
                                    platform::kKeyWrite, &key) != 0) {
        failures[t] = -1;
        return;
      }
      for (int i = 0; i < kValuesPerThread; ++i) {
        if (Set(key, valueName(t, i).c_str(), platform::kRegDword,
                DwordBytes(static_cast<uint32_t>(t * 100 + i))) != 0) {
          ++failures[t];
        }
      }
      EXPECT_EQ(platform::CloseRegistryKey(key), 0);
    });
  }
  // The failures and the stored values may be looked at only after every writer has ended.
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::Each(0));

  Key key;
  ASSERT_EQ(Open(u"busy", platform::kKeyRead, &key), 0);
  // A set drops repeated names, so a total of 4 * 20 = 80 means 80 different values. A lost one
  // cannot be hidden by another that is listed twice.
  std::set<std::u16string> names;
  RegistryValue value;
  for (uint32_t i = 0; platform::EnumRegistryValue(key.get(), i, &value) == 0; ++i) names.insert(value.name);
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kValuesPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValuesPerThread; ++i) {
      std::vector<uint8_t> data;
      uint32_t type = 0;
      // Checks the data as well as the names, since a write that overwrote another thread's change
      // could leave the right name with the wrong content.
      ASSERT_EQ(Get(key.get(), valueName(t, i).c_str(), &type, &data), 0);
      EXPECT_EQ(data, DwordBytes(static_cast<uint32_t>(t * 100 + i)));
    }
  }
}

}  // namespace
