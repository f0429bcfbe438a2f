// A test allocator that refuses one chosen allocation. Linked into a program (the
// vexa_refusing_allocator object library), it replaces the global operator new and delete, the
// throwing and the nothrow forms, single objects and arrays, so the C++ containers too. Only
// allocations made on a thread inside a Window are counted; while FailAt(k) is in force, the k-th
// of them is refused (std::bad_alloc, or null for the nothrow form).
//
// Where the code under test lies in a shared library of this process (Linux), its allocations
// count as well; a Windows DLL with a C++ runtime of its own keeps its own operator new, so there
// only the program's own code is counted.
#pragma once

#include <cstdint>

namespace refusing_allocator {

// Counting from 0 again: the k-th allocation in a window on this thread is refused (0: none).
void FailAt(uint64_t k);
// The allocations counted on this thread since the last FailAt.
uint64_t Seen();

// The code under test runs on this thread while the object lives.
class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

 private:
  bool outer_;
};

}  // namespace refusing_allocator
