// The host kit's one exception barrier. Every exported function of the host libraries and every
// function of the organizer record runs its body through Guarded, so that no exception leaves
// the host kit for a caller that only knows result codes:
//  - std::bad_alloc gives the function's out-of-memory answer (VEXA_MSG_E_NO_MEMORY,
//    VEXA_LOG_E_NO_MEMORY, VEXA_INSTALL_E_NO_MEMORY, kHostServiceFailed, null, ...);
//  - any other exception (std::system_error from a lock, a visitor that threw, ...) gives its
//    failure answer, the same one where the function documents no other.
// The body itself leaves its objects as they were when it throws (each says how): Guarded only
// turns the exception into the answer.
#pragma once

#include <new>
#include <utility>

namespace hostkit {

template <class Result, class Body>
Result Guarded(Result outOfMemory, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return failure;
  }
}

// The same, with one answer for every exception.
template <class Result, class Body>
Result Guarded(Result answer, Body&& body) noexcept {
  return Guarded(answer, answer, std::forward<Body>(body));
}

}  // namespace hostkit
