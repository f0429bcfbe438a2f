#include "outbox.h"

#include "platform/system.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace vexahost {

namespace fs = std::filesystem;

namespace {

// A package name as the engine makes it: letters, digits and '-' only, so it is safe as a
// file name of the send record.
bool PlainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::string UtcText(fs::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm utc{};
  // A time beyond the calendar's reach (never a file's) prints as the zeroed date.
  if (!platform::UniversalTime(seconds, &utc)) utc = std::tm{};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

fs::path SendRecordPath(const StateFolder& state, const std::string& package) {
  return state.root / "sends" / (package + ".json");
}

// The source file of an item, from the send record; empty when unknown.
std::string SourceOf(const Package& package, int index) {
  if (!package.send.is_object()) return {};
  for (const Json& file : package.send.value("files", Json::array())) {
    if (file.value("item", -1) == index) return file.value("path", std::string());
  }
  if (package.send.value("dataItem", -1) == index) return "(data block)";
  return {};
}

std::string ItemLine(const Package& package, const Json& item) {
  const int index = item.value("index", 0);
  const std::string type = item.value("type", std::string());
  std::string source = SourceOf(package, index);
  std::string text =
      "  item " + std::to_string(index) + ": " + type + ", " + Size(item.value("size", uint64_t{0}));
  if (!source.empty()) text += (type == "data" ? "  " : "  from ") + source;
  return text;
}

}  // namespace

const Json& PackageItems(const Package& package) {
  static const Json none = Json::array();
  const auto found = package.manifest.find("items");
  return found != package.manifest.end() && found->is_array() ? *found : none;
}

std::string Utf8Of(const fs::path& path) { return platform::Utf16ToUtf8(path.u16string()); }
fs::path PathOfUtf8(const std::string& text) { return fs::path(platform::Utf8ToUtf16(text)); }

std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < uint64_t{1024} * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

fs::path ProductOutbox(const StateFolder& state, const std::string& product) {
  return state.workFolders / PathOfUtf8(product) / "outbox";
}

std::set<std::string> PackageNames(const fs::path& outbox) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(outbox, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.' && it->is_directory(ec)) names.insert(name);
  }
  return names;
}

bool ReadPackage(const StateFolder& state, const fs::path& folder, ChunkLists lists, Package* package) {
  std::ifstream in(folder / "manifest.json");
  if (!in) return false;
  // The parser builds no value whose key the callback refuses.
  const Json::parser_callback_t dropChunkLists = [](int, Json::parse_event_t event, Json& parsed) {
    return event != Json::parse_event_t::key || (parsed != "chunkSizes" && parsed != "chunkKinds");
  };
  Json manifest = Json::parse(in, lists == ChunkLists::Dropped ? dropChunkLists : nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return false;
  package->folder = folder;
  package->name = folder.filename().string();
  package->product = Utf8Of(folder.parent_path().parent_path().filename());
  std::error_code ec;
  package->written = manifest.value("written", std::string());
  package->modified = fs::last_write_time(folder, ec);
  if (package->written.empty() && !ec) package->written = UtcText(package->modified);
  package->manifest = std::move(manifest);
  package->send = nullptr;
  if (PlainName(package->name)) {
    std::ifstream record(SendRecordPath(state, package->name));
    Json send = record ? Json::parse(record, nullptr, false) : Json();
    if (!send.is_discarded() && send.is_object() && send.value("product", std::string()) == package->product)
      package->send = std::move(send);
  }
  return true;
}

std::vector<Package> ListPackages(const StateFolder& state, const std::string& product, ChunkLists lists) {
  std::vector<Package> packages;
  std::error_code ec;
  for (auto work = fs::directory_iterator(state.workFolders, ec); !ec && work != fs::directory_iterator();
       work.increment(ec)) {
    if (!product.empty() && Utf8Of(work->path().filename()) != product) continue;
    for (const std::string& name : PackageNames(work->path() / "outbox")) {
      Package package;
      if (ReadPackage(state, work->path() / "outbox" / name, lists, &package))
        packages.push_back(std::move(package));
    }
  }
  std::sort(packages.begin(), packages.end(), [](const Package& a, const Package& b) {
    if (a.written != b.written) return a.written < b.written;
    return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
  });
  return packages;
}

void WriteSendRecord(const StateFolder& state, const std::string& package, const Json& record) {
  if (!PlainName(package)) return;
  std::error_code ec;
  fs::create_directories(state.root / "sends", ec);
  std::ofstream(SendRecordPath(state, package), std::ios::trunc) << record.dump(2) << "\n";
}

void PrintPackage(const Package& package, bool details, Report& report) {
  const Json& items = PackageItems(package);
  uint64_t total = 0;
  for (const Json& item : items) total += item.value("size", uint64_t{0});
  report.Line(package.written + "  " + package.name + "  " + package.product + "  " +
              std::to_string(items.size()) + (items.size() == 1 ? " item, " : " items, ") + Size(total));
  if (details) {
    report.Line("  folder: " + package.folder.string());
    for (const Json& property : package.manifest.value("properties", Json::array()))
      report.Line("  " + property.value("name", std::string()) + " = " +
                  property.value("value", std::string()));
  }
  for (const Json& item : items) report.Line(ItemLine(package, item));
}

Json PackageJson(const Package& package) {
  Json json = package.manifest;
  json["folder"] = package.folder.string();
  json["product"] = package.product;
  json["written"] = package.written;
  if (json.contains("items") && json["items"].is_array()) {
    for (Json& item : json["items"]) {
      const std::string source = SourceOf(package, item.value("index", -1));
      if (!source.empty() && item.value("type", std::string()) != "data") item["source"] = source;
    }
  }
  if (package.send.is_object()) json["send"] = package.send;
  return json;
}

}  // namespace vexahost
