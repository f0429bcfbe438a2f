/*
 * Checks and splits registry key paths and measures names before a registry is touched.
 * SplitKeyPath first bounds its scan with BoundedLength and then cuts the text at the backslashes;
 * JoinKeyPath turns such a list back into one path, by then without empty components.
 */
#include "common/registry_rules.h"

#include "platform/errors.h"
#include "platform/registry.h"

namespace platform::detail {

size_t BoundedLength(const char16_t* text, size_t limit) {
  // With limit 3, text[3] is the last unit read: a NUL there gives 3, anything else gives 4.
  size_t n = 0;
  while (n <= limit && text[n] != u'\0') ++n;
  return n;
}

bool ValueNameTooLong(const char16_t* valueName) {
  return valueName != nullptr && BoundedLength(valueName, kMaxValueNameChars) > kMaxValueNameChars;
}

uint32_t SplitKeyPath(const char16_t* subKey, size_t parentChars, std::vector<std::u16string>* components) {
  components->clear();
  if (subKey == nullptr) return kErrorSuccess;
  if (subKey[0] == u'\\') return kErrorBadPathname;
  const size_t length = BoundedLength(subKey, kMaxKeyPathChars);
  if (length > kMaxKeyPathChars) return kErrorInvalidParameter;
  size_t pathChars = parentChars;
  size_t start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && subKey[end] != u'\\') ++end;
    if (end > start) {
      // On failure the list keeps the components found so far, so callers may use it only after
      // kErrorSuccess.
      if (end - start > kMaxKeyNameChars) return kErrorInvalidParameter;
      // The separator counts too, unless nothing precedes it: parentChars 8 and "abc" make 8 + 1 +
      // 3 = 12.
      pathChars += (pathChars == 0 ? 0 : 1) + (end - start);
      if (pathChars > kMaxKeyPathChars) return kErrorInvalidParameter;
      components->emplace_back(subKey + start, end - start);
    }
    start = end + 1;
  }
  return kErrorSuccess;
}

std::u16string JoinKeyPath(const std::vector<std::u16string>& components) {
  std::u16string path;
  for (const auto& component : components) {
    if (!path.empty()) path += u'\\';
    path += component;
  }
  return path;
}

}  // namespace platform::detail
