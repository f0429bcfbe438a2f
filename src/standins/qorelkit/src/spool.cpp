#include "spool.h"

#include "guid.h"
#include "unload_released.h"

#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace qorelkit {

namespace fs = std::filesystem;

namespace {

// The folder names of the temporaries this process uses.
struct LiveRegistry {
  std::mutex mutex;
  std::set<std::u8string> names;
};

LiveRegistry& Registry() {
  // Kept while an engine worker may still release a temporary as the library's statics go.
  static const UnloadReleased<LiveRegistry> instance;
  return *instance;
}

bool StartsWith(const std::u8string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return text.size() >= length && std::memcmp(text.data(), prefix, length) == 0;
}

bool EndsWith(const std::u8string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && std::memcmp(text.data() + text.size() - length, suffix, length) == 0;
}

// The hidden temporaries an outbox may hold: package folders being assembled and spool folders.
bool IsTemporaryName(const std::u8string& name) {
  return (StartsWith(name, ".pkg-") || StartsWith(name, ".spool-")) && EndsWith(name, ".tmp");
}

}  // namespace

LiveTemporary::LiveTemporary(fs::path folder) : m_path(std::move(folder)) {
  LiveRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.names.insert(m_path.filename().u8string());
}

LiveTemporary::~LiveTemporary() {
  LiveRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.names.erase(m_path.filename().u8string());
}

StaleRemoval RemoveStaleTemporaries(const fs::path& outbox) {
  StaleRemoval result;
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsTemporaryName(it->path().filename().u8string())) stale.push_back(it->path());
  }
  LiveRegistry& registry = Registry();
  for (const fs::path& folder : stale) {
    // Held while the folder goes, so that no temporary of that name can be made meanwhile (the
    // names carry GUIDs; this only keeps the test and the removal one step).
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.names.count(folder.filename().u8string()) != 0) continue;
    fs::remove_all(folder, ec);
    ++(ec ? result.failed : result.removed);
  }
  return result;
}

std::shared_ptr<SpoolFolder> SpoolFolder::Create(const fs::path& outbox) {
  std::error_code ec;
  fs::create_directories(outbox, ec);
  if (!fs::is_directory(outbox, ec)) return nullptr;
  auto folder = std::make_shared<SpoolFolder>(outbox / (".spool-" + NewPackageGuidText() + ".tmp"));
  if (!fs::create_directory(folder->Path(), ec) || ec) return nullptr;
  return folder;
}

SpoolFolder::~SpoolFolder() {
  std::error_code ec;
  fs::remove_all(Path(), ec);  // what could not be removed is stale for the next allocation
}

std::shared_ptr<SpoolFile> SpoolFile::Create(std::shared_ptr<SpoolFolder> folder, const std::string& name,
                                             bool buffered) {
  fs::path path = folder->Path() / name;
  auto file = std::make_shared<SpoolFile>(std::move(folder), std::move(path), buffered);
  if (!file->m_out.is_open()) return nullptr;
  return file;
}

SpoolFile::SpoolFile(std::shared_ptr<SpoolFolder> folder, fs::path path, bool buffered)
    : m_folder(std::move(folder)), m_path(std::move(path)), m_buffered(buffered) {
  // Unbuffered: the stream's own buffer would hand most chunks straight to the system anyway.
  m_out.rdbuf()->pubsetbuf(nullptr, 0);
  m_out.open(m_path, std::ios::binary | std::ios::trunc);
}

SpoolFile::~SpoolFile() {
  m_out.close();
  std::error_code ec;
  fs::remove(m_path, ec);
}

bool SpoolFile::WriteBuffer() {
  if (m_used != 0) m_out.write(m_buffer.get(), static_cast<std::streamsize>(m_used));
  m_used = 0;
  return static_cast<bool>(m_out);
}

bool SpoolFile::Append(const void* data, size_t size) {
  if (!m_out.is_open() || !m_out) return false;
  if (!m_buffered || size >= kSpoolBufferBytes) {
    if (!WriteBuffer()) return false;
    m_out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(m_out);
  }
  if (!m_buffer) m_buffer = std::make_unique<char[]>(kSpoolBufferBytes);
  if (m_used + size > kSpoolBufferBytes && !WriteBuffer()) return false;
  std::memcpy(m_buffer.get() + m_used, data, size);
  m_used += size;
  return true;
}

bool SpoolFile::Flush() {
  if (!m_out.is_open()) return true;  // finished: everything is in the file
  return WriteBuffer() && m_out.flush();
}

bool SpoolFile::Finish() {
  if (!m_out.is_open()) return true;
  const bool flushed = WriteBuffer();
  m_out.close();
  m_buffer.reset();
  return flushed && !m_out.fail();
}

bool CopyFilePrefix(const fs::path& from, const fs::path& to, uint64_t length) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(length, kSpoolBufferBytes)));
  while (length > 0) {
    const auto piece = static_cast<std::streamsize>(std::min<uint64_t>(length, buffer.size()));
    if (!in.read(buffer.data(), piece) || !out.write(buffer.data(), piece)) return false;
    length -= static_cast<uint64_t>(piece);
  }
  out.close();
  return !out.fail();
}

}  // namespace qorelkit
