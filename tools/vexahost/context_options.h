// The sixteen context options a client sets and reads (CMD_QOREL_SETCONFIG / GETCONFIG): their
// control IDs, the names vexahost gives them, and how a value given on the command line
// becomes request items and a reply's items become a value again.
//
// Values on the command line:
//   numbers       decimal or 0x hexadecimal, 32 bits
//   texts         as given (UTF-8)
//   bytes-1       hexadecimal digits ("0a1b..."), or @FILE for a file's bytes
//   record-0      JSON {"text": "...", "number": N}            (text up to 256 bytes, N 16-bit)
//   record-3      JSON {"number": N, "short": N, "text1": "...", "text2": "...", "text3": "..."}
//                 (texts up to 256, 32 and 64 bytes)
#pragma once

#include "command_line.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vexahost {

enum class OptionKind { kNumber, kText, kBytes, kRecord0, kRecord3 };

struct ContextOption {
  uint32_t controlId;
  std::string_view name;
  OptionKind kind;
  uint32_t itemId;           // the value's item (numbers and texts; the records' first item)
  bool readable;             // false for bytes-1, which the plug-in does not read back
  std::string_view unit;     // of a number ("KiB"), else empty
  std::string_view meaning;  // one line: what the engine does with it
};

// "number", "text", "bytes", "record".
std::string_view KindName(OptionKind kind);

// The option named by `word`: one of the names, or a control ID in decimal or 0x hexadecimal.
const ContextOption* FindContextOption(std::string_view word);
// All sixteen, in control ID order of the table.
const ContextOption* ContextOptionsBegin();
const ContextOption* ContextOptionsEnd();

// Item IDs of the requests.
inline constexpr uint32_t kItemControlId = 133992;
inline constexpr uint32_t kItemBufferSize = 133770;

// Puts the control ID and the value's items into `request`. False with `problem` set when the
// value does not fit the option's kind.
bool PutOptionValue(const ContextOption& option, std::string_view value, VEXA_DataHandle request,
                    std::string* problem);
// The value that a get's reply handle holds, as JSON (numbers, texts, hex bytes, records as
// objects); null when the reply holds none of the option's items.
nlohmann::ordered_json ReadOptionValue(const ContextOption& option, VEXA_DataHandle reply);

}  // namespace vexahost
