#include "package_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <utf8cpp/utf8.h>

#include "native_path.h"
#include "platform/text.h"

namespace qorelkit {

namespace fs = std::filesystem;

const char* HandlePropertyName(int32_t propId) {
  switch (propId) {
    case KV_FB_HANDLE_PROP_SCHEMA_ID: return "KV_FB_HANDLE_PROP_SCHEMA_ID";
    case KV_FB_HANDLE_PROP_PROD_ID: return "KV_FB_HANDLE_PROP_PROD_ID";
    case KV_FB_HANDLE_PROP_PROD_VER: return "KV_FB_HANDLE_PROP_PROD_VER";
    case KV_FB_HANDLE_PROP_PROD_LANG_CODE: return "KV_FB_HANDLE_PROP_PROD_LANG_CODE";
    case KV_FB_HANDLE_PROP_PROD_PLATFORM: return "KV_FB_HANDLE_PROP_PROD_PLATFORM";
    case KV_FB_HANDLE_PROP_OS_NAME: return "KV_FB_HANDLE_PROP_OS_NAME";
    case KV_FB_HANDLE_PROP_OS_VER: return "KV_FB_HANDLE_PROP_OS_VER";
    case KV_FB_HANDLE_PROP_MODULE_ID: return "KV_FB_HANDLE_PROP_MODULE_ID";
    case KV_FB_HANDLE_PROP_MODULE_VER: return "KV_FB_HANDLE_PROP_MODULE_VER";
    case KV_FB_HANDLE_PROP_INDUSTRY_CAT: return "KV_FB_HANDLE_PROP_INDUSTRY_CAT";
    case KV_FB_HANDLE_PROP_X_HEADER: return "KV_FB_HANDLE_PROP_X_HEADER";
    default: return nullptr;
  }
}

namespace {

// A JSON string literal of a UTF-8 text; ill-formed sequences become U+FFFD.
std::string JsonString(const std::string& text) {
  std::string valid;
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
  std::string out = "\"";
  for (char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string ItemFileName(size_t index, const char* suffix = "") {
  char name[40];
  std::snprintf(name, sizeof name, "item-%04zu%s.bin", index, suffix);
  return name;
}

const char* ItemTypeName(ItemType type) {
  switch (type) {
    case ItemType::Data: return "data";
    case ItemType::File: return "file";
    case ItemType::MemoryDump: return "memory_dump";
    case ItemType::Fileless: return "fileless";
  }
  return "unknown";
}

std::string ItemJson(const Item& item, size_t index) {
  std::string out = "{ \"index\": " + std::to_string(index) + ", \"type\": \"" + ItemTypeName(item.type) +
                    "\", \"size\": " + std::to_string(item.PayloadBytes());
  switch (item.type) {
    case ItemType::Data:
      out += ", \"file\": \"" + ItemFileName(index) + "\"";
      break;
    case ItemType::File:
      out += ", \"chunks\": " + std::to_string(item.chunks) + ", \"complete\": " + (item.complete ? "true" : "false") +
             ", \"file\": \"" + ItemFileName(index) + "\"";
      break;
    case ItemType::MemoryDump:
      out += ", \"parts\": [ { \"kind\": " + std::to_string(item.kind) + ", \"size\": " +
             std::to_string(item.bytes.size()) + ", \"file\": \"" + ItemFileName(index, "-part1") +
             "\" }, { \"kind\": " + std::to_string(item.secondKind) + ", \"size\": " +
             std::to_string(item.secondBytes.size()) + ", \"file\": \"" + ItemFileName(index, "-part2") + "\" } ]";
      break;
    case ItemType::Fileless: {
      out += ", \"kind\": " + std::to_string(item.kind) + ", \"file\": \"" + ItemFileName(index) +
             "\", \"fileProperties\": {";
      const char* separator = " ";
      for (const auto& [id, value] : item.fileProperties) {
        out += separator + JsonString(std::to_string(id)) + ": " + JsonString(value);
        separator = ", ";
      }
      out += " }";
      break;
    }
  }
  return out + " }";
}

bool WriteFile(const fs::path& path, const void* data, size_t size, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (out) out.close();
  if (!out) {
    *error = "cannot write " + path.filename().string();
    return false;
  }
  return true;
}

bool WritePayloads(const PackageJob& job, const fs::path& folder, std::string* error) {
  for (size_t i = 0; i < job.items.size(); ++i) {
    const Item& item = *job.items[i];
    if (item.type == ItemType::MemoryDump) {
      if (!WriteFile(folder / ItemFileName(i, "-part1"), item.bytes.data(), item.bytes.size(), error) ||
          !WriteFile(folder / ItemFileName(i, "-part2"), item.secondBytes.data(), item.secondBytes.size(), error)) {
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
  std::string out = "{\n  \"format\": \"qorelkit-package/1\",\n";
  out += "  \"package\": " + JsonString(job.name) + ",\n";
  out += "  \"sequence\": " + std::to_string(job.sequence) + ",\n";
  out += "  \"flags\": " + std::to_string(job.flags) + ",\n";
  out += "  \"workFolder\": " + JsonString(platform::Utf16ToUtf8(job.workFolder)) + ",\n";
  out += "  \"clientGuid\": " + JsonString(job.clientGuid) + ",\n";
  out += "  \"properties\": [";
  const char* separator = "\n    ";
  for (const auto& [id, value] : job.properties) {
    const char* name = HandlePropertyName(id);
    out += separator;
    out += "{ \"id\": " + std::to_string(id) + ", \"name\": " + JsonString(name ? name : "") +
           ", \"value\": " + JsonString(value) + " }";
    separator = ",\n    ";
  }
  out += job.properties.empty() ? "],\n" : "\n  ],\n";
  out += "  \"items\": [";
  separator = "\n    ";
  for (size_t i = 0; i < job.items.size(); ++i) {
    out += separator + ItemJson(*job.items[i], i);
    separator = ",\n    ";
  }
  out += job.items.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

bool WritePackage(const PackageJob& job, std::string* error) {
  std::error_code ec;
  const fs::path outbox = NativePath(job.workFolder) / "outbox";
  fs::create_directories(outbox, ec);
  if (ec || !fs::is_directory(outbox, ec)) {
    *error = "cannot create the outbox folder";
    return false;
  }
  const fs::path temporary = outbox / ("." + job.name + ".tmp");
  const fs::path final = outbox / job.name;
  if (!fs::create_directory(temporary, ec) || ec) {
    *error = "cannot create the package folder";
    return false;
  }
  const std::string manifest = BuildManifest(job);
  bool written = WritePayloads(job, temporary, error) &&
                 WriteFile(temporary / "manifest.json", manifest.data(), manifest.size(), error);
  if (written) {
    fs::rename(temporary, final, ec);
    if (ec) {
      *error = "cannot rename the package folder: " + ec.message();
      written = false;
    }
  }
  if (!written) fs::remove_all(temporary, ec);
  return written;
}

}  // namespace qorelkit
