// MSVC's std::wstring as its release-mode library lays it out, declared in namespace std so that
// clang in MSVC mode gives functions over it MSVC's own decorated names. Only the layout and the
// allocator rule are here (written from MSVC's documented behaviour, sharing nothing with the
// project's code); the installation library's functions manipulate the fields directly.
#pragma once

#include "freestanding.h"

namespace std {

template <class E>
struct char_traits {};
template <class T>
class allocator {};

template <class E, class Traits = char_traits<E>, class Alloc = allocator<E>>
class basic_string {
 public:
  static constexpr size_t kInline = 16 / sizeof(E) - 1;  // 7 units for wchar_t
  union {
    E buffer[kInline + 1];
    E* pointer;
  } text;
  size_t size;
  size_t capacity;

  E* Data() { return capacity > kInline ? text.pointer : text.buffer; }
};

using wstring = basic_string<wchar_t>;
static_assert(sizeof(wstring) == 32, "MSVC's release-mode std::wstring");

}  // namespace std
