// The vocabulary of the configuration repository client: operation codes, value type tags, the
// scope record of a batch and the item names of the wire form.
//
// Wire form (one data handle per batch; every item is always sent, empty texts and zero numbers
// included; texts are put with their length in characters, without the NUL):
//
//   batch  0x70001
//     0x70003   unsigned 32-bit    mode
//     132373    nested             scope
//       133075    8-bit text         scope identifier
//       0x10002   nested
//         132973    8-bit text         second identifier
//         132974    8-bit text         third identifier
//         0x10001   nested
//           132673    unsigned 32-bit    first number
//           132672    wide text          product ID
//           0x10003   nested             133273, 133274, 133275: the three further numbers
//     0x70002   nested, one per command, in ascending order of configuration ID
//       0x70006   signed 32-bit      operation
//       0x70004   unsigned 32-bit    configuration ID
//       0x70008   signed 32-bit      result
//       0x70007   signed 32-bit      value type tag
//       0x70005   nested             the value's own handle (see CConfigValue.h)
//
// A reply has the same form; its commands are read by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace configclient {

// Operation codes of a command. 3, 5 and 6 exist in the command interface (Dispatch) but are
// not sent by the plug-in; 0 means no operation.
inline constexpr uint32_t kConfigOpNone = 0;
inline constexpr uint32_t kConfigOpAdd = 1;
inline constexpr uint32_t kConfigOpModify = 2;
inline constexpr uint32_t kConfigOpQuery = 4;

// Value type tags.
inline constexpr uint32_t kConfigTypeComplex = 1;
inline constexpr uint32_t kConfigTypeBool = 2;
inline constexpr uint32_t kConfigTypeInt8 = 3;
inline constexpr uint32_t kConfigTypeInt16 = 4;
inline constexpr uint32_t kConfigTypeInt32 = 5;
inline constexpr uint32_t kConfigTypeInt64 = 6;
inline constexpr uint32_t kConfigTypeUInt8 = 7;
inline constexpr uint32_t kConfigTypeUInt16 = 8;
inline constexpr uint32_t kConfigTypeUInt32 = 9;
inline constexpr uint32_t kConfigTypeUInt64 = 10;
inline constexpr uint32_t kConfigTypeWideText = 11;
inline constexpr bool IsConfigValueType(uint32_t tag) {
  return tag >= kConfigTypeComplex && tag <= kConfigTypeWideText;
}

// Batch modes.
inline constexpr uint32_t kConfigModeProduct = 1;  // the plug-in's per-product batches
inline constexpr uint32_t kConfigModeGlobal = 2;

// The scope identifier of per-product batches.
inline constexpr std::string_view kProductScopeId = "00000001-0000-0000-0000-000000000001";

// Item names of the wire form.
namespace wire {
inline constexpr uint32_t kBatch = 0x70001;
inline constexpr uint32_t kBatchCommand = 0x70002;
inline constexpr uint32_t kBatchMode = 0x70003;
inline constexpr uint32_t kCommandId = 0x70004;
inline constexpr uint32_t kValue = 0x70005;  // the value's handle, and its item inside
inline constexpr uint32_t kCommandOperation = 0x70006;
inline constexpr uint32_t kValueType = 0x70007;
inline constexpr uint32_t kCommandResult = 0x70008;

inline constexpr uint32_t kScope = 132373;
inline constexpr uint32_t kScopeId = 133075;
inline constexpr uint32_t kScopeLevel2 = 0x10002;
inline constexpr uint32_t kScopeSecondId = 132973;
inline constexpr uint32_t kScopeThirdId = 132974;
inline constexpr uint32_t kScopeLevel3 = 0x10001;
inline constexpr uint32_t kScopeFirstNumber = 132673;
inline constexpr uint32_t kScopeProductId = 132672;
inline constexpr uint32_t kScopeNumbers = 0x10003;
inline constexpr uint32_t kScopeFurtherNumbers[3] = {133273, 133274, 133275};
}  // namespace wire

// Widths of the scope's fields, in units, including the NUL.
inline constexpr size_t kScopeIdChars = 37;
inline constexpr size_t kScopeProductIdChars = 128;  // a product ID keeps at most 127 units

// VEXA_ConfigScope: the scope of a batch, nested as its data handle form is. Zero-filled when
// made (value-initialise it: VEXA_ConfigScope scope{}); texts are NUL-terminated within their
// fields. The reserved tail is neither sent nor read.
struct VEXA_ConfigScopeNumbers {
  char16_t wszProductId[kScopeProductIdChars];
  uint32_t nFirstNumber;
  uint32_t nFurtherNumbers[3];
};
struct VEXA_ConfigScopeLevel2 {
  char szSecondId[kScopeIdChars];
  char szThirdId[kScopeIdChars];
  VEXA_ConfigScopeNumbers stNumbers;
};
struct VEXA_ConfigScope {
  char szScopeId[kScopeIdChars];
  VEXA_ConfigScopeLevel2 stLevel2;
  uint8_t reserved[64];
};
static_assert(offsetof(VEXA_ConfigScopeNumbers, nFirstNumber) == 256, "product ID of 128 units first");
static_assert(offsetof(VEXA_ConfigScopeLevel2, stNumbers) == 76,
              "two identifiers of 37 bytes, then alignment");
static_assert(offsetof(VEXA_ConfigScope, stLevel2) == 40 && sizeof(VEXA_ConfigScope) == 40 + 348 + 64,
              "scope identifier, level 2, reserved tail");

// Copies text into a field of `units` units: at most units - 1 of them and a NUL (a NUL inside
// the text ends it there).
void CopyToField(std::string_view text, char* field, size_t units);
void CopyToField(std::u16string_view text, char16_t* field, size_t units);
// The text of a field, up to its first NUL and never past the field's end.
std::string_view FieldText(const char* field, size_t units);
std::u16string_view FieldText(const char16_t* field, size_t units);

// The scope of a product's values: the per-product scope identifier and the product ID (cut to
// 127 units), everything else empty or zero. productId ends at its first NUL, if any.
VEXA_ConfigScope MakeProductConfigScope(std::u16string_view productId);

}  // namespace configclient
