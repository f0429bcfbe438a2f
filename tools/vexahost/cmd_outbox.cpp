// outbox [--product ID], outbox show PACKAGE, outbox extract PACKAGE DIR
#include "commands.h"
#include "outbox.h"

#include <set>

namespace vexahost {

namespace fs = std::filesystem;

namespace {

// The package a name or the start of one (or of its GUID) names; null (reported) when none or
// several do.
const Package* FindPackage(const std::vector<Package>& packages, const std::string& word, Report& report) {
  std::vector<const Package*> found;
  for (const Package& package : packages) {
    const size_t guid = package.name.find('-', 4);
    if (package.name == word) return &package;
    if (package.name.rfind(word, 0) == 0 ||
        (guid != std::string::npos && package.name.compare(guid + 1, word.size(), word) == 0))
      found.push_back(&package);
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    report.Error("no package \"" + word + "\" in the outboxes; vexahost outbox lists them");
  } else {
    std::string names;
    for (const Package* package : found) names += " " + package->name;
    report.Error("\"" + word + "\" names " + std::to_string(found.size()) + " packages:" + names +
                 "; give more of the name");
  }
  return nullptr;
}

// A payload file name of the manifest: a plain name inside the package folder, never a path.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// The file names an item is extracted as, beside its payload files.
struct Extracted {
  std::string payload, name;
};

std::vector<Extracted> ItemFiles(const Package& package, const Json& item) {
  const std::string type = item.value("type", std::string());
  const int index = item.value("index", 0);
  std::vector<Extracted> files;
  if (type == "memory_dump") {
    int part = 0;
    for (const Json& p : item.value("parts", Json::array()))
      files.push_back({p.value("file", std::string()), "memory-dump-part" + std::to_string(++part) + ".bin"});
    return files;
  }
  std::string name = type == "data" ? "data-block.bin" : type == "fileless" ? "fileless.bin" : "";
  if (name.empty() && package.send.is_object()) {
    for (const Json& file : package.send.value("files", Json::array())) {
      if (file.value("item", -1) == index)
        name = Utf8Of(PathOfUtf8(file.value("path", std::string())).filename());
    }
  }
  if (name.empty()) name = "item-" + std::to_string(index) + ".bin";
  files.push_back({item.value("file", std::string()), name});
  return files;
}

int Extract(const Package& package, const fs::path& target, Report& report) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) {
    report.Error("the folder " + target.string() + " cannot be made (" + ec.message() + ")");
    return kExitEnvironment;
  }
  std::set<std::string> used;
  Json written = Json::array();
  for (const Json& item : PackageItems(package)) {
    for (Extracted file : ItemFiles(package, item)) {
      if (!PlainFileName(file.payload) || !PlainFileName(file.name)) {
        report.Error("the manifest of " + package.name +
                     " names a payload file outside its folder: " + file.payload);
        return kExitStepFailed;
      }
      // Two items of one name (two sources called report.txt) keep both, numbered.
      if (!used.insert(file.name).second) {
        file.name = std::to_string(item.value("index", 0)) + "-" + file.name;
        used.insert(file.name);
      }
      const fs::path out = target / PathOfUtf8(file.name);
      if (fs::exists(out, ec)) {
        report.Error(out.string() + " exists already; extract into an empty folder (nothing is overwritten)");
        return kExitUsage;
      }
      fs::copy_file(package.folder / file.payload, out, ec);
      if (ec) {
        report.Error("cannot write " + out.string() + ": " + ec.message());
        return kExitEnvironment;
      }
      report.Line(out.string() + "  (item " + std::to_string(item.value("index", 0)) + ", " +
                  Size(fs::file_size(out, ec)) + ")");
      written.push_back({{"item", item.value("index", 0)}, {"path", out.string()}});
    }
  }
  report.Output()["package"] = package.name;
  report.Output()["files"] = std::move(written);
  return kExitOk;
}

}  // namespace

int RunOutboxCommand(Session& session, const ParsedCommand& command, Report& report) {
  if (const int opened = session.OpenState(); opened != kExitOk) return opened;
  const std::vector<Package> packages =
      ListPackages(session.State(), command.Value("--product"), ChunkLists::Kept);
  if (command.spec->id == CommandId::kOutbox) {
    Json list = Json::array();
    for (const Package& package : packages) {
      PrintPackage(package, false, report);
      list.push_back(PackageJson(package));
    }
    if (packages.empty()) report.Line("no packages");
    report.Output()["packages"] = std::move(list);
    return kExitOk;
  }
  const Package* package = FindPackage(packages, command.arguments[0], report);
  if (package == nullptr) return kExitUsage;
  if (command.spec->id == CommandId::kOutboxShow) {
    PrintPackage(*package, true, report);
    report.Output()["package"] = PackageJson(*package);
    return kExitOk;
  }
  return Extract(*package, PathOfUtf8(command.arguments[1]), report);
}

}  // namespace vexahost
