// A program that reports the path macro table as this module filled it while it loaded, for the
// tests that need a fresh process (the table is filled once, at load). Built twice: under its
// own name and as "vexaHostProc.exe" in a folder of its own.
//
// Usage: probe OUTPUT_FILE. Writes UTF-8 lines "macro<TAB>value" in table order, then
// "expand<TAB>result<TAB>output" for each text of kExpansions.
#include "platform/file.h"
#include "platform/text.h"
#include "util/util_EnvironmentVar.h"

#include <string>

namespace {

const char16_t* const kExpansions[] = {u"%vexa_install_path%", u"%vexa_temp_path%QOREL\\abc\\"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string report;
  for (const auto& [macro, value] : util::PathMacroTable()) {
    report += platform::Utf16ToUtf8(macro) + "\t" + platform::Utf16ToUtf8(value) + "\n";
  }
  for (const char16_t* text : kExpansions) {
    std::u16string output;
    const int32_t result = util::ExpandPathMacros(text, output, 1);
    report += "expand\t" + std::to_string(result) + "\t" + platform::Utf16ToUtf8(output) + "\n";
  }
  const std::u16string path = platform::Utf8ToUtf16(argv[1]);
  platform::FileHandle file = platform::CreateFileHandle(
      path.c_str(), platform::kGenericWrite, 0, platform::kCreateAlways, platform::kFileAttributeNormal);
  if (!platform::IsValidFileHandle(file)) return 3;
  uint32_t written = 0;
  const bool ok =
      platform::WriteToFile(file, report.data(), static_cast<uint32_t>(report.size()), &written) &&
      written == report.size();
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::CloseFileHandle(file);
  return ok ? 0 : 4;
}
