/*
 * Replaces the global new and delete so that a test can make one chosen allocation fail. FailAt
 * sets which one, a Window marks the stretch in which allocations count, and Seen tells how many
 * were counted since FailAt. The state belongs to the thread, so allocations on other threads are
 * neither counted nor refused.
 */
#include "refusing_allocator.h"

#include <cstdlib>
#include <new>

namespace refusing_allocator {

namespace {
thread_local bool t_inWindow = false;
thread_local uint64_t t_seen = 0;
thread_local uint64_t t_failAt = 0;

// Counts first and compares afterwards: after FailAt(3) the first two allocations pass, the third
// is refused and later ones pass again. With 0 nothing is refused, as the count is at least 1
// here.
bool Refuse() {
  if (!t_inWindow) return false;
  return ++t_seen == t_failAt;
}
}  // namespace

void FailAt(uint64_t k) {
  t_seen = 0;
  t_failAt = k;
}

uint64_t Seen() { return t_seen; }

// The earlier state is saved and put back, so closing a nested window leaves the outer one open.
Window::Window() : outer_(t_inWindow) { t_inWindow = true; }
Window::~Window() { t_inWindow = outer_; }

}  // namespace refusing_allocator

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // new and delete here are malloc and free
#endif
// malloc(0) may return null, while new must return a real pointer even for size 0, so one byte is
// requested.
void* operator new(std::size_t size) {
  if (refusing_allocator::Refuse()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards without calling Refuse itself; otherwise an array allocation would count twice.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refusing_allocator::Refuse()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
