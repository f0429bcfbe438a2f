// Every result code vexahost can print: the plug-in's (util/ResultCodeNames.h), the host kit's
// own (its organizer, services and configuration repository), and 0, which PostInitialize and
// PreUninitialize answer.
#pragma once

#include "util/ResultCodeNames.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vexahost {

// The host kit's codes and 0, in the form of the plug-in's table.
std::span<const vexa::ResultCodeName> HostCodeNames();

// The row of any code the tool prints, or null.
const vexa::ResultCodeName* FindCodeName(int32_t code);

}  // namespace vexahost
