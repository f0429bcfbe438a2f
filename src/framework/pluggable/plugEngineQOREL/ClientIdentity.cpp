#include "ClientIdentity.h"

#include "QOREL_Constants.h"
#include "platform/registry.h"
#include "util/ResultCodes.h"
#include "util/Std_Utils_String.h"
#include "util/utilCommon.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char16_t* kSource = qorel::kSourceImplementation;
constexpr const char16_t* kGuidKey = u"SOFTWARE\\Kestrova\\VEXA";
constexpr const char16_t* kGuidValue = u"QOREL_GUID";
constexpr uint32_t kCodePageUtf8 = 65001;

}  // namespace

namespace qorel {

ClientIdentity::Outcome ClientIdentity::Obtain(PFN_KV_FB_genGuid generate, std::string& made) {
  util::RegKey key;
  const int32_t openError = key.Open(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyAllAccess);
  if (openError != 0) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Open GUID Reg fail, Windows error code:" << openError;
    return Outcome::kFailed;
  }
  Outcome outcome = Outcome::kFailed;
  try {
    std::u16string stored;
    const int32_t queryError = key.QueryValue(kGuidValue, stored);
    if (queryError != 0) {
      QOREL_LOG(util::kLogSeverityError, kSource)
          << u"Query registry key value fail, windows error code:" << queryError;
    } else if (!stored.empty()) {
      std::string guid;
      if (util::WideToMultiByteString(stored, guid, kCodePageUtf8) == vexa::kResultDoneCommon) {
        SetGuid(std::move(guid));
        outcome = Outcome::kReused;
      } else {
        QOREL_LOG(util::kLogSeverityError, kSource) << u"Convert GUID string error";
      }
    } else {
      uint32_t size = 0;
      generate(nullptr, &size);
      if (size == 0) {
        QOREL_LOG(util::kLogSeverityError, kSource) << u"Fail to allocate GUID data buffer.";
      } else if (std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]); buffer != nullptr) {
        const uint32_t capacity = size;
        const int32_t engineResult = generate(buffer.get(), &size);
        if (engineResult < 0) {
          QOREL_LOG(util::kLogSeverityError, kSource)
              << u"Failed to generate GUID, QOREL error code: " << engineResult;
        } else {
          const size_t within = std::min(capacity, size);
          const char* end = static_cast<const char*>(std::memchr(buffer.get(), '\0', within));
          std::string guid(buffer.get(), end != nullptr ? static_cast<size_t>(end - buffer.get()) : within);
          SetGuid(guid);
          std::u16string wide;
          if (util::MultiByteToWideString(guid, wide, kCodePageUtf8) != vexa::kResultDoneCommon) {
            QOREL_LOG(util::kLogSeverityError, kSource) << u"Convert GUID string error";
          } else if (const int32_t writeError = key.SetValue(wide.c_str(), kGuidValue, platform::kRegSz);
                     writeError != 0) {
            QOREL_LOG(util::kLogSeverityError, kSource)
                << u"Write GUID to Reg fail, windows error code:" << writeError;
          } else {
            made = std::move(guid);
            outcome = Outcome::kMade;
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory on the way: the outcome stays the failure.
  }
  key.Close();
  return outcome;
}

int32_t ClientIdentity::WriteToRegistry(const std::string& guid) {
  try {
    std::u16string wide;
    util::MultiByteToWideString(guid, wide, kCodePageUtf8);
    util::RegKey key;
    const int32_t openError = key.Open(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyAllAccess);
    const int32_t writeError =
        openError == 0 ? key.SetValue(wide.c_str(), kGuidValue, platform::kRegSz) : openError;
    key.Close();
    return openError == 0 && writeError == 0 ? vexa::kResultDone : vexa::kResultNotReady;
  } catch (const std::bad_alloc&) {
    return vexa::kResultNotReady;
  }
}

std::string ClientIdentity::Guid() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_guid;
}

void ClientIdentity::SetGuid(std::string guid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_guid.swap(guid);
}

}  // namespace qorel
