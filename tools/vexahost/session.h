// One host lifetime: the state folder, the host runtime and the plug-in, each opened when a
// command first needs it and kept until Close. A one-shot command is one lifetime; `vexahost
// shell` runs all its commands in one: one Initialize, one PostInitialize, one shutdown.
#pragma once

#include "command_line.h"
#include "host_state.h"
#include "hostkit/HostRuntime.h"
#include "plugin_host.h"
#include "report.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vexahost {

class Session {
 public:
  Session(const GlobalValues& globals, bool shell, Report& report);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where steps, notes and errors go from now on (each command of a shell has its own report).
  void SetReport(Report& report);
  Report& CurrentReport() { return *report_; }

  // kExitOk when the state folder is open (the environment then points at it); otherwise the
  // exit code, with the error reported.
  int OpenState();
  // kExitOk when the plug-in runs (the state folder is opened first).
  int OpenHost();
  // Stops the plug-in when it runs; a failed shutdown turns a successful run into a failed one.
  int Close(int exitCode);

  bool InShell() const { return shell_; }
  const StateFolder& State() const { return state_; }
  PluginHost& Host() { return *host_; }
  // The host runtime: the plug-in's when it runs, else one of its own (after OpenState).
  hostkit::HostRuntime& Runtime();

  // The products a command of this lifetime addressed, so their contexts exist now.
  std::set<std::u16string>& ProductsWithContext() { return productsWithContext_; }
  // The products whose service a command of this lifetime started (and none stopped since).
  std::set<std::u16string>& ServicesRunning() { return servicesRunning_; }

 private:
  GlobalValues globals_;
  bool shell_;
  Report* report_;
  bool stateOpen_ = false;
  StateFolder state_;
  std::optional<PluginHost> host_;
  std::unique_ptr<hostkit::HostRuntime> ownRuntime_;
  std::set<std::u16string> productsWithContext_;
  std::set<std::u16string> servicesRunning_;
};

}  // namespace vexahost
