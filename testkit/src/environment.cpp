/*
 * Swaps an environment variable's value for the length of a scope, with null standing for removal
 * both when setting and when restoring.
 */
#include "testkit/environment.h"

#include "platform/system.h"

namespace testkit {

// Members are initialized in declaration order, so `previous_` is read before `set_` overwrites
// the variable.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::u16string name,
                                                     const std::optional<std::u16string>& value)
    : name_(std::move(name)),
      previous_(platform::GetEnvironmentVariableText(name_.c_str())),
      set_(platform::SetEnvironmentVariableText(name_.c_str(), value ? value->c_str() : nullptr)) {}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  // Clean-up of the surroundings: its outcome decides nothing.
  (void)platform::SetEnvironmentVariableText(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

}  // namespace testkit
