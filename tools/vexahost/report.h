// What vexahost prints: each host step with its result code and the code's name, the command's
// own output, notes and errors. As text, every line is printed when it happens; with --json,
// one JSON object is printed at the end:
//   { "steps": [ { "step": "...", "result": "0x20250001", "name": "done", "ok": true } ],
//     "notes": [ "..." ], "output": { ... the command's fields ... }, "error": "...",
//     "exitCode": 0 }
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vexahost {

using Json = nlohmann::ordered_json;

// Exit codes of vexahost.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStepFailed = 1;   // a host step or the command answered a failure code
inline constexpr int kExitUsage = 2;        // the command line is wrong
inline constexpr int kExitEnvironment = 3;  // plug-in or engine missing, state folder unusable, ...
inline constexpr int kExitFileLeftOut = 4;  // a send succeeded but left a requested file out of its package

// "0x20250001 done"; a code without a name shows the number alone.
std::string CodeText(int32_t code);
std::string Hex(uint32_t value);

// A host lifecycle step (Initialize ... Uninitialize), or a step of the command itself: with
// --quiet only the command's steps and failed lifecycle steps are printed.
enum class StepKind { kCommand, kLifecycle };

class Report {
 public:
  explicit Report(bool json, bool quiet = false) : json_(json), quiet_(quiet) {}

  bool Json() const { return json_; }
  bool Quiet() const { return quiet_; }
  // A host step and its result; true when the result is a success code. Every success is
  // printed the same way: "STEP: 0x20250001 done".
  bool Step(std::string_view step, int32_t result, StepKind kind = StepKind::kCommand);
  // A line for people (text mode only), e.g. a table row of the command's output.
  void Line(std::string_view text);
  // A remark that both modes show (text: on standard error, prefixed "vexahost: "; not with
  // --quiet).
  void Note(std::string_view text);
  // The command's structured output (JSON mode); text mode prints its own lines with Line.
  vexahost::Json& Output() { return output_; }
  // An error that ends the run: printed on standard error (text) or as "error" (JSON).
  void Error(std::string_view text);
  // The command line the object answers (a command of `vexahost shell`), as "command".
  void SetCommand(std::string_view text) { command_ = text; }
  // Prints the JSON object (JSON mode) and returns the exit code.
  int Finish(int exitCode);

 private:
  bool json_;
  bool quiet_;
  vexahost::Json steps_ = vexahost::Json::array();
  vexahost::Json notes_ = vexahost::Json::array();
  vexahost::Json output_ = vexahost::Json::object();
  std::string error_;
  std::string command_;
};

}  // namespace vexahost
