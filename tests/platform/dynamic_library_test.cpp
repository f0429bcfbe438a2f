/*
 * Checks loading a module by path, finding its exports by name and freeing it, together with the
 * error code each refusal leaves behind. Tables of cases drive the load and symbol tests, and the
 * last-error value is preset before a call whose error is checked, so a stale code cannot pass.
 * Exports are called through casts to their real signatures, which shows that the address found is
 * the right function. Successful loads are paired with frees, because the tests expect loads of
 * one module to be counted.
 */
#include "platform/dynamic_library.h"

#include "fixtures/fixture_paths.h"
#include "platform/errors.h"
#include "support.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using platform::FindSymbol;
using platform::FreeDynamicLibrary;
using platform::LibraryHandle;
using platform::LoadDynamicLibrary;
using platform_test::FixtureModulePath;
using platform_test::kVersionedModule;
using platform_test::TempDir;

constexpr uint32_t kUntouched = 0xDEADBEEF;  // preset, so that a failure must set its own error

// Works on its own copy of the path, so the caller's string keeps its slashes.
std::u16string WithBackslashes(std::u16string path) {
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

// One path to load. The path comes from a function because the temporary folder does not exist yet
// when the table is built; a plain function pointer is enough since the lambdas capture nothing.
struct LoadCase {
  const char* name;
  std::optional<std::u16string> (*path)(const TempDir& dir);  // nullopt: no path at all
  bool loads;
  uint32_t error;  // when it does not load
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// A missing file, a text file and an empty path all give the module-not-found code. A null pointer
// is told apart from an empty string and counts as an invalid parameter.
const LoadCase kLoadCases[] = {
    {"fixture by its path",
     [](const TempDir&) -> std::optional<std::u16string> { return FixtureModulePath(kVersionedModule); },
     true, 0},
    {"fixture by a path written with backslashes",
     [](const TempDir&) -> std::optional<std::u16string> {
       return WithBackslashes(FixtureModulePath(kVersionedModule));
     },
     true, 0},
    {"missing file",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wfile("absent.dll"); }, false,
     platform::kErrorModNotFound},
    {"file that is no module",
     [](const TempDir& dir) -> std::optional<std::u16string> {
       // The temporary stream closes at the end of this statement, so the text is on disk before
       // the load is tried.
       std::ofstream(dir.file("text.dll")) << "just some text, not a module\n";
       return dir.wfile("text.dll");
     },
     false, platform::kErrorModNotFound},
    {"empty path", [](const TempDir&) -> std::optional<std::u16string> { return u""; }, false,
     platform::kErrorModNotFound},
    {"path longer than the system takes",
     [](const TempDir&) -> std::optional<std::u16string> { return std::u16string(70000, u'a'); }, false,
     platform::kErrorFilenameExcedRange},
    {"no path", [](const TempDir&) -> std::optional<std::u16string> { return std::nullopt; }, false,
     platform::kErrorInvalidParameter},
};

class LoadDynamicLibraryTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadDynamicLibraryTest, LoadsOrReportsWhy) {
  const LoadCase& c = GetParam();
  TempDir dir;
  // Holds the string for the whole test, as the pointer passed to the load points into it.
  std::optional<std::u16string> path = c.path(dir);
  // Set after the path is made, because creating files may change the last error.
  platform::SetLastErrorCode(kUntouched);
  LibraryHandle library = LoadDynamicLibrary(path ? path->c_str() : nullptr);
  if (!c.loads) {
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(platform::GetLastErrorCode(), c.error);
    return;
  }
  ASSERT_NE(library, nullptr) << "last error " << platform::GetLastErrorCode();
  auto scale = reinterpret_cast<int32_t (*)(int32_t)>(FindSymbol(library, "vexa_fixture_scale"));
  ASSERT_NE(scale, nullptr);
  // 22 is 3 * 7 + 1, and the 301 expected for 100 in kSymbolCases follows the same rule. A wrong
  // function or a wrong calling convention would hardly give both.
  EXPECT_EQ(scale(7), 22);
  EXPECT_TRUE(FreeDynamicLibrary(library));
}

INSTANTIATE_TEST_SUITE_P(Paths, LoadDynamicLibraryTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) {
                           std::string name;
                           // Test names may not hold spaces, so "empty path" becomes empty_path.
                           // Two names that differ just in punctuation would collide.
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

// A loaded copy of the stamped fixture module.
class LoadedFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadDynamicLibrary(FixtureModulePath(kVersionedModule).c_str());
    // A fatal failure here skips the test body but not TearDown, which is why that checks for null
    // before it frees.
    ASSERT_NE(library_, nullptr) << "last error " << platform::GetLastErrorCode();
  }
  void TearDown() override {
    if (library_ != nullptr) {
      EXPECT_TRUE(FreeDynamicLibrary(library_));
    }
  }
  LibraryHandle library_ = nullptr;
};

// One name to look up. A row with a null call expects the lookup to fail with `error`; the others
// cast the symbol to its true type, call it and compare with `answer`.
struct SymbolCase {
  const char* name;
  const char* symbol;
  uint32_t (*call)(void* symbol);  // null: the name must not resolve
  uint32_t answer;
  uint32_t error;  // when it does not resolve
};

const SymbolCase kSymbolCases[] = {
    {"function with an argument", "vexa_fixture_scale",
     [](void* s) { return static_cast<uint32_t>(reinterpret_cast<int32_t (*)(int32_t)>(s)(100)); }, 301, 0},
    {"function without arguments", "vexa_fixture_marker",
     [](void* s) { return reinterpret_cast<uint32_t (*)()>(s)(); }, 0x51C0FFEEu, 0},
    {"name the module does not export", "vexa_fixture_absent", nullptr, 0, platform::kErrorProcNotFound},
    {"empty name", "", nullptr, 0, platform::kErrorProcNotFound},
    {"no name", nullptr, nullptr, 0, platform::kErrorInvalidParameter},
};

TEST_F(LoadedFixtureTest, ResolvesExportsAndRefusesOthers) {
  for (const SymbolCase& c : kSymbolCases) {
    SCOPED_TRACE(c.name);
    // Preset for each row, so that an error left by the row before cannot satisfy this one.
    platform::SetLastErrorCode(kUntouched);
    void* symbol = FindSymbol(library_, c.symbol);
    if (c.call == nullptr) {
      EXPECT_EQ(symbol, nullptr);
      EXPECT_EQ(platform::GetLastErrorCode(), c.error);
    } else {
      ASSERT_NE(symbol, nullptr);
      EXPECT_EQ(c.call(symbol), c.answer);
    }
  }
}

TEST_F(LoadedFixtureTest, SecondLoadIsTheSameModuleAndNeedsItsOwnFree) {
  // The other spelling of the path must still be recognized as the same module.
  LibraryHandle again = LoadDynamicLibrary(WithBackslashes(FixtureModulePath(kVersionedModule)).c_str());
  ASSERT_EQ(again, library_);
  // Gives back the second load only. The first one belongs to the fixture, whose TearDown expects
  // its own free to succeed too.
  ASSERT_TRUE(FreeDynamicLibrary(again));
  // The first load still holds the module.
  auto marker = reinterpret_cast<uint32_t (*)()>(FindSymbol(library_, "vexa_fixture_marker"));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 0x51C0FFEEu);
}

TEST(FindSymbolTest, NoLibraryIsAnInvalidParameter) {
  platform::SetLastErrorCode(kUntouched);
  EXPECT_EQ(FindSymbol(nullptr, "vexa_fixture_scale"), nullptr);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorInvalidParameter);
}

TEST(FreeDynamicLibraryTest, RefusesHandlesItDidNotLoad) {
  // A real address inside this program, but not the start of a module.
  static int notAModule = 0;
  struct Case {
    const char* name;
    LibraryHandle handle;
  } const cases[] = {
      {"null handle", nullptr},
      {"address that is no module", reinterpret_cast<LibraryHandle>(&notAModule)},
      {"system module", platform::FindSystemModule(u"NTDLL.DLL")},
  };
  // The system module was found, not loaded through LoadDynamicLibrary, so freeing it must be
  // refused just like the two handles that name no module.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(FreeDynamicLibrary(c.handle));
  }
  // The system module is still there to answer.
  LibraryHandle ntdll = platform::FindSystemModule(u"NTDLL.DLL");
  ASSERT_NE(ntdll, nullptr);
  EXPECT_NE(FindSymbol(ntdll, "NtSetInformationThread"), nullptr);
}

TEST(FreeDynamicLibraryTest, LastFreeForgetsTheModule) {
  LibraryHandle library = LoadDynamicLibrary(FixtureModulePath(kVersionedModule).c_str());
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(FreeDynamicLibrary(library));
  // The single load was given back above, so the same handle value must now be refused.
  EXPECT_FALSE(FreeDynamicLibrary(library));
}

}  // namespace
