// The vexareg program in child processes: UTF-8 arguments and output, exit codes, standard input
// that is not a terminal or is closed, and processes that write one key at the same time.
#include "child_process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

using platform_test::ScratchRegistry;
using platform_test::TempDir;
using ::testing::StartsWith;

// Runs the built program at VEXAREG_PROGRAM as a child process and compares its exit code,
// standard output and standard error with exact texts. The fixture owns a scratch registry that
// reaches the children through the environment, so what one child writes the next one finds, and
// the order of commands in a test matters. Run handles one child from start to end, while Start
// and Wait are split so that many children overlap. The last test then reads the registry through
// the platform layer instead of the program.
constexpr char kDone[] = "The operation completed successfully.\n";
constexpr char kCancelled[] = "The operation was cancelled.\n";
constexpr char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

using Input = test_support::ChildInput;
using Result = test_support::ChildResult;

class VexaRegProcessTest : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& arguments, Input input = Input::kNullDevice) {
    return test_support::RunChild(VEXAREG_PROGRAM, arguments, files_.path(), input);
  }
  // Returns without waiting for the child, so that several can run together. The caller owes each
  // process id it gets one Wait, which gives the exit code.
  static pid_t Start(const std::vector<std::string>& arguments, Input input, const std::string& outFile,
                     const std::string& errFile) {
    return test_support::StartChild(VEXAREG_PROGRAM, arguments, input, outFile, errFile);
  }
  static int Wait(pid_t pid) { return test_support::WaitChild(pid); }
  // The same key in two spellings: Key is what a command line passes, with the short root name,
  // and Shown is what a query prints, with the root name written out.
  std::string Key() const { return "HKLM\\" + platform::Utf16ToUtf8(scratch_.path()); }
  std::string Shown() const { return "HKEY_LOCAL_MACHINE\\" + platform::Utf16ToUtf8(scratch_.path()); }

  ScratchRegistry scratch_;  // the children inherit $VEXA_REGISTRY_ROOT
  TempDir files_;
};

struct ViewCase {
  const char* name;
  std::vector<std::string> flag;
  std::vector<std::string> otherFlag;
};

class VexaRegProcessViewTest : public VexaRegProcessTest, public ::testing::WithParamInterface<ViewCase> {
 protected:
  // The arguments are taken by value because the view flag is appended to them. An empty flag
  // leaves the command as it was, which is how the default view is run.
  Result RunIn(std::vector<std::string> arguments, const std::vector<std::string>& flag) {
    arguments.insert(arguments.end(), flag.begin(), flag.end());
    return Run(arguments);
  }
};

TEST_P(VexaRegProcessViewTest, RoundTripOfTextAndNumbers) {
  const auto& v = GetParam();
  // The literal is cut before the "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be read as one escape too large for a char.
  const std::string name =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x9D\xB1\xE4\xBA\xAC";  // "Grüße 東京"
  // The last character lies outside the basic plane: four bytes in UTF-8 and a surrogate pair in
  // UTF-16, so a conversion that handles single units alone would damage it.
  const std::string text =
      "Stra\xC3\x9F"
      "e \xF0\x9F\x8C\x8D";  // "Straße 🌍"
  auto r = RunIn({"add", Key(), "/v", name, "/t", "REG_SZ", "/d", text}, v.flag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kDone);
  r = RunIn({"add", Key(), "/v", "Count", "/t", "REG_DWORD", "/d", "4096"}, v.flag);
  EXPECT_EQ(r.exitCode, 0) << r.err;

  r = RunIn({"query", Key(), "/v", name}, v.flag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Shown() + "\n    " + name + "    REG_SZ    " + text + "\n\n");
  // The value was stored as "Count". The lookup ignores case, and the output repeats the name as
  // it was asked for, not as stored. 4096 comes back in hexadecimal as 0x1000.
  r = RunIn({"query", Key(), "/v", "count"}, v.flag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Shown() + "\n    count    REG_DWORD    0x1000\n\n");

  // "Count" still exists in the view it was written to, so a failure here can only come from the
  // views being separate.
  r = RunIn({"query", Key(), "/v", "Count"}, v.otherFlag);
  EXPECT_EQ(r.exitCode, 1) << "the other view does not see it";
  EXPECT_EQ(r.err, kNotFound);
  EXPECT_EQ(r.out, "");

  r = RunIn({"delete", Key(), "/v", name, "/f"}, v.flag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kDone);
  r = RunIn({"query", Key(), "/v", name}, v.flag);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kNotFound);
  // "Count" is still in the key, so this removes a key that is not empty. The query that follows
  // names no value and must fail on the key itself.
  r = RunIn({"delete", Key(), "/f"}, v.flag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunIn({"query", Key()}, v.flag);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kNotFound);
}

// The default row expects what the reg64 row expects: without a flag, data must stay hidden from
// /reg:32.
INSTANTIATE_TEST_SUITE_P(Views, VexaRegProcessViewTest,
                         ::testing::Values(ViewCase{"default", {}, {"/reg:32"}},
                                           ViewCase{"reg64", {"/reg:64"}, {"/reg:32"}},
                                           ViewCase{"reg32", {"/reg:32"}, {"/reg:64"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaRegProcessTest, ExitCodesAndStreams) {
  // Every overwrite and delete below must leave "old" in place, and the last case reads it back. A
  // refused command that still changed the registry would therefore fail there. The assertion
  // stops the test early because those cases mean nothing without the value.
  ASSERT_EQ(Run({"add", Key(), "/v", "v", "/d", "old"}).exitCode, 0);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Input input;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {"no arguments",
       {},
       Input::kNullDevice,
       1,
       "",
       "ERROR: Invalid syntax.\nType \"VEXAREG /?\" for usage.\n"},
      {"bad number",
       {"add", Key(), "/v", "n", "/t", "REG_DWORD", "/d", "ten"},
       Input::kNullDevice,
       1,
       "",
       "ERROR: Invalid syntax.\nType \"VEXAREG ADD /?\" for usage.\n"},
      {"overwrite, input not a terminal",
       {"add", Key(), "/v", "v", "/d", "new"},
       Input::kNullDevice,
       1,
       kCancelled,
       ""},
      {"overwrite, input closed", {"add", Key(), "/v", "v", "/d", "new"}, Input::kClosed, 1, kCancelled, ""},
      {"delete, input closed", {"delete", Key()}, Input::kClosed, 1, kCancelled, ""},
      {"success with input closed",
       {"query", Key(), "/v", "v"},
       Input::kClosed,
       0,
       "\n" + Shown() + "\n    v    REG_SZ    old\n\n",
       ""},
  };
  for (const auto& c : cases) {
    auto r = Run(c.arguments, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  auto help = Run({"/?"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("\nVEXAREG Operation [Parameter List]\n"));
}

TEST_F(VexaRegProcessTest, ProcessesWritingDifferentValuesOfOneKeyAtOnceLoseNone) {
  // Twelve pairs make 24 processes that all add to one key. A writer that saved an outdated copy
  // of the key would drop a neighbour's value.
  constexpr int kPairs = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kPairs; ++i) {
    const std::string n = std::to_string(i);
    children.push_back(Start({"add", Key(), "/v", "first-" + n, "/t", "REG_DWORD", "/d", n, "/f"},
                             Input::kNullDevice, "/dev/null", "/dev/null"));
    children.push_back(Start({"add", Key(), "/v", "second-" + n, "/d", "text " + n, "/f"}, Input::kNullDevice,
                             "/dev/null", "/dev/null"));
  }
  // An exit code of 0 says only that the writer believed it succeeded; the read-back below shows
  // whether its value survived the others.
  for (pid_t child : children) {
    ASSERT_GT(child, 0);
    EXPECT_EQ(Wait(child), 0);
  }
  platform::RegKeyHandle key = nullptr;
  ASSERT_EQ(platform::OpenRegistryKey(platform::HkeyLocalMachine(), scratch_.path().c_str(), 0,
                                      platform::kKeyRead, &key),
            0);
  for (int i = 0; i < kPairs; ++i) {
    const std::u16string n = platform::Utf8ToUtf16(std::to_string(i));
    // Starts at a number no child writes (they write 0 to 11), so a query that leaves the buffer
    // alone is noticed. The size is in bytes, going in and coming out.
    uint32_t value = 0xFFFFFFFF, size = sizeof value;
    EXPECT_EQ(platform::QueryRegistryValue(key, (u"first-" + n).c_str(), nullptr,
                                           reinterpret_cast<uint8_t*>(&value), &size),
              0)
        << i;
    EXPECT_EQ(value, static_cast<uint32_t>(i));
    const std::u16string expected = u"text " + n;
    // One unit more than the text leaves room for the terminator: "text 10" has 7 units, so 8
    // units or 16 bytes are offered. The "?" filling makes a missing terminator visible in the
    // comparison.
    std::u16string text(expected.size() + 1, u'?');
    size = static_cast<uint32_t>(text.size() * 2);
    EXPECT_EQ(platform::QueryRegistryValue(key, (u"second-" + n).c_str(), nullptr,
                                           reinterpret_cast<uint8_t*>(text.data()), &size),
              0)
        << i;
    EXPECT_EQ(text, expected + u'\0');
  }
  EXPECT_EQ(platform::CloseRegistryKey(key), 0);
}

}  // namespace
