// Feedback through IQORELInterface::CallFunc with the engine object and the engine stand-in:
// multi-file feedback from a client command, the send, add, destroy, dump, file-less and
// size-limit functions, the handle's properties, the file chunks with their kinds and sizes,
// skipped files, the PE-only setting, failures and the handle counts after every path. The
// engine journal, the outbox packages and the handle counts of the engine object are the
// evidence.
#include "QOREL_EngineConfig.h"
#include "engine_object_access.h"
#include "feedback_support.h"
#include "hostkit/FileAccessService.h"
#include "hostkit/HostRuntime.h"
#include "platform/text.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace feedback_test;
using engine_test::Pattern;
using engine_test::RecordedCall;
using hostkit::FileAccessFunction;
using hostkit::FileAccessService;

// A version-2 request over the caller's buffers.
struct Request {
  // The texts and buffers live in this object because the record holds bare pointers into them. A
  // copied Request would still point at the buffers of its source until Build runs on the copy.
  std::string schema = "PASKO";
  // Five bytes, which is why the tests that send a default Request expect the chunk (1, 5) first
  // in the journal.
  std::vector<uint8_t> data = engine_test::Bytes("hello");
  std::vector<std::u16string> paths;
  // Points into the strings of `paths`, so a change of `paths` makes these entries stale until
  // Build runs again.
  std::vector<const char16_t*> pointers;
  _VEXA_FeedbackDataEx record{};

  Request() { Build(); }
  explicit Request(std::vector<std::u16string> files) : paths(std::move(files)) { Build(); }
  // Fills the record from the members. The list of pointers must be complete before its address is
  // taken, since a later push_back may move the array. Tests that change single fields do so after
  // this call, because it sets them again.
  void Build() {
    pointers.clear();
    for (const auto& path : paths) pointers.push_back(path.c_str());
    record.nVersion = 2;
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = schema.c_str();
    record.nFileCount = static_cast<uint32_t>(pointers.size());
    // A request without files carries a count of 0 and a null list, not a pointer to an empty
    // array.
    record.ppwszFiles = pointers.empty() ? nullptr : pointers.data();
  }
};

// The client command's request data, destroyed with the object.
class Items {
 public:
  Items() { VEXA_Msg_CreateDataHandle(0, &handle_); }
  ~Items() { VEXA_Msg_DestroyDataHandle(&handle_); }
  // The destructor destroys the handle, so a copy would destroy the same handle a second time.
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  // The size item holds the block's size unless `claimed` is given.
  void Put(const std::string& schema, const std::vector<uint8_t>& data,
           const std::vector<std::u16string>& paths, std::optional<uint64_t> claimed = std::nullopt) {
    // The sizes given for the texts count characters without the terminating NUL, here and for the
    // paths below.
    VEXA_Msg_PutString(handle_, VEXA_ITEM_FEEDBACK_SCHEMA_ID, schema.c_str(),
                       static_cast<uint32_t>(schema.size()));
    VEXA_Msg_PutBinary(handle_, VEXA_ITEM_FEEDBACK_DATA, data.data(), static_cast<uint32_t>(data.size()));
    // The size travels as an item of its own, eight bytes wide, and so can disagree with the
    // block. `claimed` lets a test make it disagree, as with 1 << 24 against a block of three
    // bytes.
    const uint64_t size = claimed.value_or(data.size());
    VEXA_Msg_PutBinary(handle_, VEXA_ITEM_FEEDBACK_DATA_SIZE, &size, sizeof size);
    // One item per path, under the same item ID and in list order; an empty list puts no path item
    // at all.
    for (const auto& path : paths) {
      VEXA_Msg_PutWString(handle_, VEXA_ITEM_FEEDBACK_FILE_PATHS, path.c_str(),
                          static_cast<uint32_t>(path.size()));
    }
  }
  VEXA_DataHandle handle() const { return handle_; }

 private:
  VEXA_DataHandle handle_{};
};

// The (property ID, value) pairs given to the engine, in order.
std::vector<std::pair<int64_t, std::string>> PropertiesSet(const std::vector<RecordedCall>& journal) {
  std::vector<std::pair<int64_t, std::string>> properties;
  for (const auto& call : CallsOf(journal, "KV_FB_setHandleProp")) {
    // The recorded argument includes the terminating NUL, so "42" arrives here as three bytes.
    std::string text = call.Arg("text").Text();
    EXPECT_EQ(call.Arg("sizeWithNul").number, text.size()) << "the size counts the NUL";
    // Takes off one NUL only, so that the values compare equal to plain strings. A text that came
    // without a NUL stays whole.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    properties.emplace_back(static_cast<int64_t>(call.Arg("propId").number), text);
  }
  return properties;
}

class FeedbackCommandTest : public FeedbackTest {
 protected:
  void SetUp() override {
    FeedbackTest::SetUp();
    product_ = Product(u"A");
    ASSERT_EQ(Start(product_), vexa::kResultDone);
    EngineJournal(true);
    ClearLog();
  }
  int32_t Count() { return FeedbackTest::Count(product_); }
  std::vector<engine_test::Package> Packages() { return FeedbackTest::Packages(product_); }

  // Three files of 10, 20 and 30 bytes (made in place: the record points into the request).
  Request ThreeFiles() {
    return Request(
        {MakeFile("1.bin", Pattern(10)), MakeFile("2.bin", Pattern(20)), MakeFile("3.bin", Pattern(30))});
  }
  // Sends a request of ThreeFiles() whose second file fails: the first file's data is added,
  // nothing is sent, the handle is destroyed and given back, one error entry is written, and
  // `opens` files were opened.
  void ExpectTheRequestStopsAtTheSecondFile(Request& request, uint32_t opens) {
    EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultAddFileFailed);
    EXPECT_EQ(request.record.pvHandle, nullptr);
    const auto journal = EngineJournal();
    EXPECT_EQ(AddedData(journal), (std::vector<Chunk>{{1, 5}, {3, 10}}));
    EXPECT_TRUE(CallsOf(journal, "KV_FB_sendFbData").empty());
    EXPECT_EQ(CallsOf(journal, "KV_FB_destroyHandle").size(), 1u);
    EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCreateFileWOplock), opens)
        << "the third file is not opened";
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(CountLogged("Add feedback file error"), 1u);
  }

  std::u16string product_;
};

// ---- multi-file feedback: chunks, kinds and the bytes in the package -------------------------

struct FileSizeCase {
  const char* name;
  size_t size;
  std::vector<Chunk> chunks;  // after the data block's (1, size)
};

// Works out the expected chunks of a file: pieces of 4096 bytes while more than 4096 remain, then
// the rest as the last piece. For 3 * 1024 * 1024 + 5 = 3145733 bytes that is 768 parts of 4096
// and a last piece of 5.
std::vector<Chunk> ChunksOf(size_t size) {
  std::vector<Chunk> chunks;
  // With size 0 the loop does not run and the list stays empty, which matches the rule that an
  // empty file adds no chunk.
  for (size_t left = size; left > 0;) {
    const size_t piece = left > 4096 ? 4096 : left;
    // The comparison is strict, so a remainder of exactly 4096 is already the last piece and no
    // empty chunk follows it.
    chunks.emplace_back(left > 4096 ? KV_FB_DATA_FILE_PART : KV_FB_DATA_FILE_LAST, piece);
    left -= piece;
  }
  return chunks;
}

// The sizes lie on both sides of the 4096-byte chunk border. The short lists are written out by
// hand, so they do not depend on ChunksOf; kind 2 is a part with more to follow and kind 3 ends
// the file.
const FileSizeCase kFileSizeCases[] = {
    {"Empty", 0, {}},
    {"OneByte", 1, {{3, 1}}},
    {"OneShortOfAChunk", 4095, {{3, 4095}}},
    {"ExactlyOneChunk", 4096, {{3, 4096}}},
    {"OneByteMore", 4097, {{2, 4096}, {3, 1}}},
    {"SeveralMebibytes", 3 * 1024 * 1024 + 5, ChunksOf(3 * 1024 * 1024 + 5)},
};

class MultiFileSizeTest : public FeedbackCommandTest, public ::testing::WithParamInterface<FileSizeCase> {};

// Checks one send from two sides: the journal shows what was passed to the engine chunk by chunk,
// and the package shows that the chunks join up to the file's bytes again.
TEST_P(MultiFileSizeTest, StreamsTheFileInChunksAndThePackageHoldsItsBytes) {
  const FileSizeCase& c = GetParam();
  const std::vector<uint8_t> bytes = Pattern(c.size, 7);
  const std::vector<uint8_t> block = engine_test::Bytes("block");
  Items items;
  items.Put("PASKO", block, {MakeFile("file.bin", bytes)});
  VEXA_Command command = CommandFor(product_, items.handle());

  EXPECT_EQ(Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command), vexa::kResultDone);

  const auto journal = EngineJournal();
  // The data block comes first in the journal, ahead of any file chunk, so the case's list is
  // appended after it.
  std::vector<Chunk> expected{{KV_FB_DATA_BUFFER, block.size()}};
  expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
  EXPECT_EQ(AddedData(journal), expected);
  EXPECT_EQ(CallsOf(journal, "KV_FB_sendFbData").size(), 1u);
  EXPECT_EQ(CallsOf(journal, "KV_FB_destroyHandle").size(), 1u);
  EXPECT_EQ(Count(), 0);

  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  const auto packageItems = packages[0].Items();
  // The data block is always one item. The file adds a second one however many chunks it took, so
  // the 769 chunks of the largest case still make two items.
  ASSERT_EQ(packageItems.size(), c.size == 0 ? 1u : 2u) << "an empty file adds nothing";
  EXPECT_EQ(packageItems[0].get<std::string>("type"), "data");
  EXPECT_EQ(packages[0].Payload(packageItems[0].get<std::string>("file")), block);
  if (c.size != 0) {
    EXPECT_EQ(packageItems[1].get<std::string>("type"), "file");
    EXPECT_EQ(packageItems[1].get<size_t>("size"), c.size);
    EXPECT_TRUE(packageItems[1].get<bool>("complete"));
    EXPECT_EQ(packages[0].Payload(packageItems[1].get<std::string>("file")), bytes);
    // The engine's record of each chunk as it arrived.
    std::vector<Chunk> recorded;
    // Kinds and sizes are stored as two parallel lists, so they are read one after the other and
    // paired by position.
    std::vector<uint64_t> sizes;
    for (const auto& [key, size] : packageItems[1].get_child("chunkSizes"))
      sizes.push_back(size.get_value<uint64_t>());
    size_t index = 0;
    for (const auto& [key, kind] : packageItems[1].get_child("chunkKinds")) {
      // If there are more kinds than sizes, 0 stands in for the missing size instead of a read
      // past the end; the length check after the loop then fails too.
      recorded.emplace_back(kind.get_value<int64_t>(), index < sizes.size() ? sizes[index] : 0);
      ++index;
    }
    EXPECT_EQ(sizes.size(), index);
    EXPECT_EQ(recorded, c.chunks);
  }
}

// The case name becomes the end of the test's name. GoogleTest needs it to be unique within the
// suite and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, MultiFileSizeTest, ::testing::ValuesIn(kFileSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three rules in one request: a file that is missing or empty does not fail the request, the files
// after it are still sent, and a schema ID in lower case is accepted.
TEST_F(FeedbackCommandTest, MissingAndEmptyFilesAreSkippedAndTheOthersSent) {
  Items items;
  items.Put("pasko", {},
            {MissingFile("gone.bin"), MakeFile("empty.bin", {}), MakeFile("one.bin", Pattern(10))});
  VEXA_Command command = CommandFor(product_, items.handle());
  EXPECT_EQ(Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command), vexa::kResultDone);
  // The empty data block is still added, as (1, 0), while the empty file leaves no trace. That is
  // why the package below holds two items: the block and one.bin.
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 0}, {3, 10}}));
  EXPECT_EQ(Count(), 0);
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].Items().size(), 2u);
  // The schema ID reaches the engine in the caller's spelling; accepting "pasko" does not turn it
  // into capitals.
  EXPECT_EQ(packages[0].Property(KV_FB_HANDLE_PROP_SCHEMA_ID), "pasko");
}

// The size item claims far more than the block holds: the engine gets the block and no byte more.
TEST_F(FeedbackCommandTest, ASizeItemBeyondTheBlockSendsTheBlockOnly) {
  Items items;
  // Claims 16777216 bytes for a block of three. Using the claim as the length would read far
  // beyond the block.
  items.Put("PASKO", engine_test::Bytes("abc"), {}, uint64_t{1} << 24);
  VEXA_Command command = CommandFor(product_, items.handle());
  EXPECT_EQ(Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command), vexa::kResultDone);
  const auto added = CallsOf(EngineJournal(), "KV_FB_addFbData");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].Arg("size").number, 3u);
  EXPECT_EQ(added[0].Arg("buf").data, engine_test::Bytes("abc"));
}

TEST_F(FeedbackCommandTest, UnsupportedSchemaSendsNothing) {
  Items items;
  // One letter short of the ID the other tests use, so a comparison by prefix would wrongly let it
  // pass.
  items.Put("PASK", engine_test::Bytes("x"), {});
  VEXA_Command command = CommandFor(product_, items.handle());
  EXPECT_EQ(Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command), vexa::kResultInvalidParameter);
  // The whole journal is empty, not just the list of sends: the schema ID is refused before the
  // first engine call, so there is no handle to give back.
  EXPECT_TRUE(EngineJournal().empty());
  EXPECT_EQ(Count(), 0);
}

// ---- the handle's properties --------------------------------------------------------------------

struct PropertyCase {
  const char* name;
  uint32_t version;
  uint32_t moduleId;
  const char* moduleVersion;
  bool contextTexts;  // industry category, language code and extra header set
  // The property IDs in the order the engine must receive them. Comparing the full list also
  // catches a property that is set twice or should not be set.
  std::vector<int64_t> order;
};

// IDs 0, 1, 2, 4, 5 and 6 are set for every request. The module properties 7 and 8 come right
// after 0, each only when its value is given and the record is of version 2. The three texts of
// the product's record come at the end, each only when set.
const PropertyCase kPropertyCases[] = {
    {"VersionTwoWithModule", 2, 42, "1.2.3", false, {0, 7, 8, 1, 2, 4, 5, 6}},
    {"ModuleIdZeroIsNotSet", 2, 0, "1.2.3", false, {0, 8, 1, 2, 4, 5, 6}},
    {"NoModuleVersionText", 2, 42, nullptr, false, {0, 7, 1, 2, 4, 5, 6}},
    {"VersionOneHasNoModuleProperties", 1, 42, "1.2.3", false, {0, 1, 2, 4, 5, 6}},
    {"ContextTextsLast", 2, 0, nullptr, true, {0, 1, 2, 4, 5, 6, 11, 3, 12}},
};

class HandlePropertyTest : public FeedbackCommandTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(HandlePropertyTest, SetsThePropertiesInOrderWithTheirValues) {
  const PropertyCase& c = GetParam();
  // Here the texts are set before the product's first handle is made; LaterTextTest covers texts
  // that change after that.
  if (c.contextTexts) {
    ASSERT_EQ(engine().SetIndustryCat(product_, "retail"), vexa::kResultDone);
    ASSERT_EQ(engine().SetLangCode(product_, "de-DE"), vexa::kResultDone);
    ASSERT_EQ(engine().SetXHeader(product_, "X: 1"), vexa::kResultDone);
  }
  Request request;
  // Version 1 is tried with both module values filled in, so their absence from the order can only
  // come from the version.
  request.record.nVersion = c.version;
  request.record.nModuleId = c.moduleId;
  request.record.pszModuleVersion = c.moduleVersion;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  const auto properties = PropertiesSet(EngineJournal());
  std::vector<int64_t> order;
  for (const auto& [id, value] : properties) order.push_back(id);
  EXPECT_EQ(order, c.order);
  // A map would hide an ID that was set twice, so the order is compared before the values are
  // looked up here.
  const std::map<int64_t, std::string> values(properties.begin(), properties.end());
  EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_SCHEMA_ID), "PASKO");
  EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_PROD_ID), platform::Utf16ToUtf8(product_));
  EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_PROD_VER), "6.5.0.1143");
  EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_PROD_PLATFORM), "5889");
  EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_OS_NAME), engine().OsName());
  EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_OS_VER), engine().OsVersion());
  // Whether this property has to be there was settled by the order check; here only its value is
  // checked, where the case has one.
  if (values.count(KV_FB_HANDLE_PROP_MODULE_ID) != 0) {
    EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_MODULE_ID), "42");
  }
  if (values.count(KV_FB_HANDLE_PROP_MODULE_VER) != 0) {
    EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_MODULE_VER), "1.2.3");
  }
  if (c.contextTexts) {
    EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_INDUSTRY_CAT), "retail");
    EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_PROD_LANG_CODE), "de-DE");
    EXPECT_EQ(values.at(KV_FB_HANDLE_PROP_X_HEADER), "X: 1");
  }
  EXPECT_EQ(Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlePropertyTest, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text of the handle product's record changed after handles were made (the record copied
// already): the next handle carries the new text, and a second change the newer one.
struct LaterTextCase {
  const char* name;
  // The three setters have the same signature, so one test body can run them all through a member
  // pointer.
  int32_t (CEngineQOREL::*set)(const std::u16string&, const std::string&);
  int64_t propId;
};

const LaterTextCase kLaterTextCases[] = {
    {"IndustryCategory", &CEngineQOREL::SetIndustryCat, KV_FB_HANDLE_PROP_INDUSTRY_CAT},
    {"LanguageCode", &CEngineQOREL::SetLangCode, KV_FB_HANDLE_PROP_PROD_LANG_CODE},
    {"ExtraHeader", &CEngineQOREL::SetXHeader, KV_FB_HANDLE_PROP_X_HEADER},
};

class LaterTextTest : public FeedbackCommandTest, public ::testing::WithParamInterface<LaterTextCase> {
 protected:
  // The value of the case's property on the handle of one send, or nothing when it was not set.
  std::optional<std::string> SentValue() {
    // Empties the journal first, so the search below sees the properties of this one send and not
    // those of an earlier handle.
    EngineJournal(true);
    Request request;
    EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
    for (const auto& [id, value] : PropertiesSet(EngineJournal())) {
      if (id == GetParam().propId) return value;
    }
    return std::nullopt;
  }
};

TEST_P(LaterTextTest, TheNextHandleCarriesTheTextSetAfterEarlierHandles) {
  const LaterTextCase& c = GetParam();
  // Nothing has set the text yet, so the property must be left out altogether, not sent as an
  // empty string.
  EXPECT_EQ(SentValue(), std::nullopt);
  Request open;
  // This handle stays open across all the changes below, so the new text has to take effect while
  // an earlier handle of the product is still in use.
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &open.record), vexa::kResultDone);
  // The inner parentheses are needed: a call binds tighter than the member-pointer operator.
  ASSERT_EQ((engine().*c.set)(product_, "first"), vexa::kResultDone);
  EXPECT_EQ(SentValue(), "first");
  // Sent twice on purpose: the text stays with the product and is not used up by the first handle
  // that carries it.
  EXPECT_EQ(SentValue(), "first");
  ASSERT_EQ((engine().*c.set)(product_, "second"), vexa::kResultDone);
  EXPECT_EQ(SentValue(), "second");
  // A change of another product's record leaves the handle product's texts as they are.
  const std::u16string other = Product(u"B");
  ASSERT_EQ(Start(other), vexa::kResultDone);
  // The handle product stays the one chosen by the first send, so a text set on this second
  // product must not show up in the next send.
  ASSERT_EQ((engine().*c.set)(other, "other"), vexa::kResultDone);
  EXPECT_EQ(SentValue(), "second");
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &open.record), vexa::kResultDone);
  // Each SentValue call gave its own handle back, so the destroy of the open handle brings the
  // count from 1 to 0.
  EXPECT_EQ(Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaterTextTest, ::testing::ValuesIn(kLaterTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FeedbackCommandTest, AFailedThirdPropertyGivesTheHandleBack) {
  // The default request has no module ID and no module version, so the properties go out as 0, 1,
  // 2 and the third call sets the product version. The log text expected below names that
  // property.
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_setHandleProp", 3, QOREL_FAULT_ONCE, KV_FB_E_INTERNAL), 0);
  Request request;
  EXPECT_EQ(Call(VEXA_QOREL_ADD_DATA, &request.record), vexa::kResultSetHandlePropFailed);
  // The caller must not be left with a pointer to the handle that was destroyed on the failure
  // path.
  EXPECT_EQ(request.record.pvHandle, nullptr);
  EXPECT_EQ(Count(), 0);
  const auto journal = EngineJournal();
  // Three calls and not six: the first refusal ends the setting of properties.
  EXPECT_EQ(CallsOf(journal, "KV_FB_setHandleProp").size(), 3u);
  EXPECT_EQ(CallsOf(journal, "KV_FB_destroyHandle").size(), 1u);
  EXPECT_TRUE(CallsOf(journal, "KV_FB_addFbData").empty());
  EXPECT_EQ(CountLogged(
                "Set handle of KV_FB_HANDLE_PROP_PROD_VER error, QOREL error code: 0xfffffff1kvfbHandle = 1"),
            1u);
}

TEST_F(FeedbackCommandTest, ARequestWithoutSchemaIdGetsNoHandle) {
  Request request;
  request.record.pszSchemaId = nullptr;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultInvalidParameter);
  // The check comes before the handle is made, so this path needs no cleanup and the count is not
  // touched.
  EXPECT_TRUE(CallsOf(EngineJournal(), "KV_FB_createHandle").empty());
  EXPECT_EQ(CountLogged("Feedback request without schema ID, no handle created."), 1u);
  EXPECT_EQ(Count(), 0);
}

// ---- sends, adds and destroys -------------------------------------------------------------------

TEST_F(FeedbackCommandTest, AVersionTwoSendLeavesNoHandleInTheRecordAndASecondSendMakesANewOne) {
  Request request;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  // The send clears the pointer in the caller's own record. A pointer left behind would make the
  // second send use a destroyed handle.
  EXPECT_EQ(request.record.pvHandle, nullptr);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(request.record.pvHandle, nullptr);
  EXPECT_EQ(CallsOf(EngineJournal(), "KV_FB_createHandle").size(), 2u);
  EXPECT_EQ(Packages().size(), 2u);
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, AnOlderRecordSendsItsOneFile) {
  const std::vector<uint8_t> bytes = Pattern(5000);
  const std::u16string path = MakeFile("older.bin", bytes);
  _VEXA_FeedbackData older{};
  older.pbData = reinterpret_cast<const uint8_t*>("old");
  // The length leaves out the literal's NUL, so the block is three bytes.
  older.cbData = 3;
  older.pszSchemaId = "PASKO";
  older.pwszFile = path.c_str();
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA_OLD, &older), vexa::kResultDone);
  // The older record takes the same path through the chunks: 5000 bytes go out as 4096 and 904.
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 3}, {2, 4096}, {3, 904}}));
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].Payload(packages[0].Items()[1].get<std::string>("file")), bytes);
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, AddsInSeparateCommandsShareOneHandleUntilTheSend) {
  Request request({MakeFile("a.bin", Pattern(100))});
  EXPECT_EQ(Call(VEXA_QOREL_ADD_DATA, &request.record), vexa::kResultDone);
  // Kept aside because the send clears the record's pointer, and the journal is compared with this
  // value afterwards.
  void* const handle = request.record.pvHandle;
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Count(), 1);
  // The record already carries a handle, so this add uses it again: the pointer is unchanged and
  // the count stays at 1.
  EXPECT_EQ(Call(VEXA_QOREL_ADD_FILES, &request.record), vexa::kResultDone);
  EXPECT_EQ(request.record.pvHandle, handle);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_ADDED_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(request.record.pvHandle, nullptr) << "the record forgets the destroyed handle";
  EXPECT_EQ(Count(), 0);
  const auto journal = EngineJournal();
  EXPECT_EQ(CallsOf(journal, "KV_FB_createHandle").size(), 1u);
  // The journal keeps the handle as a number, so the pointer is converted for the comparison.
  // Block and file must both have gone to the handle of the first add.
  for (const auto& call : CallsOf(journal, "KV_FB_addFbData")) {
    EXPECT_EQ(call.Arg("handle").number, reinterpret_cast<uintptr_t>(handle));
  }
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  // One item for the block and one for the file: each of the two add commands contributed its own
  // part only.
  EXPECT_EQ(packages[0].Items().size(), 2u);
}

// After a send of added data the record can be used again: its next add makes a new handle and
// the counts stay right.
TEST_F(FeedbackCommandTest, ARecordSentWithSendAddedDataGetsANewHandleOnItsNextAdd) {
  Request request;
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &request.record), vexa::kResultDone);
  ASSERT_EQ(Call(VEXA_QOREL_SEND_ADDED_DATA, &request.record), vexa::kResultDone);
  // A second record takes a handle in between. If the first record still held its old pointer, its
  // next add would make no new handle and the count would stay at 1 instead of going to 2.
  Request other;
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &other.record), vexa::kResultDone);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Call(VEXA_QOREL_ADD_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(Count(), 2) << "the record's add counted a handle of its own";
  EXPECT_EQ(CallsOf(EngineJournal(), "KV_FB_createHandle").size(), 3u);
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &request.record), vexa::kResultDone);
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &other.record), vexa::kResultDone);
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, DestroyGivesTheHandleBackWithoutSending) {
  Request request;
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &request.record), vexa::kResultDone);
  EXPECT_EQ(request.record.pvHandle, nullptr);
  EXPECT_EQ(Count(), 0);
  EXPECT_TRUE(CallsOf(EngineJournal(), "KV_FB_sendFbData").empty());
  // Leaves only the log entry of the second destroy, which must be refused for want of a handle
  // while the engine itself is ready.
  ClearLog();
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &request.record), vexa::kResultNoEngineOrHandle);
  EXPECT_EQ(CountLogged("m_bDllReady = 1, blobData.pvHandle = 0"), 1u);
}

// The count falls even when the engine refuses, because a stop of the service waits for counted
// handles, and this one can no longer be given back by anyone.
TEST_F(FeedbackCommandTest, ARefusedDestroyStillLowersTheCount) {
  Request request;
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &request.record), vexa::kResultDone);
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_destroyHandle", 1, QOREL_FAULT_ONCE, KV_FB_E_INTERNAL), 0);
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &request.record), vexa::kResultDestroyHandleFailed);
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, ARefusedSendStillDestroysTheHandle) {
  Request request;
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_sendFbData", 1, QOREL_FAULT_ONCE, KV_FB_E_INTERNAL), 0);
  // The answer reports the failed send, although the destroy that follows it succeeds and comes
  // later.
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultSendFailed);
  EXPECT_EQ(request.record.pvHandle, nullptr);
  EXPECT_EQ(CallsOf(EngineJournal(), "KV_FB_destroyHandle").size(), 1u);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(CountLogged("Send feedback error, QOREL error code:0xfffffff1"), 1u);
}

TEST_F(FeedbackCommandTest, ARefusedDataBlockGivesTheHandleBack) {
  Request request;
  // The first add call of a send is the data block, so the fault hits before any file is touched.
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_addFbData", 1, QOREL_FAULT_ONCE, KV_FB_E_INTERNAL), 0);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultAddDataFailed);
  EXPECT_EQ(request.record.pvHandle, nullptr);
  EXPECT_TRUE(CallsOf(EngineJournal(), "KV_FB_sendFbData").empty());
  EXPECT_EQ(Count(), 0);
}

// The second of three files opens through the lock strategy, whose reads fail.
TEST_F(FeedbackCommandTest, AReadFailureInTheSecondFileStopsTheRequestAndGivesTheHandleBack) {
  Request request = ThreeFiles();
  FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, 742, 1, 1);
  FileAccessService::FailFunction(FileAccessFunction::kReadLockFile, 5);
  ExpectTheRequestStopsAtTheSecondFile(request, 2);
}

// The reader of the second of three files cannot be made (an exhausted heap): the request stops
// there as after a read failure, before the second file is opened.
TEST_F(FeedbackCommandTest, AReaderThatCannotBeMadeStopsTheRequestAndGivesTheHandleBack) {
  Request request = ThreeFiles();
  struct RefusedReader {
    RefusedReader() { util::testing::FailAllocations(util::AllocationSite::kPluginObject, 1, 1); }
    ~RefusedReader() { util::testing::FailAllocations(util::AllocationSite::kPluginObject, 0); }
  } refused;
  ExpectTheRequestStopsAtTheSecondFile(request, 1);
}

TEST_F(FeedbackCommandTest, ARefusedChunkStopsTheRequest) {
  Request request({MakeFile("1.bin", Pattern(5000)), MakeFile("2.bin", Pattern(20))});
  // Call 1 is the data block, call 2 the 4096-byte chunk of the first file and call 3 its last 904
  // bytes, so the refusal comes in the middle of a file.
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_addFbData", 3, QOREL_FAULT_ONCE, KV_FB_E_LIMIT_EXCEEDED), 0);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultAddFileFailed);
  // The journal lists the refused call as well. The missing (3, 20) shows that the second file was
  // not begun.
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 5}, {2, 4096}, {3, 904}}));
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, NullEntriesOfTheListAreSkipped) {
  Request request({MakeFile("1.bin", Pattern(3))});
  // Inserting can move the array, so the record's list pointer is taken again below, after both
  // changes.
  request.pointers.insert(request.pointers.begin(), nullptr);
  request.pointers.push_back(nullptr);
  // The count covers the null entries too: one path between two nulls makes three.
  request.record.nFileCount = 3;
  request.record.ppwszFiles = request.pointers.data();
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 5}, {3, 3}}));
}

// ---- the PE-only setting ------------------------------------------------------------------------

// A system-information service that reports files whose name ends in ".exe" as PE files and
// records each query.
class FakeSysInfo : public hostkit::HostService {
 public:
  // Handles the file query only and answers any other function with an error code. The verdict
  // rests on the name alone and the file is not opened, so tests can use arbitrary bytes.
  int32_t Call(uint32_t funcId, void* in, void* out) override {
    if (funcId != CMD_SI_QUERY_FILE_STAT) return static_cast<int32_t>(0xE0140002);
    const auto* request = static_cast<const VEXA_SiQueryFileStatIn*>(in);
    auto* reply = static_cast<VEXA_SiQueryFileStatOut*>(out);
    const std::u16string path = request->pwszPath;
    // Covers the two record vectors in case queries come from several threads. The tests read them
    // without the lock, after the send has returned.
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.push_back(request->nQueryFlags);
    // Notes whether the caller had zeroed the answer field, and so must run before the next
    // statement overwrites it.
    cleared_.push_back(reply->bIsPE == 0);
    // The length test comes first because the subtraction would wrap around for a path shorter
    // than four characters. The suffix is compared with case, so ".EXE" does not count.
    reply->bIsPE = path.size() > 4 && path.substr(path.size() - 4) == u".exe" ? 1 : 0;
    return 0;
  }
  std::vector<uint32_t> flags_;
  std::vector<bool> cleared_;
  std::mutex mutex_;
};

// Without the service no file can be shown to be a PE file, so each one is skipped, even a.exe.
// The request itself still succeeds with its data block.
TEST_F(FeedbackCommandTest, PeOnlyWithoutTheServiceSkipsEveryFileAndStillSends) {
  qorel::SetPeOnlyEnabled(true);
  host().SetServiceAvailable(VEXA_SYSINFO_SERVICE, false);
  Request request({MakeFile("a.exe", Pattern(10)), MakeFile("b.bin", Pattern(10))});
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 5}}));
  // Both messages appear twice, once for each file: the service is looked for again at every file.
  EXPECT_EQ(CountLogged("UtilSysInfo interface is not ready!"), 2u);
  EXPECT_EQ(CountLogged(" is not a PE file, continue!"), 2u);
  EXPECT_EQ(Packages().size(), 1u);
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, PeOnlySendsOnlyWhatTheServiceReportsAsPe) {
  // The test keeps a reference of its own, so it can read the recorded queries after the host has
  // used the service.
  auto sysInfo = std::make_shared<FakeSysInfo>();
  host().AddService(VEXA_SYSINFO_SERVICE, sysInfo);
  qorel::SetPeOnlyEnabled(true);
  Request request({MakeFile("a.exe", Pattern(10)), MakeFile("b.bin", Pattern(20))});
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 5}, {3, 10}}));
  // One query for each of the two files, both with the query flags 4.
  EXPECT_EQ(sysInfo->flags_, (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(sysInfo->cleared_, (std::vector<bool>{true, true}));
  EXPECT_EQ(CountLogged("asRet = 0 and param_out.bIsPE = 0x1"), 1u);
  EXPECT_EQ(CountLogged("b.bin is not a PE file, continue!"), 1u);
  EXPECT_EQ(Count(), 0);
}

// The smallest PE file the host's service accepts: "MZ", the offset at 0x3C, "PE\0\0" there.
std::vector<uint8_t> PeFile() {
  // 0x90 = 144 bytes, all zero, so the bytes not set below are already right: the upper bytes of
  // the offset and the two NULs after "PE".
  std::vector<uint8_t> bytes(0x90, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The low byte of the little-endian offset, giving 0x80 = 128. The four signature bytes then lie
  // at 128 to 131, inside the 144.
  bytes[0x3C] = 0x80;
  bytes[0x80] = 'P';
  bytes[0x81] = 'E';
  return bytes;
}

TEST_F(FeedbackCommandTest, PeOnlyWithTheHostsServiceSendsOnlyPeFiles) {
  qorel::SetPeOnlyEnabled(true);
  std::vector<uint8_t> lying = PeFile();
  // 0xF0 = 240, past the 144 bytes of the file. The name still ends in .exe, so only a look at the
  // content can turn this file down.
  lying[0x3C] = 0xF0;  // the offset points past the end
  const std::u16string pe = MakeFile("tool.dll", PeFile());
  Request request(
      {MakeFile("text.txt", Pattern(50)), pe, MakeFile("lying.exe", lying), MissingFile("none.exe")});
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  // Only tool.dll passes, as a single last chunk of 144 bytes. Its position between refused files
  // shows that a refusal does not end the list.
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 5}, {3, PeFile().size()}}));
  // For text.txt, lying.exe and none.exe. A missing file gets the same message here, since the
  // query cannot confirm it as a PE file.
  EXPECT_EQ(CountLogged(" is not a PE file, continue!"), 3u);
  EXPECT_EQ(CountLogged("UtilSysInfo interface is not ready!"), 0u);
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  ASSERT_EQ(packages[0].Items().size(), 2u);
  EXPECT_EQ(packages[0].Payload(packages[0].Items()[1].get<std::string>("file")), PeFile());
  EXPECT_EQ(Count(), 0);
}

// The fake would call b.bin no PE file, so the sent chunk and the empty query list both show that
// the service was left out. The test relies on the setting being off when it starts.
TEST_F(FeedbackCommandTest, WithPeOnlyOffTheServiceIsNotAsked) {
  auto sysInfo = std::make_shared<FakeSysInfo>();
  host().AddService(VEXA_SYSINFO_SERVICE, sysInfo);
  Request request({MakeFile("b.bin", Pattern(20))});
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(AddedData(EngineJournal()), (std::vector<Chunk>{{1, 5}, {3, 20}}));
  EXPECT_TRUE(sysInfo->flags_.empty());
}

// ---- memory dumps ---------------------------------------------------------------------------------

TEST_F(FeedbackCommandTest, AMemoryDumpIsSentWithItsDataBlock) {
  DumpRecord dump;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump.record), vexa::kResultDone);
  EXPECT_EQ(dump.record.pvHandle, nullptr);
  EXPECT_EQ(Count(), 0);
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  const auto packageItems = packages[0].Items();
  ASSERT_EQ(packageItems.size(), 2u);
  EXPECT_EQ(packages[0].Payload(packageItems[0].get<std::string>("file")), dump.data);
  EXPECT_EQ(packageItems[1].get<std::string>("type"), "memory_dump");
  std::vector<std::vector<uint8_t>> parts;
  for (const auto& [key, part] : packageItems[1].get_child("parts")) {
    parts.push_back(packages[0].Payload(part.get<std::string>("file")));
  }
  // The parts must come back in the order they have in the record, 300 bytes and then 70, with
  // nothing joined or cut.
  EXPECT_EQ(parts, (std::vector<std::vector<uint8_t>>{dump.part1, dump.part2}));
}

TEST_F(FeedbackCommandTest, ADumpOfKindOneIsRefusedBeforeAHandleIsMade) {
  DumpRecord dump;
  // DumpRecord leaves the kind at 0, which is accepted; everything else in the record stays valid,
  // so the kind alone causes the refusal.
  dump.record.nDumpKind = 1;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump.record), vexa::kResultInvalidParameter);
  EXPECT_EQ(dump.record.pvHandle, nullptr);
  EXPECT_TRUE(CallsOf(EngineJournal(), "KV_FB_createHandle").empty());
  EXPECT_EQ(Count(), 0);
}

TEST_F(FeedbackCommandTest, ARefusedDumpGivesItsHandleBack) {
  DumpRecord dump;
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_addFbMemoryDump", 1, QOREL_FAULT_ONCE, KV_FB_E_INTERNAL), 0);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump.record), vexa::kResultAddMemoryDumpFailed);
  EXPECT_EQ(dump.record.pvHandle, nullptr);
  const auto journal = EngineJournal();
  // The handle existed before the dump was added, so the refusal has to destroy it; otherwise the
  // count would stay at 1.
  EXPECT_EQ(CallsOf(journal, "KV_FB_destroyHandle").size(), 1u);
  EXPECT_TRUE(CallsOf(journal, "KV_FB_sendFbData").empty());
  EXPECT_EQ(Count(), 0);
  // The record can be sent again: it gets a new handle.
  EXPECT_EQ(Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump.record), vexa::kResultDone);
  EXPECT_EQ(Count(), 0);
}

// ---- file-less buffers ----------------------------------------------------------------------------

TEST_F(FeedbackCommandTest, FilelessSendCarriesTheBufferWithItsFileProperties) {
  FilelessRecord fileless;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA_FILELESS, &fileless.record), vexa::kResultDone);
  EXPECT_EQ(fileless.record.pvHandle, nullptr);
  EXPECT_EQ(Count(), 0);
  const auto packages = Packages();
  ASSERT_EQ(packages.size(), 1u);
  const auto packageItems = packages[0].Items();
  ASSERT_EQ(packageItems.size(), 2u);
  EXPECT_EQ(packages[0].Payload(packageItems[0].get<std::string>("file")), fileless.data);
  EXPECT_EQ(packageItems[1].get<std::string>("type"), "fileless");
  EXPECT_EQ(packages[0].Payload(packageItems[1].get<std::string>("file")), fileless.buffer);
  EXPECT_EQ(packageItems[1].get<std::string>("fileProperties.0"), "12");
  // 4000000000 is above the signed 32-bit maximum of 2147483647. Written as a signed number it
  // would come out as -294967296.
  EXPECT_EQ(packageItems[1].get<std::string>("fileProperties.1"), "4000000000");
}

struct FilelessResultCase {
  const char* name;
  std::optional<int32_t> engineAnswer;  // of KV_FB_addFileWithProp (none: it runs, answering 0)
  int32_t expected;
  // 1 when the add leaves its handle open in the record for the caller, 0 when the failure path
  // has given it back.
  int32_t countAfter;
};

// The engine's answer decides the result: zero gives kResultDoneCommon, a positive value
// kResultDone and a negative one the failure. Both successes keep the handle open, so a caller
// must not take the first for an error.
const FilelessResultCase kFilelessResultCases[] = {
    {"EngineAnswersZero", std::nullopt, vexa::kResultDoneCommon, 1},
    {"EngineAnswersPositive", 7, vexa::kResultDone, 1},
    {"EngineRefuses", KV_FB_E_INTERNAL, vexa::kResultAddFileFailed, 0},
};

class FilelessResultTest : public FeedbackCommandTest,
                           public ::testing::WithParamInterface<FilelessResultCase> {};

TEST_P(FilelessResultTest, TheAddAnswersAfterTheEnginesResult) {
  const FilelessResultCase& c = GetParam();
  if (c.engineAnswer) {
    // Also used for the positive answer 7: the fault simply makes the call return the given value.
    ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_addFileWithProp", 1, QOREL_FAULT_ONCE, *c.engineAnswer),
              0);
  }
  FilelessRecord fileless;
  EXPECT_EQ(Call(VEXA_QOREL_ADD_DATA_FILELESS, &fileless.record), c.expected);
  EXPECT_EQ(Count(), c.countAfter);
  // Pointer and count must agree: a handle in the record without a count, or the reverse, would
  // upset a later stop.
  EXPECT_EQ(fileless.record.pvHandle != nullptr, c.countAfter == 1);
  if (fileless.record.pvHandle != nullptr) {
    // The handle is sent as any other: through a request that carries it.
    Request carrier;
    // The file-less record is a different type from the one this send takes, so the handle is
    // moved over to a plain request. The send destroys it, and the old record must not be used for
    // it again.
    carrier.record.pvHandle = fileless.record.pvHandle;
    EXPECT_EQ(Call(VEXA_QOREL_SEND_ADDED_DATA, &carrier.record), vexa::kResultDone);
    EXPECT_EQ(Count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilelessResultTest, ::testing::ValuesIn(kFilelessResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the size limit -------------------------------------------------------------------------------

TEST_F(FeedbackCommandTest, SizeLimitIsTheEnginesAnswerForTheHandleContext) {
  KV_FB_SIZE_LIMIT limit{};
  // The structure states its own size, and the answer depends on it: the second call below passes
  // 4 and is refused.
  limit.cbSize = sizeof limit;
  int in = 0;
  EXPECT_EQ(Call(VEXA_QOREL_GET_SIZE_LIMIT, &in, &limit), vexa::kResultDone);
  EXPECT_EQ(limit.maxPackageKBytes, 10240u);
  // The same limit in bytes: 10240 * 1024 = 10485760.
  EXPECT_EQ(limit.maxPackageBytes, 10240u * 1024u);
  KV_FB_SIZE_LIMIT small{};
  small.cbSize = 4;
  EXPECT_EQ(Call(VEXA_QOREL_GET_SIZE_LIMIT, &in, &small), vexa::kResultSizeLimitFailed);
}

// ---- the handle product and the service state ----------------------------------------------------

class HandleProductTest : public FeedbackTest {};

// This fixture starts no product, unlike FeedbackCommandTest, so there is no context from which a
// handle could be made.
TEST_F(HandleProductTest, WithoutAnyContextNoHandleIsMadeAndTheNextCallTriesAgain) {
  Request request;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultNoContextForHandle);
  KV_FB_SIZE_LIMIT limit{};
  limit.cbSize = sizeof limit;
  int in = 0;
  EXPECT_EQ(Call(VEXA_QOREL_GET_SIZE_LIMIT, &in, &limit), vexa::kResultNoContextForHandle);
  // Once for the send and once for the size limit, which needs a handle product as well.
  EXPECT_EQ(CountLogged("Get CtxManage failed, asRet= 0xe0250015"), 2u);
  ASSERT_EQ(Start(Product(u"Later")), vexa::kResultDone);
  // The same record works as soon as a product runs: the earlier failure left nothing behind in it
  // and was not remembered as final.
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(Packages(Product(u"Later")).size(), 1u);
}

TEST_F(HandleProductTest, TheSmallestProductIdIsChosenAndKept) {
  // Bravo is started first, so a choice by starting order would give a different product from a
  // choice by smallest ID.
  ASSERT_EQ(Start(Product(u"Bravo")), vexa::kResultDone);
  ASSERT_EQ(Start(Product(u"Alpha")), vexa::kResultDone);
  Request request;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(CountLogged("The product ID of first stCtxManage = " + platform::Utf16ToUtf8(Product(u"Alpha"))),
            1u);
  // Aardvark sorts before Alpha but arrives after the choice was made. Both sends must therefore
  // end up in Alpha's outbox.
  ASSERT_EQ(Start(Product(u"Aardvark")), vexa::kResultDone);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  EXPECT_EQ(Packages(Product(u"Alpha")).size(), 2u);
  EXPECT_TRUE(Packages(Product(u"Aardvark")).empty());
  EXPECT_TRUE(Packages(Product(u"Bravo")).empty());
  EXPECT_EQ(CountLogged("The product ID is empty"), 1u) << "only the first refresh looks for it";
  for (const std::u16string& product : {Product(u"Alpha"), Product(u"Bravo"), Product(u"Aardvark")})
    EXPECT_EQ(Count(product), 0);
}

TEST_F(HandleProductTest, AStoppedServiceRefusesNewHandles) {
  ASSERT_EQ(Start(Product(u"Alpha")), vexa::kResultDone);
  ASSERT_EQ(Stop(Product(u"Alpha")), vexa::kResultDone);
  EngineJournal(true);
  Request request;
  // The stopped product still has its context, so the answer is a failed handle creation and not
  // kResultNoContextForHandle.
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultCreateHandleFailed);
  EXPECT_TRUE(CallsOf(EngineJournal(), "KV_FB_createHandle").empty());
  EXPECT_EQ(CountLogged("Create QOREL Handle Error, Create Handle Locked."), 1u);
  ASSERT_EQ(Start(Product(u"Alpha")), vexa::kResultDone);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
}

TEST_F(HandleProductTest, AStopAfterHandlesWereMadeIsSeenByTheNextHandle) {
  const std::u16string product = Product(u"Alpha");
  ASSERT_EQ(Start(product), vexa::kResultDone);
  Request request;
  // This send makes Alpha the handle product while its service runs; the stop that follows must
  // still be noticed and not be hidden by what was read here.
  ASSERT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  ASSERT_EQ(Stop(product), vexa::kResultDone);
  ClearLog();
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultCreateHandleFailed);
  EXPECT_EQ(CountLogged("Create QOREL Handle Error, Create Handle Locked."), 1u);
  ASSERT_EQ(Start(product), vexa::kResultDone);
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultDone);
  // One package from before the stop and one from after the restart; the refused send left none.
  EXPECT_EQ(Packages(product).size(), 2u);
  EXPECT_EQ(Count(product), 0);
}

// A handle given back after its count was reset (a stop that went on with open handles resets the
// count to 0): the count stays at 0, also when it changes through the record's counter, and the
// next handle counts from there.
TEST_F(HandleProductTest, AHandleGivenBackAfterTheCountWasResetLeavesItAtZero) {
  const std::u16string product = Product(u"Alpha");
  ASSERT_EQ(Start(product), vexa::kResultDone);
  Request first;
  Request second;
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &first.record), vexa::kResultDone);
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &second.record), vexa::kResultDone);
  ASSERT_EQ(Count(product), 2);
  // Sets the count directly while both handles are still open, which gives the state after such a
  // stop without waiting for one.
  CEngineQORELTestAccess::SetHandleCount(engine(), product, 0);
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &first.record), vexa::kResultDone);
  // Must be 0 and not -1. Below zero, the next handle would bring the count to 0 and a stop would
  // not see it as open.
  EXPECT_EQ(Count(product), 0);
  // Holds just the version and the handle. No schema ID is needed, since it is only asked for when
  // a handle has to be made.
  _VEXA_FeedbackDataEx carrier{};
  carrier.nVersion = 2;
  carrier.pvHandle = second.record.pvHandle;
  EXPECT_EQ(Call(VEXA_QOREL_SEND_ADDED_DATA, &carrier), vexa::kResultDone);
  EXPECT_EQ(Count(product), 0);
  Request third;
  ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &third.record), vexa::kResultDone);
  // 0 + 1: the two late returns have not left a debt that the new handle would have to pay off.
  EXPECT_EQ(Count(product), 1);
  EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &third.record), vexa::kResultDone);
  EXPECT_EQ(Count(product), 0);
}

// A stop that marks the service stopped while a send's handle is being made, after the send saw
// the service running: the stop finds no handle to wait for and stops the engine's service, so
// the new handle must not stay open. It is destroyed at once and the send is refused as if it had
// seen the stop; nothing reaches KV_FB_sendFbData.
TEST_F(HandleProductTest, AHandleMadeWhileAStopBeginsIsGivenBackAtOnce) {
  const std::u16string product = Product(u"Alpha");
  ASSERT_EQ(Start(product), vexa::kResultDone);
  Request first;  // makes Alpha the handle product
  ASSERT_EQ(Call(VEXA_QOREL_SEND_DATA, &first.record), vexa::kResultDone);
  // Counted from here on: the first send has already made a handle, and the next creation is the
  // one held for 1000 ms.
  ASSERT_EQ(ModuleFolderEngine().stallCall("KV_FB_createHandle", 1, QOREL_FAULT_ONCE, 1000), 0);
  EngineJournal(true);
  // The first send logged the same entry trace, so without this the wait below would end before
  // the new send had begun.
  ClearLog();
  Request request;
  int32_t sent = 0;
  // The thread uses the test's locals by reference and is joined further down. Until then only
  // EXPECT checks may be used: a fatal check would leave the function with the thread still
  // joinable, which ends the program.
  std::thread sender([&] { sent = Call(VEXA_QOREL_SEND_DATA, &request.record); });
  // The refresh follows the entry trace at once; the handle creation is then held for a second.
  while (CountLogged("==> CEngineQOREL::PrepareHandle,") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Gives the sender time to get from the trace into the held call. About 800 ms of the hold
  // remain, and the stop has to mark the service stopped within them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Stop(product), vexa::kResultDone);
  // `sent` is written by the other thread, so it may be read only after the join.
  sender.join();
  EXPECT_EQ(sent, vexa::kResultCreateHandleFailed);
  EXPECT_EQ(CountLogged("Create QOREL Handle Error, Create Handle Locked."), 1u);
  const auto journal = EngineJournal();
  EXPECT_EQ(CallsOf(journal, "KV_FB_createHandle").size(), 1u);
  // Created once and destroyed once: the handle is given back by the send that made it, not by the
  // stop.
  EXPECT_EQ(CallsOf(journal, "KV_FB_destroyHandle").size(), 1u);
  EXPECT_TRUE(CallsOf(journal, "KV_FB_addFbData").empty());
  EXPECT_TRUE(CallsOf(journal, "KV_FB_sendFbData").empty());
  EXPECT_EQ(Count(product), 0);
  EXPECT_EQ(Packages(product).size(), 1u) << "only the first send's package";
}

// A stop of a product whose start is still in the engine runs after that start: the stop stops
// the service the start has just started, and the record says stopped as the engine does. (Run
// side by side, the stop found the service not yet started, or, had the start's engine call
// ended first, the start marked the service running after the stop had stopped it.)
TEST_F(HandleProductTest, AStopWhileAStartOfTheProductIsInTheEngineRunsAfterIt) {
  const std::u16string product = Product(u"Alpha");
  ASSERT_EQ(Start(product), vexa::kResultDone);
  // Leaves the product known but stopped, so the start in the thread brings back an existing
  // record.
  ASSERT_EQ(Stop(product), vexa::kResultDone);
  // Holds the next start of the engine's service for 500 ms; the start above is over and is not
  // counted.
  ASSERT_EQ(ModuleFolderEngine().stallCall("KV_FB_startService", 1, QOREL_FAULT_ONCE, 500), 0);
  ClearLog();
  int32_t started = 0;
  std::thread starter([&] { started = Start(product); });
  // The start calls the engine right after its entry trace; the engine holds the call for 500 ms.
  while (CountLogged("==> CEngineQOREL::CtxStartService,") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // By now the start should be inside the engine, with about 400 ms of the hold left for the stop
  // to arrive in.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Succeeds only because it waits for the held start to end; otherwise there would be no running
  // service to stop.
  EXPECT_EQ(Stop(product), vexa::kResultDone);
  starter.join();
  EXPECT_EQ(started, vexa::kResultDone);
  Request request;
  // Shows that the product's record says stopped, although the start answered success and both
  // calls overlapped.
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultCreateHandleFailed);
  EXPECT_EQ(Start(product), vexa::kResultDone) << "the engine's service was left running";
}

TEST_F(HandleProductTest, AFailedHandleCreationIsReported) {
  ASSERT_EQ(Start(Product(u"Alpha")), vexa::kResultDone);
  ASSERT_EQ(ModuleFolderEngine().failCall("KV_FB_createHandle", 1, QOREL_FAULT_ONCE, KV_FB_E_OUT_OF_MEMORY),
            0);
  Request request;
  // The request has no files, yet the add still asks for a handle first and so runs into the
  // fault.
  EXPECT_EQ(Call(VEXA_QOREL_ADD_FILES, &request.record), vexa::kResultCreateHandleFailed);
  EXPECT_EQ(CountLogged("Create QOREL Handle Error, QOREL error code:0xfffffff2"), 1u);
  // The failed creation must not be counted, since there is no handle whose return could lower the
  // count again.
  EXPECT_EQ(Count(Product(u"Alpha")), 0);
}

TEST_F(HandleProductTest, AfterTheShutdownNothingIsAdded) {
  ASSERT_EQ(Start(Product(u"Alpha")), vexa::kResultDone);
  ASSERT_EQ(object().UnInitialize(), vexa::kResultDone);
  Request request;
  // After the shutdown the caller gets the same answer as for a stopped service, so it needs no
  // separate handling.
  EXPECT_EQ(Call(VEXA_QOREL_SEND_DATA, &request.record), vexa::kResultCreateHandleFailed);
}

}  // namespace
