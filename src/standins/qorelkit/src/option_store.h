// The option values of one engine context, with the size rules of KV_FB_setCtxOpt and
// KV_FB_getCtxOpt (see QOREL_EngineInterface.h). Not synchronised: the owning context locks.
#pragma once

#include "qorel/QOREL_EngineInterface.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorelkit {

class OptionStore {
 public:
  OptionStore();

  int32_t Set(int32_t optId, const void* value, uint32_t size);
  int32_t Get(int32_t optId, void* buf, uint32_t* size) const;

  const std::string& ClientGuid() const { return m_clientGuid; }
  KV_FB_PRE_FEEDBACK_FUNC PreFeedbackFunction() const { return m_preFeedback; }
  // The largest payload of one package in bytes; 0 = no limit.
  uint64_t MaxPackageBytes() const;
  uint32_t MaxPackageKBytes() const;

 private:
  std::array<uint8_t, KV_FB_CTX_OPT_RECORD_0_SIZE> m_record0{};
  std::array<uint8_t, KV_FB_CTX_OPT_RECORD_3_SIZE> m_record3{};
  std::vector<uint8_t> m_bytes1;
  std::string m_clientGuid;
  std::string m_text15;
  std::map<int32_t, uint32_t> m_numbers;  // options 4 to 9, 13, 14
  KV_FB_PRE_FEEDBACK_FUNC m_preFeedback = nullptr;
};

}  // namespace qorelkit
