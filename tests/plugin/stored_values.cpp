/*
 * Stores one fixed set of option values for a product through the engine object, and later
 * compares what a context of that product was given with the same set. StoreEveryKind builds three
 * option records in message buffers and then makes nine stores; EveryKindMismatch holds the bytes
 * and texts those stores must lead to. The two share no state, only literal values, so a value
 * changed in one must be changed in the other.
 */
#include "stored_values.h"

#include "configclient/ConfigTypes.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstring>

namespace stored_values {

VEXA_Command CommandFor(const std::u16string& productId) {
  VEXA_Command command{};
  configclient::CopyToField(productId, command.wszProductId, VEXA_COMMAND_PRODUCT_ID_CHARS);
  return command;
}

namespace {

std::vector<uint8_t> NumberBytes(uint32_t value) {
  std::vector<uint8_t> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  return bytes;
}

}  // namespace

int32_t StoreEveryKind(CEngineQOREL& engine, const std::u16string& productId) {
  const VEXA_Command command = CommandFor(productId);
  VEXA_DataHandleWrapper opt0;
  VEXA_Msg_CreateDataHandle(0, &opt0.Handle());
  std::string text0(257, '\0');
  // Overwrites the first five of the 257 zero bytes in place, so the length stays 257 and a zero
  // ends the text.
  text0.replace(0, 5, "alpha");
  VEXA_Msg_PutBinary(opt0.Handle(), 133973, text0.data(), 257);
  const uint16_t number0 = 0x1234;
  VEXA_Msg_PutBinary(opt0.Handle(), 133974, &number0, 2);
  VEXA_DataHandleWrapper opt1;
  VEXA_Msg_CreateDataHandle(0, &opt1.Handle());
  VEXA_Msg_PutBinary(opt1.Handle(), 133975, "\x01\x00\x02", 3);
  VEXA_DataHandleWrapper opt3;
  VEXA_Msg_CreateDataHandle(0, &opt3.Handle());
  VEXA_Msg_PutUInt32(opt3.Handle(), 133976, 77);

  // All nine stores run, in the order listed, before a result is looked at; a failed one does not
  // keep the later ones from being tried. The loop below then returns the first failure by
  // position.
  const int32_t results[] = {
      engine.StoreProductConfigUInt32(command, 0x12570008, 250),
      engine.StoreProductConfigUInt32(command, 0x1257000B, 3),
      engine.StoreProductConfigComplex(command, 0x12580001, opt0),
      engine.StoreProductConfigComplex(command, 0x12580002, opt1),
      engine.StoreProductConfigComplex(command, 0x12580003, opt3),
      engine.StoreProductConfigString(command, 0x1252000C, "opt-\xc3\xa9"),
      engine.StoreProductConfigString(command, 0x1252000D, "de"),
      engine.StoreProductConfigString(command, 0x1252000E, "banking"),
      engine.StoreProductConfigString(command, 0x1252000F, "X-Extra: 1"),
  };
  for (const int32_t result : results) {
    if (result != vexa::kResultDoneCommon) return result;
  }
  return vexa::kResultDoneCommon;
}

std::string EveryKindMismatch(const std::map<int32_t, std::vector<uint8_t>>& options,
                              const std::string& langCode, const std::string& industryCat,
                              const std::string& xHeader) {
  auto option = [&](int32_t id) -> const std::vector<uint8_t>* {
    const auto found = options.find(id);
    return found != options.end() ? &found->second : nullptr;
  };
  // Options compared byte for byte. The text "opt-\xc3\xa9" must arrive with its ending zero: six
  // bytes of UTF-8 and one more, seven in all.
  const struct {
    int32_t id;
    std::vector<uint8_t> bytes;
  } exact[] = {
      {8, NumberBytes(250)}, {14, NumberBytes(3)},
      {4, NumberBytes(10)},  // never stored: keeps its default
      {1, {1, 0, 2}},        {15, {'o', 'p', 't', '-', 0xc3, 0xa9, 0}},
  };
  for (const auto& expected : exact) {
    const auto* given = option(expected.id);
    if (given == nullptr) return "engine option " + std::to_string(expected.id) + " was not given";
    if (*given != expected.bytes) return "engine option " + std::to_string(expected.id) + " has other bytes";
  }
  const auto* opt0 = option(0);
  // 257 text bytes, one byte of padding and the 16-bit number at offset 258 make 260. The size is
  // checked first, so the reads below stay inside the record.
  if (opt0 == nullptr || opt0->size() != 260) return "engine option 0 is not a record of 260 bytes";
  uint16_t number0 = 0;
  std::memcpy(&number0, opt0->data() + 258, 2);
  if (std::string(reinterpret_cast<const char*>(opt0->data())) != "alpha" || number0 != 0x1234) {
    return "engine option 0 carries other fields";
  }
  const auto* opt3 = option(3);
  if (opt3 == nullptr || opt3->size() != 364) return "engine option 3 is not a record of 364 bytes";
  uint32_t number3 = 0;
  std::memcpy(&number3, opt3->data(), 4);
  if (number3 != 77) return "engine option 3 carries " + std::to_string(number3);
  if (langCode != "de") return "language code '" + langCode + "'";
  if (industryCat != "banking") return "industry category '" + industryCat + "'";
  if (xHeader != "X-Extra: 1") return "extra header '" + xHeader + "'";
  return {};
}

}  // namespace stored_values
