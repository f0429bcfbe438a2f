// Random GUID texts.
#pragma once

#include <string>

namespace qorelkit {

// A random (version 4, variant 1) UUID as 36 upper-case characters, 8-4-4-4-12, drawn from the
// operating system's random source on every call: the client GUIDs of KV_FB_genGuid.
std::string NewGuidText();

// The same form, drawn from a generator of the calling thread that is seeded once from the
// operating system's random source: the names of packages, one made on every send. The system
// source can be slow and shared by all cores; a package name also carries its sequence number.
std::string NewPackageGuidText();

}  // namespace qorelkit
