// vexahost run as a process: its subcommands' happy paths and errors, exit codes, messages and
// JSON output, each run on a fresh state folder.
#include "child_process.h"
#include "platform/text.h"
#include "support.h"
#include "vexareg_command.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

const ErrorCase kErrorCases[] = {
    {"NoCommand", {}, 2, "vexahost: error: a command is required"},
    {"UnknownCommand", {"fly"}, 2, "vexahost: error: unknown command \"fly\" (vexahost help lists them)"},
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
    {"SetWithoutValue", {"option", "set", "--product", "p", "number-8"}, 2, "option set needs VALUE"},
    {"ProductTooLong", {"service", "start", "--product", std::string(130, 'p')}, 2, "129 at most"},
    {"UnknownCode", {"codes", "0x12345678"}, 2, "not a result code of the plug-in or the host kit"},
    {"UnknownSetting", {"config", "set", "colour", "red"}, 2, "unknown setting \"colour\""},
    {"BadSwitch", {"config", "set", "pe-only", "maybe"}, 2, "pe-only is on or off"},
    {"BadLevel", {"config", "set", "engine-log-level", "4x"}, 2, "is a level from 0 (fatal) to 4 (debug)"},
    {"LevelOutOfRange",
     {"config", "set", "engine-log-level", "5"},
     2,
     "is a level from 0 (fatal) to 4 (debug)"},
    {"NegativeLevel",
     {"config", "set", "engine-log-level", "-1"},
     2,
     "is a level from 0 (fatal) to 4 (debug)"},
    {"GuidNotAGuid", {"config", "set", "client-guid", "not-a-guid"}, 2, "client-guid takes a GUID like"},
    {"GuidWithoutDashes",
     {"config", "set", "client-guid", "0F8FAD5BD9CB469FA16570867728950E0000"},
     2,
     "client-guid takes a GUID like"},
    {"UnknownSchema",
     {"send", "--product", "p", "--schema", "OTHER", "/etc/hostname"},
     2,
     "unknown schema \"OTHER\"; the plug-in takes the schemas PASKO"},
    {"SendAFolder", {"send", "--product", "p", "/tmp"}, 2, "/tmp is a folder; name the files in it"},
    {"PluginFolder",
     {"--plugin", "/tmp", "service", "start", "--product", "p"},
     3,
     "--plugin names the folder /tmp; pass the plug-in file in it"},
    {"StateWithBackslash",
     {"--state", "state\\one", "outbox"},
     2,
     "has a \\ in its name, which the host's file layer takes for a folder separator"},
    {"EmptyState", {"--state", "", "outbox"}, 2, "--state names no folder"},
    {"HostLogLevelOutOfRange", {"--host-log-level", "9", "outbox"}, 2, "--host-log-level is 0 (off) to 5"},
    {"BadSince", {"log", "--since", "yesterday"}, 2, "--since takes 2027-01-01T04:30:00Z (UTC)"},
    {"BadTail", {"log", "--tail", "many"}, 2, "--tail takes a number"},
    {"MissingOptionValue", {"outbox", "--product"}, 2, "--product needs a value (ID)"},
    {"FlagWithValue", {"--json=yes", "outbox"}, 2, "--json takes no value"},
    {"CommandOptionBeforeCommand",
     {"--product", "p", "outbox"},
     2,
     "--product belongs to a command; put it after the command"},
    {"UnexpectedArgument",
     {"service", "start", "--product", "p", "extra"},
     2,
     "unexpected argument \"extra\""},
    {"ActionMissing", {"service"}, 2, "service needs an action: start, stop"},
    {"HelpOfNothing", {"help", "fly"}, 2, "unknown COMMAND \"fly\""},
    {"BadNotification", {"notify", "four"}, 2, "is not a notification ID"},
    {"SendMissingFile", {"send", "--product", "p", "/no/such/file"}, 2, "cannot read /no/such/file"},
    {"SendMissingDataFile",
     {"send", "--product", "p", "--data", "@/no/such/data"},
     2,
     "cannot read the data file"},
    {"FilelessTakesOneFile", {"send", "--product", "p", "--fileless", "a", "b"}, 2, "takes exactly one FILE"},
    {"SendWithoutProduct", {"send", "x"}, 2, "send needs --product ID"},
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

TEST_F(VexaHostTest, ServiceStartAndStopReportEveryStep) {
  const Json start = RunJson({"service", "start", "--product", "tool.product"});
  std::vector<std::string> steps;
  for (const auto& step : start["steps"]) {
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
  EXPECT_THAT(stop.out, HasSubstr("service stop: 0xE0250002 context allocation failed"));
  EXPECT_THAT(stop.err, HasSubstr("has no context in this host lifetime"));
  EXPECT_THAT(stop.err, HasSubstr("'vexahost shell'")) << "the way to run start and stop in one lifetime";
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

// vexahost run with a terminal as its standard streams: what the terminal showed, and how the
// process ended (its exit code, or 128 + the signal that ended it). With `interruptOn`, SIGINT is
// sent once the screen shows that text; `typed` is what the user types at the terminal.
struct TerminalRun {
  std::string screen;
  int status = -1;
};
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, const std::string& interruptOn = {},
                          const std::string& typed = {}) {
  TerminalRun run;
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(VEXAHOST_PROGRAM)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(VEXAHOST_PROGRAM, argv.data());
    ::_exit(127);
  }
  if (!typed.empty() && ::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
    return run;
  bool interrupted = false;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    run.screen.append(buffer, static_cast<size_t>(n));
    if (!interruptOn.empty() && !interrupted && run.screen.find(interruptOn) != std::string::npos) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct ProgressCase {
  const char* name;
  const char* mode;  // "" for a multi-file send, else --dump or --fileless
  const char* finalLine;
  const char* stepLine;
};

class VexaHostProgressTest : public VexaHostTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(VexaHostProgressTest, ASendOnATerminalShowsItsProgressInMiBAndPercent) {
  const std::string file = PatternFile(scratch_.path(), "shown.bin", 200000);
  std::vector<std::string> arguments{"--state", State(), "send", "--product", "tool.product"};
  if (*GetParam().mode != '\0') arguments.push_back(GetParam().mode);
  arguments.push_back(file);
  const TerminalRun run = RunOnTerminal(arguments);
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_THAT(run.screen, HasSubstr(GetParam().finalLine));
  EXPECT_THAT(run.screen, HasSubstr(GetParam().stepLine));
}

const ProgressCase kProgressCases[] = {
    {"Files", "", "read 0.2 of 0.2 MiB (100%), 1 of 1 file, ", "send 1 file: 0x20250001 done"},
    {"MemoryDump", "--dump", "sent 0.2 of 0.2 MiB (100%), ", "send memory dump: 0x20250001 done"},
    {"Fileless", "--fileless", "sent 0.2 of 0.2 MiB (100%), ", "send fileless: 0x20250001 done"},
};
INSTANTIATE_TEST_SUITE_P(Modes, VexaHostProgressTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaHostTest, AnInterruptedSendEndsItsProgressLineWithANewline) {
  ASSERT_EQ(Run({"option", "set", "--product", "tool.product", "max-package-kb", "0"}).exitCode, 0);
  // Large enough that the send still runs when the first progress line is drawn (after 200 ms),
  // however fast the machine: just under the 2 GiB the plug-in takes, seconds of reading (a file
  // of 160 MiB was often read whole before the first line). Sparse, and interrupted early, so it
  // costs little disk.
  const std::string file = scratch_.file("large.bin");
  ASSERT_EQ(::truncate((std::ofstream(file), file.c_str()), 1920ll << 20), 0);
  const TerminalRun run =
      RunOnTerminal({"--state", State(), "send", "--product", "tool.product", file}, "reading ");
  EXPECT_EQ(run.status, 128 + SIGINT) << run.screen;
  const size_t line = run.screen.rfind("reading ");
  ASSERT_NE(line, std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find('\n', line), std::string::npos) << "the line was ended: " << run.screen;

  // The interrupted send's hidden temporaries go with the product's next context.
  const auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(State())) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
        names.push_back(entry.path().string());
    }
    return names;
  };
  EXPECT_FALSE(temporaries().empty()) << "the interrupt came while the engine spooled the file";
  ASSERT_EQ(Run({"service", "start", "--product", "tool.product"}).exitCode, 0);
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
}

// An empty outbox is not an error: the exit code is 0 and the whole output is this one line.
TEST_F(VexaHostTest, OutboxOfAFreshStateHasNoPackages) {
  const auto r = Run({"outbox"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "no packages\n");
}

// --- the conventions of a command-line tool ---------------------------------------------------

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  const char* out;  // part of standard output
};

class VexaHostOutputTest : public VexaHostTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(VexaHostOutputTest, PrintsWhatTheCommandLineAsksFor) {
  const auto r = Run(GetParam().arguments);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(GetParam().out)) << r.err;
}

const OutputCase kOutputCases[] = {
    {"Version", {"--version"}, 0, "vexahost 6.5."},
    {"VersionAfterACommand", {"outbox", "--version"}, 0, "vexahost 6.5."},
    {"HelpCommand", {"help"}, 0, "Usage: vexahost [GLOBAL OPTIONS] COMMAND"},
    {"HelpOfAGroup",
     {"help", "service"},
     0,
     "Usage: vexahost service start --product ID\n       vexahost service stop"},
    {"HelpOfACommand", {"help", "outbox"}, 0, "vexahost outbox extract PACKAGE DIR"},
    {"HelpFlagAfterACommand", {"send", "--help"}, 0, "Usage: vexahost send --product ID [--schema ID]"},
    {"GlobalOptionAfterTheCommand", {"codes", "0x20250001", "--quiet"}, 0, "0x20250001  done"},
    {"OptionWithEquals",
     {"option", "list",
      "--state="
      "elsewhere"},
     0,
     "max-package-kb"},
    {"OptionListHasMeaningKindAndUnit",
     {"option", "list"},
     0,
     "0x12570009  max-package-kb    number (KiB)  the largest package the engine takes; 0 = no limit"},
    {"CodeOfTheHostKit", {"codes", "0xE0140010"}, 0, "0xE0140010  value not stored: "},
    {"CodeZero", {"codes", "0"}, 0, "0x00000000  no error"},
};
INSTANTIATE_TEST_SUITE_P(Cases, VexaHostOutputTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaHostTest, WithoutArgumentsItPrintsTheUsage) {
  const auto r = test_support::RunChild(VEXAHOST_PROGRAM, {}, scratch_.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("Usage: vexahost [GLOBAL OPTIONS] COMMAND"));
  EXPECT_THAT(r.err, HasSubstr("  service start           start a product's feedback service\n"));
}

struct SuggestionCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

class VexaHostSuggestionTest : public VexaHostTest, public ::testing::WithParamInterface<SuggestionCase> {};

TEST_P(VexaHostSuggestionTest, AMisspeltWordGetsItsNearestSpelling) {
  const auto r = Run(GetParam().arguments);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_THAT(r.err, HasSubstr(std::string("vexahost: error: ") + GetParam().message));
}

const SuggestionCase kSuggestionCases[] = {
    {"Command", {"servce", "start"}, "unknown command \"servce\"; did you mean service?"},
    {"Action",
     {"service", "strat", "--product", "p"},
     "unknown action \"strat\" of service; did you mean start?"},
    {"CommandOption",
     {"service", "start", "--prodcut", "p"},
     "unknown option --prodcut for service start; did you mean --product?"},
    {"GlobalOption", {"--jsn", "outbox"}, "unknown option --jsn; did you mean --json?"},
    {"ContextOption",
     {"option", "get", "--product", "p", "numbr-8"},
     "unknown option \"numbr-8\"; did you mean number-8?"},
    {"Setting", {"config", "get", "pe-onl"}, "unknown setting \"pe-onl\"; did you mean pe-only?"},
    {"NothingClose", {"frobnicate"}, "unknown command \"frobnicate\" (vexahost help lists them)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, VexaHostSuggestionTest, ::testing::ValuesIn(kSuggestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

class VexaHostJsonErrorTest : public VexaHostTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(VexaHostJsonErrorTest, AnErrorUnderJsonIsAnObjectWithTheExitCode) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.push_back("--json");
  const auto r = Run(arguments);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  const Json parsed = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << "standard output: " << r.out;
  EXPECT_EQ(parsed["exitCode"], GetParam().exitCode);
  EXPECT_THAT(parsed.value("error", std::string()), HasSubstr(GetParam().message));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("vexahost: error:"))) << "the error is in the object only";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VexaHostJsonErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownCommand", {"fly"}, 2, "unknown command \"fly\""},
        ErrorCase{"UnknownOption", {"outbox", "--colour"}, 2, "unknown option --colour for outbox"},
        ErrorCase{"NoCommand", {}, 2, "a command is required"},
        ErrorCase{
            "BadValue", {"option", "set", "--product", "p", "number-8", "x"}, 2, "number-8 takes a number"},
        ErrorCase{"PluginMissing",
                  {"--plugin", "/no/such.so", "service", "start", "--product", "p"},
                  3,
                  "was not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaHostTest, QuietPrintsOnlyTheResult) {
  auto r = Run({"--quiet", "service", "start", "--product", "tool.product"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "service start: 0x20250001 done\n") << "no lifecycle steps";
  EXPECT_EQ(r.err, "") << "no notes, not even the first run's";
  r = Run({"option", "get", "--product", "tool.product", "number-8", "--quiet"});
  EXPECT_EQ(r.out, "option get number-8: 0x20250001 done\nnumber-8 = 100\n");
  r = Run({"--quiet", "--plugin", "/no/such.so", "service", "start", "--product", "p"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err, HasSubstr("vexahost: error: ")) << "errors still show";
}

// Every command that asks the plug-in for something shows its success the same way: its step
// line with the code and its name, and exit code 0.
TEST_F(VexaHostTest, EverySuccessIsPrintedTheSameWay) {
  const std::string file = PatternFile(scratch_.path(), "one.bin", 10);
  const std::vector<std::vector<std::string>> commands = {
      {"service", "start", "--product", "p"},
      {"option", "set", "--product", "p", "number-8", "5"},
      {"option", "get", "--product", "p", "number-8"},
      {"config", "set", "engine-log", "off"},
      {"send", "--product", "p", file},
      {"notify", "4109"},
  };
  const ::testing::Matcher<std::string> step = ::testing::MatchesRegex("[a-z0-9 -]+: 0x[0-9A-F]{8} [a-z ]+");
  for (const auto& command : commands) {
    std::vector<std::string> arguments = command;
    arguments.push_back("--quiet");
    const auto r = Run(arguments);
    EXPECT_EQ(r.exitCode, 0) << command[0] << ": " << r.out << r.err;
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_THAT(first, step) << command[0];
    EXPECT_THAT(first, ::testing::AnyOf(::testing::EndsWith(" done"), ::testing::EndsWith(" no error")))
        << command[0];
  }
}

TEST_F(VexaHostTest, TheEmptyProductIdIsRefusedByEveryCommand) {
  const std::vector<std::vector<std::string>> commands = {
      {"service", "start", "--product", ""},
      {"service", "stop", "--product", ""},
      {"option", "set", "--product", "", "number-8", "1"},
      {"option", "get", "--product", "", "number-8"},
      {"send", "--product", "", "/etc/hostname"},
      {"outbox", "--product", ""},
  };
  for (const auto& command : commands) {
    const auto r = Run(command);
    EXPECT_EQ(r.exitCode, 2) << command[0];
    EXPECT_THAT(r.err, HasSubstr("the product ID is empty; name the product")) << command[0];
    EXPECT_FALSE(fs::exists(fs::path(State()) / "host.log")) << command[0] << ": the plug-in was not started";
  }
}

TEST_F(VexaHostTest, TheStateFolderIsTakenWhole) {
  const std::string spaced = scratch_.file("state with spaces");
  const auto r = test_support::RunChild(
      VEXAHOST_PROGRAM, {"--state", spaced, "service", "start", "--product", "p"}, scratch_.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(fs::path(spaced) / "host.log"));
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) {
    const std::string name = entry.path().filename();
    if (name.rfind("child-", 0) != 0) entries.push_back(name);  // the child's captured output
  }
  EXPECT_THAT(entries, ::testing::UnorderedElementsAre("state with spaces")) << "nothing beside it";
}

TEST_F(VexaHostTest, LogTakesATailAndATime) {
  ASSERT_EQ(Run({"service", "start", "--product", "tool.product"}).exitCode, 0);
  const Json all = RunJson({"log", "--host"});
  ASSERT_GT(all["output"]["host"].size(), 3u);
  const Json tail = RunJson({"log", "--host", "--tail", "3"});
  ASSERT_EQ(tail["output"]["host"].size(), 3u);
  EXPECT_EQ(tail["output"]["host"][2], all["output"]["host"].back()) << "the last entries";
  EXPECT_EQ(RunJson({"log", "--host", "--since", "2d"})["output"]["host"].size(),
            all["output"]["host"].size());
  EXPECT_EQ(RunJson({"log", "--host", "--since", "2999-01-01T00:00:00Z"})["output"]["host"].size(), 0u);
  EXPECT_EQ(RunJson({"log", "--host", "--since", "2000-01-01"})["output"]["host"].size(),
            all["output"]["host"].size());
  EXPECT_EQ(RunJson({"log", "--engine", "--tail", "0"})["output"]["engine"].size(), 0u);
}

TEST_F(VexaHostTest, ConfigGetReadsWhatConfigSetStored) {
  Json settings = RunJson({"config", "get"})["output"]["settings"];
  EXPECT_TRUE(settings["engine-log"].is_null()) << "nothing stored on a fresh state";
  ASSERT_EQ(Run({"config", "set", "engine-log-level", "3"}).exitCode, 0);
  ASSERT_EQ(Run({"config", "set", "pe-only", "on"}).exitCode, 0);
  ASSERT_EQ(Run({"config", "set", "client-guid", "0F8FAD5B-D9CB-469F-A165-70867728950E"}).exitCode, 0);
  settings = RunJson({"config", "get"})["output"]["settings"];
  EXPECT_EQ(settings["engine-log-level"], 3);
  EXPECT_EQ(settings["pe-only"], "on");
  EXPECT_EQ(settings["client-guid"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(Run({"config", "get", "pe-only"}).out, "pe-only = on\n");
}

TEST_F(VexaHostTest, OptionListGivesEveryOptionAMeaningAKindAndAUnit) {
  const Json list = RunJson({"option", "list"})["output"]["options"];
  ASSERT_EQ(list.size(), 16u);
  for (const Json& option : list) {
    EXPECT_FALSE(option["meaning"].get<std::string>().empty()) << option["name"];
    EXPECT_THAT(option["kind"].get<std::string>(), ::testing::AnyOf("number", "text", "bytes", "record"));
  }
  EXPECT_EQ(list[5]["name"], "max-package-kb");
  EXPECT_EQ(list[5]["unit"], "KiB");
}

TEST_F(VexaHostTest, AMessageNamesTheCauseAndTheNextStep) {
  // A library that is not the plug-in, with an engine beside it.
  const fs::path folder = fs::path(scratch_.path()) / "other";
  fs::create_directories(folder);
  fs::copy_file(VEXAHOST_MSGBUFFER, folder / "libother.so");
  fs::copy_file(fs::path(VEXAHOST_PLUGIN).parent_path() / "qorelkit.dll", folder / "qorelkit.dll");
  auto r = Run({"--plugin", (folder / "libother.so").string(), "service", "start", "--product", "p"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err, HasSubstr("is not a plug-in: it lacks Plugin_Interface_Initialize"));
  EXPECT_THAT(r.err, HasSubstr("pass the plug-in module plugEngineQOREL.so with --plugin"));
  // A file that is no library at all.
  const std::string text = PatternFile(folder.string(), "notes.so", 100);
  r = Run({"--plugin", text, "service", "start", "--product", "p"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err, HasSubstr("does not load (system error"));
  EXPECT_THAT(r.err, HasSubstr("it is not a library of this system"));
  // A FIFO to send.
  const std::string fifo = scratch_.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = Run({"send", "--product", "p", fifo});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr(fifo + " is a FIFO (named pipe)"));
  EXPECT_THAT(r.err, HasSubstr("write what it carries into a file and send that"));
  // A text option read into a buffer that is too small.
  ASSERT_EQ(Run({"option", "set", "--product", "p", "text-15", "twenty-five characters.."}).exitCode, 0);
  r = Run({"option", "get", "--product", "p", "text-15", "--size", "4"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_THAT(r.err, HasSubstr("the buffer of 4 bytes is too small: text-15 needs 25; pass --size 25"));
  EXPECT_THAT(Run({"option", "get", "--product", "p", "text-15", "--size", "25"}).out,
              HasSubstr("text-15 = twenty-five characters.."));
}

// --- one host across commands ------------------------------------------------------------------

std::string CommandFile(const std::string& folder, const std::string& text) {
  const std::string path = folder + "/commands.txt";
  std::ofstream(path) << text;
  return path;
}

TEST_F(VexaHostTest, AShellRunsItsCommandsInOneHostLifetime) {
  const std::string file = PatternFile(scratch_.path(), "one.bin", 3000);
  const std::string commands = CommandFile(scratch_.path(),
                                           "# a product's whole service in one lifetime\n"
                                           "service start --product tool.product\n"
                                           "\n"
                                           "send --product tool.product --data 'a block' " +
                                               file +
                                               "\n"
                                               "option get --product tool.product number-8   # the default\n"
                                               "service stop --product tool.product\n");
  auto r = Run({"shell", commands});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = r.out.find(text); at != std::string::npos; at = r.out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Plugin_Interface_Initialize: 0x20250001 done"), 1u);
  EXPECT_EQ(count("Plugin_Interface_PostInitialize: "), 1u);
  EXPECT_EQ(count("Plugin_Interface_Uninitialize: 0x20250001 done"), 1u);
  EXPECT_EQ(count("service start: 0x20250001 done"), 1u) << "send uses the service the shell started";
  EXPECT_THAT(r.out, HasSubstr("send 1 file: 0x20250001 done"));
  EXPECT_THAT(r.out, HasSubstr("number-8 = 100"));
  EXPECT_THAT(r.out, HasSubstr("service stop: 0x20250001 done"));
  EXPECT_LT(r.out.find("service stop: 0x20250001 done"), r.out.find("Plugin_Interface_PreUninitialize"));
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;

  // With --json: one object per command, then one for the shutdown.
  r = Run({"--json", "shell", commands});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Json> objects;
  std::stringstream stream(r.out);
  for (Json object; stream >> std::ws && stream.peek() != EOF;) {
    stream >> object;
    objects.push_back(object);
  }
  ASSERT_EQ(objects.size(), 5u) << r.out;
  EXPECT_EQ(objects[0]["command"], "service start --product tool.product");
  EXPECT_EQ(objects[0]["steps"][0]["step"], "Plugin_Interface_Initialize")
      << "the start-up goes with the first";
  EXPECT_EQ(objects[2]["output"]["value"], 100);
  EXPECT_EQ(objects[4]["command"], "(end of shell)");
  EXPECT_EQ(objects[4]["steps"].back()["step"], "Plugin_Interface_Uninitialize");
  EXPECT_EQ(objects[4]["output"]["commands"], 4);
}

TEST_F(VexaHostTest, AShellOnATerminalPromptsForEachCommand) {
  // The terminal ends the input with Ctrl-D at the start of a line.
  const TerminalRun run = RunOnTerminal({"--state", State(), "shell"}, {}, "codes 0\noutbox\n\x04");
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_THAT(run.screen, HasSubstr("0x00000000  no error"));
  EXPECT_THAT(run.screen, HasSubstr("no packages"));
  const auto prompts = [&] {
    size_t count = 0;
    for (size_t at = run.screen.find("vexahost> "); at != std::string::npos;
         at = run.screen.find("vexahost> ", at + 1))
      ++count;
    return count;
  }();
  EXPECT_EQ(prompts, 3u) << "one before each line and one before the end of input: " << run.screen;
}

TEST_F(VexaHostTest, AShellKeepsGoingAfterAFailureAndExitsWithTheFirstFailure) {
  const std::string commands = CommandFile(scratch_.path(),
                                           "service stop --product never.started\n"
                                           "bogus\n"
                                           "--state elsewhere outbox\n"
                                           "demo\n"
                                           "send --product p 'unclosed\n"
                                           "service start --product p\n");
  const auto r = Run({"shell", commands});
  EXPECT_EQ(r.exitCode, 1) << "the stop's failure came first";
  EXPECT_THAT(r.err, HasSubstr("start it first in this shell"));
  EXPECT_THAT(r.err, HasSubstr("unknown command \"bogus\""));
  EXPECT_THAT(r.err, HasSubstr("--state is set for the whole shell"));
  EXPECT_THAT(r.err, HasSubstr("demo runs a host lifetime of its own"));
  EXPECT_THAT(r.err, HasSubstr("line 5: the quote ' is not closed"));
  EXPECT_THAT(r.out, HasSubstr("service start: 0x20250001 done"));
}

// --- honest outcomes -------------------------------------------------------------------------

TEST_F(VexaHostTest, ASendThatLeftAFileOutSaysWhichAndWhyAndExitsWithItsCode) {
  const std::string kept = PatternFile(scratch_.path(), "kept.bin", 100);
  const std::string empty = PatternFile(scratch_.path(), "empty.bin", 0);
  auto r = Run({"send", "--product", "p", kept, empty});
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("  in the package: " + kept + " (item 1, 100 bytes)"));
  EXPECT_THAT(r.out, HasSubstr("  left out: " + empty + ": empty: the plug-in leaves out files of 0 bytes"));
  EXPECT_THAT(r.err, HasSubstr("1 of 2 requested files left out of the package"));

  ASSERT_EQ(Run({"config", "set", "pe-only", "on"}).exitCode, 0);
  const Json sent = RunJson({"send", "--product", "p", kept}, 4);
  ASSERT_EQ(sent["output"]["files"].size(), 1u);
  EXPECT_EQ(sent["output"]["files"][0]["inPackage"], false);
  EXPECT_EQ(sent["output"]["files"][0]["reason"],
            "not a PE file while pe-only is on (vexahost config get pe-only)");
}

TEST_F(VexaHostTest, ASendSaysAFileItCouldNotReadIsLeftOut) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  const std::string kept = PatternFile(scratch_.path(), "kept.bin", 100);
  const std::string locked = PatternFile(scratch_.path(), "locked.bin", 100);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const auto r = Run({"send", "--product", "p", kept, locked});
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("  left out: " + locked + ": not readable: Permission denied"));
}

TEST_F(VexaHostTest, ASendRefusedForItsSizeNamesTheLimitItsOptionAndTheSize) {
  const std::string big = scratch_.file("report.bin");
  ASSERT_EQ(::truncate((std::ofstream(big), big.c_str()), 11ll << 20), 0);
  const std::string expected =
      "package limit 10240 KiB (option max-package-kb, 0 = no limit); report.bin is 11264 KiB; raise the "
      "limit "
      "with: vexahost option set --product p max-package-kb N";
  for (const char* mode : {"", "--dump", "--fileless"}) {
    std::vector<std::string> arguments{"send", "--product", "p", big};
    if (*mode != '\0') arguments.insert(arguments.begin() + 1, mode);
    const auto r = Run(arguments);
    EXPECT_EQ(r.exitCode, 1) << mode << r.out;
    EXPECT_THAT(r.err, HasSubstr(expected)) << mode;
  }
  EXPECT_EQ(RunJson({"outbox"})["output"]["packages"].size(), 0u);
}

TEST_F(VexaHostTest, ADumpOverTheLimitIsRefusedBeforeTheFileIsRead) {
  // 3 GiB of holes: reading them into memory would take 3 GiB, mapping takes nothing.
  const std::string huge = scratch_.file("huge.bin");
  ASSERT_EQ(::truncate((std::ofstream(huge), huge.c_str()), 3ll << 30), 0);
  const auto r = Run({"send", "--dump", "--product", "p", huge});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(
      r.err,
      HasSubstr("package limit 10240 KiB (option max-package-kb, 0 = no limit); huge.bin is 3145728 KiB"));
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "KiB of the largest child so far";
}

TEST_F(VexaHostTest, TheFirstRunsExpectedEntriesAreNotShownAsErrors) {
  const auto r = Run({"demo"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t errors = r.out.find("host log entries of severity 3 and more:");
  const size_t expected = r.out.find("expected on the product's first run");
  ASSERT_NE(errors, std::string::npos) << r.out;
  ASSERT_NE(expected, std::string::npos) << r.out;
  const std::string errorPart = r.out.substr(errors, expected - errors);
  EXPECT_EQ(errorPart.find("VEXA error code0xe0140010"), std::string::npos) << errorPart;
  EXPECT_THAT(r.out.substr(expected), HasSubstr("Query 0x12570004 fail, VEXA error code0xe0140010"));
  const Json log = RunJson({"log", "--host", "--severity", "5"});
  size_t marked = 0;
  for (const Json& entry : log["output"]["host"]) marked += entry.contains("expected") ? 1 : 0;
  EXPECT_GE(marked, 8u) << "the eight stored options, each looked up on the first run";
}

// --- outbox ----------------------------------------------------------------------------------

TEST_F(VexaHostTest, OutboxListsPackagesByTimeWithTheirSourcesAndGivesTheirItemsBack) {
  const std::string first = PatternFile(scratch_.path(), "first.txt", 700);
  const std::string second = PatternFile(scratch_.path(), "second.bin", 5000);
  ASSERT_EQ(Run({"send", "--product", "b.product", first}).exitCode, 0);
  ASSERT_EQ(Run({"send", "--product", "a.product", "--data", "xyz", second, first}).exitCode, 0);
  const Json listed = RunJson({"outbox"})["output"]["packages"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["product"], "b.product") << "oldest first, not by product or name";
  EXPECT_LE(listed[0]["written"].get<std::string>(), listed[1]["written"].get<std::string>());
  EXPECT_THAT(listed[0]["written"].get<std::string>(), ::testing::MatchesRegex("....-..-..T..:..:..Z"));
  EXPECT_EQ(listed[1]["items"][1]["source"], second);
  EXPECT_EQ(listed[1]["items"][2]["source"], first);
  const auto text = Run({"outbox"});
  EXPECT_THAT(text.out, HasSubstr("  a.product  3 items, 5.6 KiB\n"));
  EXPECT_THAT(text.out, HasSubstr("  item 1: file, 4.9 KiB  from " + second + "\n"));

  const std::string name = listed[1]["package"];
  const auto shown = Run({"outbox", "show", name.substr(0, 24)});
  EXPECT_EQ(shown.exitCode, 1 - 1) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("KV_FB_HANDLE_PROP_SCHEMA_ID = PASKO"));
  const std::string target = scratch_.file("extracted");
  ASSERT_EQ(Run({"outbox", "extract", name, target}).exitCode, 0);
  EXPECT_EQ(test_support::ReadWholeFile(target + "/second.bin"), test_support::ReadWholeFile(second));
  EXPECT_EQ(test_support::ReadWholeFile(target + "/first.txt"), test_support::ReadWholeFile(first));
  EXPECT_EQ(test_support::ReadWholeFile(target + "/data-block.bin"), "xyz");
  const auto again = Run({"outbox", "extract", name, target});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_THAT(again.err, HasSubstr("exists already; extract into an empty folder (nothing is overwritten)"));
  const auto ambiguous = Run({"outbox", "show", "pkg-"});
  EXPECT_EQ(ambiguous.exitCode, 2);
  EXPECT_THAT(ambiguous.err, HasSubstr("\"pkg-\" names 2 packages"));
}

TEST_F(VexaHostTest, OutboxUsesTheWrittenTimeOfTheManifestWhenItHasOne) {
  ASSERT_EQ(Run({"send", "--product", "p", PatternFile(scratch_.path(), "x.bin", 10)}).exitCode, 0);
  const Json package = RunJson({"outbox"})["output"]["packages"][0];
  const fs::path manifest = fs::path(package["folder"].get<std::string>()) / "manifest.json";
  Json written = Json::parse(test_support::ReadWholeFile(manifest.string()));
  written["written"] = "2027-01-01T04:30:00Z";
  std::ofstream(manifest) << written.dump();
  EXPECT_EQ(RunJson({"outbox"})["output"]["packages"][0]["written"], "2027-01-01T04:30:00Z");
}

// --- manual pages and completion -------------------------------------------------------------

TEST_F(VexaHostTest, TheManualPageAndTheCompletionKnowEveryCommand) {
  const std::string manual = test_support::ReadWholeFile(std::string(VEXAHOST_DOCS) + "/vexahost.1");
  const std::string completion = test_support::ReadWholeFile(std::string(VEXAHOST_DOCS) + "/vexahost.bash");
  const std::string usage = Run({"help"}).out;
  std::stringstream lines(usage.substr(usage.find("Commands:\n")));
  std::string line;
  std::getline(lines, line);
  size_t commands = 0;
  while (std::getline(lines, line) && !line.empty()) {
    const std::string words = line.substr(2, line.find("  ", 2) - 2);
    std::string roff = words;
    EXPECT_THAT(manual, HasSubstr("\\fBvexahost " + roff)) << words;
    EXPECT_THAT(completion, HasSubstr("\"" + words + "\")")) << words;
    ++commands;
  }
  EXPECT_GE(commands, 17u);
  EXPECT_THAT(manual, HasSubstr(".B 4\na send made its package but left a requested file out"));
}

TEST_F(VexaHostTest, TheManualPageAndTheCompletionOfVexaregNameEveryOption) {
  const std::string manual = test_support::ReadWholeFile(std::string(VEXAHOST_DOCS) + "/vexareg.1");
  const std::string completion = test_support::ReadWholeFile(std::string(VEXAHOST_DOCS) + "/vexareg.bash");
  for (const vexareg::OptionRow& option : vexareg::OptionRows()) {
    const std::string flag = platform::Utf16ToUtf8(std::u16string(option.flag));
    std::string roff;
    for (char c : flag) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_THAT(manual, HasSubstr(".B " + roff)) << flag;
    EXPECT_THAT(completion, HasSubstr(" " + flag)) << flag;
  }
  EXPECT_THAT(manual, HasSubstr(".B /s\nQueries the key and every key below it"));
  EXPECT_THAT(completion, HasSubstr("QUERY) COMPREPLY=($(compgen -W \"/v /ve /s /reg:32 /reg:64 /?\""));
}

}  // namespace
