// Writes one package into its context's outbox: assembled in a hidden temporary folder and
// renamed when complete (layout in QOREL_Instrumentation.h).
#pragma once

#include "package.h"

#include <chrono>
#include <string>

namespace qorelkit {

// True when the package folder is in place: the payloads linked or copied from the spool, then
// the manifest written with the time of the write. On failure `error` says what failed and
// nothing is left behind but the outbox folder.
bool WritePackage(const PackageJob& job, std::string* error);

// A UTC time as ISO 8601 with seconds: "2027-01-01T04:30:00Z".
std::string UtcTimeText(std::chrono::system_clock::time_point when);

}  // namespace qorelkit
