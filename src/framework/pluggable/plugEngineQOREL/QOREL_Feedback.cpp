// The engine object's feedback members, handed to its feedback sender (FeedbackSender.h), which
// writes their traces and log entries.
#include "QOREL_Implementation.h"

int32_t CEngineQOREL::PrepareHandle(_VEXA_FeedbackDataEx& request) {
  return m_feedback.PrepareHandle(request);
}
int32_t CEngineQOREL::DestroyHandle(_VEXA_FeedbackDataEx& request) {
  return m_feedback.DestroyHandle(request);
}
int32_t CEngineQOREL::AddFeedbackData(_VEXA_FeedbackDataEx& request) {
  return m_feedback.AddFeedbackData(request);
}
int32_t CEngineQOREL::AddFeedbackFile(_VEXA_FeedbackDataEx& request) {
  return m_feedback.AddFeedbackFile(request);
}
int32_t CEngineQOREL::AddFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) {
  return m_feedback.AddFeedbackMemoryDump(dump);
}
int32_t CEngineQOREL::AddFeedbackFileless(_VEXA_FeedbackFileless& fileless) {
  return m_feedback.AddFeedbackFileless(fileless);
}
int32_t CEngineQOREL::SendAddedDataFile(void* handle) { return m_feedback.SendAddedDataFile(handle); }
int32_t CEngineQOREL::SendFeedbackData(_VEXA_FeedbackDataEx& request) {
  return m_feedback.SendFeedbackData(request);
}
int32_t CEngineQOREL::SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) {
  return m_feedback.SendFeedbackMemoryDump(dump);
}
int32_t CEngineQOREL::GetFeedbackSizeLimit(void* /*in*/, void* replyArea) {
  return m_feedback.GetFeedbackSizeLimit(replyArea);
}
bool CEngineQOREL::IsPEFile(const char16_t* path) { return m_feedback.IsPEFile(path); }

int32_t CEngineQOREL::CopyContextRecord(const std::u16string& productId, stCtxManage& record,
                                        CopySource* source) const {
  return m_feedback.CopyContextRecord(productId, record, source);
}
int32_t CEngineQOREL::CopyFirstContextRecord(std::u16string& productId, stCtxManage& record,
                                             CopySource* source) const {
  return m_feedback.CopyFirstContextRecord(productId, record, source);
}
