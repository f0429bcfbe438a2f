// The standard streams and the command line of a console program, as wide text.
//
// For the project's command-line tools, so that they handle non-ASCII arguments and output the
// same way on every platform.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's arguments, without the program name.
// Windows: CommandLineToArgvW(GetCommandLineW()) (argc and argv are not used), so that text
// outside the ANSI code page arrives whole. POSIX: argv decoded as UTF-8.
[[nodiscard]] std::vector<std::u16string> CommandLineArguments(int argc, char** argv);

enum class StandardStream { kOutput, kError };

// Writes text to standard output or standard error. A console gets it as wide text
// (WriteConsoleW on Windows). A file or a pipe on Windows gets it in the console's output code
// page (the OEM code page when the process has no console), with "\r\n" line ends, as the
// system's own console programs (reg.exe) write it; a character the code page lacks becomes its
// default character. A file, a pipe or a terminal on POSIX gets UTF-8. False when the write fails.
[[nodiscard]] bool WriteStandardStream(StandardStream stream, std::u16string_view text);

// True when standard output or standard error is a terminal (a console on Windows), false for a
// file, a pipe or the null device.
[[nodiscard]] bool StandardStreamIsTerminal(StandardStream stream);

// True when standard input is an interactive terminal (a console on Windows), false for a file,
// a pipe, the null device or a closed stream.
[[nodiscard]] bool StandardInputIsInteractive();

// A line drawn on standard error without its line end (a progress line) would leave the shell's
// prompt after it when the process is interrupted. While watched, an interrupt (SIGINT or SIGTERM;
// a console control event on Windows) writes a newline to standard error if *lineOpen is true,
// clears it, and then lets the default behaviour end the process. Null stops watching.
// *lineOpen must outlive the watch.
void EndOpenLineOnInterrupt(std::atomic<bool>* lineOpen);

// One line of standard input without its line end, decoded from UTF-8 (or read as wide text
// from a console); nothing at the end of input or on a read error.
[[nodiscard]] std::optional<std::u16string> ReadStandardInputLine();

}  // namespace platform
