// The pre-load check of the engine library: the host product's anti-tamper step, run on the
// engine file just before CEngineQOREL::Initialize loads it. Its outcome guards the use of the
// library: a file that does not pass is not loaded (loading it would already run its code), no
// entry point is resolved and the object stays not ready.
//
// Policy: the file passes when it is a regular file (not a link, a device or a folder) that only
// its owner or an administrator can write. What "can write" means on each system is the
// platform layer's (platform::GetFileProtection): POSIX the group and others write bits; Windows
// the file's access control list. A file that cannot be looked at does not pass: kNoFile when it
// is not there (the load fails then as well), kRefused otherwise.
#pragma once

#include <string>

namespace qorel {

enum class PreLoadVerdict { kPassed, kNoFile, kRefused };

PreLoadVerdict CheckBeforeLoad(const std::u16string& libraryPath) noexcept;

}  // namespace qorel
