// Drives the plug-in's client commands, its event delivery and its reading of the configuration
// repository's replies with data objects the fuzzer's bytes make (decoded by the host kit's
// message buffer, VEXA_MsgHost_DecodeObject), through the real dispatch (IQORELInterface::CallFunc)
// and engine object over the engine stand-in in null-sink mode (fuzz/common/plugin_harness.h):
//  - CMD_QOREL_SETCONFIG and CMD_QOREL_GETCONFIG: the request object as it is, naming every
//    control ID (the eight numeric options, options 0, 1, 3 and 15, the client GUID, language code,
//    industry category, extra header) or any other number, with the buffer size of a get;
//  - CMD_QOREL_CTX_STARTSERV and CMD_QOREL_CTX_STOPSERV with such a request;
//  - CMD_QOREL_DO_FEEDBACK_MULTI_FILE: the object's schema ID, data block and data size items of
//    any kind and value, and file paths (the harness's files or made-up names in its folder; an
//    object that brings wide-text paths of its own is replaced by an empty one, so that no file
//    outside the harness's folder is ever read);
//  - the event functions 24101 to 24103 with the object as the event's data (the system
//    configuration change or any other event ID);
//  - the same object as the repository's answer to every call while a command runs, and to the
//    plug-in's own queries (ReadEngineConfig, ApplyStoredContextConfig).
// The product of a command is one of three ordinary IDs or one of the IDs that cannot name a folder
// (empty, "..", with a separator or a colon, 129 units, 130 units without a NUL); its version any
// four numbers.
//
// Checked: every answer is one of the plug-in's result codes; a context command's reply holds the
// same result; no feedback handle stays open after a command; after the input (every reply handle
// destroyed) no data handle or object of the message buffer is left behind. A crash, a read or
// write outside an object or record (AddressSanitizer), undefined behaviour or a leak is the bug.
#include "QOREL_ContextOptions.h"
#include "QOREL_EngineConfig.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "plugin_harness.h"
#include "util/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace {

using fuzz_plugin::Check;
using fuzz_plugin::Harness;

constexpr uint32_t kLargestBuffer = 1u << 20;

// Every control ID the set and get commands know.
std::vector<uint32_t> ControlIds() {
  std::vector<uint32_t> ids = {qorel::kControlCtxOpt0,     qorel::kControlCtxOpt1,  qorel::kControlCtxOpt3,
                               qorel::kControlClientGuid,  qorel::kControlCtxOpt15, qorel::kControlLangCode,
                               qorel::kControlIndustryCat, qorel::kControlXHeader};
  for (const qorel::NumericOption& option : qorel::kNumericOptions) ids.push_back(option.controlId);
  return ids;
}

std::u16string Product(FuzzedDataProvider& in) {
  static const std::vector<std::u16string> kUnfit = {u"",
                                                     u"..",
                                                     u".",
                                                     u"a/b",
                                                     u"a\\b",
                                                     u"c:x",
                                                     std::u16string(129, u'x'),
                                                     std::u16string(VEXA_COMMAND_PRODUCT_ID_CHARS, u'y')};
  const auto& products = Harness::Products();
  const size_t choice = in.ConsumeIntegralInRange<size_t>(0, products.size() + kUnfit.size() - 1);
  return choice < products.size() ? products[choice] : kUnfit[choice - products.size()];
}

// The command record; a product ID of 130 units fills the field without a NUL.
VEXA_Command Command(FuzzedDataProvider& in, const std::u16string& productId, VEXA_DataHandle request) {
  VEXA_Command command = Harness::CommandFor(productId, request);
  if (productId.size() >= VEXA_COMMAND_PRODUCT_ID_CHARS)
    std::memcpy(command.wszProductId, productId.data(), sizeof command.wszProductId);
  if (in.ConsumeBool()) {
    for (uint32_t& number : command.nProductVersion) number = in.ConsumeIntegral<uint32_t>();
  }
  return command;
}

// A data object from the next bytes, or an empty one when they are no encoding.
VEXA_DataHandle Decoded(FuzzedDataProvider& in) {
  const std::string bytes = in.ConsumeRandomLengthString(2048);
  VEXA_DataHandle handle{0, 0};
  if (VEXA_MsgHost_DecodeObject(reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()), &handle) != VEXA_MSG_OK) {
    handle = {0, 0};
    VEXA_Msg_CreateDataHandle(0, &handle);
  }
  return handle;
}

bool HasItem(VEXA_DataHandle handle, uint32_t item) {
  uint32_t count = 0;
  return VEXA_Msg_GetSizeOf(handle, item, &count) >= 0 && count > 0;
}

// Whether any file path item of the object is a wide text (which would name a file anywhere).
bool HasWidePaths(VEXA_DataHandle handle) {
  uint32_t count = 0;
  if (VEXA_Msg_GetSizeOf(handle, VEXA_ITEM_FEEDBACK_FILE_PATHS, &count) < 0) return false;
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t units = 0;
    if (VEXA_Msg_GetWStringAt(handle, VEXA_ITEM_FEEDBACK_FILE_PATHS, index, nullptr, 0, &units) >= 0)
      return true;
  }
  return false;
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in), harness_(Harness::Get()), controlIds_(ControlIds()) {}

  void Run() {
    const int steps = in_.ConsumeIntegralInRange<int>(1, 6);
    for (int i = 0; i < steps && in_.remaining_bytes() > 0; ++i) Step();
    harness_.ClearHostileReply();
    qorel::SetPeOnlyEnabled(false);
  }

 private:
  int32_t Call(uint32_t funcId, void* in, void* out) {
    const int32_t result = harness_.object().CallFunc(funcId, in, out);
    Check(fuzz_plugin::IsDocumentedResult(result), "a result that is no result code of the plug-in");
    return result;
  }

  void ContextCommand(uint32_t funcId, VEXA_DataHandle request, bool hostile) {
    if (funcId == CMD_QOREL_SETCONFIG || funcId == CMD_QOREL_GETCONFIG) {
      // The control ID, when the object names none: one the commands know or any number.
      if (!HasItem(request, qorel::kItemControlId) && in_.ConsumeBool()) {
        const uint32_t id = in_.ConsumeBool()
                                ? controlIds_[in_.ConsumeIntegralInRange<size_t>(0, controlIds_.size() - 1)]
                                : in_.ConsumeIntegral<uint32_t>();
        VEXA_Msg_PutUInt32(request, qorel::kItemControlId, id);
      }
      if (funcId == CMD_QOREL_GETCONFIG && !HasItem(request, qorel::kItemBufferSize) && in_.ConsumeBool())
        VEXA_Msg_PutUInt32(request, qorel::kItemBufferSize, in_.ConsumeIntegralInRange<uint32_t>(0, 4096));
    }
    // A get of a text option allocates the buffer size the request names, up to 4 GiB, as asked;
    // libFuzzer counts a single allocation over its memory limit as a finding, so such requests are
    // left out here (tests/plugin cover the refused allocation).
    uint32_t bufferSize = 0;
    if (funcId == CMD_QOREL_GETCONFIG &&
        VEXA_Msg_GetUInt32At(request, qorel::kItemBufferSize, 0, &bufferSize) >= 0 &&
        bufferSize > kLargestBuffer)
      return;
    VEXA_Command command = Command(in_, Product(in_), request);
    VEXA_CommandReply reply;
    std::memset(&reply, 0, sizeof reply);
    const int32_t result = Call(funcId, &command, &reply);
    Check(reply.nResult == result, "a context command's reply holds another result");
    if (reply.hReplyData.lo != 0 || reply.hReplyData.hi != 0) VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
    if (funcId == CMD_QOREL_SETCONFIG && result >= 0 && !hostile) ReadBack(command, request);
  }

  // A numeric option or a record text that a set took reads back as the request gave it.
  void ReadBack(const VEXA_Command& setCommand, VEXA_DataHandle setRequest) {
    const VEXA_DataHandleWrapper set(setRequest);
    uint32_t controlId = 0;
    VEXA_Msg_GetUInt32At(setRequest, qorel::kItemControlId, 0, &controlId);
    const qorel::NumericOption* option = qorel::FindNumericOption(controlId);
    uint32_t textItem = 0;
    if (controlId == qorel::kControlLangCode) textItem = qorel::kItemLangCode;
    if (controlId == qorel::kControlIndustryCat) textItem = qorel::kItemIndustryCat;
    if (controlId == qorel::kControlXHeader) textItem = qorel::kItemXHeader;
    if (option == nullptr && textItem == 0) return;
    VEXA_DataHandleWrapper get;
    VEXA_Msg_CreateDataHandle(0, &get.Handle());
    VEXA_Msg_PutUInt32(get.Handle(), qorel::kItemControlId, controlId);
    VEXA_Command command = setCommand;
    command.hRequestData = get.Handle();
    VEXA_CommandReply reply;
    std::memset(&reply, 0, sizeof reply);
    Check(Call(CMD_QOREL_GETCONFIG, &command, &reply) >= 0, "a get of an option just set fails");
    const VEXA_DataHandleWrapper answer(reply.hReplyData);
    if (option != nullptr) {
      uint32_t given = 0, read = 1;
      VEXA_Msg_GetUInt32At(setRequest, option->item, 0, &given);
      Check(VEXA_Msg_GetUInt32At(reply.hReplyData, option->item, 0, &read) >= 0 && read == given,
            "a numeric option reads back otherwise than it was set");
    } else {
      std::string given, read;
      set.GetString(textItem, given);
      answer.GetString(textItem, read);
      Check(read == given, "a record text reads back otherwise than it was set");
    }
    VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
  }

  void MultiFile(VEXA_DataHandle& request) {
    if (HasWidePaths(request)) {
      VEXA_Msg_DestroyDataHandle(&request);
      VEXA_Msg_CreateDataHandle(0, &request);
    }
    if (!HasItem(request, VEXA_ITEM_FEEDBACK_SCHEMA_ID) && in_.ConsumeBool())
      VEXA_Msg_PutString(request, VEXA_ITEM_FEEDBACK_SCHEMA_ID, "PASKO", 5);
    const auto& files = harness_.Files();
    const uint32_t count = in_.ConsumeIntegralInRange<uint32_t>(0, 5);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t choice = in_.ConsumeIntegralInRange<size_t>(0, files.size());
      std::u16string path;
      if (choice < files.size()) {
        path = files[choice];
      } else {
        const std::string units = in_.ConsumeRandomLengthString(40);
        std::u16string name(units.size() / 2, u'\0');
        std::memcpy(name.data(), units.data(), name.size() * sizeof(char16_t));
        path = harness_.MadeUpPath(name);
      }
      VEXA_Msg_PutWString(request, VEXA_ITEM_FEEDBACK_FILE_PATHS, path.c_str(),
                          static_cast<uint32_t>(path.size()));
    }
    qorel::SetPeOnlyEnabled(in_.ConsumeBool());
    VEXA_Command command = Command(in_, Product(in_), request);
    Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command, nullptr);
  }

  void Event(VEXA_DataHandle data) {
    VEXA_EventData event;
    std::memset(&event, 0, sizeof event);
    event.nEventId = in_.ConsumeBool() ? VEXA_EVENT_SYSTEM_CONFIG_CHANGE : in_.ConsumeIntegral<uint32_t>();
    event.hEventData = data;
    Call(VEXA_FUNC_POST_EVENT_1 + in_.ConsumeIntegralInRange<uint32_t>(0, 2), &event, nullptr);
  }

  void Step() {
    VEXA_DataHandle object = Decoded(in_);
    const bool hostile = in_.ConsumeProbability<float>() < 0.25f;
    // The repository answers with another object of the input (the request stays the command's).
    VEXA_DataHandle answer{0, 0};
    if (hostile) {
      answer = Decoded(in_);
      harness_.SetHostileReply(answer);
    }
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
      case 1:
        ContextCommand(CMD_QOREL_SETCONFIG, object, hostile);
        break;
      case 2:
        ContextCommand(CMD_QOREL_GETCONFIG, object, hostile);
        break;
      case 3:
        ContextCommand(in_.ConsumeBool() ? CMD_QOREL_CTX_STARTSERV : CMD_QOREL_CTX_STOPSERV, object, hostile);
        break;
      case 4:
        MultiFile(object);
        break;
      case 5:
        Event(object);
        break;
      case 6: {  // the plug-in's own queries, answered by the object
        harness_.SetHostileReply(object);
        Check(fuzz_plugin::IsDocumentedResult(harness_.engine().ReadEngineConfig()),
              "reading the engine settings answers no result code");
        const VEXA_Command command = Harness::CommandFor(Product(in_), {0, 0});
        Check(fuzz_plugin::IsDocumentedResult(harness_.engine().ApplyStoredContextConfig(command)),
              "applying a product's stored values answers no result code");
        break;
      }
      case 7: {  // a command without its records
        static constexpr uint32_t kFunctions[] = {CMD_QOREL_GETCONFIG,
                                                  CMD_QOREL_SETCONFIG,
                                                  CMD_QOREL_CTX_STARTSERV,
                                                  CMD_QOREL_CTX_STOPSERV,
                                                  CMD_QOREL_DO_FEEDBACK_MULTI_FILE,
                                                  VEXA_FUNC_POST_EVENT_1};
        VEXA_Command command = Harness::CommandFor(Harness::Products()[0], object);
        VEXA_CommandReply reply{};
        const bool withInput = in_.ConsumeBool();
        Call(kFunctions[in_.ConsumeIntegralInRange<size_t>(0, 5)], withInput ? &command : nullptr,
             withInput ? nullptr : &reply);
        if (reply.hReplyData.lo != 0 || reply.hReplyData.hi != 0)
          VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
        break;
      }
    }
    harness_.ClearHostileReply();
    Check(harness_.engine().SumHandleCounts() == 0, "a feedback handle stays open after a command");
    VEXA_Msg_DestroyDataHandle(&object);
    if (hostile) VEXA_Msg_DestroyDataHandle(&answer);
  }

  FuzzedDataProvider& in_;
  Harness& harness_;
  const std::vector<uint32_t> controlIds_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_plugin::RunOneInput<Session>(data, size);
}
