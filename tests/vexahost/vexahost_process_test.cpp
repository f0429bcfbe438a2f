// vexahost run as a process: its subcommands' happy paths and errors, exit codes, messages and
// JSON output, each run on a fresh state folder.
#include "child_process.h"
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Each Run is a new process, so the state folder under scratch_ is what carries results from one
// run to the next within a test. GoogleTest builds a new fixture for each test, which gives every
// test its own folder.
class VexaHostTest : public ::testing::Test {
 protected:
  test_support::ChildResult Run(std::vector<std::string> arguments) {
    // The global options go in front of the subcommand. RunJson adds --json first and then comes
    // through here, so the demo runs as --state <folder> --json demo.
    arguments.insert(arguments.begin(), {"--state", State()});
    return test_support::RunChild(VEXAHOST_PROGRAM, arguments, scratch_.path());
  }
  Json RunJson(std::vector<std::string> arguments, int expectedExit = 0) {
    arguments.insert(arguments.begin(), "--json");
    const auto r = Run(arguments);
    EXPECT_EQ(r.exitCode, expectedExit) << r.out << r.err;
    // With exceptions turned off, malformed output yields a discarded value, and the check below
    // can show the text that was printed.
    Json parsed = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << r.out;
    return parsed;
  }
  std::string State() const { return scratch_.file("state"); }
  // The folders the environment of this test names: vexahost must use its state folder instead.
  std::string Ambient() const { return scratch_.file("ambient"); }

  // Points the variable at a decoy folder, so that a vexahost that followed the environment
  // instead of --state would leave traces there. VEXA_CONFIG_DB is removed so that a setting of
  // the developer's own cannot influence the runs.
  void SetUp() override {
    ::setenv("VEXA_COMMON_APPDATA", Ambient().c_str(), 1);
    ::unsetenv("VEXA_CONFIG_DB");
  }
  void TearDown() override { ::unsetenv("VEXA_COMMON_APPDATA"); }

  platform_test::TempDir scratch_;
};

struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  const char* message;  // part of standard error
};

// Reuses the fixture, so each row of the table runs on a state folder of its own.
class VexaHostErrorTest : public VexaHostTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(VexaHostErrorTest, SaysWhatIsWrongAndExitsWithItsCode) {
  const auto r = Run(GetParam().arguments);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
}

// Code 2 is for arguments and values that cannot be used, unreadable input files included; code 3
// is for a plug-in that is not there. Several rows sit one step past a limit: 4294967296 is 2^32,
// one more than 32 bits hold; the text of 33 letters exceeds 32 bytes; the product of 130 letters
// exceeds 129. "0g" and "4x" begin validly and then go wrong, so a parser that stops at the first
// bad character would fail here.
const ErrorCase kErrorCases[] = {
    {"NoSubcommand", {}, 2, "A subcommand is required"},
    {"UnknownSubcommand", {"fly"}, 2, "A subcommand is required"},
    {"UnknownOption",
     {"option", "set", "--product", "p", "no-such-option", "1"},
     2,
     "unknown option \"no-such-option\""},
    {"BadNumber", {"option", "set", "--product", "p", "number-8", "ten"}, 2, "number-8 takes a number"},
    {"NumberTooLarge", {"option", "set", "--product", "p", "0x12570008", "4294967296"}, 2, "takes a number"},
    {"BadRecord",
     {"option", "set", "--product", "p", "record-0", "{\"text\": 5}"},
     2,
     "\"text\" must be a text"},
    {"RecordTextTooLong",
     {"option", "set", "--product", "p", "record-3",
      "{\"number\":1,\"short\":2,\"text1\":\"a\",\"text2\":\"" + std::string(33, 'x') +
          "\",\"text3\":\"c\"}"},
     2,
     "32 bytes at most"},
    {"BadBytes", {"option", "set", "--product", "p", "bytes-1", "0g"}, 2, "hexadecimal"},
    {"MissingBytesFile", {"option", "set", "--product", "p", "bytes-1", "@/no/such/file"}, 2, "cannot read"},
    {"SetOnlyOptionRead", {"option", "get", "--product", "p", "bytes-1"}, 2, "can be set but not read back"},
    {"SetWithoutValue",
     {"option", "set", "--product", "p", "number-8"},
     2,
     "needs --product, an option and a value"},
    {"ProductTooLong", {"service", "start", "--product", std::string(130, 'p')}, 2, "129 at most"},
    {"UnknownCode", {"codes", "0x12345678"}, 2, "not a result code"},
    {"UnknownSetting", {"config", "set", "colour", "red"}, 2, "unknown setting \"colour\""},
    {"BadSwitch", {"config", "set", "pe-only", "maybe"}, 2, "pe-only is on or off"},
    {"BadLevel", {"config", "set", "engine-log-level", "4x"}, 2, "takes a signed 32-bit number"},
    {"BadNotification", {"notify", "four"}, 2, "is not a notification ID"},
    {"SendMissingFile", {"send", "--product", "p", "/no/such/file"}, 2, "cannot read /no/such/file"},
    {"SendMissingDataFile",
     {"send", "--product", "p", "--data", "@/no/such/data"},
     2,
     "cannot read the data file"},
    {"FilelessTakesOneFile", {"send", "--product", "p", "--fileless", "a", "b"}, 2, "takes exactly one FILE"},
    {"SendWithoutProduct", {"send", "x"}, 2, "--product is required"},
    {"PluginMissing",
     {"--plugin", "/no/such/plugEngineQOREL.so", "service", "start", "--product", "p"},
     3,
     "was not found; build it"},
};
// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VexaHostErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaHostTest, APluginWithoutTheEngineBesideItIsRefusedBeforeLoading) {
  const fs::path lonely = fs::path(scratch_.path()) / "lonely";
  fs::create_directories(lonely);
  // Only the plug-in is copied, so its new folder lacks the engine that normally lies beside it.
  // The message has to name this folder, not the one the plug-in was copied from.
  fs::copy_file(VEXAHOST_PLUGIN, lonely / fs::path(VEXAHOST_PLUGIN).filename());
  const auto r = Run({"--plugin", (lonely / fs::path(VEXAHOST_PLUGIN).filename()).string(), "service",
                      "start", "--product", "p"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err,
              HasSubstr("the engine qorelkit.dll was not found next to the plug-in in " + lonely.string()));
}

TEST_F(VexaHostTest, AStateFolderThatCannotBeMadeIsRefused) {
  // Calls RunChild directly, because Run would put the fixture's own --state in front. Linux does
  // not let even root create folders in /proc, so the test works under any user.
  const auto r =
      test_support::RunChild(VEXAHOST_PROGRAM, {"--state", "/proc/vexahost-state", "demo"}, scratch_.path());
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_THAT(r.err, HasSubstr("pass --state with a folder you can write"));
}

// Help must go to standard output with exit code 0, unlike the errors above, which are looked for
// on standard error. A new subcommand has to be added to this list by hand.
TEST_F(VexaHostTest, EverySubcommandHasHelp) {
  for (const char* subcommand :
       {"service", "option", "send", "log", "outbox", "codes", "notify", "config", "demo"}) {
    const auto r = Run({subcommand, "--help"});
    EXPECT_EQ(r.exitCode, 0) << subcommand;
    EXPECT_THAT(r.out, HasSubstr("Usage")) << subcommand;
  }
}

TEST_F(VexaHostTest, CodesNameTheResultsAndParseAsJson) {
  auto r = Run({"codes", "0xE0250003"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("0xE0250003  engine library not loaded"));
  const Json all = RunJson({"codes"});
  // A lower bound, so that codes can be added to the list; the entry named "done" must stay first,
  // though.
  EXPECT_GE(all["output"]["codes"].size(), 20u);
  EXPECT_EQ(all["output"]["codes"][0]["name"], "done");
}

// A single run goes through the whole life of the plug-in, from initialising to uninitialising,
// and the order of the steps is checked too. PostInitialize and PreUninitialize are matched by
// name only, which leaves their result codes open.
TEST_F(VexaHostTest, ServiceStartAndStopReportEveryStep) {
  const Json start = RunJson({"service", "start", "--product", "tool.product"});
  std::vector<std::string> steps;
  for (const auto& step : start["steps"]) {
    // Joins name and result into one text, such as "service start 0x20250001", so that one matcher
    // can check both.
    steps.push_back(step["step"].get<std::string>() + " " + step["result"].get<std::string>());
  }
  EXPECT_THAT(steps, ::testing::ElementsAre("Plugin_Interface_Initialize 0x20250001",
                                            ::testing::StartsWith("Plugin_Interface_PostInitialize"),
                                            "service start 0x20250001",
                                            ::testing::StartsWith("Plugin_Interface_PreUninitialize"),
                                            "Plugin_Interface_Uninitialize 0x20250001"));
  const auto stop = Run({"service", "stop", "--product", "tool.product"});
  EXPECT_EQ(stop.exitCode, 1) << "a new process has a new context, whose service is not running: "
                              << stop.out;
  EXPECT_THAT(stop.out, HasSubstr("service stop: 0x"));
}

TEST_F(VexaHostTest, AnOptionSetInOneRunIsReadInTheNext) {
  // Written in hexadecimal and read back below as decimal 64, which shows that the number is
  // parsed and not just stored as text.
  auto r = Run({"option", "set", "--product", "tool.product", "number-8", "0x40"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("option set number-8: 0x"));
  r = Run({"option", "get", "--product", "tool.product", "number-8"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("number-8 = 64"));
  ASSERT_EQ(Run({"option", "set", "--product", "tool.product", "language-code", "de-CH"}).exitCode, 0);
  const Json text = RunJson({"option", "get", "--product", "tool.product", "language-code"});
  EXPECT_EQ(text["output"]["value"], "de-CH");
  // 513 is 0x0201, whose two bytes differ: if they were swapped on the way, 258 would come back.
  const std::string record = R"({"number":7,"short":513,"text1":"first","text2":"second","text3":"third"})";
  ASSERT_EQ(Run({"option", "set", "--product", "tool.product", "record-3", record}).exitCode, 0);
  const Json read = RunJson({"option", "get", "--product", "tool.product", "record-3"});
  // Compares parsed JSON, so the order of the keys and the spacing do not matter.
  EXPECT_EQ(read["output"]["value"], Json::parse(record));
}

// The first run finds 100 and stores 250; the second must start from 250. The packages add up in
// the same way, one after the first run and two after the second, while the GUID must not change.
TEST_F(VexaHostTest, TheDemoRunTwiceOnOneStateKeepsTheGuidAndTheStoredOption) {
  const Json first = RunJson({"demo"});
  const Json second = RunJson({"demo"});
  const std::string guid = first["output"]["clientGuid"];
  // 32 hexadecimal digits and four hyphens.
  EXPECT_EQ(guid.size(), 36u) << guid;
  EXPECT_EQ(second["output"]["clientGuid"], guid);
  EXPECT_EQ(first["output"]["number-8"]["before"], 100) << "the engine's default on a fresh state";
  EXPECT_EQ(first["output"]["number-8"]["after"], 250);
  EXPECT_EQ(second["output"]["number-8"]["before"], 250) << "the value stored by the first run";
  EXPECT_EQ(first["notes"].size(), 1u) << "the first run says it set the state up";
  EXPECT_EQ(second["notes"].size(), 0u);
  EXPECT_EQ(first["output"]["packages"].size(), 1u) << "the demo's package is listed";
  EXPECT_EQ(second["output"]["packages"].size(), 2u) << "the state keeps the first run's package";
  EXPECT_EQ(first["output"]["packages"][0]["items"].size(), 3u)
      << "the data block, the README, the generated file";
  // Ambient is the decoy folder from SetUp; it must not even have been created.
  EXPECT_FALSE(fs::exists(Ambient())) << "nothing is written outside the state folder";
}

TEST_F(VexaHostTest, LogShowsThePluginEntriesFilteredBySeverityAndModule) {
  // This run is what fills the log. The log subcommand then reads it from another process, so the
  // entries must have been stored in the state folder.
  ASSERT_EQ(Run({"service", "start", "--product", "tool.product"}).exitCode, 0);
  const Json all = RunJson({"log", "--host"});
  ASSERT_FALSE(all["output"]["host"].empty());
  bool sawTrace = false;
  for (const auto& entry : all["output"]["host"]) sawTrace |= entry["severity"] == 2;
  // Makes sure that there are entries of severity 2, so that the filter below has something to
  // leave out.
  EXPECT_TRUE(sawTrace);
  // The severity is a minimum, so 3 and above may appear, while the module has to match in each
  // entry that is listed.
  const Json notices = RunJson({"log", "--host", "--severity", "3", "--module", "Plugin QOREL"});
  for (const auto& entry : notices["output"]["host"]) {
    EXPECT_GE(entry["severity"].get<int>(), 3);
    EXPECT_EQ(entry["module"], "Plugin QOREL");
  }
}

TEST_F(VexaHostTest, NotifyPrintsTheReplyObject) {
  const Json module = RunJson({"notify", "4109"});
  // ASSERT, because the lines below index into the list, and a const Json must not be indexed out
  // of range.
  ASSERT_EQ(module["output"]["reply"]["items"].size(), 1u);
  const Json& record = module["output"]["reply"]["items"][0];
  EXPECT_EQ(record["object"], 65560);
  ASSERT_FALSE(record["items"].empty());
  EXPECT_EQ(record["items"][0]["name"], 1);
  EXPECT_EQ(record["items"][0]["uint32"], 10007) << "the module ID";
  const auto text = Run({"notify", "4109"});
  // The same item as in the JSON reply, now as text: 10007 is 0x2717, padded to eight digits.
  EXPECT_THAT(text.out, HasSubstr("    1[0]: uint32 10007 (0x00002717)\n"));
  const auto unknown = Run({"notify", "4110"});
  // 4110 is a well-formed ID that gets an error result, so the exit code is 1. Text that is no ID,
  // such as "four" in the error table, exits with 2.
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_THAT(unknown.out, HasSubstr("notify 4110: 0xE0FF0002 unrecognised function"));
}

TEST_F(VexaHostTest, AGlobalSettingIsStoredAnnouncedAndReadAtTheNextStart) {
  auto r = Run({"config", "set", "engine-log", "on"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("system configuration change event: 0x20FF0000 done"));
  // Reading the engine log before the next start shows that the entries found at the end come from
  // that start, not from the change of the setting.
  EXPECT_EQ(RunJson({"log", "--engine"})["output"]["engine"].size(), 0u)
      << "the engine had nothing to say yet";
  // The next start-up reads the stored switch and starts the engine log with it.
  ASSERT_EQ(Run({"service", "start", "--product", "tool.product"}).exitCode, 0);
  EXPECT_FALSE(RunJson({"log", "--engine"})["output"]["engine"].empty());
}

// A file of `size` bytes in the scratch folder, each byte its offset's low bits.
std::string PatternFile(const std::string& folder, const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  // Byte i is (7 * i + 3) mod 256, so the file begins 3, 10, 17. As 7 is odd, 256 bytes in a row
  // contain every byte value once, NUL and 0xFF included, before the pattern repeats.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::string path = folder + "/" + name;
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before a child process reads it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST_F(VexaHostTest, SendPutsTheFilesBytesIntoOnePackage) {
  const std::string small = PatternFile(scratch_.path(), "small.bin", 1);
  // One byte more than the chunk size of 4096, which forces a second chunk. The check below
  // expects the sizes [4096, 1], with kind 2 for the first chunk and kind 3 for the last.
  const std::string edge = PatternFile(scratch_.path(), "edge.bin", 4097);
  const auto r = Run({"send", "--product", "tool.product", "--data", "block", small, edge});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("send 2 files: 0x20250001 done"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("bytes,")))
      << "no progress line when the output is not a terminal";

  const Json outbox = RunJson({"outbox", "--product", "tool.product"});
  ASSERT_EQ(outbox["output"]["packages"].size(), 1u);
  const Json& package = outbox["output"]["packages"][0];
  const Json& items = package["items"];
  // The data block comes first, then the files in the order of the command line, so edge.bin is
  // items[2].
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["type"], "data");
  // The five letters of "block", without a terminator.
  EXPECT_EQ(items[0]["size"], 5);
  EXPECT_EQ(items[2]["chunkSizes"], Json::parse("[4096, 1]"));
  EXPECT_EQ(items[2]["chunkKinds"], Json::parse("[2, 3]"));
  // The item's file name is relative to the package folder, so the two are joined before the
  // stored bytes are compared with the source.
  const fs::path folder = package["folder"].get<std::string>();
  EXPECT_EQ(test_support::ReadWholeFile((folder / items[2]["file"].get<std::string>()).string()),
            test_support::ReadWholeFile(edge));
  bool schema = false;
  // Looks through all the properties, so the test does not depend on the position of the schema
  // among them.
  for (const auto& property : package["properties"]) schema |= property["value"] == "PASKO";
  EXPECT_TRUE(schema) << "the default schema";
}

// Each send makes a package with a data item of its own even though --data is not given, which is
// why "data" is expected twice.
TEST_F(VexaHostTest, SendsAFilelessBufferAndAMemoryDump) {
  const std::string file = PatternFile(scratch_.path(), "buffer.bin", 300);
  ASSERT_EQ(Run({"send", "--product", "tool.product", "--fileless", file}).exitCode, 0);
  ASSERT_EQ(Run({"send", "--product", "tool.product", "--dump", file}).exitCode, 0);
  std::vector<std::string> kinds;
  // No product is named here, and the listing still includes the packages sent for tool.product.
  const Json outbox = RunJson({"outbox"});
  for (const auto& package : outbox["output"]["packages"]) {
    for (const auto& item : package["items"]) kinds.push_back(item["type"]);
  }
  // Sorted, so the test does not depend on the order in which the outbox lists packages and items.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"data", "data", "fileless", "memory_dump"}));
}

TEST_F(VexaHostTest, ASendOnATerminalShowsItsProgress) {
  const std::string file = PatternFile(scratch_.path(), "shown.bin", 200000);
  int terminal = -1;
  // Gives the child a pseudo-terminal as its standard input, output and error, so it takes itself
  // to be run by a user and shows the progress line that a captured run must not contain.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // execl returns only when it fails. The child then leaves with _exit, which skips the exit
  // handlers and buffered output copied from the test program, and 127 makes the exit code check
  // fail.
  if (pid == 0) {
    ::execl(VEXAHOST_PROGRAM, VEXAHOST_PROGRAM, "--state", State().c_str(), "send", "--product",
            "tool.product", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  char buffer[4096];
  // Reading comes before waiting, because a child that blocks on a full terminal buffer would
  // never exit. On Linux the read fails with EIO once the child has closed its side, so a negative
  // result is the normal end here.
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
    screen.append(buffer, static_cast<size_t>(n));
  ::close(terminal);
  EXPECT_EQ(test_support::WaitChild(pid), 0) << screen;
  // Output and error arrive mixed on the terminal, and line ends may be changed to CR LF, so only
  // pieces within one line are searched for.
  EXPECT_THAT(screen, HasSubstr("read 200000 of 200000 bytes, 1 of 1 files, "));
  EXPECT_THAT(screen, HasSubstr("send 1 files: 0x20250001 done"));
}

// An empty outbox is not an error: the exit code is 0 and the whole output is this one line.
TEST_F(VexaHostTest, OutboxOfAFreshStateHasNoPackages) {
  const auto r = Run({"outbox"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "no packages\n");
}

}  // namespace
