#include "report.h"

#include "code_names.h"

#include <cstdio>
#include <iostream>

namespace vexahost {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string CodeText(int32_t code) {
  std::string text = Hex(static_cast<uint32_t>(code));
  if (const vexa::ResultCodeName* row = FindCodeName(code)) text += " " + std::string(row->name);
  return text;
}

bool Report::Step(std::string_view step, int32_t result, StepKind kind) {
  const bool ok = result >= 0;
  if (json_) {
    const vexa::ResultCodeName* row = FindCodeName(result);
    steps_.push_back({{"step", step},
                      {"result", Hex(static_cast<uint32_t>(result))},
                      {"name", row ? std::string(row->name) : std::string()},
                      {"ok", ok}});
  } else if (!quiet_ || kind == StepKind::kCommand || !ok) {
    std::cout << step << ": " << CodeText(result) << "\n";
  }
  return ok;
}

void Report::Line(std::string_view text) {
  if (!json_) std::cout << text << "\n";
}

void Report::Note(std::string_view text) {
  if (json_) {
    notes_.push_back(text);
  } else if (!quiet_) {
    std::cerr << "vexahost: " << text << "\n";
  }
}

void Report::Error(std::string_view text) {
  error_ = text;
  if (!json_) std::cerr << "vexahost: error: " << text << "\n";
}

int Report::Finish(int exitCode) {
  if (json_) {
    vexahost::Json out = vexahost::Json::object();
    if (!command_.empty()) out["command"] = command_;
    out["steps"] = steps_;
    out["notes"] = notes_;
    out["output"] = output_;
    if (!error_.empty()) out["error"] = error_;
    out["exitCode"] = exitCode;
    std::cout << out.dump(2, ' ', false, vexahost::Json::error_handler_t::replace) << "\n";
  }
  std::cout.flush();
  return exitCode;
}

}  // namespace vexahost
