// What the subcommands share: owned data handles, client commands with their reply, the product
// ID, the service and option steps.
#pragma once

#include "command_line.h"
#include "context_options.h"
#include "report.h"
#include "session.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vexahost {

// The client command IDs the host sends.
inline constexpr uint32_t kCmdGetConfig = 0x22500001;
inline constexpr uint32_t kCmdSetConfig = 0x22500002;
inline constexpr uint32_t kCmdStartService = 0x22500003;
inline constexpr uint32_t kCmdStopService = 0x22500004;
inline constexpr uint32_t kCmdMultiFileFeedback = 0x22500005;

// A data handle owned for one scope.
class OwnedHandle {
 public:
  OwnedHandle() { VEXA_Msg_CreateDataHandle(0, &handle_); }
  explicit OwnedHandle(const VEXA_DataHandle& adopted) : handle_(adopted) {}
  ~OwnedHandle() {
    if (handle_.lo != 0 || handle_.hi != 0) VEXA_Msg_DestroyDataHandle(&handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  const VEXA_DataHandle& get() const { return handle_; }

 private:
  VEXA_DataHandle handle_{0, 0};
};

// Every subcommand's entry: the exit code of the command (the lifetime is closed by the caller).
using CommandRunner = int (*)(Session& session, const ParsedCommand& command, Report& report);

// The product ID as the command carries it; nothing (reported) when it does not fit.
std::optional<std::u16string> ProductId(const std::string& product, Report& report);

// One client command with a request handle; the reply's data handle comes back owned. The
// product is remembered as one that has a context in this lifetime.
int32_t Command(Session& session, uint32_t commandId, const std::u16string& product,
                const OwnedHandle& request, std::optional<OwnedHandle>* replyData = nullptr);

int ServiceStep(Session& session, const std::string& action, const std::u16string& product, Report& report);

// The request of a set; false (reported) when the value does not fit the option.
bool SetRequest(const ContextOption& option, const std::string& value, const OwnedHandle& request,
                Report& report);
int SetOption(Session& session, const ContextOption& option, const std::u16string& product,
              const OwnedHandle& request, Report& report);
// A get; `value` is null when the reply holds none. `neededSize`, when given, receives the
// size the reply reports (item 133770).
int GetOption(Session& session, const ContextOption& option, const std::u16string& product,
              uint32_t bufferSize, Report& report, Json* value, uint32_t* neededSize = nullptr);

const ContextOption* OptionOrError(const std::string& word, Report& report);
std::string FormatValue(const Json& value);
// The "QOREL_GUID" registry value, or empty.
std::string RegistryGuid();

}  // namespace vexahost
