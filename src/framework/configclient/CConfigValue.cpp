#include "configclient/CConfigValue.h"

#include "util/ResultCodes.h"
#include "util/allocation.h"

#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <cstring>
#include <limits>

namespace {

namespace wire = configclient::wire;

constexpr int32_t kOk = vexa::kResultDoneCommon;
// The one failure code used here: a caller cannot tell a number out of range from an unsupported
// type or a failed message call.
constexpr int32_t kRefused = vexa::kResultInvalidParameter;

// Rule 1: the number converted exactly, or false when it lies outside the target's range.
template <typename Target, typename Source>
bool FitNumber(Source value, Target& out) {
  try {
    // numeric_cast throws when the number does not fit, before out is assigned: 300 for uint8_t
    // gives false and leaves out as it was.
    out = boost::numeric_cast<Target>(value);
    return true;
  } catch (...) {
    return false;
  }
}

// The text as ASCII; false for a unit outside ASCII (no number has one, and a cut to 8 bits
// could make a digit of it).
bool NarrowAscii(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t unit : text) {
    // U+0131, for example, would be cut to 0x31, the digit 1.
    if (unit > 0x7F) return false;
    out.push_back(static_cast<char>(unit));
  }
  return true;
}

// Correct for ASCII only, since a negative char would be sign-extended to a wrong unit. NumberText
// passes nothing but the text of numbers.
std::u16string WidenAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A decimal number of a type of 16 bits or more. A text with a minus sign is read as a signed
// number and then range-checked, so that "-1" never wraps to an unsigned maximum.
template <typename T>
bool ParseDecimal(std::u16string_view text, T& out) {
  static_assert(sizeof(T) > 1, "the 8-bit types would be read as characters");
  std::string narrow;
  if (!NarrowAscii(text, narrow)) return false;
  try {
    if constexpr (std::is_unsigned_v<T>) {
      // lexical_cast to an unsigned type accepts a minus sign and wraps, hence the detour through
      // int64_t. "-5" is then refused by the range check, while "-0" is accepted as 0.
      if (!narrow.empty() && narrow.front() == '-')
        return FitNumber(boost::lexical_cast<int64_t>(narrow), out);
    }
    // The whole text has to be a number: an empty text, "12 " or "1x" throws and gives false, as
    // does a number too large for T.
    out = boost::lexical_cast<T>(narrow);
    return true;
  } catch (...) {
    return false;
  }
}

// Rule 3: decimal text, or one character of the value's byte for the 8-bit types.
template <typename T>
std::u16string NumberText(T value) {
  if constexpr (sizeof(T) == 1) {
    // The step through uint8_t prevents sign extension: int8_t -1 becomes U+00FF and not U+FFFF. A
    // value of 65 becomes the letter A.
    return std::u16string(1, static_cast<char16_t>(static_cast<uint8_t>(value)));
  } else {
    return WidenAscii(boost::lexical_cast<std::string>(value));
  }
}

// Runs a value operation; any exception (a bad cast, an allocation) refuses it.
template <typename Body>
int32_t Guarded(const Body& body) noexcept {
  // The function is noexcept, so an exception that got past this block would end the process.
  try {
    return body();
  } catch (...) {
    return kRefused;
  }
}

// Chooses the tag from signedness and width at compile time: int16_t is signed with size 2 and
// gets kConfigTypeInt16. CreateValue must map each tag back to the same T, or stored content would
// be loaded as the wrong type.
template <typename T>
constexpr uint32_t IntTag() {
  if constexpr (std::is_signed_v<T>) {
    return sizeof(T) == 1   ? configclient::kConfigTypeInt8
           : sizeof(T) == 2 ? configclient::kConfigTypeInt16
           : sizeof(T) == 4 ? configclient::kConfigTypeInt32
                            : configclient::kConfigTypeInt64;
  } else {
    return sizeof(T) == 1   ? configclient::kConfigTypeUInt8
           : sizeof(T) == 2 ? configclient::kConfigTypeUInt16
           : sizeof(T) == 4 ? configclient::kConfigTypeUInt32
                            : configclient::kConfigTypeUInt64;
  }
}

// A missing item reads as the default; an item of another kind is not there to read.
bool ItemMissingOrRead(int32_t readResult) {
  // An invalid handle counts as a missing item too. The default itself comes from the caller,
  // which sets its variable to zero or empty before the read or straight after it.
  return readResult == VEXA_MSG_OK || readResult == VEXA_MSG_E_NOT_FOUND ||
         readResult == VEXA_MSG_E_INVALID_HANDLE;
}

}  // namespace

// --- CConfigValue ----------------------------------------------------------------------------

CConfigValue::CConfigValue(uint32_t tag) : m_nType(tag) { VEXA_Msg_CreateDataHandle(0, &m_hValue.Handle()); }

CConfigValue::~CConfigValue() = default;

uint32_t CConfigValue::GetValueType() const { return m_nType; }

// These defaults leave the output untouched. A type that does not supply a conversion of its own
// ends up here.
int32_t CConfigValue::GetValue(std::u16string&) const { return kRefused; }
int32_t CConfigValue::GetValue(uint64_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(uint32_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(uint16_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(uint8_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(int64_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(int32_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(int16_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(int8_t&) const { return kRefused; }
int32_t CConfigValue::GetValue(bool&) const { return kRefused; }
int32_t CConfigValue::GetValue(VEXA_DataHandleWrapper&) const { return kRefused; }

int32_t CConfigValue::SetValue(const std::u16string&) { return kRefused; }
int32_t CConfigValue::SetValue(const uint64_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const uint32_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const uint16_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const uint8_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const int64_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const int32_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const int16_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const int8_t&) { return kRefused; }
int32_t CConfigValue::SetValue(const bool&) { return kRefused; }
int32_t CConfigValue::SetValue(const VEXA_DataHandleWrapper&) { return kRefused; }

// Writes the tag and then the content object, the two items ReadFromCommand looks for. Tag 0 means
// no type and is refused before anything is written.
int32_t CConfigValue::Serialize(VEXA_DataHandleWrapper& target) const {
  if (m_nType == 0) return kRefused;
  if (VEXA_Msg_PutInt32(target.Handle(), wire::kValueType, static_cast<int32_t>(m_nType)) != VEXA_MSG_OK)
    return kRefused;
  if (VEXA_Msg_PutData(target.Handle(), m_hValue.Handle()) != VEXA_MSG_OK) return kRefused;
  return kOk;
}

// Makes the value's own handle to the content; the caller keeps and still has to release the one
// it passed. Sharing comes before the destroy, so a failed share leaves the old content in place.
void CConfigValue::TakeContent(const VEXA_DataHandle& content) {
  VEXA_DataHandle shared{0, 0};
  if (VEXA_Msg_ShareDataHandle(content, &shared) != VEXA_MSG_OK) return;
  if (m_hValue.Handle().lo != 0 || m_hValue.Handle().hi != 0) VEXA_Msg_DestroyDataHandle(&m_hValue.Handle());
  m_hValue.Handle() = shared;
}

// Runs fill on a new object and gives up the old content only after fill has returned VEXA_MSG_OK.
// The object is named wire::kValue because ReadFromCommand searches the command for that name; the
// simple types then put their item under the same ID inside it.
template <typename Fill>
int32_t CConfigValue::ReplaceContent(const Fill& fill) {
  VEXA_DataHandleWrapper fresh;
  if (VEXA_Msg_CreateDataHandle(wire::kValue, &fresh.Handle()) != VEXA_MSG_OK) return kRefused;
  if (fill(fresh.Handle()) != VEXA_MSG_OK) return kRefused;
  TakeContent(fresh.Handle());
  return kOk;
}

boost::shared_ptr<CConfigValue> CConfigValue::CreateValue(uint32_t tag) {
  CConfigValue* value = nullptr;
  switch (tag) {
    case configclient::kConfigTypeComplex:
      value = util::NewObject<CConfigValueComplex>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeBool:
      value = util::NewObject<CConfigValueBool>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeInt8:
      value = util::NewObject<CConfigValueInt<int8_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeInt16:
      value = util::NewObject<CConfigValueInt<int16_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeInt32:
      value = util::NewObject<CConfigValueInt<int32_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeInt64:
      value = util::NewObject<CConfigValueInt<int64_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeUInt8:
      value = util::NewObject<CConfigValueInt<uint8_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeUInt16:
      value = util::NewObject<CConfigValueInt<uint16_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeUInt32:
      value = util::NewObject<CConfigValueInt<uint32_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeUInt64:
      value = util::NewObject<CConfigValueInt<uint64_t>>(util::AllocationSite::kConfigValue);
      break;
    case configclient::kConfigTypeWideText:
      value = util::NewObject<CConfigValueWstr>(util::AllocationSite::kConfigValue);
      break;
    default:
      return {};
  }
  try {
    return boost::shared_ptr<CConfigValue>(value);  // deletes the value itself when it throws
  } catch (...) {
    return {};
  }
}

boost::shared_ptr<CConfigValue> CConfigValue::ReadFromCommand(const VEXA_DataHandleWrapper& command) {
  int32_t tag = 0;
  // Read as signed because Serialize writes the tag as a signed item; the cast below restores its
  // bits.
  VEXA_Msg_GetInt32At(command.Handle(), wire::kValueType, 0, &tag);
  boost::shared_ptr<CConfigValue> value = CreateValue(static_cast<uint32_t>(tag));
  if (!value) return value;
  VEXA_DataHandleWrapper nested;
  // Without a nested object the value keeps the empty one from its constructor, and the simple
  // types then read as 0, false or empty text.
  if (VEXA_Msg_GetDataAt(command.Handle(), wire::kValue, 0, &nested.Handle()) == VEXA_MSG_OK) {
    value->TakeContent(nested.Handle());
  }
  // Has to follow TakeContent: the complex type takes its name ID from the content at this point.
  value->OnContentRead();
  return value;
}

// --- CConfigValueBool ------------------------------------------------------------------------

CConfigValueBool::CConfigValueBool() : CConfigValueNumbers(configclient::kConfigTypeBool) {}
CConfigValueBool::~CConfigValueBool() = default;

bool CConfigValueBool::Load(bool& value) const {
  int32_t stored = 0;
  if (!ItemMissingOrRead(VEXA_Msg_GetInt32At(m_hValue.Handle(), wire::kValue, 0, &stored))) return false;
  // Store writes only 0 or 1, but any other non-zero number read from a message counts as true.
  value = stored != 0;
  return true;
}

int32_t CConfigValueBool::Store(bool value) {
  return ReplaceContent([&](VEXA_DataHandle h) { return VEXA_Msg_PutInt32(h, wire::kValue, value ? 1 : 0); });
}

template <typename T>
int32_t CConfigValueBool::GetNumber(T& out) const {
  bool stored = false;
  if (!Load(stored)) return kRefused;
  // 0 and 1 fit each numeric type, so no range check is needed.
  out = stored ? T{1} : T{0};
  return kOk;
}

int32_t CConfigValueBool::GetValue(bool& out) const { return GetNumber(out); }

int32_t CConfigValueBool::GetValue(std::u16string& out) const {
  // Assigning the text may allocate and throw, which Guarded turns into a refusal.
  return Guarded([&] {
    bool stored = false;
    if (!Load(stored)) return kRefused;
    out = stored ? u"1" : u"0";
    return kOk;
  });
}

int32_t CConfigValueBool::SetValue(const std::u16string& value) {
  return Guarded([&] {
    std::string narrow;
    if (!NarrowAscii(value, narrow)) return kRefused;
    // Anything else, such as "2", "true" or an empty text, throws, and Guarded refuses it before
    // Store is reached.
    const bool parsed = boost::lexical_cast<bool>(narrow);  // "0", "1", leading zeros, a plus sign
    return Store(parsed);
  });
}

// --- CConfigValueInt -------------------------------------------------------------------------

template <typename T>
CConfigValueInt<T>::CConfigValueInt() : CConfigValueNumbers<CConfigValueInt<T>>(IntTag<T>()) {}
template <typename T>
CConfigValueInt<T>::~CConfigValueInt() = default;

template <typename T>
bool CConfigValueInt<T>::Load(T& value) const {
  const VEXA_DataHandle& h = this->m_hValue.Handle();
  if constexpr (std::is_same_v<T, int32_t>) {
    int32_t stored = 0;
    if (!ItemMissingOrRead(VEXA_Msg_GetInt32At(h, wire::kValue, 0, &stored))) return false;
    value = stored;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    uint32_t stored = 0;
    if (!ItemMissingOrRead(VEXA_Msg_GetUInt32At(h, wire::kValue, 0, &stored))) return false;
    value = stored;
  } else {
    uint32_t size = 0;
    const int32_t found = VEXA_Msg_GetBinaryAt(h, wire::kValue, 0, nullptr, 0, &size);
    if (found != VEXA_MSG_OK) {
      if (!ItemMissingOrRead(found)) return false;
      value = 0;
      return true;
    }
    if (size != sizeof(T)) return false;
    unsigned char bytes[sizeof(T)] = {};
    uint32_t copied = 0;
    if (VEXA_Msg_GetBinaryAt(h, wire::kValue, 0, bytes, sizeof(T), &copied) != VEXA_MSG_OK ||
        copied != sizeof(T))
      return false;
    std::memcpy(&value, bytes, sizeof(T));
  }
  return true;
}

template <typename T>
int32_t CConfigValueInt<T>::Store(T value) {
  return this->ReplaceContent([&](VEXA_DataHandle h) {
    if constexpr (std::is_same_v<T, int32_t>) {
      return VEXA_Msg_PutInt32(h, wire::kValue, value);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      return VEXA_Msg_PutUInt32(h, wire::kValue, value);
    } else {
      return VEXA_Msg_PutBinary(h, wire::kValue, &value, sizeof(T));
    }
  });
}

// Loads as T, then checks the range of U: an int16_t holding -5 reads as -5 into int64_t but is
// refused for uint32_t, and out is not changed.
template <typename T>
template <typename U>
int32_t CConfigValueInt<T>::GetNumber(U& out) const {
  T stored = 0;
  if (!Load(stored)) return kRefused;
  U converted{};
  if (!FitNumber(stored, converted)) return kRefused;
  out = converted;
  return kOk;
}

template <typename T>
template <typename U>
int32_t CConfigValueInt<T>::SetNumber(const U& value) {
  T converted{};
  // 70000 for an int16_t value stops here, so the previous content stays.
  if (!FitNumber(value, converted)) return kRefused;
  return Store(converted);
}

template <typename T>
int32_t CConfigValueInt<T>::GetValue(bool& out) const {
  T stored = 0;
  if (!Load(stored)) return kRefused;
  // No range check applies: -3 and 200 both read as true.
  out = stored != 0;
  return kOk;
}

template <typename T>
int32_t CConfigValueInt<T>::GetValue(std::u16string& out) const {
  return Guarded([&] {
    T stored = 0;
    if (!Load(stored)) return kRefused;
    // The width of T decides the form: 65 held as int16_t gives "65", held as uint8_t it gives
    // "A".
    out = NumberText(stored);
    return kOk;
  });
}

template <typename T>
int32_t CConfigValueInt<T>::SetValue(const std::u16string& value) {
  // The constexpr branch also keeps ParseDecimal from being instantiated for 8-bit types, where
  // its static_assert would stop the build.
  if constexpr (sizeof(T) == 1) {
    return kRefused;  // the 8-bit types take no text
  } else {
    return Guarded([&] {
      T parsed{};
      // For int16_t the text "70000" fails in the parse, and for uint16_t "-1" fails in the range
      // check; neither reaches Store.
      if (!ParseDecimal(value, parsed)) return kRefused;
      return Store(parsed);
    });
  }
}

// The member bodies are in this source file, so other files can link only against the types listed
// here. The list has to cover each integer type CreateValue makes.
template class CConfigValueInt<int8_t>;
template class CConfigValueInt<int16_t>;
template class CConfigValueInt<int32_t>;
template class CConfigValueInt<int64_t>;
template class CConfigValueInt<uint8_t>;
template class CConfigValueInt<uint16_t>;
template class CConfigValueInt<uint32_t>;
template class CConfigValueInt<uint64_t>;

// --- CConfigValueWstr ------------------------------------------------------------------------

CConfigValueWstr::CConfigValueWstr() : CConfigValueNumbers(configclient::kConfigTypeWideText) {}
CConfigValueWstr::~CConfigValueWstr() = default;

bool CConfigValueWstr::Load(std::u16string& value) const {
  // A missing item succeeds and leaves value as the caller passed it, so callers hand in an empty
  // string.
  return ItemMissingOrRead(m_hValue.GetWString(wire::kValue, 0, value));
}

int32_t CConfigValueWstr::Store(std::u16string_view value) {
  // The message call takes a 32-bit length; without this check a text of 2^32 + 3 units would be
  // written as 3 units.
  if (value.size() > std::numeric_limits<uint32_t>::max()) return kRefused;
  return ReplaceContent([&](VEXA_DataHandle h) {
    return VEXA_Msg_PutWString(h, wire::kValue, value.data(), static_cast<uint32_t>(value.size()));
  });
}

int32_t CConfigValueWstr::GetValue(std::u16string& out) const {
  return Guarded([&] {
    // Loading into a local string keeps out unchanged when the load is refused.
    std::u16string stored;
    if (!Load(stored)) return kRefused;
    out = std::move(stored);
    return kOk;
  });
}

// Parses into the 64-bit type of U's signedness and then narrows, because ParseDecimal does not
// take 8-bit types. "65" read as uint8_t gives the number 65, and "300" is refused by the range
// check. An empty text is no number, so a value without content is refused here although it reads
// as an empty text.
template <typename U>
int32_t CConfigValueWstr::GetNumber(U& out) const {
  return Guarded([&] {
    std::u16string stored;
    if (!Load(stored)) return kRefused;
    using Wide = std::conditional_t<std::is_signed_v<U>, int64_t, uint64_t>;
    Wide parsed = 0;
    U converted{};
    if (!ParseDecimal(stored, parsed) || !FitNumber(parsed, converted)) return kRefused;
    out = converted;
    return kOk;
  });
}

int32_t CConfigValueWstr::GetValue(bool& out) const {
  return Guarded([&] {
    std::u16string stored;
    if (!Load(stored)) return kRefused;
    int64_t parsed = 0;
    // Any number that fits int64_t will do, so "2" and "-1" are true and "0" is false; the word
    // "true" is refused.
    if (!ParseDecimal(stored, parsed)) return kRefused;
    out = parsed != 0;
    return kOk;
  });
}

template <typename U>
int32_t CConfigValueWstr::SetNumber(const U& value) {
  // NumberText sets the form: a 32-bit 65 is stored as "65", an 8-bit 65 as the single character
  // A.
  return Guarded([&] { return Store(NumberText(value)); });
}

// --- CConfigValueComplex ---------------------------------------------------------------------

CConfigValueComplex::CConfigValueComplex() : CConfigValue(configclient::kConfigTypeComplex), m_nNameId(0) {}
CConfigValueComplex::~CConfigValueComplex() = default;

int32_t CConfigValueComplex::GetValue(VEXA_DataHandleWrapper& out) const {
  // The nested object lies under its own name ID; when that is 0x70005 too, the name ID item
  // comes first in the same list, so the first nested object of the list is taken.
  uint32_t count = 0;
  VEXA_Msg_GetSizeOf(m_hValue.Handle(), m_nNameId, &count);
  for (uint32_t index = 0; index < count; ++index) {
    VEXA_DataHandle nested{0, 0};
    // Items that are not objects are skipped. When the nested object's name ID equals that of the
    // name ID item, index 0 is the number and fails here, and index 1 is the object.
    if (VEXA_Msg_GetDataAt(m_hValue.Handle(), m_nNameId, index, &nested) != VEXA_MSG_OK) continue;
    // Whatever out held is released only once a nested object has been found, so a refusal leaves
    // out as it was. From then on out owns the nested handle.
    if (out.Handle().lo != 0 || out.Handle().hi != 0) VEXA_Msg_DestroyDataHandle(&out.Handle());
    out.Handle() = nested;
    return kOk;
  }
  return kRefused;
}

int32_t CConfigValueComplex::SetValue(const VEXA_DataHandleWrapper& value) {
  uint32_t nameId = 0;
  VEXA_Msg_GetNameID(value.Handle(), &nameId);
  const int32_t result = ReplaceContent([&](VEXA_DataHandle h) {
    // The name ID goes in before the object because OnContentRead reads index 0 of this list; in
    // the other order an object with the same name ID would take that place.
    const int32_t put = VEXA_Msg_PutUInt32(h, wire::kValue, nameId);
    VEXA_Msg_PutData(h, value.Handle());  // a wrapper without a handle leaves the name ID alone
    return put;
  });
  // Updated only after the content was replaced, so that GetValue searches the present content
  // under the matching ID.
  if (result == kOk) m_nNameId = nameId;
  return result;
}

void CConfigValueComplex::OnContentRead() {
  // Reset first, so that content without a name ID item does not keep an ID from earlier content.
  m_nNameId = 0;
  VEXA_Msg_GetUInt32At(m_hValue.Handle(), wire::kValue, 0, &m_nNameId);
}
