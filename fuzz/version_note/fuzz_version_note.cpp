// Feeds arbitrary images to the version-note reader. Any of its three answers is fine; a crash,
// a read outside the input (AddressSanitizer), undefined behaviour, or a second reading of the
// same bytes that answers differently is the bug.
#include "posix/elf_note.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::detail::FindVersionNote;
  platform::detail::MemoryByteSource image(data, size);
  platform::FileVersion first, second;
  auto answer = FindVersionNote(image, &first);
  auto again = FindVersionNote(image, &second);
  if (answer != again) std::abort();
  if (answer == platform::detail::VersionNoteResult::kFound &&
      (first.fileVersionMS != second.fileVersionMS || first.fileVersionLS != second.fileVersionLS)) {
    std::abort();
  }
  return 0;
}
