// Helpers shared by the plug-in tests: the log entries and reply items a test expects, compared
// item by item, and the scripted engine object's controls (scripted_engine.cpp).
#pragma once

#include "log_test_support.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace plugin_test {

inline constexpr int32_t kTrace = 2;
inline constexpr int32_t kNotice = 3;
inline constexpr int32_t kError = 5;

inline constexpr const char16_t* kEntryPointsSource = u"VEXA_QorelCoreHelp";
inline constexpr const char16_t* kInterfaceSource = u"QOREL_Interface";
inline constexpr const char16_t* kImplementationSource = u"QOREL_Implementation";

// Puts the items of a multi-file feedback request into `items`: schema "PASKO", the data block and
// its size, then each file path in order.
void PutMultiFileFeedback(VEXA_DataHandle items, const std::vector<uint8_t>& block,
                          const std::vector<std::u16string>& files);

// One log entry of module "Plugin QOREL".
struct ExpectedEntry {
  int32_t severity;
  std::u16string sourceFile;
  std::u16string text;
};

// Entries of the engine object (source file "QOREL_Implementation"): the entry and exit traces
// of a member ("==> CEngineQOREL::<member>,", "<== CEngineQOREL::<member>," + more) and an error.
ExpectedEntry EngineEnter(const std::u16string& member);
ExpectedEntry EngineLeave(const std::u16string& member, const std::u16string& more = {});
ExpectedEntry EngineError(const std::u16string& text);

// The entries of module "Plugin QOREL" among the captured ones, as "severity source: text"
// lines (readable in a failure message).
std::vector<std::string> PluginEntries(const std::vector<hostkit_test::CapturedEntry>& captured);
std::vector<std::string> Lines(const std::vector<ExpectedEntry>& expected);

// The typed value of one reply item: S (signed 32-bit), U (unsigned 32-bit) or W (wide text).
using ItemValue = std::variant<int32_t, uint32_t, std::u16string>;
struct Item {
  uint32_t nameId;
  ItemValue value;
};
inline Item S(uint32_t nameId, int32_t value) { return {nameId, value}; }
inline Item U(uint32_t nameId, uint32_t value) { return {nameId, value}; }
inline Item W(uint32_t nameId, std::u16string value) { return {nameId, std::move(value)}; }

// Checks that the object holds exactly these items under their name IDs: as many items under
// each name ID as listed, each of the listed kind and value, in the listed order within its
// name ID.
void ExpectItems(VEXA_DataHandle handle, const std::vector<Item>& items);

std::string Utf8(const std::u16string& text);

// Prints a table row by its name in test failures (bring it in with `using plugin_test::PrintTo;`
// next to the row types).
template <class Row>
requires requires(const Row& row) { std::string(row.name); }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

}  // namespace plugin_test
