#include "session.h"

namespace vexahost {

namespace fs = std::filesystem;

Session::Session(const GlobalValues& globals, bool shell, Report& report)
    : globals_(globals), shell_(shell), report_(&report) {}

Session::~Session() { Close(kExitOk); }

void Session::SetReport(Report& report) {
  report_ = &report;
  if (host_) host_->SetReport(report);
}

int Session::OpenState() {
  if (stateOpen_) return kExitOk;
  std::string problem;
  const fs::path root = globals_.state.empty() ? DefaultStateRoot() : fs::path(globals_.state);
  if (const std::string refused = StatePathProblem(root); !refused.empty()) {
    report_->Error(refused);
    return kExitUsage;
  }
  if (!OpenStateFolder(root, globals_.hostLogLevel, &state_, &problem)) {
    report_->Error(problem);
    return kExitEnvironment;
  }
  stateOpen_ = true;
  if (state_.firstRun)
    report_->Note("first run with state folder " + state_.root.string() + ": registry set up");
  return kExitOk;
}

int Session::OpenHost() {
  if (host_) return kExitOk;
  if (const int opened = OpenState(); opened != kExitOk) return opened;
  std::string problem;
  // Made only now: the host runtime's services read the environment that the state folder set.
  host_.emplace(*report_);
  const fs::path plugin = globals_.plugin.empty() ? DefaultPluginPath() : fs::path(globals_.plugin);
  if (!host_->Load(plugin, &problem)) {
    host_.reset();
    report_->Error(problem);
    return kExitEnvironment;
  }
  if (!host_->Start(&problem)) {
    host_->Stop();
    host_.reset();
    report_->Error(problem);
    return kExitStepFailed;
  }
  return kExitOk;
}

int Session::Close(int exitCode) {
  bool stopped = true;
  if (host_) stopped = host_->Stop();
  host_.reset();
  ownRuntime_.reset();
  return exitCode == kExitOk && !stopped ? kExitStepFailed : exitCode;
}

hostkit::HostRuntime& Session::Runtime() {
  if (host_) return host_->Runtime();
  if (!ownRuntime_) ownRuntime_ = hostkit::MakeStandardHostRuntime();
  return *ownRuntime_;
}

}  // namespace vexahost
