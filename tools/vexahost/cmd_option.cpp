// option set|get --product ID OPTION [VALUE] [--size N], option list
#include "commands.h"

namespace vexahost {

namespace {

int ListOptions(Report& report) {
  Json list = Json::array();
  for (const ContextOption* o = ContextOptionsBegin(); o != ContextOptionsEnd(); ++o) {
    list.push_back({{"name", o->name},
                    {"controlId", Hex(o->controlId)},
                    {"kind", KindName(o->kind)},
                    {"unit", o->unit},
                    {"readable", o->readable},
                    {"meaning", o->meaning}});
    std::string name(o->name);
    name.resize(std::max<size_t>(name.size(), 18), ' ');
    std::string kind(KindName(o->kind));
    if (!o->unit.empty()) kind += " (" + std::string(o->unit) + ")";
    kind.resize(std::max<size_t>(kind.size(), 14), ' ');
    report.Line(Hex(o->controlId) + "  " + name + kind + std::string(o->meaning));
  }
  report.Output()["options"] = std::move(list);
  return kExitOk;
}

}  // namespace

int RunOptionCommand(Session& session, const ParsedCommand& command, Report& report) {
  if (command.spec->id == CommandId::kOptionList) return ListOptions(report);
  const bool set = command.spec->id == CommandId::kOptionSet;
  const std::string productText = command.Value("--product");
  const ContextOption* option = OptionOrError(command.arguments[0], report);
  if (option == nullptr) return kExitUsage;
  const auto product = ProductId(productText, report);
  if (!product) return kExitUsage;
  if (!set && !option->readable) {
    report.Error(std::string(option->name) + " can be set but not read back");
    return kExitUsage;
  }
  const OwnedHandle setRequest;
  if (set && !SetRequest(*option, command.arguments[1], setRequest, report)) return kExitUsage;
  const uint32_t bufferSize = *ParseNumber(command.Value("--size", "1024"));
  if (const int opened = session.OpenHost(); opened != kExitOk) return opened;
  report.Output()["product"] = productText;
  report.Output()["option"] = option->name;
  report.Output()["controlId"] = Hex(option->controlId);
  if (set) return SetOption(session, *option, *product, setRequest, report);
  Json value;
  uint32_t needed = 0;
  const int code = GetOption(session, *option, *product, bufferSize, report, &value, &needed);
  report.Output()["value"] = value;
  if (code != kExitOk && option->kind == OptionKind::kText && needed > bufferSize) {
    report.Error("the buffer of " + std::to_string(bufferSize) +
                 " bytes is too small: " + std::string(option->name) + " needs " + std::to_string(needed) +
                 "; pass --size " + std::to_string(needed));
  } else if (!value.is_null()) {
    report.Line(std::string(option->name) + " = " + FormatValue(value));
  }
  return code;
}

}  // namespace vexahost
