// The records of engine options 0 and 3 as the engine takes them, and their reading from a data
// handle of items (a client's request or a stored complex value).
//
// In the data handles the text fields travel as byte items of exactly their field width and the
// 16-bit numbers as 2-byte items in the machine's byte order:
//   option 0: 133973 text (257 bytes), 133974 number (2 bytes);
//   option 3: 133976 32-bit number, 133978 text (257), 133977 number (2 bytes), 133979 text (33),
//             133980 text (65).
#pragma once

#include <cstddef>
#include <cstdint>

class VEXA_DataHandleWrapper;

namespace qorel {

inline constexpr uint32_t kItemCtxOpt0Text = 133973;
inline constexpr uint32_t kItemCtxOpt0Number = 133974;
inline constexpr uint32_t kItemCtxOpt1Bytes = 133975;
inline constexpr uint32_t kItemCtxOpt3Number32 = 133976;
inline constexpr uint32_t kItemCtxOpt3Number16 = 133977;
inline constexpr uint32_t kItemCtxOpt3Text = 133978;
inline constexpr uint32_t kItemCtxOpt3SecondText = 133979;
inline constexpr uint32_t kItemCtxOpt3ThirdText = 133980;

inline constexpr uint32_t kItemControlId = 133992;
inline constexpr uint32_t kItemBufferSize =
    133770;  // get: the text buffer asked for; reply: the size after the call
inline constexpr uint32_t kItemCtxOpt15Text = 133989;
inline constexpr uint32_t kItemLangCode = 133993;
inline constexpr uint32_t kItemIndustryCat = 133994;
inline constexpr uint32_t kItemXHeader = 133995;
inline constexpr uint32_t kItemClientGuid = 133996;

// Control IDs: the option a set or get command names; the same numbers identify the product's
// stored values in the repository.
inline constexpr uint32_t kControlCtxOpt0 = 0x12580001;
inline constexpr uint32_t kControlCtxOpt1 = 0x12580002;
inline constexpr uint32_t kControlCtxOpt3 = 0x12580003;
inline constexpr uint32_t kControlClientGuid = 0x02520010;
inline constexpr uint32_t kControlCtxOpt15 = 0x1252000C;
inline constexpr uint32_t kControlLangCode = 0x1252000D;
inline constexpr uint32_t kControlIndustryCat = 0x1252000E;
inline constexpr uint32_t kControlXHeader = 0x1252000F;

// The eight numeric options in control ID order: control ID, engine option, item of the
// command's data handle, and the value a new context gets when the repository has none.
struct NumericOption {
  uint32_t controlId;
  int32_t engineOption;
  uint32_t item;
  uint32_t defaultValue;
};
inline constexpr NumericOption kNumericOptions[] = {
    {0x12570004, 4, 133981, 10},  {0x12570005, 5, 133982, 10},  {0x12570006, 6, 133983, 10},
    {0x12570007, 7, 133984, 300}, {0x12570008, 8, 133985, 100}, {0x12570009, 9, 133986, 10240},
    {0x1257000A, 13, 133987, 0},  {0x1257000B, 14, 133988, 0}};
// The entry of a numeric control ID, null for any other.
const NumericOption* FindNumericOption(uint32_t controlId);

// The pre-feedback function, the value of engine option 11 (set with the function's address
// itself, size 8). The engine calls it before feedback work, on its own thread. Its first run in
// the process sets a process-wide flag and lowers the calling thread's memory priority to 1 and
// I/O priority to 0 (util::SetThreadMemoryAndIoPriority); later runs do nothing. Always 0.
int32_t PreFeedbackFunction(void* unused);
// Whether the pre-feedback function has run in this process (the flag is never cleared).
bool PreFeedbackFunctionRan();

}  // namespace qorel

// Engine option 0, 260 bytes; the offsets are part of the contract with the engine library.
struct CtxOpt0Record {
  char szText[257];
  uint8_t zero;
  uint16_t nNumber;
};
static_assert(sizeof(CtxOpt0Record) == 260 && offsetof(CtxOpt0Record, nNumber) == 258,
              "engine option 0 layout");

// Engine option 3, 364 bytes.
struct CtxOpt3Record {
  uint32_t nNumber;
  char szText[257];
  uint8_t zero;
  uint16_t nShortNumber;
  char szSecondText[33];
  char szThirdText[65];
  uint8_t zeroTail[2];
};
static_assert(sizeof(CtxOpt3Record) == 364 && offsetof(CtxOpt3Record, nShortNumber) == 262 &&
                  offsetof(CtxOpt3Record, szSecondText) == 264 && offsetof(CtxOpt3Record, szThirdText) == 297,
              "engine option 3 layout");

// Fill a zeroed record from the handle's items. A missing or empty text item leaves its field
// zero; a shorter text item is copied and the rest of its field stays zero; a longer one keeps
// only the field's width - 1 bytes, so every text field stays NUL-terminated whatever a client
// sent and nothing is written beyond a field. A 16-bit item gives its first two bytes (a 1-byte
// item its one byte, the other staying 0); a missing number leaves 0.
void ReadCtxOpt0Record(const VEXA_DataHandleWrapper& source, CtxOpt0Record& record);
void ReadCtxOpt3Record(const VEXA_DataHandleWrapper& source, CtxOpt3Record& record);
