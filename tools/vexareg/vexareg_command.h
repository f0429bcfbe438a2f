// The vexareg command: reg.exe's syntax, messages and exit codes for three operations on
// HKEY_LOCAL_MACHINE.
//
//   vexareg query  KEY [/v NAME | /ve] [/s] [/reg:32 | /reg:64]
//   vexareg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f] [/reg:32 | /reg:64]
//   vexareg delete KEY [/v NAME | /ve] [/f] [/reg:32 | /reg:64]
//
// KEY is "HKLM\..." or "HKEY_LOCAL_MACHINE\..."; operations and options are not case-sensitive,
// and "-" may stand for "/". TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD (DATA in
// decimal or 0x hex, 0 when left out) or REG_BINARY (DATA as hex digit pairs). Exit code 0 on
// success, 1 on failure; "/?" (or --help) prints the usage and exits with 0. /s queries the key and
// every key below it.
//
// Confirmation: as reg.exe, `add` over an existing value and `delete` ask before they act,
// unless /f is given. The question is asked only when standard input is an interactive
// terminal; otherwise, and when the input ends without an answer, the answer is "no":
// nothing is changed, "The operation was cancelled." is printed and the exit code is 1. So a
// script never hangs on a question and never overwrites by accident.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexareg {

// What the command needs of its console: the program passes the real streams, tests a script.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Out(std::u16string_view text) = 0;
  virtual void Err(std::u16string_view text) = 0;
  virtual bool InputIsInteractive() = 0;
  // One line of input; nothing at the end of input.
  virtual std::optional<std::u16string> ReadLine() = 0;
};

// Runs one command line (the arguments after the program name) and returns the exit code.
int Run(const std::vector<std::u16string>& arguments, Console& console);

// The manual page vexareg.1 (roff) and the bash completion script, made from the table of
// operations and options that the parser accepts options with.
std::string ManualPage(std::string_view version);
std::string BashCompletion();

}  // namespace vexareg
