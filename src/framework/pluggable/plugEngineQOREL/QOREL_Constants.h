// Identity of the plug-in and the names its log entries carry.
#pragma once

#include "util/LogMessageBuilder.h"

#include <cstdint>

namespace qorel {

inline constexpr uint32_t kModuleId = 10007;
inline constexpr uint32_t kInterfaceId = 100071;
// Match the module's version resource (file version 6.5.0.1143, set in CMakeLists.txt).
inline constexpr uint32_t kVersionMajor = 6;
inline constexpr uint32_t kVersionMinor = 5;
inline constexpr uint32_t kVersionBuild = 1143;

// Source file names of the log entries, one per layer.
inline constexpr const char16_t* kSourceEntryPoints = u"VEXA_QorelCoreHelp";
inline constexpr const char16_t* kSourceInterface = u"QOREL_Interface";
inline constexpr const char16_t* kSourceImplementation = u"QOREL_Implementation";

}  // namespace qorel

// One log entry of the plug-in (module "Plugin QOREL"); the operands that follow are evaluated
// only when the entry is admitted.
#define QOREL_LOG(severity, sourceFile) VEXA_LOG_ENTRY(::util::kModulePluginQorel, (severity), (sourceFile))
