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
#include <span>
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

// The operations and their options: the parser accepts an option for the operations its row
// names, and the usage, the manual page and the bash completion (vexahost-docs) are made from
// the same rows.
enum class Operation { kQuery, kAdd, kDelete };
inline constexpr unsigned kQueryBit = 1, kAddBit = 2, kDeleteBit = 4, kAllBits = 7;

struct OperationRow {
  Operation operation;
  std::u16string_view name;
  unsigned bit;
  std::u16string_view synopsis;
  std::u16string_view summary;
};
struct OptionRow {
  unsigned operations;        // the operations' bits
  std::u16string_view flag;   // as typed, "/v"
  std::u16string_view value;  // the value's name, or empty
  std::u16string_view help;
};
inline constexpr std::u16string_view kKeyNameHelp =
    u"HKLM\\SubKey (HKEY_LOCAL_MACHINE\\SubKey is accepted too)";
std::span<const OperationRow> OperationRows();
std::span<const OptionRow> OptionRows();

}  // namespace vexareg
