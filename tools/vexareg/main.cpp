#include "platform/console.h"
#include "vexareg_command.h"

namespace {

class StandardConsole : public vexareg::Console {
 public:
  void Out(std::u16string_view text) override {
    (void)platform::WriteStandardStream(platform::StandardStream::kOutput, text);  // nowhere to report it
  }
  void Err(std::u16string_view text) override {
    (void)platform::WriteStandardStream(platform::StandardStream::kError, text);  // nowhere to report it
  }
  bool InputIsInteractive() override { return platform::StandardInputIsInteractive(); }
  std::optional<std::u16string> ReadLine() override { return platform::ReadStandardInputLine(); }
};

}  // namespace

int main(int argc, char** argv) {
  StandardConsole console;
  // Covers the argument conversion too, so an exception from either call ends as exit code 1.
  try {
    return vexareg::Run(platform::CommandLineArguments(argc, argv), console);
  } catch (...) {
    console.Err(u"ERROR: Not enough memory resources are available to process this command.\n");
    return 1;
  }
}
