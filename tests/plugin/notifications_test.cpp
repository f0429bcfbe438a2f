// Plugin_Interface_OnNotify of the built module: the answer to every notification ID, the three
// replies item by item, and the engine version check of 4118 against real engine files.
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "msg_test_support.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using hostkit_test::OwnedHandle;
using plugin_test::PrintTo;

// IDs under which the plug-in nests its data objects. The first three sit directly in the reply.
// kComponentHandle occurs only inside the object stored under kComponentListHandle, so a test has
// to fetch that list before it can reach a component.
constexpr uint32_t kEntryListHandle = 0x10017;
constexpr uint32_t kModuleRecordHandle = 0x10018;
constexpr uint32_t kComponentListHandle = 0x100BE;
constexpr uint32_t kComponentHandle = 0x100BD;

// A reply object as the host passes it: a wrapper around an empty data object.
class NotificationTest : public PluginHostTest {
 protected:
  // The module is loaded but not initialised here, so a test that needs an organizer must call
  // initialize itself. A failed assertion in this method makes the framework skip the test body,
  // so no test runs with a missing reply object.
  void SetUp() override {
    PluginHostTest::SetUp();
    LoadPlugin();
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &reply_.Handle()), VEXA_MSG_OK);
  }
  // A test that initialised the plug-in (with the engine in the module folder the instance
  // stays) stops it again before the module goes.
  void TearDown() override {
    // This also runs when SetUp failed, hence the check that a module is loaded. The result is not
    // looked at because many tests reach this point without ever having called initialize.
    if (pluginModule().loaded()) plugin().uninitialize();
    PluginHostTest::TearDown();
  }

  // The plug-in receives the address of the wrapper, not the raw data handle. The same wrapper is
  // passed on each call within a test, so replies to several notifications collect in it.
  int32_t Notify(uint32_t id) { return plugin().onNotify(id, &ignored_, &reply_); }
  VEXA_DataHandle reply() const { return reply_.Handle(); }
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }

  // The one nested object of a reply, under its name ID.
  static void Nested(VEXA_DataHandle parent, uint32_t nameId, uint32_t index, OwnedHandle& out) {
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with an
    // unfilled handle and reports further failures.
    ASSERT_EQ(VEXA_Msg_GetDataAt(parent, nameId, index, out.out()), VEXA_MSG_OK) << "nested " << nameId;
  }

  // Nothing was written into the reply.
  void ExpectReplyUntouched() {
    // kComponentHandle is left out because it would appear inside a component list, never at the
    // top level of the reply.
    for (uint32_t nameId : {kEntryListHandle, kModuleRecordHandle, kComponentListHandle}) {
      EXPECT_EQ(hostkit_test::SizeOf(reply(), nameId), 0u) << nameId;
    }
  }

 private:
  int ignored_ = 0;
  VEXA_DataHandleWrapper reply_;
};

struct PlainNotificationCase {
  const char* name;
  uint32_t id;
  int32_t expected;
};

// IDs 4108, 4109 and 4118 are absent because they write a reply and have tests of their own. 4103
// and 4119 are the neighbours just outside the handled range, while 0 and 0xFFFFFFFF are the two
// ends of the 32-bit ID.
const PlainNotificationCase kPlainCases[] = {
    {"BelowTheRange", 4103, vexa::kResultUnknownFunction},
    {"Zero", 0, vexa::kResultUnknownFunction},
    {"N4104", 4104, vexa::kResultDone},
    {"N4105WithoutInstance", 4105, vexa::kResultDone},
    {"N4106", 4106, vexa::kResultDone},
    {"N4107AcceptedWithoutAction", 4107, vexa::kResultAcceptedNoAction},
    {"N4110", 4110, vexa::kResultUnknownFunction},
    {"N4111", 4111, vexa::kResultUnknownFunction},
    {"N4112", 4112, vexa::kResultUnknownFunction},
    {"N4113", 4113, vexa::kResultUnknownFunction},
    {"N4114", 4114, vexa::kResultUnknownFunction},
    {"N4115", 4115, vexa::kResultUnknownFunction},
    {"N4116", 4116, vexa::kResultDone},
    {"N4117WithoutInstance", 4117, vexa::kResultDone},
    {"AboveTheRange", 4119, vexa::kResultUnknownFunction},
    {"Largest", 0xFFFFFFFF, vexa::kResultUnknownFunction},
};

class PlainNotificationTest : public NotificationTest,
                              public ::testing::WithParamInterface<PlainNotificationCase> {};

TEST_P(PlainNotificationTest, AnswersWithoutReplyOrEntry) {
  EXPECT_EQ(Notify(GetParam().id), GetParam().expected);
  ExpectReplyUntouched();
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

// The case name becomes part of the test name, so each row needs a unique name made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlainNotificationTest, ::testing::ValuesIn(kPlainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationTest, EntryListReplyOf4108) {
  const uint64_t handlesBefore = VEXA_MsgTest_LiveHandleCount();
  EXPECT_EQ(Notify(4108), vexa::kResultDone);
  // The count is compared before Nested fetches a handle for the test itself, so that only handles
  // left behind by the notification could change it.
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handlesBefore) << "the nested handle is destroyed";
  EXPECT_EQ(hostkit_test::SizeOf(reply(), kEntryListHandle), 1u);
  OwnedHandle list;
  Nested(reply(), kEntryListHandle, 0, list);
  ExpectItems(list.get(), {U(0x20001, 0), U(1, 1), S(31, 2), S(32, 0x28800008), S(33, 0), S(34, 0), S(35, 0),
                           S(36, 0), U(37, 0), S(38, 2), W(45, u"."), U(46, 1)});
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

TEST_F(NotificationTest, ModuleRecordReplyOf4109) {
  const uint64_t handlesBefore = VEXA_MsgTest_LiveHandleCount();
  EXPECT_EQ(Notify(4109), vexa::kResultDone);
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handlesBefore);
  EXPECT_EQ(hostkit_test::SizeOf(reply(), kModuleRecordHandle), 1u);
  OwnedHandle record;
  Nested(reply(), kModuleRecordHandle, 0, record);
  ExpectItems(record.get(),
              {U(0x20001, 0), U(1, 10007), U(2, 6), U(3, 5), U(4, 0), U(5, 1143), S(6, 2), S(7, 0)});
}

// The reply object is not cleared between notifications: two calls of 4109 leave two records under
// the same ID, at index 0 and 1.
TEST_F(NotificationTest, RepliesAreAppendedOnEveryNotification) {
  EXPECT_EQ(Notify(4109), vexa::kResultDone);
  EXPECT_EQ(Notify(4109), vexa::kResultDone);
  EXPECT_EQ(hostkit_test::SizeOf(reply(), kModuleRecordHandle), 2u);
}

struct NoReplyCase {
  const char* name;
  uint32_t id;
};

class NoReplyObjectTest : public NotificationTest, public ::testing::WithParamInterface<NoReplyCase> {};

// Without a reply object there is nowhere to write: the notification is refused and nothing is
// written or logged (4118 checks no version either).
TEST_P(NoReplyObjectTest, AnswersInvalidParameterAndWritesNothing) {
  // With an organizer stored, 4118 has what it needs to look for the engine, so the empty log
  // below shows that the missing reply object stopped it. ClearLog drops whatever initialize
  // itself logged.
  plugin().initialize(organizer());
  ClearLog();
  const uint64_t handlesBefore = VEXA_MsgTest_LiveHandleCount();
  EXPECT_EQ(plugin().onNotify(GetParam().id, nullptr, nullptr), vexa::kResultInvalidParameter);
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handlesBefore);
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, NoReplyObjectTest,
                         ::testing::Values(NoReplyCase{"EntryList", 4108}, NoReplyCase{"ModuleRecord", 4109},
                                           NoReplyCase{"Components", 4118}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 4118: the engine version check ----------------------------------------------------------

// What the module folder holds for one case.
enum class EngineFile { kEngine, kNone, kNotAModule };

struct VersionCheckCase {
  const char* name;
  // The folder name that GetModulePath's folder gets ("" for the fixture's module folder, which
  // already holds the engine).
  const char* folderName;
  // Read only when folderName is not empty; the fixture's module folder is used as it stands.
  EngineFile engineFile;
  bool pathWithoutBackslash;  // GetModulePath reports the plug-in's name with '/' or no separator
  const char* expectedVersion;
  // The expected entry: 0 none, kNotice the version differs, kError unreadable.
  int32_t entrySeverity;
};

// A notice is expected whenever the folder name and the engine version differ as text: "06.5.1143"
// against "6.5.1143" gives one although the numbers are equal. The "cwd" row with an engine gives
// one too, since the reported folder name is then empty. An unreadable version is reported as "?"
// and logged as an error, whether the file is missing or is no module.
const VersionCheckCase kVersionCases[] = {
    {"EngineInAFolderNamedOtherwise", "", EngineFile::kEngine, false, "6.5.1143", kNotice},
    {"EngineInAFolderNamedAsItsVersion", "6.5.1143", EngineFile::kEngine, false, "6.5.1143", 0},
    {"FolderNamedAsAnotherBuild", "6.5.1142", EngineFile::kEngine, false, "6.5.1143", kNotice},
    {"FolderNameComparedAsText", "06.5.1143", EngineFile::kEngine, false, "6.5.1143", kNotice},
    {"EngineMissing", "6.5.1143", EngineFile::kNone, false, "?", kError},
    {"EngineFileIsNoModule", "6.5.1143", EngineFile::kNotAModule, false, "?", kError},
    // Without a backslash the folder is empty and the engine is "qorelkit.dll" in the current
    // folder: here a folder that holds one.
    {"PathWithoutBackslashFindsTheEngineInTheCurrentFolder", "cwd", EngineFile::kEngine, true, "6.5.1143",
     kNotice},
    {"PathWithoutBackslashAndNoEngineInTheCurrentFolder", "cwd", EngineFile::kNone, true, "?", kError},
};

class VersionCheckTest : public NotificationTest, public ::testing::WithParamInterface<VersionCheckCase> {
 protected:
  void TearDown() override {
    // The current folder belongs to the whole process, so it is put back before temp_, which
    // contains the folder of the case, is destroyed. previousFolder_ stays empty in cases that
    // never changed it.
    if (!previousFolder_.empty()) std::filesystem::current_path(previousFolder_);
    NotificationTest::TearDown();
  }

  // Prepares the folder of the case; answers the path GetModulePath reports and the expected
  // folder, folder name and engine file path of the reply.
  void Prepare(const VersionCheckCase& c, std::u16string& folder, std::u16string& folderName,
               std::u16string& engineFile) {
    std::filesystem::path native;
    if (std::string(c.folderName).empty()) {
      folder = moduleFolder();
      folderName = u"modules";
      native = std::filesystem::path(installFolder()).parent_path() / "modules";
    } else {
      native = std::filesystem::path(temp_.path()) / c.folderName;
      std::filesystem::create_directories(native);
      // copy_file fails when the target exists, so an old file is removed first; removing a file
      // that is not there is no error.
      std::filesystem::remove(native / "qorelkit.dll");
      if (c.engineFile == EngineFile::kEngine) {
        std::filesystem::copy_file(
            std::filesystem::path(installFolder()).parent_path() / "modules" / "qorelkit.dll",
            native / "qorelkit.dll");
      } else if (c.engineFile == EngineFile::kNotAModule) {
        std::ofstream(native / "qorelkit.dll") << "not a module";
      }
      folderName = platform::Utf8ToUtf16(c.folderName);
      folder = native.u16string();
      // The file system path may use '/', but the plug-in splits the module path at a backslash,
      // so the host has to report it with backslashes.
      for (char16_t& ch : folder) {
        if (ch == u'/') ch = u'\\';
      }
      // The closing backslash is part of the folder as the reply reports it, and it lets the file
      // names be appended directly.
      folder += u'\\';
    }
    if (c.pathWithoutBackslash) {
      previousFolder_ = std::filesystem::current_path();
      // With a bare file name as module path, the engine is looked up relative to the current
      // folder, so the process moves into the folder prepared above. The expected folder and
      // folder name become empty, and engineFile ends up as plain "qorelkit.dll".
      std::filesystem::current_path(native);
      host().SetModulePath(u"plugEngineQOREL.dll");
      folder.clear();
      folderName.clear();
    } else {
      host().SetModulePath(folder + u"plugEngineQOREL.dll");
    }
    engineFile = folder + u"qorelkit.dll";
  }

  platform_test::TempDir temp_;
  std::filesystem::path previousFolder_;
};

// Both components share every item except the texts 17 and 18: component 0 carries the folder name
// and the folder, component 1 the engine version and the engine file name.
void ExpectComponent(VEXA_DataHandle list, uint32_t index, const std::u16string& first,
                     const std::u16string& second) {
  SCOPED_TRACE("component " + std::to_string(index));
  OwnedHandle component;
  ASSERT_EQ(VEXA_Msg_GetDataAt(list, kComponentHandle, index, component.out()), VEXA_MSG_OK);
  ExpectItems(component.get(), {U(0x20001, 0), S(1, 2), S(2, 0x28800008), S(3, 1), S(4, 5889), S(5, 1),
                                S(6, 1), W(17, first), W(18, second), U(7, 10007), S(8, 2)});
}

TEST_P(VersionCheckTest, ReportsTheFolderAndTheEngineVersion) {
  const VersionCheckCase& c = GetParam();
  std::u16string folder, folderName, engineFile;
  // The host's module path must be set before the notification, because 4118 derives the folder
  // and the engine file from it.
  Prepare(c, folder, folderName, engineFile);
  plugin().initialize(organizer());  // stores the organizer
  ClearLog();

  const uint64_t handlesBefore = VEXA_MsgTest_LiveHandleCount();
  EXPECT_EQ(Notify(4118), vexa::kResultDone);
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handlesBefore) << "the nested handles are destroyed";

  ASSERT_EQ(hostkit_test::SizeOf(reply(), kComponentListHandle), 1u);
  OwnedHandle list;
  Nested(reply(), kComponentListHandle, 0, list);
  ExpectItems(list.get(), {U(0x20001, 0), U(133785, 0), U(133785, 1)});
  EXPECT_EQ(hostkit_test::SizeOf(list.get(), kComponentHandle), 2u);
  ExpectComponent(list.get(), 0, folderName, folder);
  ExpectComponent(list.get(), 1, platform::Utf8ToUtf16(c.expectedVersion), u"qorelkit.dll");

  // Stays empty for severity 0, so a folder named exactly as the engine version must leave no
  // entry at all.
  std::vector<ExpectedEntry> expected;
  if (c.entrySeverity == kNotice) {
    expected.push_back({kNotice, kEntryPointsSource,
                        u"The version of engine DLL file \"(" + engineFile + u"\" is " +
                            platform::Utf8ToUtf16(c.expectedVersion)});
  } else if (c.entrySeverity == kError) {
    expected.push_back(
        {kError, kEntryPointsSource, u"Cannot get the version of the engine DLL file: " + engineFile});
  }
  EXPECT_EQ(Logged(), Lines(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionCheckTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationTest, VersionCheckWithoutOrganizerUsesAnEmptyPath) {
  platform_test::TempDir emptyFolder;
  const std::filesystem::path previous = std::filesystem::current_path();
  // Without an organizer the engine is looked up as "qorelkit.dll" in the current folder. An empty
  // folder guarantees that none is found, whatever folder the tests were started from.
  std::filesystem::current_path(emptyFolder.path());
  plugin().initialize(nullptr);  // replaces the organizer pointer with null
  ClearLog();
  EXPECT_EQ(Notify(4118), vexa::kResultDone);
  // Reached even when the check above fails, because EXPECT does not leave the test; an ASSERT
  // there could leave later tests in the temporary folder.
  std::filesystem::current_path(previous);

  OwnedHandle list;
  Nested(reply(), kComponentListHandle, 0, list);
  ExpectComponent(list.get(), 0, u"", u"");
  ExpectComponent(list.get(), 1, u"?", u"qorelkit.dll");
  EXPECT_EQ(
      Logged(),
      Lines({{kError, kEntryPointsSource, u"Cannot get the version of the engine DLL file: qorelkit.dll"}}));
}

// The only backslash is the first character, so the folder is "\" and nothing remains for its
// name. The engine component and the log are not checked here, as they depend on what the root
// folder holds.
TEST_F(NotificationTest, AModulePathInTheRootGivesAnEmptyFolderName) {
  host().SetModulePath(u"\\plugEngineQOREL.dll");
  plugin().initialize(organizer());
  ClearLog();
  EXPECT_EQ(Notify(4118), vexa::kResultDone);
  OwnedHandle list;
  Nested(reply(), kComponentListHandle, 0, list);
  ExpectComponent(list.get(), 0, u"", u"\\");
}

}  // namespace
