// The typed values of configuration commands: CConfigValue (base), CConfigValueNumbers<D> (the
// numeric overloads, written once), CConfigValueBool, CConfigValueInt<T> (one class per integer
// type), CConfigValueWstr and CConfigValueComplex.
//
// A value keeps its content in a data handle of its own, in the form it travels in: a handle
// named 0x70005 holding one item, also named 0x70005:
//   tag 1  complex   unsigned 32-bit item: the name ID N of the nested handle, and beside it the
//                    nested handle itself (stored under its own name ID N)
//   tag 2  bool      signed 32-bit item, 0 or 1
//   tag 3, 7         byte string of 1 byte        tag 4, 8   byte string of 2 bytes
//   tag 5            signed 32-bit item           tag 9      unsigned 32-bit item
//   tag 6, 10        byte string of 8 bytes       tag 11     wide text item
// (byte strings in machine byte order). The handle is made empty (name 0) with the object;
// every setter builds a fresh 0x70005 handle with the new item and takes it in place of the old
// one. A missing item reads as 0 (or an empty text). An item of the wrong kind or size (a reply
// that does not match its own tag) is not a number of the value's type: every getter then
// answers kResultInvalidParameter.
//
// Conversions (S the stored type, T the caller's; a getter converts S to T, a setter T to S).
// On failure the result is kResultInvalidParameter (0xE0FF0007) and neither the caller's
// variable (getter) nor the stored value (setter) changes:
//   1. number to number: only within the target's range (boost::numeric_cast); exact, signed
//      values sign-extended.
//   2. number to bool: true when not 0; bool to number: 1 or 0.
//   3. number to text: decimal, with a minus for negative numbers (boost::lexical_cast); the two
//      8-bit types give one character whose code is the value's byte (65 -> "A", -1 -> U+00FF).
//   4. bool to text: "1" or "0".
//   5. text to number, in CConfigValueWstr's getters: a decimal 64-bit number (signed for signed
//      targets and for bool, unsigned for unsigned targets), then rule 1 (rule 2 for bool).
//   6. text to number, in the number classes' setters: read directly as the stored type; the
//      8-bit types take no text.
//      In 5 and 6 a text with a minus sign is never read as an unsigned number: "-1" is -1 and
//      fits no unsigned type (the lexical conversion alone would wrap it to the type's maximum).
//   7. text to bool, in CConfigValueBool's setter: "0" or "1", also with leading zeros or a plus
//      sign; anything else fails.
//   8. text to text, bool to bool and a number of the stored type always succeed.
//   9. data handles: only CConfigValueComplex, and only with a data handle.
// Texts that are not numbers (letters, spaces, an empty text, non-ASCII units) fail 5 and 6.
// No exception leaves a value operation: the dependency's "bad cast" and any allocation
// failure are caught inside it and answered kResultInvalidParameter.
//
// Ownership: a value owns its handle. Values are held through boost::shared_ptr, are not
// copied, and are used by one thread.
#pragma once

#include "configclient/ConfigTypes.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class CConfigValue {
 public:
  CConfigValue(const CConfigValue&) = delete;
  CConfigValue& operator=(const CConfigValue&) = delete;
  virtual ~CConfigValue() = 0;

  virtual uint32_t GetValueType() const;

  // Getters, in slot order (every one answers kResultInvalidParameter in this base class).
  virtual int32_t GetValue(std::u16string& out) const;
  virtual int32_t GetValue(uint64_t& out) const;
  virtual int32_t GetValue(uint32_t& out) const;
  virtual int32_t GetValue(uint16_t& out) const;
  virtual int32_t GetValue(uint8_t& out) const;
  virtual int32_t GetValue(int64_t& out) const;
  virtual int32_t GetValue(int32_t& out) const;
  virtual int32_t GetValue(int16_t& out) const;
  virtual int32_t GetValue(int8_t& out) const;
  virtual int32_t GetValue(bool& out) const;
  virtual int32_t GetValue(VEXA_DataHandleWrapper& out) const;

  // Setters, in slot order.
  virtual int32_t SetValue(const std::u16string& value);
  virtual int32_t SetValue(const uint64_t& value);
  virtual int32_t SetValue(const uint32_t& value);
  virtual int32_t SetValue(const uint16_t& value);
  virtual int32_t SetValue(const uint8_t& value);
  virtual int32_t SetValue(const int64_t& value);
  virtual int32_t SetValue(const int32_t& value);
  virtual int32_t SetValue(const int16_t& value);
  virtual int32_t SetValue(const int8_t& value);
  virtual int32_t SetValue(const bool& value);
  virtual int32_t SetValue(const VEXA_DataHandleWrapper& value);

  // Writes the value into a command's handle: the tag as signed 32-bit item 0x70007, then the
  // value's handle as a nested item (name 0x70005). kResultInvalidParameter when the tag is 0
  // or the library refuses either item.
  virtual int32_t Serialize(VEXA_DataHandleWrapper& target) const;

  // A new value of the class for `tag`, with an empty handle; empty for a tag outside 1 to 11
  // or when it cannot be allocated.
  static boost::shared_ptr<CConfigValue> CreateValue(uint32_t tag);
  // The value that a command's handle carries: the tag from item 0x70007, the content from the
  // nested handle 0x70005 (shared, not copied). Empty for a missing or unknown tag.
  static boost::shared_ptr<CConfigValue> ReadFromCommand(const VEXA_DataHandleWrapper& command);

  // The value's own handle (for tests and for hosts that store the value as it is).
  const VEXA_DataHandleWrapper& DataHandle() const { return m_hValue; }

 protected:
  explicit CConfigValue(uint32_t tag);

  // Takes a second handle to `content` in place of the value's handle.
  void TakeContent(const VEXA_DataHandle& content);
  // Builds a fresh 0x70005 handle, lets fill put the item, and takes it as the content. The
  // result of fill, or kResultInvalidParameter when the handle cannot be made.
  template <typename Fill>
  int32_t ReplaceContent(const Fill& fill);
  // Called after the content was taken from a command's handle.
  virtual void OnContentRead() {}

  uint32_t m_nType;
  VEXA_DataHandleWrapper m_hValue;
};

// The eight numeric getters and setters of a value class, written once: each hands the number
// to the class's own GetNumber / SetNumber (the class's conversion rules). It adds no virtual
// function, so the slot order stays CConfigValue's.
template <typename Derived>
class CConfigValueNumbers : public CConfigValue {
 public:
  using CConfigValue::GetValue;
  using CConfigValue::SetValue;
  int32_t GetValue(uint64_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(uint32_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(uint16_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(uint8_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(int64_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(int32_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(int16_t& out) const override { return Self().GetNumber(out); }
  int32_t GetValue(int8_t& out) const override { return Self().GetNumber(out); }

  int32_t SetValue(const uint64_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const uint32_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const uint16_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const uint8_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const int64_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const int32_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const int16_t& value) override { return Self().SetNumber(value); }
  int32_t SetValue(const int8_t& value) override { return Self().SetNumber(value); }

 protected:
  using CConfigValue::CConfigValue;

 private:
  const Derived& Self() const { return static_cast<const Derived&>(*this); }
  Derived& Self() { return static_cast<Derived&>(*this); }
};

class CConfigValueBool : public CConfigValueNumbers<CConfigValueBool> {
 public:
  CConfigValueBool();
  ~CConfigValueBool() override;

  using CConfigValueNumbers::GetValue;
  using CConfigValueNumbers::SetValue;
  int32_t GetValue(std::u16string& out) const override;
  int32_t GetValue(bool& out) const override;

  int32_t SetValue(const std::u16string& value) override;
  int32_t SetValue(const bool& value) override { return Store(value); }

 private:
  friend class CConfigValueNumbers<CConfigValueBool>;
  // The stored bool; false when the item is of another kind.
  bool Load(bool& value) const;
  int32_t Store(bool value);
  template <typename T>
  int32_t GetNumber(T& out) const;
  template <typename T>
  int32_t SetNumber(const T& value) {
    return Store(value != 0);
  }
};

// One class per integer type T: int8_t, int16_t, int32_t, int64_t and their unsigned forms
// (tags 3 to 10).
template <typename T>
class CConfigValueInt : public CConfigValueNumbers<CConfigValueInt<T>> {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);

 public:
  CConfigValueInt();
  ~CConfigValueInt() override;

  using Numbers = CConfigValueNumbers<CConfigValueInt<T>>;
  using Numbers::GetValue;
  using Numbers::SetValue;
  int32_t GetValue(std::u16string& out) const override;
  int32_t GetValue(bool& out) const override;

  int32_t SetValue(const std::u16string& value) override;
  int32_t SetValue(const bool& value) override { return Store(value ? T{1} : T{0}); }

 private:
  friend class CConfigValueNumbers<CConfigValueInt<T>>;
  // The stored number; false when the item is of another kind or size.
  bool Load(T& value) const;
  int32_t Store(T value);
  template <typename U>
  int32_t GetNumber(U& out) const;
  template <typename U>
  int32_t SetNumber(const U& value);
};

extern template class CConfigValueInt<int8_t>;
extern template class CConfigValueInt<int16_t>;
extern template class CConfigValueInt<int32_t>;
extern template class CConfigValueInt<int64_t>;
extern template class CConfigValueInt<uint8_t>;
extern template class CConfigValueInt<uint16_t>;
extern template class CConfigValueInt<uint32_t>;
extern template class CConfigValueInt<uint64_t>;

class CConfigValueWstr : public CConfigValueNumbers<CConfigValueWstr> {
 public:
  CConfigValueWstr();
  ~CConfigValueWstr() override;

  using CConfigValueNumbers::GetValue;
  using CConfigValueNumbers::SetValue;
  int32_t GetValue(std::u16string& out) const override;
  int32_t GetValue(bool& out) const override;

  int32_t SetValue(const std::u16string& value) override { return Store(value); }
  int32_t SetValue(const bool& value) override { return Store(value ? u"1" : u"0"); }

 private:
  friend class CConfigValueNumbers<CConfigValueWstr>;
  // The stored text; false when the item is of another kind.
  bool Load(std::u16string& value) const;
  int32_t Store(std::u16string_view value);
  template <typename U>
  int32_t GetNumber(U& out) const;
  template <typename U>
  int32_t SetNumber(const U& value);
};

class CConfigValueComplex : public CConfigValue {
 public:
  CConfigValueComplex();
  ~CConfigValueComplex() override;

  using CConfigValue::GetValue;
  using CConfigValue::SetValue;
  // A handle to the nested object (the value keeps its own); the caller's wrapper gives up the
  // handle it held. kResultInvalidParameter, the wrapper unchanged, when the value holds no
  // nested object.
  int32_t GetValue(VEXA_DataHandleWrapper& out) const override;
  // Keeps the given handle's name ID and a copy of its object.
  int32_t SetValue(const VEXA_DataHandleWrapper& value) override;

  uint32_t NameId() const { return m_nNameId; }

 private:
  void OnContentRead() override;

  uint32_t m_nNameId;
};
