// The plug-in's global settings (process-wide, one copy per loaded plug-in) and, in
// QOREL_EngineConfig.cpp, their exchange with the host's configuration repository.
//
// The settings: the engine-log switch (initially off), the engine-log level (initially 4) and
// the PE-only switch (initially off). They are written by start-up and by the settings handling
// on the host's notification thread while engine threads and host commands read them, so each
// is one atomic variable and a reader takes whichever value is current.
//
// Until the configuration client exists, CEngineQOREL::ReadEngineConfig and
// CEngineQOREL::StoreClientGuidConfig answer as an unreachable repository does (0xE0FF000D) and
// change nothing; their callers already handle that answer. They live in
// QOREL_EngineConfig.cpp alone, so that the repository client replaces that file's two
// functions and nothing else.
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
