// The plug-in's one exception barrier. Every exported function, every member of the exported
// class IQORELInterface and every callback that the engine calls runs its work through Guarded,
// so that no exception leaves the module:
//  - std::bad_alloc gives the entry's out-of-memory answer (0xE0190016 for an entry that answers
//    a result code) and writes no entry, since writing one would need memory again;
//  - any other exception (std::system_error from a lock, std::length_error from a text
//    conversion, ...) gives the entry's failure answer (0xE02500FF, vexa::kResultUnexpectedException,
//    for an entry that answers a result code) and one error entry (severity 5) under the entry's
//    source file name:
//      "Unexpected exception in <entry>: <the exception's what()>"   a std::exception
//      "Unexpected exception in <entry>"                             anything else
// An entry that answers no result code (nothing, a fixed number, a pointer, the engine's
// callbacks) gives its one safe answer in both cases: null, 0 ("not wanted", "no ID"), the fixed
// value.
//
// The work that was cut short is not undone: an entry whose steps must not be left half done
// guards the step that can throw (the interface object's members), not only the whole.
#pragma once

#include "QOREL_Constants.h"
#include "QOREL_LogChoices.h"
#include "util/ResultCodes.h"

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace qorel {

// What a guarded entry answers when its work throws.
template <class Result>
struct GuardAnswers {
  Result outOfMemory;
  Result failure;
};

// The answers of an entry that returns a result code.
inline constexpr GuardAnswers<int32_t> kResultCodeAnswers{vexa::kResultOutOfMemory,
                                                          vexa::kResultUnexpectedException};

// The answers of an entry with one safe answer.
template <class Result>
constexpr GuardAnswers<Result> SafeAnswer(Result safe) {
  return {safe, safe};
}

// The error entry of an exception other than std::bad_alloc; `what` is null for one that is not
// a std::exception.
inline void LogUnexpectedException(const char16_t* sourceFile, const char16_t* entry,
                                   const char* what) noexcept {
  try {
    if (what != nullptr) {
      QOREL_LOG(::util::kLogSeverityError, sourceFile)
          << log_choices::kUnexpectedException.text << entry << u": " << what;
    } else {
      QOREL_LOG(::util::kLogSeverityError, sourceFile) << log_choices::kUnexpectedException.text << entry;
    }
  } catch (...) {
    // The entry is lost; the answer is given all the same.
  }
}

// Runs `work` and answers its result; `entry` names the entry in the error entry.
template <class Result, class Work>
Result Guarded(const char16_t* sourceFile, const char16_t* entry, GuardAnswers<Result> answers,
               Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return answers.outOfMemory;
  } catch (const std::exception& error) {
    LogUnexpectedException(sourceFile, entry, error.what());
  } catch (...) {
    LogUnexpectedException(sourceFile, entry, nullptr);
  }
  return answers.failure;
}

// The same for an entry that answers nothing.
template <class Work>
void Guarded(const char16_t* sourceFile, const char16_t* entry, Work&& work) noexcept {
  Guarded(sourceFile, entry, SafeAnswer(0), [&] {
    std::forward<Work>(work)();
    return 0;
  });
}

}  // namespace qorel
