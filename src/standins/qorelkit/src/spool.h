// Where the bytes of a handle's items wait for a send, and the hidden temporaries of an outbox.
//
// Each handle that keeps bytes gets one hidden spool folder in its context's outbox,
// "<outbox>/.spool-<GUID>.tmp", with one file per payload, written as the bytes arrive (a file
// item's chunks through a buffer of kSpoolBufferBytes, every other payload in one write). A send
// shares the payload files with its package; the worker hard-links them into the package folder
// (copies them where no link can be made). A file is removed when the last of its item and the
// packages sharing it goes, the folder after its last file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace qorelkit {

// Marks a hidden temporary of an outbox (a spool folder or a package folder being assembled) as
// in use by this process, from before it is made until it is gone, so that the removal of stale
// temporaries leaves it alone. Known by its folder name, which is unique (it carries a GUID).
class LiveTemporary {
 public:
  explicit LiveTemporary(std::filesystem::path folder);
  ~LiveTemporary();
  LiveTemporary(const LiveTemporary&) = delete;
  LiveTemporary& operator=(const LiveTemporary&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  const std::filesystem::path m_path;
};

struct StaleRemoval {
  size_t removed = 0;
  size_t failed = 0;  // found but (wholly or partly) left in place
};
// Removes the hidden temporaries of an outbox that this process does not use: ".pkg-*.tmp"
// package folders and ".spool-*.tmp" spool folders left by a process that ended before finishing
// them. Nothing happens when the outbox does not exist.
StaleRemoval RemoveStaleTemporaries(const std::filesystem::path& outbox);

// One handle's spool folder; removed (with anything left in it) when the last owner goes.
class SpoolFolder {
 public:
  // Makes the outbox when missing and a new spool folder in it; null when either cannot be made.
  static std::shared_ptr<SpoolFolder> Create(const std::filesystem::path& outbox);
  explicit SpoolFolder(std::filesystem::path folder) : m_live(std::move(folder)) {}
  ~SpoolFolder();
  SpoolFolder(const SpoolFolder&) = delete;
  SpoolFolder& operator=(const SpoolFolder&) = delete;
  const std::filesystem::path& Path() const { return m_live.Path(); }

 private:
  LiveTemporary m_live;
};

inline constexpr size_t kSpoolBufferBytes = size_t{256} * 1024;

// One payload file in a spool folder. Written by one thread at a time (the handle's lock); once
// finished, or for the bytes already flushed, read by any thread.
class SpoolFile {
 public:
  // Creates (truncates) the file `name` in the folder; null when it cannot be opened. A buffered
  // file collects small appends into writes of kSpoolBufferBytes.
  static std::shared_ptr<SpoolFile> Create(std::shared_ptr<SpoolFolder> folder, const std::string& name,
                                           bool buffered);
  SpoolFile(std::shared_ptr<SpoolFolder> folder, std::filesystem::path path, bool buffered);
  ~SpoolFile();  // closes and removes the file
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // False once a write failed; the file is then of no use.
  bool Append(const void* data, size_t size);
  // Every byte appended so far is in the file.
  bool Flush();
  // Flushes and closes the file (and frees the buffer): nothing more is appended.
  bool Finish();
  const std::filesystem::path& Path() const { return m_path; }

 private:
  bool WriteBuffer();

  const std::shared_ptr<SpoolFolder> m_folder;  // kept until the file is gone
  const std::filesystem::path m_path;
  const bool m_buffered;
  std::ofstream m_out;
  std::unique_ptr<char[]> m_buffer;
  size_t m_used = 0;
};

// Copies the first `length` bytes of `from` into a new file `to`, through one buffer of
// kSpoolBufferBytes.
bool CopyFilePrefix(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t length);

}  // namespace qorelkit
