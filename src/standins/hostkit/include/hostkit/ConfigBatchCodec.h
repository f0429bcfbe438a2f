// The host kit's own reader and writer of configuration batches, the form in which the
// configuration repository (ConfigRepository.h) receives requests and answers them. It shares no
// code with the plug-in's configuration client: the two sides are checked against each other.
//
// Wire form (one data handle per batch; items by their name IDs):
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
//       0x70007   signed 32-bit      value type tag (1 to 11)
//       0x70005   nested             the value's content
//
// Reading (ReadConfigBatch):
//  - the mode from 0x70003 (0 when missing); the scope level by level from 132373, a missing
//    level leaving itself and the levels inside it empty; the identifiers up to their first NUL
//    and cut to 36 bytes, the product ID up to its first NUL and cut to 127 units;
//  - every 0x70002 item by position; one that is not a nested object is skipped, and a later
//    command for an ID already read is dropped (the first one stays);
//  - a command's operation as an unsigned 32-bit item, or, when the item is signed (as it is
//    written), its bits; ID 0 and operation 0 when missing, the result kConfigResultNotRead;
//  - a value when the type tag lies in 1 to 11: its content is the nested 0x70005 object (shared,
//    not copied), or a new empty object named 0 when there is none. Another tag: no value.
// Writing (WriteConfigBatch): every item of the form above, empty texts and zero numbers
// included, the commands in ascending order of ID; a command without a value is written with its
// operation, ID and result only.
//
// Ownership: a ConfigBatch holds its values' content handles (destroyed with it); the handle that
// WriteConfigBatch answers belongs to the caller. Threads: a batch belongs to one thread.
// Failures: allocation failures throw std::bad_alloc.
#pragma once

#include "hostkit/HostDataWrapper.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace hostkit {

namespace batch_wire {
inline constexpr uint32_t kBatch = 0x70001;
inline constexpr uint32_t kCommand = 0x70002;
inline constexpr uint32_t kMode = 0x70003;
inline constexpr uint32_t kCommandId = 0x70004;
inline constexpr uint32_t kValue = 0x70005;
inline constexpr uint32_t kOperation = 0x70006;
inline constexpr uint32_t kValueType = 0x70007;
inline constexpr uint32_t kResult = 0x70008;

inline constexpr uint32_t kScope = 132373;
inline constexpr uint32_t kScopeId = 133075;
inline constexpr uint32_t kScopeLevel2 = 0x10002;
inline constexpr uint32_t kSecondId = 132973;
inline constexpr uint32_t kThirdId = 132974;
inline constexpr uint32_t kScopeLevel3 = 0x10001;
inline constexpr uint32_t kFirstNumber = 132673;
inline constexpr uint32_t kProductId = 132672;
inline constexpr uint32_t kScopeNumbers = 0x10003;
inline constexpr uint32_t kFurtherNumbers[3] = {133273, 133274, 133275};
}  // namespace batch_wire

// Operations the repository carries out.
inline constexpr uint32_t kConfigOperationAdd = 1;
inline constexpr uint32_t kConfigOperationModify = 2;
inline constexpr uint32_t kConfigOperationQuery = 4;

// Value type tags: 1 (nested object) to 11 (wide text).
inline constexpr uint32_t kFirstConfigType = 1;
inline constexpr uint32_t kLastConfigType = 11;

// The result of a command read without a result item.
inline constexpr int32_t kConfigResultNotRead = static_cast<int32_t>(0xE0FF0001);

// Longest texts of a scope: identifiers in bytes, the product ID in UTF-16 units.
inline constexpr size_t kScopeIdMaxChars = 36;
inline constexpr size_t kScopeProductIdMaxUnits = 127;

struct ConfigBatchScope {
  std::string scopeId;
  std::string secondId;
  std::string thirdId;
  std::u16string productId;
  uint32_t firstNumber = 0;
  uint32_t furtherNumbers[3] = {};
};

struct ConfigBatchCommand {
  uint32_t operation = 0;
  uint32_t id = 0;
  int32_t result = kConfigResultNotRead;
  // The value: its type tag and its content; no content means no value (type then 0).
  uint32_t type = 0;
  std::shared_ptr<HostDataWrapper> content;
  bool HasValue() const { return content != nullptr; }
};

struct ConfigBatch {
  uint32_t mode = 0;
  ConfigBatchScope scope;
  std::map<uint32_t, ConfigBatchCommand> commands;  // by configuration ID
};

// The batch in the object that `batch` names (a bad handle reads as an empty batch).
ConfigBatch ReadConfigBatch(VEXA_DataHandle batch);
// A new object 0x70001 holding the batch, owned by the caller; all zero when the library refused
// to make it.
VEXA_DataHandle WriteConfigBatch(const ConfigBatch& batch);

}  // namespace hostkit
