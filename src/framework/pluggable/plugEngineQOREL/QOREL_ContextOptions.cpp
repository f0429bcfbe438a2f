// The set and get commands of a product's context options. SetContextOpt finds or allocates the
// product's context; a context allocated by the command itself gets the pre-feedback function
// (engine option 11) while that has not run yet in the process. GetContextOpt answers a data
// handle of its own in the reply; a text buffer the allocation refuses leaves the result that of
// the context lookup. The options themselves are the context options part's (ContextOptions.h),
// which records what the engine took through the engine object's repository exchange.
#include "ContextOptions.h"
#include "QOREL_Constants.h"
#include "QOREL_Implementation.h"
#include "QOREL_Trace.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

namespace {

constexpr const char16_t* kSource = qorel::kSourceImplementation;

// The engine object's repository exchange and registry value, as the options part records the
// options the engine took.
class EngineOptionRecorder final : public qorel::OptionRecorder {
 public:
  explicit EngineOptionRecorder(CEngineQOREL& engine) : m_engine(engine) {}

  int32_t StoreUInt32(const VEXA_Command& command, uint32_t controlId, uint32_t value) override {
    return m_engine.StoreProductConfigUInt32(command, controlId, value);
  }
  int32_t StoreString(const VEXA_Command& command, uint32_t controlId, const std::string& text) override {
    return m_engine.StoreProductConfigString(command, controlId, text);
  }
  int32_t StoreComplex(const VEXA_Command& command, uint32_t controlId,
                       const VEXA_DataHandleWrapper& value) override {
    return m_engine.StoreProductConfigComplex(command, controlId, value);
  }
  int32_t StoreClientGuid(const std::string& guid) override {
    const int32_t result = m_engine.WriteGuidToRegistry(guid);
    return result >= 0 ? m_engine.StoreClientGuidConfig(guid) : result;
  }

 private:
  CEngineQOREL& m_engine;
};

}  // namespace

int32_t CEngineQOREL::SetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::SetContextOpt");
  int32_t result = vexa::kResultNotReady;
  if (IsDllReady()) {
    void* context = FindContext(qorel::CommandProductId(command));
    if (context != nullptr) {
      result = vexa::kResultDone;
    } else {
      result = AllocContext(command, context);
      if (result >= 0) m_options.InstallPreFeedbackFunction(context);
    }
    if (result >= 0) {
      const VEXA_DataHandleWrapper request(command.hRequestData);
      EngineOptionRecorder recorder(*this);
      result = m_options.SetOption(command, context, request, recorder);
    }
  }
  reply.nResult = result;
  QOREL_TRACE_EXIT(u"CEngineQOREL::SetContextOpt");
  return result;
}

int32_t CEngineQOREL::GetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::GetContextOpt");
  int32_t result = vexa::kResultNotReady;
  if (IsDllReady()) {
    void* context = nullptr;
    result = FindOrAllocContext(command, context);
    if (result >= 0) {
      VEXA_DataHandleWrapper answer;
      VEXA_Msg_CreateDataHandle(0, &answer.Handle());
      const VEXA_DataHandleWrapper request(command.hRequestData);
      const int32_t step = m_options.GetOption(command, context, request, answer);
      if (step != vexa::kResultOutOfMemory) result = step;
      VEXA_Msg_DuplicateDataHandle(answer.Handle(), &reply.hReplyData);
    }
  }
  reply.nResult = result;
  QOREL_TRACE_EXIT(u"CEngineQOREL::GetContextOpt");
  return result;
}

int32_t CEngineQOREL::CallSetCtxOpt(void* context, int32_t optionId, const void* value, uint32_t size) {
  return m_options.CallSetCtxOpt(context, optionId, value, size);
}
int32_t CEngineQOREL::CallGetCtxOpt(void* context, int32_t optionId, void* buffer, uint32_t& size) {
  return m_options.CallGetCtxOpt(context, optionId, buffer, size);
}
