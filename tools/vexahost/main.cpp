// vexahost: the host on the command line. It loads the plug-in with the engine stand-in beside
// it, runs the host's start-up, one command and the shutdown, and prints each step's result.
// docs/vexahost.md describes every subcommand, the state folder and the exit codes.
#include "commands.h"
#include "report.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

// An exception outside the guarded run (building the command line: no memory) ends the program
// with the runtime's message, as it should.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  using namespace vexahost;
  CLI::App app{"vexahost: drives the plugEngineQOREL plug-in the way the host does"};
  app.require_subcommand(1);
  CommonOptions common;
  bool json = false;
  std::string state, plugin;
  app.add_option("--state", state,
                 "state folder (default: $XDG_STATE_HOME/vexahost or ~/.local/state/vexahost)");
  app.add_option("--plugin", plugin,
                 "the plug-in module (default: the one beside this program or in ../lib)");
  app.add_option("--host-log-level", common.hostLogLevel, "threshold of the host log (0 off, 2 everything)")
      ->check(CLI::Range(0, 5));
  app.add_flag("--json", json, "print one JSON object instead of text");

  ServiceArgs service;
  CLI::App* serviceCmd = app.add_subcommand("service", "start or stop a product's feedback service");
  serviceCmd->add_option("action", service.action, "start or stop")
      ->required()
      ->check(CLI::IsMember({"start", "stop"}));
  serviceCmd->add_option("--product", service.product, "the client product ID")->required();

  OptionArgs option;
  CLI::App* optionCmd = app.add_subcommand("option", "set, read or list a product's context options");
  optionCmd->add_option("action", option.action, "set, get or list")
      ->required()
      ->check(CLI::IsMember({"set", "get", "list"}));
  optionCmd->add_option("option", option.option, "option name or control ID (vexahost option list)");
  optionCmd->add_option("value", option.value, "value to set (see docs/vexahost.md for each kind)");
  optionCmd->add_option("--product", option.product, "the client product ID");
  optionCmd->add_option("--size", option.bufferSize,
                        "get of a text option: the buffer size offered (default 1024)");

  SendArgs send;
  CLI::App* sendCmd =
      app.add_subcommand("send", "send feedback for a product (its service is started first)");
  sendCmd->add_option("--product", send.product, "the client product ID")->required();
  sendCmd->add_option("--schema", send.schema, "schema ID (default PASKO)");
  sendCmd->add_option("--data", send.data, "the data block: TEXT, or @FILE for a file's bytes");
  sendCmd->add_flag("--fileless", send.fileless, "send the one FILE's bytes as a file-less buffer");
  sendCmd->add_flag("--dump", send.dump, "send the one FILE's bytes as a memory dump");
  sendCmd->add_option("file", send.files, "files to send");

  LogArgs log;
  CLI::App* logCmd = app.add_subcommand("log", "show the host log and the engine log QOREL.log");
  logCmd->add_option("--severity", log.minSeverity, "host log: entries of this severity and more (2, 3, 5)");
  logCmd->add_option("--module", log.module, "host log: entries of this module only (\"Plugin QOREL\", ...)");
  logCmd->add_flag("--host", log.hostOnly, "the host log only");
  logCmd->add_flag("--engine", log.engineOnly, "the engine log only");

  std::string outboxProduct;
  CLI::App* outboxCmd = app.add_subcommand("outbox", "list the feedback packages the engine wrote");
  outboxCmd->add_option("--product", outboxProduct, "one product's packages only");

  CodesArgs codes;
  CLI::App* codesCmd = app.add_subcommand("codes", "explain the plug-in's result codes");
  codesCmd->add_option("code", codes.codes, "codes to explain (default: all)");
  codesCmd->add_flag("--markdown", codes.markdown, "print docs/result-codes.md");

  std::string notifyId;
  CLI::App* notifyCmd =
      app.add_subcommand("notify", "send a notification and print the reply object as a tree");
  notifyCmd->add_option("id", notifyId, "notification ID (4104 to 4118)")->required();

  std::string configAction, configName, configValue;
  CLI::App* configCmd =
      app.add_subcommand("config", "set a global setting and announce the change to the plug-in");
  configCmd->add_option("action", configAction, "set")->required()->check(CLI::IsMember({"set"}));
  configCmd->add_option("name", configName, "client-guid, engine-log, engine-log-level or pe-only")
      ->required();
  configCmd->add_option("value", configValue, "the value: text, on/off, or a number")->required();

  CLI::App* demoCmd =
      app.add_subcommand("demo", "a short tour: start a product, set and read an option, stop, show the log");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitOk : kExitUsage;
  }
  common.state = state;
  common.plugin = plugin;
  Report report(json);
  try {
    if (*serviceCmd) return RunService(common, service, report);
    if (*optionCmd) {
      if (option.action != "list" && (option.option.empty() || option.product.empty() ||
                                      (option.action == "set" && optionCmd->count("value") == 0))) {
        report.Error("option " + option.action + " needs --product, an option" +
                     (option.action == "set" ? " and a value" : ""));
        return report.Finish(kExitUsage);
      }
      return RunOption(common, option, report);
    }
    if (*sendCmd) return RunSend(common, send, report);
    if (*logCmd) return RunLog(common, log, report);
    if (*outboxCmd) return RunOutbox(common, outboxProduct, report);
    if (*codesCmd) return RunCodes(codes, report);
    if (*notifyCmd) return RunNotify(common, notifyId, report);
    if (*configCmd) return RunConfig(common, configName, configValue, report);
    if (*demoCmd) return RunDemo(common, report);
  } catch (const std::exception& error) {
    report.Error(std::string("unexpected failure: ") + error.what());
    return report.Finish(kExitEnvironment);
  }
  return kExitUsage;
}
