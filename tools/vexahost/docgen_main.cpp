// vexahost-docs: writes the manual pages and bash completions of vexahost and vexareg, made
// from the tables their parsers use. The build runs it; nobody needs to.
//   vexahost-docs VERSION OUTPUT_FOLDER
#include "context_options.h"
#include "docgen.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vexahost-docs VERSION OUTPUT_FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  std::vector<std::string> optionNames;
  for (const auto* option = vexahost::ContextOptionsBegin(); option != vexahost::ContextOptionsEnd();
       ++option)
    optionNames.emplace_back(option->name);
  const std::pair<const char*, std::string> files[] = {
      {"vexahost.1", vexahost::ManualPage(argv[1])},
      {"vexareg.1", vexahost::VexaregManualPage(argv[1])},
      {"vexahost.bash", vexahost::BashCompletion(optionNames)},
      {"vexareg.bash", vexahost::VexaregCompletion()},
  };
  std::filesystem::create_directories(folder);
  for (const auto& [name, text] : files) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    if (!(out << text)) {
      std::cerr << "vexahost-docs: cannot write " << (folder / name).string() << "\n";
      return 1;
    }
  }
  return 0;
}
