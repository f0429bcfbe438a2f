// Random GUID texts.
#pragma once

#include <string>

namespace qorelkit {

// A random (version 4, variant 1) UUID as 36 upper-case characters, 8-4-4-4-12.
std::string NewGuidText();

}  // namespace qorelkit
