// The machine's client GUID: made once by the engine, kept in the registry value
// HKLM\SOFTWARE\Kestrova\VEXA "QOREL_GUID" (REG_SZ), held in UTF-8 by the engine object.
//
// The value goes through three states: missing (start-up fails every time; the plug-in never
// creates it), empty (the next start-up makes a GUID, writes it and records it in the
// repository), filled (every start-up reuses it with no engine call).
//
// KV_FB_genGuid says in its size output how many bytes it wrote; the GUID is the text up to its
// first NUL within that size (and within the buffer), so a text the engine left without a NUL
// is never read beyond what the engine wrote.
#include "QOREL_Implementation.h"
#include "QOREL_Trace.h"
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

int32_t CEngineQOREL::CreateGUID() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::CreateGUID");
  int32_t result = vexa::kResultNotReady;
  if (m_bDllReady.load(std::memory_order_acquire) == 0) {
    QOREL_TRACE_EXIT(u"CEngineQOREL::CreateGUID");
    return result;
  }
  util::RegKey key;
  const int32_t openError = key.Open(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyAllAccess);
  if (openError != 0) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Open GUID Reg fail, Windows error code:" << openError;
    QOREL_TRACE_EXIT(u"CEngineQOREL::CreateGUID");
    return result;
  }
  try {
    std::u16string stored;
    const int32_t queryError = key.QueryValue(kGuidValue, stored);
    if (queryError != 0) {
      QOREL_LOG(util::kLogSeverityError, kSource)
          << u"Query registry key value fail, windows error code:" << queryError;
    } else if (!stored.empty()) {
      std::string guid;
      if (util::WideToMultiByteString(stored, guid, kCodePageUtf8) == vexa::kResultDoneCommon) {
        SetClientGuid(std::move(guid));
        result = vexa::kResultDone;
      } else {
        QOREL_LOG(util::kLogSeverityError, kSource) << u"Convert GUID string error";
      }
    } else {
      uint32_t size = 0;
      m_engine.KV_FB_genGuid(nullptr, &size);
      if (size == 0) {
        QOREL_LOG(util::kLogSeverityError, kSource) << u"Fail to allocate GUID data buffer.";
      } else if (std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]); buffer != nullptr) {
        const uint32_t capacity = size;
        const int32_t engineResult = m_engine.KV_FB_genGuid(buffer.get(), &size);
        if (engineResult < 0) {
          QOREL_LOG(util::kLogSeverityError, kSource)
              << u"Failed to generate GUID, QOREL error code: " << engineResult;
        } else {
          const size_t within = std::min(capacity, size);
          const char* end = static_cast<const char*>(std::memchr(buffer.get(), '\0', within));
          std::string guid(buffer.get(), end != nullptr ? static_cast<size_t>(end - buffer.get()) : within);
          SetClientGuid(guid);
          std::u16string wide;
          if (util::MultiByteToWideString(guid, wide, kCodePageUtf8) != vexa::kResultDoneCommon) {
            QOREL_LOG(util::kLogSeverityError, kSource) << u"Convert GUID string error";
          } else if (const int32_t writeError = key.SetValue(wide.c_str(), kGuidValue, platform::kRegSz);
                     writeError != 0) {
            QOREL_LOG(util::kLogSeverityError, kSource)
                << u"Write GUID to Reg fail, windows error code:" << writeError;
          } else {
            result = StoreClientGuidConfig(guid);
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory on the way: the result stays the failure.
  }
  key.Close();
  QOREL_TRACE_EXIT(u"CEngineQOREL::CreateGUID");
  return result;
}

int32_t CEngineQOREL::WriteGuidToRegistry(const std::string& guid) {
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
