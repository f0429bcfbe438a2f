/*
 * Bridges UTF-16 text and the process's standard streams, converting to and from UTF-8 and working
 * unbuffered on the raw descriptors.
 */
#include "platform/console.h"

#include "platform/text.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

std::vector<std::u16string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToUtf16(argv[i]));
  return arguments;
}

bool WriteStandardStream(StandardStream stream, std::u16string_view text) {
  const int fd = stream == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO;
  const std::string bytes = Utf16ToUtf8(text);
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next round resumes at done.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool StandardInputIsInteractive() { return ::isatty(STDIN_FILENO) == 1; }

bool StandardStreamIsTerminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

std::optional<std::u16string> ReadStandardInputLine() {
  std::string line;
  for (;;) {
    char c = 0;
    // Reading single bytes leaves whatever follows the newline in the descriptor for the next
    // call.
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of input and a read error give nullopt only when nothing was collected; an
      // unterminated last line is still returned.
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Utf8ToUtf16(line);
}

}  // namespace platform
