/*
 * Finds the version note of a module file and reports failures as Win32 error codes.
 * ReadFileVersion opens the path, accepts regular files only and hands the note finder a
 * FileByteSource, which serves its reads from one cached block filled with pread. The source
 * remembers the errno of a failed read, so that a disk error can be told from a badly formed file
 * afterwards.
 */
#include "platform/version_info.h"

#include "platform/errors.h"
#include "platform/file.h"
#include "posix/elf_note.h"
#include "posix/errno_map.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The file's bytes through a one-block cache: the reader asks for many small, nearby fields.
class FileByteSource final : public detail::ByteSource {
 public:
  FileByteSource(int fd, uint64_t size) : fd_(fd), size_(size) {}

  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, void* destination, size_t count) override {
    // The offset is checked first, so size_ - offset cannot wrap; testing offset + count against
    // the size could overflow.
    if (offset > size_ || count > size_ - offset) return false;
    if (count > sizeof block_) return readThrough(offset, destination, count);
    // With 4096 bytes cached from offset 4096, a read of 16 bytes at 8184 would end at 8200, past
    // 8192, so the block is refilled starting at 8184.
    if (offset < blockStart_ || offset + count > blockStart_ + blockLength_) {
      blockStart_ = offset;
      // The length stays 0 until the refill succeeds, so bytes of a half-done read are not later
      // taken for cached data.
      blockLength_ = 0;
      size_t wanted = static_cast<size_t>(std::min<uint64_t>(sizeof block_, size_ - offset));
      if (!readThrough(offset, block_, wanted)) return false;
      blockLength_ = wanted;
    }
    std::memcpy(destination, block_ + (offset - blockStart_), count);
    return true;
  }

  // errno of a failed read, 0 when every read succeeded.
  int ioError() const { return ioError_; }

 private:
  bool readThrough(uint64_t offset, void* destination, size_t count) {
    auto* out = static_cast<char*>(destination);
    while (count > 0) {
      ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ioError_ = n < 0 ? errno : EIO;  // a file that shrank under us
        return false;
      }
      out += n;
      offset += static_cast<uint64_t>(n);
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  uint64_t size_;
  char block_[4096];
  uint64_t blockStart_ = 0;
  size_t blockLength_ = 0;
  int ioError_ = 0;
};

}  // namespace

bool ReadFileVersion(const char16_t* path, FileVersion* out) {
  if (path == nullptr || out == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  std::string native = ToNativePath(path);
  // O_NONBLOCK: a FIFO in place of a module must not hang the reader.
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    SetLastErrorCode(detail::Win32ErrorFromPathErrno(errno, native));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The error is translated before close, which may change errno.
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastErrorCode(kErrorBadFormat);
    return false;
  }
  FileByteSource source(fd, static_cast<uint64_t>(st.st_size));
  FileVersion version;
  detail::VersionNoteResult result = detail::FindVersionNote(source, &version);
  ::close(fd);
  switch (result) {
    case detail::VersionNoteResult::kFound:
      *out = version;
      return true;
    case detail::VersionNoteResult::kAbsent:
      SetLastErrorCode(kErrorResourceTypeNotFound);
      return false;
    case detail::VersionNoteResult::kMalformed:
      // A recorded I/O error is the more exact cause, so it wins over the bad format code.
      SetLastErrorCode(source.ioError() != 0 ? detail::Win32ErrorFromErrno(source.ioError())
                                             : kErrorBadFormat);
      return false;
  }
  return false;
}

}  // namespace platform
