// Feeds arbitrary bytes to the POSIX registry's store reader, as the file of a view: the bytes
// are written as the store file of a private root folder and read with ReadRegistryHive, and
// parsed in memory with RegistryHive::Parse for both views. The same is done with the bytes'
// last four replaced by the checksum of the bytes before them, so that the fuzzer also reaches
// the checks behind the checksum. A store that is read must serialize
// to bytes that parse again to the same store, and the file reader must agree with the parser.
//
// A crash, a read outside the bytes (AddressSanitizer), undefined behaviour, an answer other than
// "read" or "corrupt", or a store whose serialized form does not read back is the bug.
#include "platform/errors.h"
#include "posix/registry_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::detail::ReadRegistryHive;
using platform::detail::RegistryHive;
using platform::detail::RegistryStoreLocation;
using platform::detail::RegistryView;

const std::string& Root() {
  static const std::string* root = [] {
    char folder[] = "/tmp/fuzz_registry_store.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return new std::string(folder);
  }();
  return *root;
}

// CRC-32 (IEEE), as the store's checksum.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void CheckView(const std::vector<uint8_t>& bytes, RegistryView view) {
  RegistryHive hive;
  const bool parsed = hive.Parse(bytes, view);
  if (!parsed) {
    // A refused store leaves the hive as it was: the root alone.
    if (hive.Serialize(view) != RegistryHive().Serialize(view)) std::abort();
    return;
  }
  const std::vector<uint8_t> serialized = hive.Serialize(view);
  RegistryHive again;
  if (!again.Parse(serialized, view) || again.Serialize(view) != serialized) std::abort();
}

void Check(const std::vector<uint8_t>& bytes) {
  CheckView(bytes, RegistryView::k64);
  CheckView(bytes, RegistryView::k32);

  RegistryStoreLocation location;
  location.root = Root();
  location.view = RegistryView::k64;
  WriteFile(location.StoreFile(), bytes.data(), bytes.size());
  RegistryHive fromFile;
  const uint32_t read = ReadRegistryHive(location, &fromFile);
  RegistryHive parsed;
  const bool ok = parsed.Parse(bytes, RegistryView::k64);
  if (read != platform::kErrorSuccess && read != platform::kErrorRegistryCorrupt) std::abort();
  if ((read == platform::kErrorSuccess) != ok) std::abort();
  if (ok && fromFile.Serialize(RegistryView::k64) != parsed.Serialize(RegistryView::k64)) std::abort();
  unlink(location.StoreFile().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  Check(bytes);
  if (bytes.size() >= 4) {
    const uint32_t crc = Crc32(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    Check(bytes);
  }
  return 0;
}
