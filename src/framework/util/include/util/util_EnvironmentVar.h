// Path macros ("%vexa_temp_path%" and the like) and the product's folders.
//
// The macro table holds 29 (macro text, value) pairs, filled once while the module is loaded, in
// this order: "%vexa_install_path%" (GetVexaInstallPath), "%ALLUSERSPROFILE%", "%APPDATA%" (the
// common application data folder, CSIDL_COMMON_APPDATA, not the user's roaming folder),
// "%COMPUTERNAME%", "%COMSPEC%", "%HOMEDRIVE%", "%HOMEPATH%", "%PATH%", "%PATHEXT%",
// "%PROGRAMFILES%", "%PROMPT%", "%SYSTEMDRIVE%", "%SYSTEMROOT%", "%TEMP%", "%TMP%", "%USERNAME%",
// "%USERPROFILE%", "%WINDIR%", "%PROCESSOR_ARCHITECTURE%", "%PROCESSOR_IDENTIFIER%",
// "%PROCESSOR_LEVEL%", "%PROCESSOR_REVISION%", "%NUMBER_OF_PROCESSORS%", "%OS%" (each the
// environment expansion of the macro text), then the product folders under the common
// application data folder: "%kestrova_data_path%" (+ "\Kestrova\"), "%vexa_data_path%"
// (+ "\Kestrova\VEXA\"), "%vexa_temp_path%" (+ "\Kestrova\VEXA\temp\"),
// "%vexa_quarantine_path%" (+ "\Kestrova\VEXA\quarantine\"), "%vexa_virus_path%"
// (+ "\Kestrova\VEXA\temp\virus\"). The macro map is built from the table right after it. Both
// are read-only afterwards (any number of threads may expand at once) and are destroyed in the
// reverse order when the module is unloaded; later changes of the environment, the registry or
// the folders are not seen.
//
// Log entries: module "Util COMMON", source file "util_EnvironmentVar"; GetVexaInstallPath
// writes the only ones (severity 5).
//
// Nothing here throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace util {

inline constexpr size_t kPathMacroCount = 29;
using PathMacroEntry = std::pair<std::u16string, std::u16string>;  // macro text, value

// The table and the map (ordered by the plain unit-by-unit order of the macro texts).
const std::array<PathMacroEntry, kPathMacroCount>& PathMacroTable();
const std::map<std::u16string, std::u16string>& PathMacroMap();

// A token is the stretch from one '%' to the next, both included, paired strictly from left to
// right ("%%" is the escaped percent sign). Appends (position, length) pairs in units; 1 when
// every '%' is paired, 0 when one is left over (the tokens found before it stay in the list).
int32_t FindPathMacroTokens(const std::u16string& text, std::vector<std::pair<size_t, size_t>>& tokens);

// Copies input to output (which may be the same object) and replaces its tokens from the last
// to the first: "%%" by "%" when collapse is 1 (kept otherwise), a known macro by its value
// (once: a value's own '%' signs are not expanded), an unknown one kept as it is. Returns 1, or
// 0 when a replaced macro's value was empty (the replacement is still made). With an unpaired
// '%' nothing is replaced and the result is 0.
int32_t ExpandPathMacros(const std::u16string& input, std::u16string& output, uint8_t collapse);

// The product's installation folder: the text value "InstallDir" of
// HKEY_LOCAL_MACHINE\SOFTWARE\Kestrova\VEXA when it is there and not empty; otherwise (logged)
// the folder of the running executable, trailing separator included, when the executable's path
// contains "vexaHostProc.exe" (case-sensitive, the last occurrence); otherwise empty. An
// executable path that does not fit 260 characters counts as unknown (logged as a failure with
// the last error).
std::u16string GetVexaInstallPath();

// SHGetFolderPathW(no window, csidl, no token, 0) into a buffer of 260 characters: the folder
// without a trailing backslash, empty when the call fails (or, should it ever, leaves the buffer
// without a terminating NUL: nothing is read beyond the 260 characters).
std::u16string GetSpecialFolderPath(int32_t csidl);

// ExpandEnvironmentStringsW of the macro text into a buffer of 260 characters. The macro text
// itself when the call fails or when the expansion does not fit 260 characters (NUL included):
// a value is never cut. An unset variable keeps its percent form, so its value is the macro text.
std::u16string ExpandEnvironmentMacro(const std::u16string& macro);

}  // namespace util
