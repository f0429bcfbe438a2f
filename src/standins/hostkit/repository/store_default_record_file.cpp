// The platform's store where the build has no SQLite (Windows): the record file.
#include "hostkit/ConfigRepository.h"

namespace hostkit {

std::unique_ptr<ConfigValueStore> OpenConfigValueStore(const std::u16string& path) {
  return OpenRecordFileConfigValueStore(path);
}

}  // namespace hostkit
