// An environment variable set for a scope.
#pragma once

#include <optional>
#include <string>

namespace testkit {

// Sets (or, with nullopt, removes) an environment variable for the lifetime of the object, then
// gives it its earlier value back (or removes it when it had none). Whether the change succeeded
// is in set(); the caller decides what a failure means (a test fails, a fuzz target aborts, a
// test that only arranges its surroundings goes on).
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::u16string name, const std::optional<std::u16string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  bool set() const { return set_; }

 private:
  std::u16string name_;
  std::optional<std::u16string> previous_;
  bool set_ = false;
};

}  // namespace testkit
