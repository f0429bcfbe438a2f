// Feeds arbitrary UTF-16 text to the path macro expansion. The first byte chooses whether "%%"
// collapses; the rest is the text, two bytes a unit (little-endian). Any result is fine as long as
// it is the documented one: the tokens lie inside the text and start and end with '%', a text
// without '%' comes out unchanged, an unpaired '%' leaves the text as it is, and expanding into
// the input object itself gives what expanding into another object gives.
//
// A crash, a read outside a string (AddressSanitizer), undefined behaviour or any of these
// differences is the bug.
#include "util/util_EnvironmentVar.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t collapse = data[0] & 1;
  std::u16string input;
  for (size_t i = 1; i + 1 < size; i += 2)
    input.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  std::vector<std::pair<size_t, size_t>> tokens;
  const int32_t paired = util::FindPathMacroTokens(input, tokens);
  size_t end = 0;
  for (const auto& [position, length] : tokens) {
    if (position < end || length < 2 || position + length > input.size()) std::abort();
    if (input[position] != u'%' || input[position + length - 1] != u'%') std::abort();
    end = position + length;
  }

  std::u16string output = u"left over";
  const int32_t result = util::ExpandPathMacros(input, output, collapse);
  if (result != 0 && result != 1) std::abort();
  if (input.find(u'%') == std::u16string::npos && (output != input || result != 1)) std::abort();
  if (paired == 0 && (output != input || result != 0)) std::abort();

  std::u16string inPlace = input;
  const int32_t again = util::ExpandPathMacros(inPlace, inPlace, collapse);
  if (again != result || inPlace != output) std::abort();
  return 0;
}
