/*
 * Copies text into fixed-size, zero-terminated character fields and reads it back, for 8-bit and
 * 16-bit units alike. The public overloads pass to two shared templates, and
 * MakeProductConfigScope uses the same copy to fill a scope.
 */
#include "configclient/ConfigTypes.h"

#include <algorithm>

namespace configclient {

namespace {
template <typename Unit>
void CopyInto(std::basic_string_view<Unit> text, Unit* field, size_t units) {
  if (units == 0) return;
  // find returns npos when there is no zero, so the minimum falls to units - 1: "abcdef" into 4
  // units leaves "abc" and one zero.
  text = text.substr(0, std::min(text.find(Unit{0}), units - 1));
  std::copy(text.begin(), text.end(), field);
  std::fill(field + text.size(), field + units, Unit{0});
}

template <typename Unit>
std::basic_string_view<Unit> TextOf(const Unit* field, size_t units) {
  // A field without a zero yields all its units, never more.
  const Unit* end = std::find(field, field + units, Unit{0});
  return std::basic_string_view<Unit>(field, static_cast<size_t>(end - field));
}
}  // namespace

void CopyToField(std::string_view text, char* field, size_t units) { CopyInto(text, field, units); }
void CopyToField(std::u16string_view text, char16_t* field, size_t units) { CopyInto(text, field, units); }
std::string_view FieldText(const char* field, size_t units) { return TextOf(field, units); }
std::u16string_view FieldText(const char16_t* field, size_t units) { return TextOf(field, units); }

VEXA_ConfigScope MakeProductConfigScope(std::u16string_view productId) {
  VEXA_ConfigScope scope{};
  CopyToField(kProductScopeId, scope.szScopeId, kScopeIdChars);
  CopyToField(productId, scope.stLevel2.stNumbers.wszProductId, kScopeProductIdChars);
  return scope;
}

}  // namespace configclient
