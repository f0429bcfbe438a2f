// The plug-in's global settings (process-wide, one copy per loaded plug-in).
//
// The settings: the engine-log switch (initially off), the engine-log level (initially 4) and
// the PE-only switch (initially off). They are written by start-up and by the settings handling
// on the host's notification thread while engine threads and host commands read them, so each
// is one atomic variable and a reader takes whichever value is current.
//
// Their exchange with the host's configuration repository is the product settings part's
// (ProductSettings.h).
#pragma once

#include <cstdint>

namespace qorel {

inline constexpr int32_t kDefaultEngineLogLevel = 4;

bool EngineLogEnabled() noexcept;
void SetEngineLogEnabled(bool enabled) noexcept;
int32_t EngineLogLevel() noexcept;
void SetEngineLogLevel(int32_t level) noexcept;
bool PeOnlyEnabled() noexcept;
void SetPeOnlyEnabled(bool enabled) noexcept;

}  // namespace qorel
