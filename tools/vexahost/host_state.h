// The state folder of vexahost: everything a host installation keeps on a machine, under one
// folder, so that runs with the same folder see the same machine.
//
//   registry/    the emulated registry (Linux; on Windows the real one is used)
//   appdata/     the common application data folder: the contexts' working folders and outboxes
//                (Linux; Windows keeps them in its own common application data folder)
//   installed/   the host's installed folder, with the engine log Debug\10007\QOREL.log
//   config.db    the configuration repository
//   host.log     the host log
//
// Open points the process's environment at these (the host kit and the plug-in read it) and,
// on the folder's first use, sets up what the host's installer would: an empty "QOREL_GUID"
// value under the key the plug-in reads and, on Linux, the OS details key.
#pragma once

#include <filesystem>
#include <string>

namespace vexahost {

struct StateFolder {
  std::filesystem::path root;
  std::filesystem::path registry, appData, installed, configDb, hostLog, engineLog;
  // Where the plug-in makes the products' working folders: under the common application data
  // folder, which is appData on Linux and the machine's own on Windows.
  std::filesystem::path workFolders;
  bool firstRun = false;
};

// The folder --state names, else $XDG_STATE_HOME/vexahost, else ~/.local/state/vexahost
// (%LOCALAPPDATA%\vexahost on Windows).
std::filesystem::path DefaultStateRoot();

// Why the folder cannot be a state folder as given (empty when it can): on POSIX the host's file
// layer takes '\' for a folder separator, so a name with one would be split in two.
std::string StatePathProblem(const std::filesystem::path& root);

// Makes the folder's layout, checks that it can be written, sets the environment and, on first
// use, the registry. False with `problem` set (a sentence that says what to do) on failure.
bool OpenStateFolder(const std::filesystem::path& root, int hostLogLevel, StateFolder* state,
                     std::string* problem);

}  // namespace vexahost
