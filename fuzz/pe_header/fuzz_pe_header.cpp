// Feeds arbitrary bytes, written as a file, to the PE header test of the host kit's
// system-information service (CMD_SI_QUERY_FILE_STAT), which the plug-in asks for every file of a
// feedback list while only PE files may be sent. The same file is asked for by its path and
// through a symbolic link to it.
//
// Checked: the answer is kHostOk with bIsPE exactly as the file's own headers say ("MZ" at 0, a
// file of at least 64 bytes, the 32-bit little-endian offset at 0x3C with its top bit clear and
// "PE\0\0" at that offset, all four bytes within the file), every other byte of the reply 0, and
// the link answers the same. A crash, a read outside a buffer (AddressSanitizer), undefined
// behaviour or a wrong answer is the bug.
#include "hostkit/SystemInfoService.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

struct Files {
  Files() {
    const char* base =
        fs::is_directory("/dev/shm") ? "/dev/shm/vexa-fuzz-pe.XXXXXX" : "/tmp/vexa-fuzz-pe.XXXXXX";
    std::string pattern(base);
    Check(mkdtemp(pattern.data()) != nullptr, "cannot make the target's folder");
    folder = pattern;
    image = folder / "image.dll";
    link = folder / "link.dll";
    fs::create_symlink(image, link);
    imagePath = image.u16string();
    linkPath = link.u16string();
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder, image, link;
  std::u16string imagePath, linkPath;
  hostkit::SystemInfoService service;
};

Files& TheFiles() {
  static Files files;
  return files;
}

// What the headers say, read from the bytes themselves.
bool IsPe(const uint8_t* data, size_t size) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return false;
  const uint32_t offset = static_cast<uint32_t>(data[0x3C]) | static_cast<uint32_t>(data[0x3D]) << 8 |
                          static_cast<uint32_t>(data[0x3E]) << 16 | static_cast<uint32_t>(data[0x3F]) << 24;
  if (offset > 0x7FFFFFFFu || static_cast<uint64_t>(offset) + 4 > size) return false;
  return std::memcmp(data + offset, "PE\0\0", 4) == 0;
}

bool Ask(const std::u16string& path) {
  VEXA_SiQueryFileStatIn request;
  std::memset(&request, 0, sizeof request);
  request.pwszPath = path.c_str();
  request.nQueryFlags = VEXA_SI_QUERY_FILE_STAT_FLAGS;
  VEXA_SiQueryFileStatOut reply;
  std::memset(&reply, 0xA5, sizeof reply);
  const int32_t result = TheFiles().service.Call(CMD_SI_QUERY_FILE_STAT, &request, &reply);
  Check(result == hostkit::kHostOk, "the question about a readable file fails");
  for (uint8_t byte : reply.reserved0) Check(byte == 0, "a reserved byte of the reply is not 0");
  for (uint8_t byte : reply.reserved1) Check(byte == 0, "a reserved byte of the reply is not 0");
  Check(reply.bIsPE == 0 || reply.bIsPE == 1, "bIsPE is neither 0 nor 1");
  return reply.bIsPE != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Files& files = TheFiles();
  const int fd = open(files.image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0, "cannot write the image");
  size_t written = 0;
  while (written < size) {
    const ssize_t step = write(fd, data + written, size - written);
    Check(step > 0, "cannot write the image");
    written += static_cast<size_t>(step);
  }
  close(fd);
  const bool expected = IsPe(data, size);
  Check(Ask(files.imagePath) == expected, "the PE answer differs from the file's headers");
  Check(Ask(files.linkPath) == expected, "the link answers otherwise than the file");
  return 0;
}
