// Internal to the file readers: their log entries and the sector size query.
#pragma once

#include "util/LogMessageBuilder.h"

#include <cstdint>

#define RCMIO_LOG(severity) VEXA_LOG_ENTRY(::util::kModuleUtilCommon, (severity), u"util_rcmio")

namespace fileio::detail {

// GetDiskFreeSpaceW's bytes per sector for the current folder's drive (or the test override).
bool QuerySectorSize(uint32_t* bytes);

}  // namespace fileio::detail
