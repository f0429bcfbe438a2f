#include "package_writer.h"

#include "native_path.h"
#include "platform/text.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <nlohmann/json.hpp>
#include <ostream>
#include <system_error>

namespace qorelkit {

namespace fs = std::filesystem;
// Keys in the order they are written, so a manifest reads top-down like the package.
using Json = nlohmann::ordered_json;

const char* HandlePropertyName(int32_t propId) {
  switch (propId) {
    case KV_FB_HANDLE_PROP_SCHEMA_ID:
      return "KV_FB_HANDLE_PROP_SCHEMA_ID";
    case KV_FB_HANDLE_PROP_PROD_ID:
      return "KV_FB_HANDLE_PROP_PROD_ID";
    case KV_FB_HANDLE_PROP_PROD_VER:
      return "KV_FB_HANDLE_PROP_PROD_VER";
    case KV_FB_HANDLE_PROP_PROD_LANG_CODE:
      return "KV_FB_HANDLE_PROP_PROD_LANG_CODE";
    case KV_FB_HANDLE_PROP_PROD_PLATFORM:
      return "KV_FB_HANDLE_PROP_PROD_PLATFORM";
    case KV_FB_HANDLE_PROP_OS_NAME:
      return "KV_FB_HANDLE_PROP_OS_NAME";
    case KV_FB_HANDLE_PROP_OS_VER:
      return "KV_FB_HANDLE_PROP_OS_VER";
    case KV_FB_HANDLE_PROP_MODULE_ID:
      return "KV_FB_HANDLE_PROP_MODULE_ID";
    case KV_FB_HANDLE_PROP_MODULE_VER:
      return "KV_FB_HANDLE_PROP_MODULE_VER";
    case KV_FB_HANDLE_PROP_INDUSTRY_CAT:
      return "KV_FB_HANDLE_PROP_INDUSTRY_CAT";
    case KV_FB_HANDLE_PROP_X_HEADER:
      return "KV_FB_HANDLE_PROP_X_HEADER";
    default:
      return nullptr;
  }
}

std::string ItemFileName(size_t index, const char* suffix) {
  char name[40];
  std::snprintf(name, sizeof name, "item-%04zu%s.bin", index, suffix);
  return name;
}

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto secondsSince = floor<seconds>(when);
  const auto day = floor<days>(secondsSince);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{secondsSince - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

namespace {

const char* ItemTypeName(ItemType type) {
  switch (type) {
    case ItemType::Data:
      return "data";
    case ItemType::File:
      return "file";
    case ItemType::MemoryDump:
      return "memory_dump";
    case ItemType::Fileless:
      return "fileless";
  }
  return "unknown";
}

// An item's members but "chunkSizes" and "chunkKinds", which a file item has last and which
// are written out from its runs (ChunkList).
Json ItemJson(const Item& item, size_t index) {
  Json out = {{"index", index}, {"type", ItemTypeName(item.type)}, {"size", item.PayloadBytes()}};
  if (item.DroppedBytes() != 0) out["droppedBytes"] = item.DroppedBytes();
  switch (item.type) {
    case ItemType::Data:
      out["file"] = ItemFileName(index);
      break;
    case ItemType::File:
      out["chunks"] = item.chunks;
      out["complete"] = item.complete;
      out["file"] = ItemFileName(index);
      break;
    case ItemType::MemoryDump:
      out["parts"] = Json::array(
          {{{"kind", item.kind}, {"size", item.FirstSize()}, {"file", ItemFileName(index, "-part1")}},
           {{"kind", item.secondKind},
            {"size", item.SecondSize()},
            {"file", ItemFileName(index, "-part2")}}});
      break;
    case ItemType::Fileless: {
      out["kind"] = item.kind;
      out["file"] = ItemFileName(index);
      Json properties = Json::object();
      for (const auto& [id, value] : item.fileProperties) properties[std::to_string(id)] = value;
      out["fileProperties"] = std::move(properties);
      break;
    }
  }
  return out;
}

// JSON text laid out as nlohmann's dump(2) lays it out (two spaces a level, one member or element
// a line, "{}" and "[]" when empty), written as it goes so that a file's chunk lists, one number
// per chunk, are never held as a whole.
class PrettyJson {
 public:
  explicit PrettyJson(std::ostream& out) : m_out(out) {}

  void Value(const Json& value, int indent) {
    if (value.is_object()) {
      if (value.empty()) {
        m_out << "{}";
        return;
      }
      m_out << '{';
      Members(value, indent + 2);
      Close('}', indent);
    } else if (value.is_array()) {
      if (value.empty()) {
        m_out << "[]";
        return;
      }
      m_out << '[';
      bool first = true;
      for (const Json& element : value) {
        Next(&first, indent + 2);
        Value(element, indent + 2);
      }
      Close(']', indent);
    } else {
      // Texts come from the engine's callers as bytes; ill-formed UTF-8 becomes U+FFFD.
      m_out << value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }

  // The members of an object after its "{", each on its line; `first` as for Next.
  void Members(const Json& object, int indent, bool first = true) {
    for (const auto& [key, value] : object.items()) {
      Key(key, indent, &first);
      Value(value, indent);
    }
  }

  void Key(const std::string& key, int indent, bool* first) {
    Next(first, indent);
    m_out << Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) << ": ";
  }

  // A list of one number per chunk, from the runs; `field` picks the number. A run's lines are
  // one text, written as often as the run is long.
  template <class Field>
  void ChunkList(const std::vector<ChunkRun>& runs, Field field, int indent) {
    bool first = true;
    for (const ChunkRun& run : runs) {
      if (run.count == 0) continue;
      char number[24];
      const auto end = std::to_chars(number, number + sizeof number, field(run)).ptr;
      const std::string line =
          ",\n" + std::string(static_cast<size_t>(indent + 2), ' ') + std::string(number, end);
      uint64_t left = run.count;
      if (first) {
        m_out << '[';
        m_out.write(line.data() + 1, static_cast<std::streamsize>(line.size() - 1));  // no comma
        first = false;
        --left;
      }
      for (; left > 0; --left) m_out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    if (first) {
      m_out << "[]";
    } else {
      Close(']', indent);
    }
  }

  // Before a member or element: the comma after the one before, the line break and the indent.
  void Next(bool* first, int indent) {
    if (!*first) m_out << ',';
    *first = false;
    m_out << '\n';
    Indent(indent);
  }

  void Close(char bracket, int indent) {
    m_out << '\n';
    Indent(indent);
    m_out << bracket;
  }

 private:
  void Indent(int indent) { m_out << std::string(static_cast<size_t>(indent), ' '); }

  std::ostream& m_out;
};

// The manifest into `path`: everything but the items built as JSON values, then one item after
// the other.
bool WriteManifest(const PackageJob& job, const std::string& written, const fs::path& path) {
  Json properties = Json::array();
  for (const auto& [id, value] : job.properties) {
    const char* name = HandlePropertyName(id);
    properties.push_back({{"id", id}, {"name", name ? name : ""}, {"value", value}});
  }
  const Json head = {{"format", "qorelkit-package/1"},
                     {"package", job.name},
                     {"sequence", job.sequence},
                     {"written", written},
                     {"flags", job.flags},
                     {"workFolder", platform::Utf16ToUtf8(job.workFolder)},
                     {"clientGuid", job.clientGuid},
                     {"properties", std::move(properties)}};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.imbue(std::locale::classic());
  PrettyJson json(out);
  out << '{';
  json.Members(head, 2);
  bool first = false;
  json.Key("items", 2, &first);
  if (job.items.empty()) {
    out << "[]";
  } else {
    out << '[';
    bool firstItem = true;
    for (size_t i = 0; i < job.items.size(); ++i) {
      const Item& item = *job.items[i];
      json.Next(&firstItem, 4);
      out << '{';
      json.Members(ItemJson(item, i), 6);
      if (item.type == ItemType::File) {
        bool firstMember = false;
        json.Key("chunkSizes", 6, &firstMember);
        json.ChunkList(
            item.chunkRuns, [](const ChunkRun& run) { return run.size; }, 6);
        json.Key("chunkKinds", 6, &firstMember);
        json.ChunkList(
            item.chunkRuns, [](const ChunkRun& run) { return run.kind; }, 6);
      }
      json.Close('}', 4);
    }
    json.Close(']', 2);
  }
  json.Close('}', 0);
  out << '\n';
  out.close();
  return !out.fail();
}

// One payload file of the package: a link to the spool file of a finished item (a copy where no
// link can be made), the bytes an open file held at the send, or an empty file when nothing was
// kept.
bool PlacePayload(const Payload& payload, bool finished, const fs::path& target) {
  if (payload.failed) return false;
  if (!payload.spool) {
    std::ofstream empty(target, std::ios::binary | std::ios::trunc);
    empty.close();
    return !empty.fail();
  }
  if (finished) {
    std::error_code ec;
    fs::create_hard_link(payload.spool->Path(), target, ec);
    if (!ec) return true;
  }
  return CopyFilePrefix(payload.spool->Path(), target, payload.kept);
}

bool PlacePayloads(const PackageJob& job, const fs::path& folder, std::string* error) {
  for (size_t i = 0; i < job.items.size(); ++i) {
    const Item& item = *job.items[i];
    const bool dump = item.type == ItemType::MemoryDump;
    const std::string first = ItemFileName(i, dump ? "-part1" : "");
    if (!PlacePayload(item.first, item.Finished(), folder / first)) {
      *error = "cannot write " + first;
      return false;
    }
    if (dump) {
      const std::string second = ItemFileName(i, "-part2");
      if (!PlacePayload(item.second, true, folder / second)) {
        *error = "cannot write " + second;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool WritePackage(const PackageJob& job, std::string* error) {
  std::error_code ec;
  const fs::path outbox = NativePath(job.workFolder) / "outbox";
  fs::create_directories(outbox, ec);
  if (ec || !fs::is_directory(outbox, ec)) {
    *error = "cannot create the outbox folder";
    return false;
  }
  const LiveTemporary temporary(outbox / ("." + job.name + ".tmp"));
  const fs::path final = outbox / job.name;
  if (!fs::create_directory(temporary.Path(), ec) || ec) {
    *error = "cannot create the package folder";
    return false;
  }
  bool written = PlacePayloads(job, temporary.Path(), error);
  if (written && !WriteManifest(job, UtcTimeText(std::chrono::system_clock::now()),
                                temporary.Path() / "manifest.json")) {
    *error = "cannot write manifest.json";
    written = false;
  }
  if (written) {
    fs::rename(temporary.Path(), final, ec);
    if (ec) {
      *error = "cannot rename the package folder: " + ec.message();
      written = false;
    }
  }
  if (!written) fs::remove_all(temporary.Path(), ec);
  return written;
}

}  // namespace qorelkit
