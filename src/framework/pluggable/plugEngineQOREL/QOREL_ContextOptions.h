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

}  // namespace qorel

// Engine option 0, 260 bytes; the offsets are part of the contract with the engine library.
struct CtxOpt0Record {
  char szText[257];
  uint8_t zero;
  uint16_t nNumber;
};
static_assert(sizeof(CtxOpt0Record) == 260 && offsetof(CtxOpt0Record, nNumber) == 258, "engine option 0 layout");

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
// zero; a text item keeps at most the field's width - 1 bytes, so every text field stays
// NUL-terminated whatever a client sent; a missing number leaves 0.
void ReadCtxOpt0Record(const VEXA_DataHandleWrapper& source, CtxOpt0Record& record);
void ReadCtxOpt3Record(const VEXA_DataHandleWrapper& source, CtxOpt3Record& record);
