// The packages the engine wrote into the products' outboxes
// (<work folders>/<product>/outbox/<package>/manifest.json), and what vexahost itself knows of
// them: the engine learns no file's source name, so `send` records, for each package it made,
// the requested files and which item each became, in <state>/sends/<package>.json.
#pragma once

#include "host_state.h"
#include "report.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vexahost {

struct Package {
  std::filesystem::path folder;
  std::string name;
  std::string product;
  std::string written;  // UTC, ISO 8601: the manifest's "written", else the folder's modification time
  std::filesystem::file_time_type modified;  // the folder's, which orders packages of one second
  Json manifest;
  Json send;  // the send record, or null when vexahost did not make the package
};

// The product's outbox folder.
std::filesystem::path ProductOutbox(const StateFolder& state, const std::string& product);
// The names of the whole packages in one outbox (folders without the leading dot).
std::set<std::string> PackageNames(const std::filesystem::path& outbox);
// Whether a manifest is read with its file items' chunk lists ("chunkSizes", "chunkKinds"): one
// entry per chunk, 262,144 of each for a 1 GiB file, so they are read only where they are shown,
// and a send's memory does not grow with the size of its files.
enum class ChunkLists { Kept, Dropped };
// The package in a folder; false when it has no readable manifest.
bool ReadPackage(const StateFolder& state, const std::filesystem::path& folder, ChunkLists lists,
                 Package* package);
// Every package of the state's outboxes (one product's only unless empty), oldest first.
std::vector<Package> ListPackages(const StateFolder& state, const std::string& product, ChunkLists lists);

// The manifest's items (not a copy); an empty list when it has none.
const Json& PackageItems(const Package& package);

void WriteSendRecord(const StateFolder& state, const std::string& package, const Json& record);

// A package's listing for people: the heading line, then its items with their source files.
void PrintPackage(const Package& package, bool details, Report& report);
// The package's manifest with what vexahost adds: folder, product, written time, each item's
// source file.
Json PackageJson(const Package& package);

// Paths as the UTF-8 text vexahost prints and takes, on every platform.
std::string Utf8Of(const std::filesystem::path& path);
std::filesystem::path PathOfUtf8(const std::string& text);

// A byte count for people: "512 bytes", "10.0 KiB", "1024.0 MiB".
std::string Size(uint64_t bytes);

}  // namespace vexahost
