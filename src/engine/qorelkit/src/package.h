// What a feedback handle collects and what a send hands to the worker.
#pragma once

#include "qorel/QOREL_EngineInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorelkit {

enum class ItemType { Data, File, MemoryDump, Fileless };

struct Item {
  ItemType type = ItemType::Data;
  std::vector<uint8_t> bytes;  // data, file contents, first dump part, file-less buffer
  // File: chunks received and whether the last one came; the size and kind (2 or 3) of each
  // chunk, in the order they came.
  uint32_t chunks = 0;
  bool complete = false;
  std::vector<uint32_t> chunkSizes;
  std::vector<int32_t> chunkKinds;
  // Memory dump: the kind numbers of the two parts and the second part. File-less: kind.
  int32_t kind = 0;
  int32_t secondKind = 0;
  std::vector<uint8_t> secondBytes;
  // File-less: the file properties in force when it was added.
  std::map<int32_t, std::string> fileProperties;

  uint64_t PayloadBytes() const { return bytes.size() + secondBytes.size(); }
};

// A package as sent: everything the worker needs, copied at the send.
struct PackageJob {
  uint64_t sequence = 0;
  std::string name;
  int32_t flags = 0;
  std::u16string workFolder;
  std::string clientGuid;
  KV_FB_PRE_FEEDBACK_FUNC preFeedback = nullptr;
  std::map<int32_t, std::string> properties;
  std::vector<std::shared_ptr<const Item>> items;
};

// The name of a handle property ID, "KV_FB_HANDLE_PROP_..." (null for an unknown ID).
const char* HandlePropertyName(int32_t propId);

}  // namespace qorelkit
