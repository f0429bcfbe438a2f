// The manual page vexahost.1 and the bash completion script, made from the command table at
// build time (vexahost-docs), so that neither can drift from what the parser takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexahost {

std::string ManualPage(std::string_view version);
// `optionNames`: the context options' names, which `option set|get` complete.
std::string BashCompletion(const std::vector<std::string>& optionNames);

}  // namespace vexahost
