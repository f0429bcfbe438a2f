// The subcommands of vexahost. Each returns the process's exit code (report.h).
#pragma once

#include "report.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexahost {

struct CommonOptions {
  std::filesystem::path state;   // empty: DefaultStateRoot()
  std::filesystem::path plugin;  // empty: DefaultPluginPath()
  int hostLogLevel = 2;          // threshold of the host log file
};

struct ServiceArgs {
  std::string action;  // start | stop
  std::string product;
};
struct OptionArgs {
  std::string action;  // set | get | list
  std::string product;
  std::string option;
  std::string value;
  uint32_t bufferSize = 1024;  // get of a text option: the buffer the client offers
};
struct SendArgs {
  std::string product;
  std::string schema = "PASKO";
  std::string data;       // TEXT, or @FILE for a file's bytes
  bool fileless = false;  // FILE is sent as a file-less buffer (one file)
  bool dump = false;      // FILE is sent as a memory dump (one file: its bytes are the first part)
  std::vector<std::string> files;
};
struct LogArgs {
  int minSeverity = 0;
  std::string module;
  bool hostOnly = false, engineOnly = false;
};
struct CodesArgs {
  bool markdown = false;
  std::vector<std::string> codes;
};

int RunService(const CommonOptions& common, const ServiceArgs& args, Report& report);
int RunOption(const CommonOptions& common, const OptionArgs& args, Report& report);
int RunSend(const CommonOptions& common, const SendArgs& args, Report& report);
int RunLog(const CommonOptions& common, const LogArgs& args, Report& report);
int RunOutbox(const CommonOptions& common, const std::string& product, Report& report);
int RunCodes(const CodesArgs& args, Report& report);
int RunNotify(const CommonOptions& common, const std::string& notifyId, Report& report);
int RunConfig(const CommonOptions& common, const std::string& name, const std::string& value, Report& report);
int RunDemo(const CommonOptions& common, Report& report);

}  // namespace vexahost
