// Configuration commands: IConfigCommand, the interface of one command (add, modify or query
// one configuration value), and CConfigCommand, its only implementation.
//
// A command carries an operation code, a configuration ID, a result and a typed value
// (CConfigValue.h). Made for a request its result is kResultDoneCommon; read from a reply it is
// the repository's outcome (kResultNotDoneYet when the reply carries none).
//
// Getters (GetValue): no value -> kResultInvalidParameter; a negative result -> that result
// (the repository's refusal, passed on unchanged; the caller's variable is not touched);
// otherwise the value's getter of that kind, which converts into the caller's type.
// Setters (SetValue): a command without a value first gets a new one of the setter's type
// (kResultInvalidParameter when it cannot be made); a command with a value keeps its type and
// converts into it (setting an unsigned 32-bit number on a signed 32-bit value is range-checked).
// GetValueType on a command without a value answers 0, which is no type.
//
// Wire form of a command (the 0x70002 handle of a batch): signed 32-bit 0x70006 operation,
// unsigned 32-bit 0x70004 ID, signed 32-bit 0x70008 result, then the value (tag 0x70007 and its
// nested handle 0x70005). Reading takes the operation as an unsigned 32-bit item; since it is
// written as a signed one, a signed item of that name is taken for its bits when there is no
// unsigned one (the host's library keeps the two kinds apart). A missing item leaves its field
// at the starting value: 0 for operation and ID, kResultNotDoneYet for the result. A tag outside
// 1 to 11 gives a command without a value.
//
// Ownership and threads: a command belongs to one batch and one thread; its value is held by a
// boost::shared_ptr.
#pragma once

#include "configclient/CConfigValue.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "util/ResultCodes.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

class IConfigCommand;

// The handler that Dispatch hands a command to: one operation per code 1 to 6 (slots 1 to 6
// after the destructor), each returning the command's new result. The plug-in itself never
// dispatches.
class IConfigCommandHandler {
 public:
  virtual ~IConfigCommandHandler() = default;
  virtual int32_t OnAdd(IConfigCommand* command) = 0;         // 1
  virtual int32_t OnModify(IConfigCommand* command) = 0;      // 2
  virtual int32_t OnOperation3(IConfigCommand* command) = 0;  // 3
  virtual int32_t OnQuery(IConfigCommand* command) = 0;       // 4
  virtual int32_t OnOperation5(IConfigCommand* command) = 0;  // 5
  virtual int32_t OnOperation6(IConfigCommand* command) = 0;  // 6
};

class IConfigCommand {
 public:
  virtual ~IConfigCommand() = default;
  virtual uint32_t GetID() const = 0;
  virtual uint32_t GetOperation() const = 0;
  virtual uint32_t GetValueType() const = 0;
  virtual int32_t GetResult() const = 0;
  virtual int32_t SetResult(const int32_t& result) = 0;

  virtual int32_t GetValue(std::u16string& out) = 0;
  virtual int32_t GetValue(uint64_t& out) = 0;
  virtual int32_t GetValue(uint32_t& out) = 0;
  virtual int32_t GetValue(uint16_t& out) = 0;
  virtual int32_t GetValue(uint8_t& out) = 0;
  virtual int32_t GetValue(int64_t& out) = 0;
  virtual int32_t GetValue(int32_t& out) = 0;
  virtual int32_t GetValue(int16_t& out) = 0;
  virtual int32_t GetValue(int8_t& out) = 0;
  virtual int32_t GetValue(bool& out) = 0;
  virtual int32_t GetValue(VEXA_DataHandleWrapper& out) = 0;

  virtual int32_t SetValue(const std::u16string& value) = 0;
  virtual int32_t SetValue(const uint64_t& value) = 0;
  virtual int32_t SetValue(const uint32_t& value) = 0;
  virtual int32_t SetValue(const uint16_t& value) = 0;
  virtual int32_t SetValue(const uint8_t& value) = 0;
  virtual int32_t SetValue(const int64_t& value) = 0;
  virtual int32_t SetValue(const int32_t& value) = 0;
  virtual int32_t SetValue(const int16_t& value) = 0;
  virtual int32_t SetValue(const int8_t& value) = 0;
  virtual int32_t SetValue(const bool& value) = 0;
  virtual int32_t SetValue(const VEXA_DataHandleWrapper& value) = 0;

  // Writes the command into `target`; kResultInvalidParameter, nothing written, without a value.
  virtual int32_t Serialize(VEXA_DataHandleWrapper& target) = 0;
  // Operation 1 to 6: the handler's operation of that number; its result becomes the command's.
  // Another operation: the result becomes kResultNotDoneYet. No handler or no value:
  // kResultInvalidParameter and no change.
  virtual int32_t Dispatch(IConfigCommandHandler* handler) = 0;
};

class CConfigCommand : public IConfigCommand {
 public:
  // A request command: the result kResultDoneCommon, no value.
  CConfigCommand(uint32_t operation, uint32_t id);
  // A command read from a batch's 0x70002 handle.
  explicit CConfigCommand(const VEXA_DataHandleWrapper& source);
  ~CConfigCommand() override;
  CConfigCommand(const CConfigCommand&) = delete;
  CConfigCommand& operator=(const CConfigCommand&) = delete;

  uint32_t GetID() const override { return m_nID; }
  uint32_t GetOperation() const override { return m_nOperation; }
  uint32_t GetValueType() const override;
  int32_t GetResult() const override { return m_nResult; }
  int32_t SetResult(const int32_t& result) override;

  int32_t GetValue(std::u16string& out) override { return Get(out); }
  int32_t GetValue(uint64_t& out) override { return Get(out); }
  int32_t GetValue(uint32_t& out) override { return Get(out); }
  int32_t GetValue(uint16_t& out) override { return Get(out); }
  int32_t GetValue(uint8_t& out) override { return Get(out); }
  int32_t GetValue(int64_t& out) override { return Get(out); }
  int32_t GetValue(int32_t& out) override { return Get(out); }
  int32_t GetValue(int16_t& out) override { return Get(out); }
  int32_t GetValue(int8_t& out) override { return Get(out); }
  int32_t GetValue(bool& out) override { return Get(out); }
  int32_t GetValue(VEXA_DataHandleWrapper& out) override { return Get(out); }

  int32_t SetValue(const std::u16string& value) override {
    return Set(value, configclient::kConfigTypeWideText);
  }
  int32_t SetValue(const uint64_t& value) override { return Set(value, configclient::kConfigTypeUInt64); }
  int32_t SetValue(const uint32_t& value) override { return Set(value, configclient::kConfigTypeUInt32); }
  int32_t SetValue(const uint16_t& value) override { return Set(value, configclient::kConfigTypeUInt16); }
  int32_t SetValue(const uint8_t& value) override { return Set(value, configclient::kConfigTypeUInt8); }
  int32_t SetValue(const int64_t& value) override { return Set(value, configclient::kConfigTypeInt64); }
  int32_t SetValue(const int32_t& value) override { return Set(value, configclient::kConfigTypeInt32); }
  int32_t SetValue(const int16_t& value) override { return Set(value, configclient::kConfigTypeInt16); }
  int32_t SetValue(const int8_t& value) override { return Set(value, configclient::kConfigTypeInt8); }
  int32_t SetValue(const bool& value) override { return Set(value, configclient::kConfigTypeBool); }
  int32_t SetValue(const VEXA_DataHandleWrapper& value) override {
    return Set(value, configclient::kConfigTypeComplex);
  }

  int32_t Serialize(VEXA_DataHandleWrapper& target) override;
  int32_t Dispatch(IConfigCommandHandler* handler) override;

  // The command's value (empty until a setter made one or a reply supplied it).
  const boost::shared_ptr<CConfigValue>& Value() const { return m_pValue; }

 private:
  template <typename T>
  int32_t Get(T& out) const {
    if (!m_pValue) return vexa::kResultInvalidParameter;
    if (vexa::Failed(m_nResult)) return m_nResult;
    return m_pValue->GetValue(out);
  }
  template <typename T>
  int32_t Set(const T& value, uint32_t tagForNewValue) {
    if (!m_pValue) {
      m_pValue = CConfigValue::CreateValue(tagForNewValue);
      if (!m_pValue) return vexa::kResultInvalidParameter;
    }
    return m_pValue->SetValue(value);
  }

  uint32_t m_nOperation;
  uint32_t m_nID;
  int32_t m_nResult;
  boost::shared_ptr<CConfigValue> m_pValue;
};
