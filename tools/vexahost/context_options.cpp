#include "context_options.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vexahost {

namespace {

using Json = nlohmann::ordered_json;

constexpr ContextOption kOptions[] = {
    {0x12570004, "number-4", OptionKind::kNumber, 133981, true, "",
     "engine context option 4, kept for the product (default 10)"},
    {0x12570005, "number-5", OptionKind::kNumber, 133982, true, "",
     "engine context option 5, kept for the product (default 10)"},
    {0x12570006, "number-6", OptionKind::kNumber, 133983, true, "",
     "engine context option 6, kept for the product (default 10)"},
    {0x12570007, "number-7", OptionKind::kNumber, 133984, true, "",
     "engine context option 7, kept for the product (default 300)"},
    {0x12570008, "number-8", OptionKind::kNumber, 133985, true, "",
     "engine context option 8, kept for the product (default 100)"},
    {0x12570009, "max-package-kb", OptionKind::kNumber, 133986, true, "KiB",
     "the largest package the engine takes; 0 = no limit (default 10240)"},
    {0x1257000A, "number-13", OptionKind::kNumber, 133987, true, "", "engine context option 13 (default 0)"},
    {0x1257000B, "number-14", OptionKind::kNumber, 133988, true, "", "engine context option 14 (default 0)"},
    {0x12580001, "record-0", OptionKind::kRecord0, 133973, true, "",
     "engine option 0: {\"text\": up to 256 bytes, \"number\": 16 bits}"},
    {0x12580002, "bytes-1", OptionKind::kBytes, 133975, false, "bytes",
     "engine option 1: a byte string (set only)"},
    {0x12580003, "record-3", OptionKind::kRecord3, 133976, true, "",
     "engine option 3: {\"number\", \"short\", \"text1\" (256), \"text2\" (32), \"text3\" (64)}"},
    {0x02520010, "client-guid", OptionKind::kText, 133996, true, "",
     "the client GUID the product's packages carry"},
    {0x1252000C, "text-15", OptionKind::kText, 133989, true, "",
     "engine option 15: a text kept for the product"},
    {0x1252000D, "language-code", OptionKind::kText, 133993, true, "",
     "the language code the product's packages are labelled with"},
    {0x1252000E, "industry-category", OptionKind::kText, 133994, true, "",
     "the industry category the product's packages are labelled with"},
    {0x1252000F, "extra-header", OptionKind::kText, 133995, true, "",
     "the extra header the product's packages carry"},
};

// The record items: text fields travel as byte items of exactly their width, NUL and zero tail
// included; 16-bit numbers as 2 bytes in the machine's order.
constexpr uint32_t kItemRecord0Text = 133973, kItemRecord0Number = 133974;
constexpr uint32_t kItemRecord3Number = 133976, kItemRecord3Short = 133977, kItemRecord3Text1 = 133978,
                   kItemRecord3Text2 = 133979, kItemRecord3Text3 = 133980;

// The width counts the closing NUL, so a width of 33 takes at most 32 bytes of text. A longer text
// is refused rather than cut, and nothing is put into the message.
bool PutField(VEXA_DataHandle h, uint32_t itemId, const std::string& text, size_t width,
              std::string* problem) {
  if (text.size() >= width) {
    *problem = "a text field of " + std::to_string(width - 1) + " bytes at most was given " +
               std::to_string(text.size());
    return false;
  }
  // Zero-filling the whole field first supplies both the NUL and the tail after the copy.
  std::vector<uint8_t> field(width, 0);
  std::memcpy(field.data(), text.data(), text.size());
  VEXA_Msg_PutBinary(h, itemId, field.data(), static_cast<uint32_t>(width));
  return true;
}

void PutShort(VEXA_DataHandle h, uint32_t itemId, uint16_t value) {
  VEXA_Msg_PutBinary(h, itemId, &value, 2);
}

// Asks for the size with a null buffer, then fetches the bytes. A negative first result counts as
// absent only if the size stayed 0, since a call without a buffer may fail and still report the
// size needed. An item that is present but empty gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> Binary(VEXA_DataHandle h, uint32_t itemId) {
  uint32_t size = 0;
  if (VEXA_Msg_GetBinaryAt(h, itemId, 0, nullptr, 0, &size) < 0 && size == 0) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (size != 0 && VEXA_Msg_GetBinaryAt(h, itemId, 0, bytes.data(), size, &size) < 0) return std::nullopt;
  return bytes;
}

std::optional<std::string> Text(VEXA_DataHandle h, uint32_t itemId) {
  uint32_t length = 0;
  if (VEXA_Msg_GetStringAt(h, itemId, 0, nullptr, 0, &length) < 0 && length == 0) return std::nullopt;
  // The extra byte is room for the NUL. The result is built from a C string, so it ends at the
  // first NUL.
  std::vector<char> buffer(length + 1, 0);
  if (VEXA_Msg_GetStringAt(h, itemId, 0, buffer.data(), length + 1, &length) < 0) return std::nullopt;
  return std::string(buffer.data());
}

std::optional<uint32_t> Number(VEXA_DataHandle h, uint32_t itemId) {
  uint32_t value = 0;
  if (VEXA_Msg_GetUInt32At(h, itemId, 0, &value) < 0) return std::nullopt;
  return value;
}

// A field's text up to its first NUL.
std::string FieldText(const std::vector<uint8_t>& field) {
  // A field without a NUL is taken whole, because the search then stops at the field's end.
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

// Writes the high half of each byte first, so 0x2F becomes "2f", a form that ParseBytes accepts.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Takes "@FILE" as the file's raw bytes and anything else as hexadecimal pairs in either case:
// "0aFF" gives 10 and 255. An empty value is valid and gives no bytes.
std::optional<std::vector<uint8_t>> ParseBytes(std::string_view value, std::string* problem) {
  if (!value.empty() && value.front() == '@') {
    std::ifstream in(std::string(value.substr(1)), std::ios::binary);
    if (!in) {
      *problem = "cannot read " + std::string(value.substr(1));
      return std::nullopt;
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The even length checked here is what keeps value[i + 1] in range in the loop.
  if (value.size() % 2 != 0) {
    *problem = "bytes are given as pairs of hexadecimal digits, or @FILE";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < value.size(); i += 2) {
    const int high = digit(value[i]), low = digit(value[i + 1]);
    if (high < 0 || low < 0) {
      *problem = "bytes are given as pairs of hexadecimal digits, or @FILE";
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// A JSON object's member as a number within `limit`, or as a text.
bool Member(const Json& object, const char* name, uint32_t limit, uint32_t* number, std::string* problem) {
  const auto it = object.find(name);
  // The unsigned test turns away negative and fractional numbers. Comparing as 64 bits before
  // narrowing keeps 4294967301 from passing as 5.
  if (it == object.end() || !it->is_number_unsigned() || it->get<uint64_t>() > limit) {
    *problem = std::string("\"") + name + "\" must be a number from 0 to " + std::to_string(limit);
    return false;
  }
  *number = static_cast<uint32_t>(it->get<uint64_t>());
  return true;
}
bool Member(const Json& object, const char* name, std::string* text, std::string* problem) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) {
    *problem = std::string("\"") + name + "\" must be a text";
    return false;
  }
  *text = it->get<std::string>();
  return true;
}

}  // namespace

std::string_view KindName(OptionKind kind) {
  switch (kind) {
    case OptionKind::kNumber:
      return "number";
    case OptionKind::kText:
      return "text";
    case OptionKind::kBytes:
      return "bytes";
    case OptionKind::kRecord0:
    case OptionKind::kRecord3:
      return "record";
  }
  return "";
}

const ContextOption* ContextOptionsBegin() { return std::begin(kOptions); }
const ContextOption* ContextOptionsEnd() { return std::end(kOptions); }

// An id matches in either notation: 0x12570004 and 307691524 find the same entry. Names must match
// in case. The result points into the static table, or is null for an unknown word.
const ContextOption* FindContextOption(std::string_view word) {
  const std::optional<uint32_t> id = ParseNumber(word);
  for (const ContextOption& option : kOptions) {
    if (option.name == word || (id && option.controlId == *id)) return &option;
  }
  return nullptr;
}

bool PutOptionValue(const ContextOption& option, std::string_view value, VEXA_DataHandle request,
                    std::string* problem) {
  // The control id goes in before the value is examined, so after a false return the request is
  // already partly filled and must not be used.
  VEXA_Msg_PutUInt32(request, kItemControlId, option.controlId);
  switch (option.kind) {
    case OptionKind::kNumber: {
      const std::optional<uint32_t> number = ParseNumber(value);
      if (!number) {
        *problem = std::string(option.name) + " takes a number (decimal or 0x hexadecimal, 32 bits), not \"" +
                   std::string(value) + "\"";
        return false;
      }
      VEXA_Msg_PutUInt32(request, option.itemId, *number);
      return true;
    }
    case OptionKind::kText:
      // A string_view need not end in a NUL, so the length is passed along.
      VEXA_Msg_PutString(request, option.itemId, value.data(), static_cast<uint32_t>(value.size()));
      return true;
    case OptionKind::kBytes: {
      const auto bytes = ParseBytes(value, problem);
      if (!bytes) return false;
      VEXA_Msg_PutBinary(request, option.itemId, bytes->data(), static_cast<uint32_t>(bytes->size()));
      return true;
    }
    case OptionKind::kRecord0:
    case OptionKind::kRecord3: {
      // With exceptions turned off, malformed JSON yields a discarded value. That is not an object
      // either, so the one test below covers both bad syntax and a wrong type.
      const Json object = Json::parse(value, nullptr, false);
      if (!object.is_object()) {
        *problem = std::string(option.name) + " takes a JSON object (see vexahost option --help)";
        return false;
      }
      if (option.kind == OptionKind::kRecord0) {
        std::string text;
        uint32_t number = 0;
        // PutField comes last so that no record item is written until both members have proved
        // valid. The 0xFFFF limit makes the later cast to 16 bits lossless.
        if (!Member(object, "text", &text, problem) || !Member(object, "number", 0xFFFF, &number, problem) ||
            !PutField(request, kItemRecord0Text, text, 257, problem)) {
          return false;
        }
        PutShort(request, kItemRecord0Number, static_cast<uint16_t>(number));
        return true;
      }
      std::string text1, text2, text3;
      uint32_t number = 0, shortNumber = 0;
      // Types and ranges of all five members are checked before the first item is put; text
      // lengths are checked only by the PutField calls below.
      if (!Member(object, "number", 0xFFFFFFFF, &number, problem) ||
          !Member(object, "short", 0xFFFF, &shortNumber, problem) ||
          !Member(object, "text1", &text1, problem) || !Member(object, "text2", &text2, problem) ||
          !Member(object, "text3", &text3, problem)) {
        return false;
      }
      VEXA_Msg_PutUInt32(request, kItemRecord3Number, number);
      PutShort(request, kItemRecord3Short, static_cast<uint16_t>(shortNumber));
      // These widths allow 256, 32 and 64 bytes of text. The chain stops at the first text that is
      // too long, leaving its message in *problem.
      return PutField(request, kItemRecord3Text1, text1, 257, problem) &&
             PutField(request, kItemRecord3Text2, text2, 33, problem) &&
             PutField(request, kItemRecord3Text3, text3, 65, problem);
    }
  }
  return false;
}

// A record is null only when its leading item is absent: the text for record 0, the number for
// record 3. Other missing parts show as 0 or an empty text.
Json ReadOptionValue(const ContextOption& option, VEXA_DataHandle reply) {
  // Reads the two bytes in the machine's order, as PutShort wrote them: 2C 01 is 300 on a
  // little-endian machine. Any other size counts as 0.
  auto shortOf = [](const std::optional<std::vector<uint8_t>>& bytes) -> uint32_t {
    uint16_t value = 0;
    if (bytes && bytes->size() == 2) std::memcpy(&value, bytes->data(), 2);
    return value;
  };
  switch (option.kind) {
    case OptionKind::kNumber:
      if (auto number = Number(reply, option.itemId)) return *number;
      return nullptr;
    case OptionKind::kText:
      if (auto text = Text(reply, option.itemId)) return *text;
      return nullptr;
    case OptionKind::kBytes:
      if (auto bytes = Binary(reply, option.itemId)) return HexBytes(*bytes);
      return nullptr;
    case OptionKind::kRecord0: {
      const auto text = Binary(reply, kItemRecord0Text);
      if (!text) return nullptr;
      return Json{{"text", FieldText(*text)}, {"number", shortOf(Binary(reply, kItemRecord0Number))}};
    }
    case OptionKind::kRecord3: {
      const auto number = Number(reply, kItemRecord3Number);
      if (!number) return nullptr;
      auto field = [&](uint32_t id) {
        const auto bytes = Binary(reply, id);
        return bytes ? FieldText(*bytes) : std::string();
      };
      // The keys are those PutOptionValue requires, so a printed record has the shape that setting
      // one expects.
      return Json{{"number", *number},
                  {"short", shortOf(Binary(reply, kItemRecord3Short))},
                  {"text1", field(kItemRecord3Text1)},
                  {"text2", field(kItemRecord3Text2)},
                  {"text3", field(kItemRecord3Text3)}};
    }
  }
  return nullptr;
}

}  // namespace vexahost
