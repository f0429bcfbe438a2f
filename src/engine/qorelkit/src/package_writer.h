// Writes one package into its context's outbox: assembled in a hidden temporary folder and
// renamed when complete (layout in QOREL_Instrumentation.h).
#pragma once

#include "package.h"

#include <string>

namespace qorelkit {

// The manifest.json text of a package.
std::string BuildManifest(const PackageJob& job);

// True when the package folder is in place. On failure `error` says what failed and nothing
// is left behind but the outbox folder.
bool WritePackage(const PackageJob& job, std::string* error);

}  // namespace qorelkit
