/*
 * Builds the request items and the comparable text that the plug-in tests work with. Expected and
 * captured log entries both pass through the same Line formatting, so a test compares two vectors
 * of strings and a mismatch prints readable text. ExpectItems reads a reply object back by name ID
 * and position. Failed checks are reported through GoogleTest, so callers get no result to look
 * at.
 */
#include "plugin_test_support.h"

#include "msg_test_support.h"
#include "platform/text.h"
#include "vexa/VEXA_HostRecords.h"

#include <map>

namespace plugin_test {

void PutMultiFileFeedback(VEXA_DataHandle items, const std::vector<uint8_t>& block,
                          const std::vector<std::u16string>& files) {
  static constexpr char kSchema[] = "PASKO";
  // Held in 64 bits because the size item stores this variable's raw 8 bytes, while the data
  // item's own length is passed as 32 bits.
  const uint64_t size = block.size();
  // The length is 5: the array's 6 bytes less the terminating NUL.
  EXPECT_EQ(VEXA_Msg_PutString(items, VEXA_ITEM_FEEDBACK_SCHEMA_ID, kSchema, sizeof kSchema - 1),
            VEXA_MSG_OK);
  EXPECT_EQ(
      VEXA_Msg_PutBinary(items, VEXA_ITEM_FEEDBACK_DATA, block.data(), static_cast<uint32_t>(block.size())),
      VEXA_MSG_OK);
  EXPECT_EQ(VEXA_Msg_PutBinary(items, VEXA_ITEM_FEEDBACK_DATA_SIZE, &size, sizeof size), VEXA_MSG_OK);
  for (const std::u16string& path : files) {
    EXPECT_EQ(VEXA_Msg_PutWString(items, VEXA_ITEM_FEEDBACK_FILE_PATHS, path.c_str(),
                                  static_cast<uint32_t>(path.size())),
              VEXA_MSG_OK);
  }
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

namespace {
std::string Line(int32_t severity, const std::u16string& source, const std::u16string& text) {
  return std::to_string(severity) + " " + Utf8(source) + ": " + Utf8(text);
}
}  // namespace

ExpectedEntry EngineEnter(const std::u16string& member) {
  // For u"Initialize", Line turns this into "2 QOREL_Implementation: ==>
  // CEngineQOREL::Initialize,".
  return {kTrace, kImplementationSource, u"==> CEngineQOREL::" + member + u","};
}
ExpectedEntry EngineLeave(const std::u16string& member, const std::u16string& more) {
  return {kTrace, kImplementationSource, u"<== CEngineQOREL::" + member + u"," + more};
}
ExpectedEntry EngineError(const std::u16string& text) { return {kError, kImplementationSource, text}; }

std::vector<std::string> PluginEntries(const std::vector<hostkit_test::CapturedEntry>& captured) {
  std::vector<std::string> lines;
  for (const auto& entry : captured) {
    if (entry.module == u"Plugin QOREL") lines.push_back(Line(entry.severity, entry.sourceFile, entry.text));
  }
  return lines;
}

std::vector<std::string> Lines(const std::vector<ExpectedEntry>& expected) {
  std::vector<std::string> lines;
  for (const auto& entry : expected) lines.push_back(Line(entry.severity, entry.sourceFile, entry.text));
  return lines;
}

void ExpectItems(VEXA_DataHandle handle, const std::vector<Item>& items) {
  std::map<uint32_t, uint32_t> nextIndex;
  for (const Item& item : items) {
    // A name ID seen for the first time starts at 0, so IDs 7, 9, 7 are read at 7[0], 9[0], 7[1].
    const uint32_t index = nextIndex[item.nameId]++;
    SCOPED_TRACE("item " + std::to_string(item.nameId) + " [" + std::to_string(index) + "]");
    if (const auto* s = std::get_if<int32_t>(&item.value)) {
      EXPECT_EQ(hostkit_test::Int32At(handle, item.nameId, index), *s) << "signed 32-bit";
    } else if (const auto* u = std::get_if<uint32_t>(&item.value)) {
      EXPECT_EQ(hostkit_test::UInt32At(handle, item.nameId, index), *u) << "unsigned 32-bit";
    } else {
      const auto text = hostkit_test::WStringAt(handle, item.nameId, index);
      // Leaves the function on failure, since the text is dereferenced next; later items and the
      // counts then go unchecked.
      ASSERT_TRUE(text.has_value()) << "wide text";
      EXPECT_EQ(Utf8(*text), Utf8(std::get<std::u16string>(item.value)));
    }
  }
  // nextIndex now holds how often each ID was listed, so a surplus item under a listed ID fails
  // here.
  for (const auto& [nameId, count] : nextIndex) {
    EXPECT_EQ(hostkit_test::SizeOf(handle, nameId), count) << "items under " << nameId;
  }
}

}  // namespace plugin_test
