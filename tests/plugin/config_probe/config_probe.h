// The config probe module: the plug-in's engine object in a module of its own, with plain C
// exports, so a test can store a product's values from one load of the plug-in's code and give
// them to a context from the next load, after the module was freed in between.
#pragma once

#include "vexa/VEXA_PluginContract.h"

#include <cstdint>

extern "C" {

// What the context of ConfigProbe_ApplyToNewContext received into its record.
struct ConfigProbeContext {
  void* context;  // the engine context the values were given to
  char langCode[64];
  char industryCat[64];
  char xHeader[64];
};

// Stores stored_values::StoreEveryKind's values for the product through a new engine object.
typedef int32_t (*PFN_ConfigProbe_Store)(SPluginInterfaceOrganizer* organizer, const char16_t* productId);
// Starts a new engine object's engine, allocates a context working in workFolder and records it
// for the product, runs
// ApplyStoredContextConfig, copies the record's texts out and shuts the engine object down.
// Answers the result of ApplyStoredContextConfig (or the first failing start-up step).
typedef int32_t (*PFN_ConfigProbe_ApplyToNewContext)(SPluginInterfaceOrganizer* organizer,
                                                     const char16_t* productId, const char16_t* workFolder,
                                                     ConfigProbeContext* made);
// The engine objects this load of the module has made: 0 in a module that was loaded anew.
typedef int32_t (*PFN_ConfigProbe_EnginesMade)();
}
