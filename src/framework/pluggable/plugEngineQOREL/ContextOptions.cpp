// The context options part (ContextOptions.h), the records of engine options 0 and 3
// (QOREL_ContextOptions.h) and the pre-feedback function.
#include "ContextOptions.h"

#include "QOREL_Constants.h"
#include "QOREL_ContextOptions.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "platform/system.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "util/utilCommon.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char16_t* kSource = qorel::kSourceImplementation;

std::atomic<bool> g_preFeedbackRan{false};

// Copies the byte item into a field of `width` bytes, at most width - 1 of them so that the
// field always ends in its NUL; an empty or missing item leaves the field alone.
void ReadTextField(const VEXA_DataHandleWrapper& source, uint32_t item, char* field, size_t width) {
  std::vector<uint8_t> bytes;
  try {
    if (source.GetBinary(item, bytes) < 0 || bytes.empty()) return;
  } catch (const std::bad_alloc&) {
    return;
  }
  std::memcpy(field, bytes.data(), std::min(bytes.size(), width - 1));
}

// The item's first two bytes (fewer leave the rest 0), whatever its length: read whole, so the
// outcome does not depend on what a host does with a buffer that is too small.
void ReadShortNumber(const VEXA_DataHandleWrapper& source, uint32_t item, uint16_t& number) {
  uint8_t buffer[2] = {0, 0};
  std::vector<uint8_t> bytes;
  try {
    if (source.GetBinary(item, bytes) >= 0 && !bytes.empty())
      std::memcpy(buffer, bytes.data(), std::min(bytes.size(), sizeof(buffer)));
  } catch (const std::bad_alloc&) {
    // The number stays 0.
  }
  std::memcpy(&number, buffer, sizeof(number));
}

uint32_t NumberItem(const VEXA_DataHandleWrapper& source, uint32_t item) {
  uint32_t number = 0;
  if (VEXA_Msg_GetUInt32At(source.Handle(), item, 0, &number) < 0) number = 0;
  return number;
}

void PutBytes(VEXA_DataHandleWrapper& target, uint32_t item, const void* bytes, uint32_t size) {
  VEXA_Msg_PutBinary(target.Handle(), item, bytes, size);
}

// The items of the two records, in the order the reply and the stored value carry them.
void PutCtxOpt0Items(VEXA_DataHandleWrapper& target, const CtxOpt0Record& record) {
  PutBytes(target, qorel::kItemCtxOpt0Text, record.szText, sizeof(record.szText));
  PutBytes(target, qorel::kItemCtxOpt0Number, &record.nNumber, sizeof(record.nNumber));
}

void PutCtxOpt3Items(VEXA_DataHandleWrapper& target, const CtxOpt3Record& record) {
  VEXA_Msg_PutUInt32(target.Handle(), qorel::kItemCtxOpt3Number32, record.nNumber);
  PutBytes(target, qorel::kItemCtxOpt3Text, record.szText, sizeof(record.szText));
  PutBytes(target, qorel::kItemCtxOpt3Number16, &record.nShortNumber, sizeof(record.nShortNumber));
  PutBytes(target, qorel::kItemCtxOpt3SecondText, record.szSecondText, sizeof(record.szSecondText));
  PutBytes(target, qorel::kItemCtxOpt3ThirdText, record.szThirdText, sizeof(record.szThirdText));
}

void PutText(VEXA_DataHandleWrapper& target, uint32_t item, const std::string& text) {
  VEXA_Msg_PutString(target.Handle(), item, text.data(), static_cast<uint32_t>(text.size()));
}

// The per-product text of a control ID (language code, industry category, extra header).
std::string stCtxManage::*RecordText(uint32_t controlId) {
  switch (controlId) {
    case qorel::kControlLangCode:
      return &stCtxManage::strLangCode;
    case qorel::kControlIndustryCat:
      return &stCtxManage::strIndustryCat;
    case qorel::kControlXHeader:
      return &stCtxManage::strXHeader;
    default:
      return nullptr;
  }
}

uint32_t RecordTextItem(uint32_t controlId) {
  return controlId == qorel::kControlLangCode      ? qorel::kItemLangCode
         : controlId == qorel::kControlIndustryCat ? qorel::kItemIndustryCat
                                                   : qorel::kItemXHeader;
}

}  // namespace

void ReadCtxOpt0Record(const VEXA_DataHandleWrapper& source, CtxOpt0Record& record) {
  std::memset(&record, 0, sizeof(record));
  ReadTextField(source, qorel::kItemCtxOpt0Text, record.szText, sizeof(record.szText));
  ReadShortNumber(source, qorel::kItemCtxOpt0Number, record.nNumber);
}

void ReadCtxOpt3Record(const VEXA_DataHandleWrapper& source, CtxOpt3Record& record) {
  std::memset(&record, 0, sizeof(record));
  VEXA_Msg_GetUInt32At(source.Handle(), qorel::kItemCtxOpt3Number32, 0, &record.nNumber);
  ReadTextField(source, qorel::kItemCtxOpt3Text, record.szText, sizeof(record.szText));
  ReadShortNumber(source, qorel::kItemCtxOpt3Number16, record.nShortNumber);
  ReadTextField(source, qorel::kItemCtxOpt3SecondText, record.szSecondText, sizeof(record.szSecondText));
  ReadTextField(source, qorel::kItemCtxOpt3ThirdText, record.szThirdText, sizeof(record.szThirdText));
}

const qorel::NumericOption* qorel::FindNumericOption(uint32_t controlId) {
  for (const NumericOption& option : kNumericOptions) {
    if (option.controlId == controlId) return &option;
  }
  return nullptr;
}

int32_t qorel::PreFeedbackFunction(void* /*unused*/) {
  // Two engine threads that come here at once may both lower their own priorities: harmless.
  if (g_preFeedbackRan.load(std::memory_order_relaxed)) return 0;
  g_preFeedbackRan.store(true, std::memory_order_relaxed);
  util::SetThreadMemoryAndIoPriority(platform::CurrentThread(), 1, 0);
  return 0;
}

bool qorel::PreFeedbackFunctionRan() { return g_preFeedbackRan.load(std::memory_order_relaxed); }

int32_t qorel::ContextOptions::CallSetCtxOpt(void* context, int32_t optionId, const void* value,
                                             uint32_t size) const {
  const int32_t engineResult = m_engine->KV_FB_setCtxOpt(context, optionId, value, size);
  if (engineResult >= 0) return vexa::kResultDone;
  QOREL_LOG(util::kLogSeverityError, kSource)
      << u"Call KV_FB_setCtxOpt with Opt ID " << optionId << u" fail. QOREL error code:" << engineResult;
  return vexa::kResultSetContextOptionFailed;
}

int32_t qorel::ContextOptions::CallGetCtxOpt(void* context, int32_t optionId, void* buffer,
                                             uint32_t& size) const {
  uint32_t engineSize = size;
  const int32_t engineResult = m_engine->KV_FB_getCtxOpt(context, optionId, buffer, &engineSize);
  size = engineSize;
  if (engineResult >= 0) return vexa::kResultDone;
  QOREL_LOG(util::kLogSeverityError, kSource)
      << u"Call KV_FB_getCtxOpt with Opt ID " << optionId << u" fail. QOREL error code:" << engineResult;
  return vexa::kResultGetContextOptionFailed;
}

void qorel::ContextOptions::InstallPreFeedbackFunction(void* context) const {
  if (PreFeedbackFunctionRan()) return;
  // The function's address itself is the value (size 8), as the engine takes it.
  const KV_FB_PRE_FEEDBACK_FUNC function = PreFeedbackFunction;
  const int32_t installed =
      CallSetCtxOpt(context, KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, reinterpret_cast<const void*>(function),
                    KV_FB_CTX_OPT_FUNCTION_SIZE);
  if (installed < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"Set KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC failed nRetCallback=" << installed;
  } else {
    QOREL_LOG(util::kLogSeverityTrace, kSource) << u"Set KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC successfully";
  }
}

int32_t qorel::ContextOptions::SetOption(const VEXA_Command& command, void* context,
                                         const VEXA_DataHandleWrapper& request,
                                         OptionRecorder& recorder) const {
  const uint32_t controlId = NumberItem(request, qorel::kItemControlId);
  const std::u16string productId = qorel::CommandProductId(command);
  if (const qorel::NumericOption* option = qorel::FindNumericOption(controlId)) {
    uint32_t number = NumberItem(request, option->item);
    int32_t result = CallSetCtxOpt(context, option->engineOption, &number, sizeof(number));
    if (result >= 0) result = recorder.StoreUInt32(command, controlId, number);
    return result;
  }
  // A record option: given to the engine, then stored as the same items it was read from.
  const auto setRecord = [&](const auto& record, int32_t engineOption, auto putItems) {
    int32_t result = CallSetCtxOpt(context, engineOption, &record, sizeof(record));
    if (result >= 0) {
      VEXA_DataHandleWrapper stored;
      VEXA_Msg_CreateDataHandle(0, &stored.Handle());
      putItems(stored, record);
      result = recorder.StoreComplex(command, controlId, stored);
    }
    return result;
  };
  switch (controlId) {
    case qorel::kControlCtxOpt0: {
      CtxOpt0Record record;
      ReadCtxOpt0Record(request, record);
      return setRecord(record, KV_FB_CTX_OPT_RECORD_0, PutCtxOpt0Items);
    }
    case qorel::kControlCtxOpt3: {
      CtxOpt3Record record;
      ReadCtxOpt3Record(request, record);
      return setRecord(record, KV_FB_CTX_OPT_RECORD_3, PutCtxOpt3Items);
    }
    case qorel::kControlCtxOpt1: {
      std::vector<uint8_t> bytes;
      int32_t result = request.GetBinary(qorel::kItemCtxOpt1Bytes, bytes);
      if (result == vexa::kResultOutOfMemory) return result;
      result = vexa::kResultDone;
      VEXA_DataHandleWrapper stored;
      VEXA_Msg_CreateDataHandle(0, &stored.Handle());
      if (!bytes.empty()) {
        PutBytes(stored, qorel::kItemCtxOpt1Bytes, bytes.data(), static_cast<uint32_t>(bytes.size()));
        result =
            CallSetCtxOpt(context, KV_FB_CTX_OPT_BYTES_1, bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      if (result >= 0) result = recorder.StoreComplex(command, controlId, stored);
      return result;
    }
    case qorel::kControlClientGuid: {
      std::string guid;
      request.GetString(qorel::kItemClientGuid, guid);
      int32_t result = CallSetCtxOpt(context, KV_FB_CTX_OPT_CLIENT_GUID, guid.c_str(),
                                     static_cast<uint32_t>(guid.size() + 1));
      if (result >= 0) result = recorder.StoreClientGuid(guid);
      return result;
    }
    case qorel::kControlCtxOpt15: {
      std::string text;
      request.GetString(qorel::kItemCtxOpt15Text, text);
      int32_t result =
          CallSetCtxOpt(context, KV_FB_CTX_OPT_TEXT_15, text.c_str(), static_cast<uint32_t>(text.size() + 1));
      if (result >= 0) result = recorder.StoreString(command, controlId, text);
      return result;
    }
    case qorel::kControlLangCode:
    case qorel::kControlIndustryCat:
    case qorel::kControlXHeader: {
      std::string text;
      request.GetString(RecordTextItem(controlId), text);
      int32_t result = m_contexts.SetText(productId, RecordText(controlId), text);
      if (result >= 0) result = recorder.StoreString(command, controlId, text);
      return result;
    }
    default:
      return vexa::kResultUnknownFunction;
  }
}

int32_t qorel::ContextOptions::GetOption(const VEXA_Command& command, void* context,
                                         const VEXA_DataHandleWrapper& request,
                                         VEXA_DataHandleWrapper& reply) const {
  uint32_t size = NumberItem(request, qorel::kItemBufferSize);
  const int32_t result =
      GetOptionItems(command, context, NumberItem(request, qorel::kItemControlId), size, reply);
  VEXA_Msg_PutUInt32(reply.Handle(), qorel::kItemBufferSize, size);
  return result;
}

int32_t qorel::ContextOptions::GetOptionItems(const VEXA_Command& command, void* context, uint32_t controlId,
                                              uint32_t& size, VEXA_DataHandleWrapper& reply) const {
  if (const qorel::NumericOption* option = qorel::FindNumericOption(controlId)) {
    uint32_t number = 0;
    size = sizeof(number);
    const int32_t result = CallGetCtxOpt(context, option->engineOption, &number, size);
    if (result >= 0) VEXA_Msg_PutUInt32(reply.Handle(), option->item, number);
    return result;
  }
  switch (controlId) {
    case qorel::kControlCtxOpt0: {
      CtxOpt0Record record;
      std::memset(&record, 0, sizeof(record));
      size = sizeof(record);
      const int32_t result = CallGetCtxOpt(context, KV_FB_CTX_OPT_RECORD_0, &record, size);
      if (result >= 0) PutCtxOpt0Items(reply, record);
      return result;
    }
    case qorel::kControlCtxOpt3: {
      CtxOpt3Record record;
      std::memset(&record, 0, sizeof(record));
      size = sizeof(record);
      const int32_t result = CallGetCtxOpt(context, KV_FB_CTX_OPT_RECORD_3, &record, size);
      if (result >= 0) PutCtxOpt3Items(reply, record);
      return result;
    }
    case qorel::kControlClientGuid:
    case qorel::kControlCtxOpt15: {
      const uint32_t capacity = size;
      const util::UniqueBuffer<char> buffer =
          util::MakeBuffer<char>(util::AllocationSite::kPluginBuffer, capacity);
      if (buffer == nullptr) return vexa::kResultOutOfMemory;
      const bool guid = controlId == qorel::kControlClientGuid;
      const int32_t result = CallGetCtxOpt(context, guid ? KV_FB_CTX_OPT_CLIENT_GUID : KV_FB_CTX_OPT_TEXT_15,
                                           buffer.get(), size);
      if (result >= 0) {
        const size_t within = std::min(capacity, size);
        const char* end = static_cast<const char*>(std::memchr(buffer.get(), '\0', within));
        const std::string text(buffer.get(),
                               end != nullptr ? static_cast<size_t>(end - buffer.get()) : within);
        PutText(reply, guid ? qorel::kItemClientGuid : qorel::kItemCtxOpt15Text, text);
      }
      return result;
    }
    case qorel::kControlLangCode:
    case qorel::kControlIndustryCat:
    case qorel::kControlXHeader: {
      std::string text;
      const int32_t result =
          m_contexts.CopyText(qorel::CommandProductId(command), RecordText(controlId), text);
      if (result >= 0) PutText(reply, RecordTextItem(controlId), text);
      return result;
    }
    default:
      QOREL_LOG(util::kLogSeverityError, kSource) << u"GetContextOpt Invalid Control ID:";
      return vexa::kResultUnknownFunction;
  }
}
