/*
 * Turns a package job into a folder in the outbox, with one or two payload files per item and a
 * JSON manifest that describes them. WritePackage fills a temporary folder through WritePayloads,
 * adds the text from BuildManifest and renames the folder at the end. Manifest and payload files
 * are tied together only by the item's index and ItemFileName, so both sides must keep using the
 * same index and suffix. File errors travel back as false plus a text in error.
 */
#include "package_writer.h"

#include "native_path.h"
#include "platform/text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

namespace qorelkit {

namespace fs = std::filesystem;
// Keys in the order they are written, so a manifest reads top-down like the package.
using Json = nlohmann::ordered_json;

// Returns a string literal that the caller must not free. Null marks an unknown ID, for which
// BuildManifest writes an empty name.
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

namespace {

std::string ItemFileName(size_t index, const char* suffix = "") {
  // Index 3 with "-part1" gives "item-0003-part1.bin". Four digits are a minimum, so index 12345
  // is written in full; even a 20-digit index with that suffix needs 36 characters with the NUL
  // and fits.
  char name[40];
  std::snprintf(name, sizeof name, "item-%04zu%s.bin", index, suffix);
  return name;
}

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

// "chunkSizes" and "chunkKinds": one number per chunk, the runs written out.
void ChunkLists(const Item& item, Json* sizes, Json* kinds) {
  *sizes = Json::array();
  *kinds = Json::array();
  // Runs of 3 chunks of size 1000 and kind 2, then 1 of size 200 and kind 3, give sizes [1000,
  // 1000, 1000, 200] and kinds [2, 2, 2, 3]. The lists grow with the number of chunks, not of
  // runs.
  for (const ChunkRun& run : item.chunkRuns) {
    for (uint64_t i = 0; i < run.count; ++i) {
      sizes->push_back(run.size);
      kinds->push_back(run.kind);
    }
  }
}

// "size" counts the bytes given, including dropped ones: 10 bytes kept and 5 dropped give size 15
// and droppedBytes 5, while the payload file holds 10. "droppedBytes" is left out when it is 0.
Json ItemJson(const Item& item, size_t index) {
  Json out = {{"index", index}, {"type", ItemTypeName(item.type)}, {"size", item.PayloadBytes()}};
  if (item.DroppedBytes() != 0) out["droppedBytes"] = item.DroppedBytes();
  switch (item.type) {
    case ItemType::Data:
      out["file"] = ItemFileName(index);
      break;
    case ItemType::File: {
      out["chunks"] = item.chunks;
      out["complete"] = item.complete;
      out["file"] = ItemFileName(index);
      Json sizes, kinds;
      ChunkLists(item, &sizes, &kinds);
      out["chunkSizes"] = std::move(sizes);
      out["chunkKinds"] = std::move(kinds);
      break;
    }
    case ItemType::MemoryDump:
      // A dump has two payload files, and the suffixes must match those in WritePayloads.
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
      // JSON keys are texts, so the ID is converted. The map is walked by number and the ordered
      // object keeps that order, so 2 comes before 10.
      for (const auto& [id, value] : item.fileProperties) properties[std::to_string(id)] = value;
      out["fileProperties"] = std::move(properties);
      break;
    }
  }
  return out;
}

// Creates or replaces the file; with size 0 it leaves an empty file, so an empty item still has
// the file its manifest entry names.
bool WriteFile(const fs::path& path, const void* data, size_t size, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing before the last check matters: buffered bytes may reach the disk only here, and a full
  // disk would otherwise go unnoticed.
  if (out) out.close();
  if (!out) {
    *error = "cannot write " + path.filename().string();
    return false;
  }
  return true;
}

// Stops at the first file that fails and leaves the earlier ones in place, as WritePackage removes
// the whole folder. The item pointers must not be null.
bool WritePayloads(const PackageJob& job, const fs::path& folder, std::string* error) {
  for (size_t i = 0; i < job.items.size(); ++i) {
    const Item& item = *job.items[i];
    if (item.type == ItemType::MemoryDump) {
      if (!WriteFile(folder / ItemFileName(i, "-part1"), item.bytes.data(), item.bytes.size(), error) ||
          !WriteFile(folder / ItemFileName(i, "-part2"), item.secondBytes.data(), item.secondBytes.size(),
                     error)) {
        return false;
      }
    } else if (!WriteFile(folder / ItemFileName(i), item.bytes.data(), item.bytes.size(), error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string BuildManifest(const PackageJob& job) {
  Json properties = Json::array();
  // Properties appear in ascending ID order, as the map yields them, and one with an unknown ID is
  // still listed with its value.
  for (const auto& [id, value] : job.properties) {
    const char* name = HandlePropertyName(id);
    properties.push_back({{"id", id}, {"name", name ? name : ""}, {"value", value}});
  }
  Json items = Json::array();
  for (size_t i = 0; i < job.items.size(); ++i) items.push_back(ItemJson(*job.items[i], i));
  const Json manifest = {{"format", "qorelkit-package/1"},
                         {"package", job.name},
                         {"sequence", job.sequence},
                         {"flags", job.flags},
                         {"workFolder", platform::Utf16ToUtf8(job.workFolder)},
                         {"clientGuid", job.clientGuid},
                         {"properties", std::move(properties)},
                         {"items", std::move(items)}};
  // Texts come from the engine's callers as bytes; ill-formed UTF-8 becomes U+FFFD.
  return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Builds the package under a temporary name and publishes it by the rename, so a folder under the
// final name is complete. A failure on the way removes the temporary folder.
bool WritePackage(const PackageJob& job, std::string* error) {
  std::error_code ec;
  const fs::path outbox = NativePath(job.workFolder) / "outbox";
  fs::create_directories(outbox, ec);
  // The return value of create_directories is no use here, since it is false for a folder that
  // already exists; the error code and is_directory decide instead.
  if (ec || !fs::is_directory(outbox, ec)) {
    *error = "cannot create the outbox folder";
    return false;
  }
  // It lies in the outbox itself, so the rename stays within one file system and has no data to
  // copy.
  const fs::path temporary = outbox / ("." + job.name + ".tmp");
  const fs::path final = outbox / job.name;
  // An existing folder gives false without an error code, so both are tested. That folder was not
  // made by this call, so it is neither filled nor removed.
  if (!fs::create_directory(temporary, ec) || ec) {
    *error = "cannot create the package folder";
    return false;
  }
  const std::string manifest = BuildManifest(job);
  // The manifest is written last, and only when all payloads succeeded; error keeps the text of
  // the step that failed.
  bool written = WritePayloads(job, temporary, error) &&
                 WriteFile(temporary / "manifest.json", manifest.data(), manifest.size(), error);
  if (written) {
    fs::rename(temporary, final, ec);
    if (ec) {
      *error = "cannot rename the package folder: " + ec.message();
      written = false;
    }
  }
  // The error text is already set, so ec can be reused, and a failed removal does not change the
  // result.
  if (!written) fs::remove_all(temporary, ec);
  return written;
}

}  // namespace qorelkit
