// The plug-in's global settings (process-wide, one copy per loaded plug-in) and, in
// QOREL_EngineConfig.cpp, their exchange with the host's configuration repository.
//
// The settings: the engine-log switch (initially off), the engine-log level (initially 4) and
// the PE-only switch (initially off). They are written by start-up and by the settings handling
// on the host's notification thread while engine threads and host commands read them, so each
// is one atomic variable and a reader takes whichever value is current.
//
// The exchange with the host's configuration repository (QOREL_EngineConfig.cpp), each through a
// VEXA_ConfigHelper of its own over the engine object's organizer, so several may run at once:
//  - ReadEngineConfig, at start-up: one query batch (0x2011) for the client GUID (0x02520010,
//    wide text), the engine-log switch (0x02510011, bool), the engine-log level (0x02570012,
//    signed 32-bit) and the PE-only switch (0x02510013, bool). A failed exchange changes nothing
//    and is answered; otherwise each setting that came back takes its value, the others keep
//    theirs, and the answer is 0x20FF0000. 0xE0190016 ("Construct config helper fail.") when
//    the helper has no batch.
//  - OnSystemConfigChange: the notification's batch; each of the four settings it carries with a
//    value of the right kind is taken (the switch also goes to KV_FB_enableLog, "Failed to
//    enable/disable log." when the engine refuses), the rest keep their values. 0x20FF0000, or
//    0xE0190016 when the batch cannot be had. The engine is not called once it was shut down.
//  - StoreClientGuidConfig (global) and StoreProductConfigUInt32 / String / Complex (the
//    command's product): a modify, and when that did not take, an add of the same value.
//    "Set configuration ID:<id> to repository fail. Error code:<result>" when the add did not
//    take either; the answer is the last exchange's, so a refused add with a working exchange
//    answers 0x20FF0000.
//  - ApplyStoredContextConfig: fifteen queries for the command's product; the eight numeric
//    options go to the context with their defaults where the repository has no value ("Query
//    <id> fail, VEXA error code<result>"), the other seven only when stored. The answer is the
//    exchange's; the context's answers are only logged. A product without a record in the
//    context table answers 0xE0FF0007 and nothing is queried or given (never a null context).
//
// Product IDs: the scope holds at most 127 units of the product ID, but the context is looked up
// by the command's whole product ID (the context table's key), so a longer ID never sends
// options to a null context; such IDs share the stored values of their first 127 units.
// Texts are wide in the repository and UTF-8 everywhere else.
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
