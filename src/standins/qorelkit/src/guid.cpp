#include "guid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <type_traits>

namespace qorelkit {

namespace {

using GuidBytes = std::array<uint8_t, 16>;

std::string GuidText(GuidBytes bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return std::string(text, 36);
}

std::mt19937_64 SeededGenerator() {
  std::random_device source;
  std::array<std::seed_seq::result_type, 8> seed{};  // 256 bits
  for (auto& word : seed) word = source();
  std::seed_seq sequence(seed.begin(), seed.end());
  return std::mt19937_64(sequence);
}

}  // namespace

std::string NewGuidText() {
  std::random_device source;
  GuidBytes bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t word = source();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  return GuidText(bytes);
}

std::string NewPackageGuidText() {
  // Trivially destructible, so a thread leaves nothing to run after the library is unloaded.
  static_assert(std::is_trivially_destructible_v<std::mt19937_64>);
  thread_local std::mt19937_64 generator = SeededGenerator();
  GuidBytes bytes{};
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint64_t word = generator();
    for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  return GuidText(bytes);
}

}  // namespace qorelkit
