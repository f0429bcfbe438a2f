// One product's values of every kind a client can set, stored through an engine object, and the
// check of what a later context of the product receives from them. Shared by the engine
// configuration tests and the config probe module (config_probe/), which stores and applies
// them from a module of its own.
#pragma once

#include "QOREL_Implementation.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace stored_values {

// A client command of the product (only the product ID filled in).
VEXA_Command CommandFor(const std::u16string& productId);

// Stores the values through the engine object's store operations: the first result that is not
// 0x20FF0000, or 0x20FF0000 when every store succeeded.
int32_t StoreEveryKind(CEngineQOREL& engine, const std::u16string& productId);

// The first difference between what a context received (the bytes of each engine option given,
// and the context record's three texts) and what StoreEveryKind's values must give it; empty
// when there is none.
std::string EveryKindMismatch(const std::map<int32_t, std::vector<uint8_t>>& options,
                              const std::string& langCode, const std::string& industryCat,
                              const std::string& xHeader);

}  // namespace stored_values
