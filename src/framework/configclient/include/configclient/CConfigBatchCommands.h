// A batch of configuration commands: CConfigBatchCommands and its implementation object
// CConfigBatchCommandsImp, with the conversion to and from the wire form (ConfigTypes.h).
//
// A batch holds a scope, a mode and at most one command per configuration ID, kept in
// ascending order of ID (the order on the wire). Adding a second command for an ID keeps the
// first and drops the new one.
//
// Construction:
//  - global: empty scope, mode kConfigModeGlobal, no commands;
//  - per product: a given scope (copied whole) and mode;
//  - from a data handle (a reply, or a notification): the mode from 0x70003, the scope from
//    132373 (each text cut to its field, the product ID to 127 units), then each 0x70002 item,
//    by position, made into a CConfigCommand; an item under 0x70002 that is not a nested handle
//    is skipped, and a later command for an ID already present is dropped.
// The implementation object is allocated without throwing; when it cannot be had the batch has
// none (HasImp() is false) and every operation answers kResultInvalidParameter.
//
// Ownership and threads: a batch owns its commands (shared references) and is used by one
// thread for one operation.
#pragma once

#include "configclient/CConfigCommand.h"
#include "configclient/ConfigTypes.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>

class CConfigBatchCommandsImp {
 public:
  CConfigBatchCommandsImp(const configclient::VEXA_ConfigScope& scope, uint32_t mode)
      : m_stScope(scope), m_nMode(mode) {}
  virtual ~CConfigBatchCommandsImp() = default;

  configclient::VEXA_ConfigScope m_stScope;
  uint32_t m_nMode;
  std::map<uint32_t, boost::shared_ptr<IConfigCommand>> m_mapCommands;
};

class CConfigBatchCommands {
 public:
  CConfigBatchCommands();
  CConfigBatchCommands(const configclient::VEXA_ConfigScope& scope, uint32_t mode);
  explicit CConfigBatchCommands(const VEXA_DataHandleWrapper& source);
  virtual ~CConfigBatchCommands();
  CConfigBatchCommands(const CConfigBatchCommands&) = delete;
  CConfigBatchCommands& operator=(const CConfigBatchCommands&) = delete;

  bool HasImp() const { return static_cast<bool>(m_pImp); }

  // Makes a request command (operation, ID, result kResultDoneCommon) with the value through
  // the command's setter of that kind, and adds it. kResultDoneCommon, also when the ID was
  // already present (the new command is then dropped); kResultInvalidParameter without an
  // implementation object or when the command cannot be made. A command whose value cannot
  // be made is added all the same; Serialize then reports it.
  int32_t AddCommand(uint32_t operation, uint32_t id, const VEXA_DataHandleWrapper& value);
  int32_t AddCommand(uint32_t operation, uint32_t id, const bool& value);
  int32_t AddCommand(uint32_t operation, uint32_t id, const int32_t& value);
  int32_t AddCommand(uint32_t operation, uint32_t id, const uint32_t& value);
  int32_t AddCommand(uint32_t operation, uint32_t id, const std::u16string& value);
  // Adds a ready command under its own ID (the first command for an ID stays). False when
  // there is no implementation object or no command.
  bool AddCommand(const boost::shared_ptr<IConfigCommand>& command);

  // The getter of that kind of the command with that ID; kResultInvalidParameter when there is
  // none (or no implementation object).
  int32_t GetValue(uint32_t id, bool& out) const;
  int32_t GetValue(uint32_t id, int32_t& out) const;
  int32_t GetValue(uint32_t id, std::u16string& out) const;

  // The command with that ID, or empty.
  boost::shared_ptr<IConfigCommand> FindCommand(uint32_t id) const;
  // The commands in ascending order of ID (empty without an implementation object).
  const std::map<uint32_t, boost::shared_ptr<IConfigCommand>>& Commands() const;

  // Builds the wire form and puts a handle to it into `target` in place of the handle that
  // `target` held. kResultInvalidParameter without an implementation object (target
  // unchanged); otherwise kResultDoneCommon, or the result of the last command whose own
  // serialization failed (such a command is still appended, as an empty 0x70002 handle).
  int32_t Serialize(VEXA_DataHandleWrapper& target) const;

  // The scope and the mode (a zero scope and 0 without an implementation object).
  configclient::VEXA_ConfigScope GetScope() const;
  uint32_t GetMode() const;

 private:
  template <typename T>
  int32_t AddTyped(uint32_t operation, uint32_t id, const T& value);
  template <typename T>
  int32_t GetTyped(uint32_t id, T& out) const;
  void Read(const VEXA_DataHandleWrapper& source);

  boost::shared_ptr<CConfigBatchCommandsImp> m_pImp;
};
