#include "platform/console.h"

#include "platform/text.h"
#include "win32/windows_wrapper.h"

#include <cstdio>
#include <shellapi.h>  // after <windows.h>

namespace platform {

namespace {

// GetConsoleMode succeeds only for console handles, which is what separates a console from a file
// or a pipe.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Output to a file or a pipe is written in the console's output code page, as the system's own
// console programs write it (the OEM code page when the process has no console), so that a
// script reading their output reads the same bytes; a character the code page lacks becomes
// the code page's default character.
std::string EncodeForRedirectedOutput(const std::u16string& text) {
  if (text.empty()) return {};
  UINT codePage = ::GetConsoleOutputCP();
  if (codePage == 0) codePage = ::GetOEMCP();
  const int length = static_cast<int>(text.size());
  // The first call has no buffer and only measures; the second fills exactly that many bytes. The
  // length is passed explicitly, so no terminating NUL is counted.
  const int needed =
      ::WideCharToMultiByte(codePage, 0, win32::W(text.data()), length, nullptr, 0, nullptr, nullptr);
  // Text that cannot be measured in the chosen code page is written as UTF-8 instead of being
  // lost.
  if (needed <= 0) return Utf16ToUtf8(text);
  std::string bytes(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(codePage, 0, win32::W(text.data()), length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

std::atomic<std::atomic<bool>*> g_openLine{nullptr};

// Runs on a thread of the system's; FALSE hands the event on to the default handler, which ends
// the process.
BOOL WINAPI EndLineThenDefault(DWORD) {
  std::atomic<bool>* line = g_openLine.load();
  if (line != nullptr && line->exchange(false)) std::fputs("\n", stderr);
  return FALSE;
}

}  // namespace

void EndOpenLineOnInterrupt(std::atomic<bool>* lineOpen) {
  g_openLine.store(lineOpen);
  ::SetConsoleCtrlHandler(EndLineThenDefault, lineOpen != nullptr ? TRUE : FALSE);
}

std::vector<std::u16string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::u16string> arguments;
  int count = 0;
  // The wide command line of the process is split here because the narrow argv cannot hold every
  // character.
  LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  // Entry 0 is the program name, so the result starts at entry 1.
  for (int i = 1; i < count; ++i) arguments.emplace_back(win32::U(list[i]));
  ::LocalFree(list);
  return arguments;
}

bool WriteStandardStream(StandardStream stream, std::u16string_view text) {
  HANDLE handle = ::GetStdHandle(stream == StandardStream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(handle)) {
    const char16_t* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      DWORD written = 0;
      // If each write is accepted whole, 40000 units go out as 16384, 16384 and 7232. The position
      // moves by what was really written, and a write of nothing counts as failure, or the loop
      // would not end.
      DWORD chunk = static_cast<DWORD>(left < 16384 ? left : 16384);
      if (!::WriteConsoleW(handle, win32::W(p), chunk, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }
  std::u16string crlf;
  crlf.reserve(text.size());
  for (char16_t c : text) {
    // Redirected text gets Windows line ends: "a\nb" becomes a, CR, LF, b.
    if (c == u'\n') crlf += u'\r';
    crlf += c;
  }
  const std::string bytes = EncodeForRedirectedOutput(crlf);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(bytes.size() - done < 65536 ? bytes.size() - done : 65536);
    if (!::WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool StandardInputIsInteractive() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }

bool StandardStreamIsTerminal(StandardStream stream) {
  return IsConsole(::GetStdHandle(stream == StandardStream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
}

std::optional<std::u16string> ReadStandardInputLine() {
  HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::u16string line;
  bool any = false;
  if (IsConsole(handle)) {
    // Units are read one at a time so that nothing after the line end is consumed; the next call
    // starts at the next line.
    for (;;) {
      wchar_t c = 0;
      DWORD read = 0;
      if (!::ReadConsoleW(handle, &c, 1, &read, nullptr) || read == 0) break;
      any = true;
      if (c == L'\n') break;
      line += static_cast<char16_t>(c);
    }
  } else {
    std::string bytes;
    for (;;) {
      char c = 0;
      DWORD read = 0;
      if (!::ReadFile(handle, &c, 1, &read, nullptr) || read == 0) break;
      any = true;
      if (c == '\n') break;
      bytes += c;
    }
    // Decoding waits for the whole line, since one UTF-8 character may span several one-byte
    // reads.
    line = Utf8ToUtf16(bytes);
  }
  // An empty line gives an empty string and the end of input gives nullopt. A last line without a
  // line feed is still returned.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == u'\r') line.pop_back();
  return line;
}

}  // namespace platform
