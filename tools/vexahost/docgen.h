// The manual pages vexahost.1 and vexareg.1 and the bash completion scripts, made from the command table at
// build time (vexahost-docs), so that neither can drift from what the parser takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexahost {

std::string ManualPage(std::string_view version);
// `optionNames`: the context options' names, which `option set|get` complete.
std::string BashCompletion(const std::vector<std::string>& optionNames);

// The same of vexareg, from its table of operations and options (vexareg_command.h).
std::string VexaregManualPage(std::string_view version);
std::string VexaregCompletion();

}  // namespace vexahost
