// The product settings part (ProductSettings.h) and the global settings (QOREL_EngineConfig.h).
#include "ProductSettings.h"

#include "QOREL_Constants.h"
#include "QOREL_ContextOptions.h"
#include "QOREL_EngineConfig.h"
#include "configclient/CConfigBatchCommands.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "util/ResultCodes.h"
#include "util/Std_Utils_String.h"
#include "vexa/VEXA_HostRecords.h"

#include <atomic>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace qorel {
namespace {

std::atomic<bool> g_engineLogEnabled{false};
std::atomic<int32_t> g_engineLogLevel{kDefaultEngineLogLevel};
std::atomic<bool> g_peOnlyEnabled{false};

}  // namespace

bool EngineLogEnabled() noexcept { return g_engineLogEnabled.load(std::memory_order_relaxed); }
void SetEngineLogEnabled(bool enabled) noexcept {
  g_engineLogEnabled.store(enabled, std::memory_order_relaxed);
}
int32_t EngineLogLevel() noexcept { return g_engineLogLevel.load(std::memory_order_relaxed); }
void SetEngineLogLevel(int32_t level) noexcept { g_engineLogLevel.store(level, std::memory_order_relaxed); }
bool PeOnlyEnabled() noexcept { return g_peOnlyEnabled.load(std::memory_order_relaxed); }
void SetPeOnlyEnabled(bool enabled) noexcept { g_peOnlyEnabled.store(enabled, std::memory_order_relaxed); }

}  // namespace qorel

namespace {

using namespace configclient;

constexpr const char16_t* kSource = qorel::kSourceImplementation;
constexpr uint32_t kCodePageUtf8 = 65001;

// The global settings.
constexpr uint32_t kConfigClientGuid = 0x02520010;
constexpr uint32_t kConfigEngineLogEnabled = 0x02510011;
constexpr uint32_t kConfigEngineLogLevel = 0x02570012;
constexpr uint32_t kConfigPeOnly = 0x02510013;

// The per-product values that a new context is given (control IDs of QOREL_ContextOptions.h).
using qorel::kNumericOptions;
constexpr uint32_t kConfigCtxOpt0 = qorel::kControlCtxOpt0;
constexpr uint32_t kConfigCtxOpt1 = qorel::kControlCtxOpt1;
constexpr uint32_t kConfigCtxOpt3 = qorel::kControlCtxOpt3;
constexpr uint32_t kConfigCtxOpt15 = qorel::kControlCtxOpt15;
constexpr uint32_t kConfigLangCode = qorel::kControlLangCode;
constexpr uint32_t kConfigIndustryCat = qorel::kControlIndustryCat;
constexpr uint32_t kConfigXHeader = qorel::kControlXHeader;

// The whole product ID of a command (the context table's key), up to its first NUL.
std::u16string WholeProductId(const VEXA_Command& command) { return qorel::CommandProductId(command); }

// The UTF-8 form of a text read from the repository; false when it cannot be converted.
bool ToUtf8(const std::u16string& text, std::string& out) {
  return util::WideToMultiByteString(text, out, kCodePageUtf8) >= 0;
}

}  // namespace

int32_t qorel::ProductSettings::ReadEngineConfig() {
  int32_t result = vexa::kResultOutOfMemory;
  try {
    VEXA_ConfigHelper helper(m_env.organizer);
    if (helper.GetConstructResult() < 0) {
      QOREL_LOG(util::kLogSeverityError, kSource) << u"Construct config helper fail.";
    } else {
      std::u16string guid;
      bool logEnabled = false;
      int32_t logLevel = 0;
      bool peOnly = false;
      int32_t guidResult = 0, logEnabledResult = 0, logLevelResult = 0, peOnlyResult = 0;
      helper.Add<std::u16string>(kConfigOpQuery, kConfigClientGuid, nullptr, &guid, &guidResult);
      helper.Add<bool>(kConfigOpQuery, kConfigEngineLogEnabled, nullptr, &logEnabled, &logEnabledResult);
      helper.Add<int32_t>(kConfigOpQuery, kConfigEngineLogLevel, nullptr, &logLevel, &logLevelResult);
      helper.Add<bool>(kConfigOpQuery, kConfigPeOnly, nullptr, &peOnly, &peOnlyResult);
      result = helper.Execute();
      if (result >= 0) {
        std::string guidUtf8;
        if (guidResult >= 0 && ToUtf8(guid, guidUtf8)) m_identity.SetGuid(std::move(guidUtf8));
        if (logEnabledResult >= 0) qorel::SetEngineLogEnabled(logEnabled);
        if (logLevelResult >= 0) qorel::SetEngineLogLevel(logLevel);
        if (peOnlyResult >= 0) qorel::SetPeOnlyEnabled(peOnly);
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory on the way: the settings keep their values.
    result = vexa::kResultOutOfMemory;
  }
  return result;
}

int32_t qorel::ProductSettings::OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) {
  int32_t result = vexa::kResultDoneCommon;
  try {
    const CConfigBatchCommands batch(notification);
    if (!batch.HasImp()) {
      result = vexa::kResultOutOfMemory;
    } else {
      std::u16string guid;
      std::string guidUtf8;
      if (batch.GetValue(kConfigClientGuid, guid) >= 0 && ToUtf8(guid, guidUtf8)) {
        m_identity.SetGuid(std::move(guidUtf8));
      }
      bool logEnabled = false;
      if (batch.GetValue(kConfigEngineLogEnabled, logEnabled) >= 0) {
        qorel::SetEngineLogEnabled(logEnabled);
        // The engine is told only while its entry points lead somewhere.
        if (m_env.ready.load(std::memory_order_acquire) != 0 &&
            m_env.uninitializing.load(std::memory_order_acquire) == 0 &&
            m_env.engine->KV_FB_enableLog != nullptr &&
            m_env.engine->KV_FB_enableLog(logEnabled ? 1 : 0) < 0) {
          QOREL_LOG(util::kLogSeverityError, kSource)
              << u"Failed to " << (logEnabled ? u"enable" : u"disable") << u" log.";
        }
      }
      int32_t logLevel = 0;
      if (batch.GetValue(kConfigEngineLogLevel, logLevel) >= 0) {
        qorel::SetEngineLogLevel(logLevel);
      }
      bool peOnly = false;
      if (batch.GetValue(kConfigPeOnly, peOnly) >= 0) {
        qorel::SetPeOnlyEnabled(peOnly);
      }
    }
  } catch (const std::bad_alloc&) {
    result = vexa::kResultOutOfMemory;
  }
  return result;
}

int32_t qorel::ProductSettings::StoreConfigValue(VEXA_ConfigHelper& helper, uint32_t configId,
                                                 uint32_t valueType, const void* value) {
  if (helper.GetConstructResult() < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"Construct VEXA_ConfigHelper error. Error code:" << vexa::kResultOutOfMemory;
    return vexa::kResultOutOfMemory;
  }
  int32_t itemResult = vexa::kResultNotDoneYet;
  helper.Add(kConfigOpModify, configId, valueType, value, nullptr, &itemResult);
  int32_t result = helper.Execute();
  if (itemResult < 0) {
    // Not there yet (or no exchange took place): add it instead.
    itemResult = vexa::kResultNotDoneYet;
    helper.Reset();
    helper.Add(kConfigOpAdd, configId, valueType, value, nullptr, &itemResult);
    result = helper.Execute();
    if (result < 0 || itemResult < 0) {
      QOREL_LOG(util::kLogSeverityError, kSource)
          << u"Set configuration ID:" << configId << u" to repository fail. Error code:" << result;
    }
  }
  return result;
}

int32_t qorel::ProductSettings::StoreClientGuidConfig(const std::string& guid) {
  int32_t result = vexa::kResultOutOfMemory;
  try {
    VEXA_ConfigHelper helper(m_env.organizer);
    std::u16string text;
    result = util::MultiByteToWideString(guid, text, kCodePageUtf8);
    if (result >= 0) result = StoreConfigValue(helper, kConfigClientGuid, kConfigTypeWideText, &text);
  } catch (const std::bad_alloc&) {
    result = vexa::kResultOutOfMemory;
  }
  return result;
}

int32_t qorel::ProductSettings::StoreProductConfigUInt32(const VEXA_Command& command, uint32_t configId,
                                                         uint32_t value) {
  try {
    VEXA_ConfigHelper helper(m_env.organizer, MakeProductConfigScope(WholeProductId(command)),
                             kConfigModeProduct);
    return StoreConfigValue(helper, configId, kConfigTypeUInt32, &value);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;
  }
}

int32_t qorel::ProductSettings::StoreProductConfigString(const VEXA_Command& command, uint32_t configId,
                                                         const std::string& text) {
  try {
    VEXA_ConfigHelper helper(m_env.organizer, MakeProductConfigScope(WholeProductId(command)),
                             kConfigModeProduct);
    std::u16string wide;
    const int32_t converted = util::MultiByteToWideString(text, wide, kCodePageUtf8);
    if (converted < 0) return converted;
    return StoreConfigValue(helper, configId, kConfigTypeWideText, &wide);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;
  }
}

int32_t qorel::ProductSettings::StoreProductConfigComplex(const VEXA_Command& command, uint32_t configId,
                                                          const VEXA_DataHandleWrapper& value) {
  try {
    VEXA_ConfigHelper helper(m_env.organizer, MakeProductConfigScope(WholeProductId(command)),
                             kConfigModeProduct);
    return StoreConfigValue(helper, configId, kConfigTypeComplex, &value);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;
  }
}

int32_t qorel::ProductSettings::ApplyStoredContextConfig(const VEXA_Command& command) {
  int32_t result = vexa::kResultOutOfMemory;
  try {
    // The scope carries the product ID cut to what it can hold; the context is found by the
    // whole ID, the context table's key, so a long ID never leads to handle 0.
    const std::u16string productId = WholeProductId(command);
    void* const context = m_contexts.FindContext(productId);
    VEXA_ConfigHelper helper(m_env.organizer, MakeProductConfigScope(productId), kConfigModeProduct);
    if (context == nullptr) {
      // No record for the product: there is no context to give anything to.
      result = vexa::kResultInvalidParameter;
    } else if (helper.GetConstructResult() >= 0) {
      constexpr size_t kNumericCount = std::size(kNumericOptions);
      uint32_t numbers[kNumericCount] = {};
      int32_t numberResults[kNumericCount] = {};
      for (size_t i = 0; i < kNumericCount; ++i) {
        helper.Add<uint32_t>(kConfigOpQuery, kNumericOptions[i].controlId, nullptr, &numbers[i],
                             &numberResults[i]);
      }
      VEXA_DataHandleWrapper opt0, opt1, opt3;
      int32_t opt0Result = 0, opt1Result = 0, opt3Result = 0;
      helper.Add<VEXA_DataHandleWrapper>(kConfigOpQuery, kConfigCtxOpt0, nullptr, &opt0, &opt0Result);
      helper.Add<VEXA_DataHandleWrapper>(kConfigOpQuery, kConfigCtxOpt1, nullptr, &opt1, &opt1Result);
      helper.Add<VEXA_DataHandleWrapper>(kConfigOpQuery, kConfigCtxOpt3, nullptr, &opt3, &opt3Result);
      std::u16string opt15, langCode, industryCat, xHeader;
      int32_t opt15Result = 0, langCodeResult = 0, industryCatResult = 0, xHeaderResult = 0;
      helper.Add<std::u16string>(kConfigOpQuery, kConfigCtxOpt15, nullptr, &opt15, &opt15Result);
      helper.Add<std::u16string>(kConfigOpQuery, kConfigLangCode, nullptr, &langCode, &langCodeResult);
      helper.Add<std::u16string>(kConfigOpQuery, kConfigIndustryCat, nullptr, &industryCat,
                                 &industryCatResult);
      helper.Add<std::u16string>(kConfigOpQuery, kConfigXHeader, nullptr, &xHeader, &xHeaderResult);
      result = helper.Execute();
      if (result >= 0) {
        for (size_t i = 0; i < kNumericCount; ++i) {
          uint32_t value = numbers[i];
          if (numberResults[i] < 0) {
            QOREL_LOG(util::kLogSeverityError, kSource)
                << u"Query " << kNumericOptions[i].controlId << u" fail, VEXA error code" << numberResults[i];
            value = kNumericOptions[i].defaultValue;
          }
          m_options.CallSetCtxOpt(context, kNumericOptions[i].engineOption, &value, sizeof(value));
        }
        if (opt0Result >= 0) {
          CtxOpt0Record record;
          ReadCtxOpt0Record(opt0, record);
          m_options.CallSetCtxOpt(context, 0, &record, sizeof(record));
        }
        std::vector<uint8_t> opt1Bytes;
        if (opt1Result >= 0 && opt1.GetBinary(qorel::kItemCtxOpt1Bytes, opt1Bytes) >= 0 &&
            !opt1Bytes.empty()) {
          m_options.CallSetCtxOpt(context, 1, opt1Bytes.data(), static_cast<uint32_t>(opt1Bytes.size()));
        }
        if (opt3Result >= 0) {
          CtxOpt3Record record;
          ReadCtxOpt3Record(opt3, record);
          m_options.CallSetCtxOpt(context, 3, &record, sizeof(record));
        }
        std::string text;
        if (opt15Result >= 0 && ToUtf8(opt15, text)) {
          m_options.CallSetCtxOpt(context, 15, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        }
        if (langCodeResult >= 0 && ToUtf8(langCode, text))
          m_contexts.SetText(productId, &stCtxManage::strLangCode, text);
        if (industryCatResult >= 0 && ToUtf8(industryCat, text))
          m_contexts.SetText(productId, &stCtxManage::strIndustryCat, text);
        if (xHeaderResult >= 0 && ToUtf8(xHeader, text))
          m_contexts.SetText(productId, &stCtxManage::strXHeader, text);
      }
    }
  } catch (const std::bad_alloc&) {
    result = vexa::kResultOutOfMemory;
  }
  return result;
}
