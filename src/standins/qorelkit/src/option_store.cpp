#include "option_store.h"

#include "size_protocol.h"

#include <cstring>

namespace qorelkit {

namespace {

static_assert(sizeof(void*) == KV_FB_CTX_OPT_FUNCTION_SIZE, "option 11 carries a 64-bit pointer");

// The numeric options and their values before anyone sets them.
std::map<int32_t, uint32_t> NumericDefaults() {
  return {{4, 10}, {5, 10}, {6, 10}, {7, 300}, {8, 100}, {KV_FB_CTX_OPT_MAX_PACKAGE_KB, 10240},
          {13, 0}, {14, 0}};
}

int32_t SetText(const void* value, uint32_t size, std::string* text) {
  if (size == 0) return KV_FB_E_BAD_OPTION_SIZE;
  return ReadSizedText(static_cast<const char*>(value), size, text) ? KV_FB_OK : KV_FB_E_INVALID_PARAM;
}

template <size_t N>
int32_t SetRecord(const void* value, uint32_t size, std::array<uint8_t, N>* record) {
  if (size != N) return KV_FB_E_BAD_OPTION_SIZE;
  if (value == nullptr) return KV_FB_E_INVALID_PARAM;
  std::memcpy(record->data(), value, N);
  return KV_FB_OK;
}

}  // namespace

OptionStore::OptionStore() : m_numbers(NumericDefaults()) {}

int32_t OptionStore::Set(int32_t optId, const void* value, uint32_t size) {
  switch (optId) {
    case KV_FB_CTX_OPT_RECORD_0:
      return SetRecord(value, size, &m_record0);
    case KV_FB_CTX_OPT_RECORD_3:
      return SetRecord(value, size, &m_record3);
    case KV_FB_CTX_OPT_BYTES_1: {
      if (value == nullptr && size != 0) return KV_FB_E_INVALID_PARAM;
      const auto* bytes = static_cast<const uint8_t*>(value);
      m_bytes1.assign(bytes, bytes + size);
      return KV_FB_OK;
    }
    case KV_FB_CTX_OPT_CLIENT_GUID:
      return SetText(value, size, &m_clientGuid);
    case KV_FB_CTX_OPT_TEXT_15:
      return SetText(value, size, &m_text15);
    case KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC:
      if (size != KV_FB_CTX_OPT_FUNCTION_SIZE) return KV_FB_E_BAD_OPTION_SIZE;
      // The value is the function's address itself; its bits are taken, nothing is read there.
      std::memcpy(&m_preFeedback, &value, sizeof m_preFeedback);
      return KV_FB_OK;
    default:
      break;
  }
  auto number = m_numbers.find(optId);
  if (number == m_numbers.end()) return KV_FB_E_UNKNOWN_OPTION;
  if (size != KV_FB_CTX_OPT_NUMBER_SIZE) return KV_FB_E_BAD_OPTION_SIZE;
  if (value == nullptr) return KV_FB_E_INVALID_PARAM;
  std::memcpy(&number->second, value, sizeof number->second);
  return KV_FB_OK;
}

int32_t OptionStore::Get(int32_t optId, void* buf, uint32_t* size) const {
  if (size == nullptr) return KV_FB_E_INVALID_PARAM;
  switch (optId) {
    case KV_FB_CTX_OPT_RECORD_0:
      return AnswerBytes(m_record0.data(), static_cast<uint32_t>(m_record0.size()), buf, size);
    case KV_FB_CTX_OPT_RECORD_3:
      return AnswerBytes(m_record3.data(), static_cast<uint32_t>(m_record3.size()), buf, size);
    case KV_FB_CTX_OPT_BYTES_1:
      return AnswerBytes(m_bytes1.data(), static_cast<uint32_t>(m_bytes1.size()), buf, size);
    case KV_FB_CTX_OPT_CLIENT_GUID:
      return AnswerText(m_clientGuid, buf, size);
    case KV_FB_CTX_OPT_TEXT_15:
      return AnswerText(m_text15, buf, size);
    case KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC:
      return AnswerBytes(&m_preFeedback, sizeof m_preFeedback, buf, size);
    default:
      break;
  }
  auto number = m_numbers.find(optId);
  if (number == m_numbers.end()) return KV_FB_E_UNKNOWN_OPTION;
  return AnswerBytes(&number->second, sizeof number->second, buf, size);
}

uint32_t OptionStore::MaxPackageKBytes() const { return m_numbers.at(KV_FB_CTX_OPT_MAX_PACKAGE_KB); }

uint64_t OptionStore::MaxPackageBytes() const { return uint64_t{MaxPackageKBytes()} * 1024; }

}  // namespace qorelkit
