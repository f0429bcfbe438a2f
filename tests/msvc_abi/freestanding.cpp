// The pieces of the C and C++ runtime that clang's code calls on its own, for programs built
// without one: memory functions, operator new and delete over ucrtbase's heap, _purecall.
#include "freestanding.h"

extern "C" {

void* memset(void* target, int value, size_t count) {
  auto* p = static_cast<unsigned char*>(target);
  while (count-- != 0) *p++ = static_cast<unsigned char>(value);
  return target;
}

void* memcpy(void* target, const void* source, size_t count) {
  auto* p = static_cast<unsigned char*>(target);
  const auto* q = static_cast<const unsigned char*>(source);
  while (count-- != 0) *p++ = *q++;
  return target;
}

void* memmove(void* target, const void* source, size_t count) {
  auto* p = static_cast<unsigned char*>(target);
  const auto* q = static_cast<const unsigned char*>(source);
  if (p < q) {
    while (count-- != 0) *p++ = *q++;
  } else {
    while (count-- != 0) p[count] = q[count];
  }
  return target;
}

int memcmp(const void* a, const void* b, size_t count) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; count != 0; --count, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

int _purecall() {
  puts("pure virtual call");
  ExitProcess(3);
  return 0;
}

int _fltused = 0;

}  // extern "C"

// MSVC's operator new and delete are the C runtime's malloc and free.
void* operator new(size_t size) { return malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

// The stack probe clang calls before a frame of more than a page: touches each page from the
// top down so that the guard page grows the stack in order (RAX holds the frame's size; every
// register is kept).
__asm__(
    ".globl __chkstk\n"
    "__chkstk:\n"
    "  push %rcx\n"
    "  push %rax\n"
    "  cmp $0x1000, %rax\n"
    "  lea 24(%rsp), %rcx\n"
    "  jb 1f\n"
    "2:\n"
    "  sub $0x1000, %rcx\n"
    "  test %rcx, (%rcx)\n"
    "  sub $0x1000, %rax\n"
    "  cmp $0x1000, %rax\n"
    "  ja 2b\n"
    "1:\n"
    "  sub %rax, %rcx\n"
    "  test %rcx, (%rcx)\n"
    "  pop %rax\n"
    "  pop %rcx\n"
    "  ret\n");
