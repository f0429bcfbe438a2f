// The table slot a pointer to a virtual member names, for tests that check a class's slot order.
// Under the Itanium C++ ABI (g++ on both platforms) such a pointer holds 1 + the byte offset of
// the slot in the table; a destructor takes two slots there (complete and deleting) where MSVC's
// ABI has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa_test {

template <class Member>
size_t SlotOf(Member member) {
  uintptr_t words[2] = {};
  static_assert(sizeof(Member) == sizeof words, "an Itanium member pointer");
  std::memcpy(words, &member, sizeof words);
  return (words[0] - 1) / sizeof(void*);
}

}  // namespace vexa_test
