/*
 * Turns a single platform query on the library path into a verdict, sorting failures by error code
 * and successes by file attributes.
 */
#include "QOREL_SelfProtection.h"

#include "platform/errors.h"
#include "platform/file.h"

namespace qorel {

PreLoadVerdict CheckBeforeLoad(const std::u16string& libraryPath) noexcept {
  platform::FileProtection protection;
  if (!platform::GetFileProtection(libraryPath.c_str(), &protection)) {
    const uint32_t error = platform::GetLastErrorCode();
    // A missing folder on the path counts as a missing file; any other error refuses.
    const bool missing = error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
    return missing ? PreLoadVerdict::kNoFile : PreLoadVerdict::kRefused;
  }
  const bool passes = protection.kind == platform::FileKind::kRegular && !protection.writableByOthers;
  return passes ? PreLoadVerdict::kPassed : PreLoadVerdict::kRefused;
}

}  // namespace qorel
