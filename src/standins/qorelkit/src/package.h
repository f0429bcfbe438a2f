// What a feedback handle collects and what a send hands to the worker.
#pragma once

#include "qorel/QOREL_EngineInterface.h"
#include "spool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorelkit {

enum class ItemType { Data, File, MemoryDump, Fileless };

// Consecutive file chunks of one size and kind, kept as one entry, so that a file given in equal
// chunks (all but the last, as a streaming caller gives them) costs a few bytes of bookkeeping
// whatever its length.
struct ChunkRun {
  uint32_t size = 0;
  int32_t kind = 0;
  uint64_t count = 0;
};

// One payload of an item: the bytes kept in its spool file, which exists once a byte was kept,
// and the count of bytes given while the null sink was on, which are counted and dropped.
struct Payload {
  std::shared_ptr<SpoolFile> spool;
  uint64_t kept = 0;
  uint64_t dropped = 0;
  // A write into the spool file (or its making) failed: the package cannot be written whole.
  bool failed = false;
  uint64_t Size() const { return kept + dropped; }
};

struct Item {
  ItemType type = ItemType::Data;
  // Data, file contents, first dump part, file-less buffer.
  Payload first;
  // File: chunks received and whether the last one came; the size and kind (2 or 3) of each
  // chunk, in the order they came, as runs.
  uint32_t chunks = 0;
  bool complete = false;
  std::vector<ChunkRun> chunkRuns;
  // Memory dump: the kind numbers of the two parts and the second part. File-less: kind.
  int32_t kind = 0;
  int32_t secondKind = 0;
  Payload second;
  // File-less: the file properties in force when it was added.
  std::map<int32_t, std::string> fileProperties;

  uint64_t FirstSize() const { return first.Size(); }
  uint64_t SecondSize() const { return second.Size(); }
  uint64_t PayloadBytes() const { return FirstSize() + SecondSize(); }
  uint64_t DroppedBytes() const { return first.dropped + second.dropped; }
  // No more bytes come: every item but a file whose last chunk has not come.
  bool Finished() const { return type != ItemType::File || complete; }
  void AddChunk(uint32_t size, int32_t chunkKind) {
    ++chunks;
    if (!chunkRuns.empty() && chunkRuns.back().size == size && chunkRuns.back().kind == chunkKind) {
      ++chunkRuns.back().count;
    } else {
      chunkRuns.push_back(ChunkRun{size, chunkKind, 1});
    }
  }
};

// A package as sent: everything the worker needs, taken at the send. Its items share their spool
// files with the handle; an open file's item is a copy, whose payload counts the bytes the file
// held at the send.
struct PackageJob {
  uint64_t sequence = 0;
  std::string name;
  int32_t flags = 0;
  KV_FB_PRE_FEEDBACK_FUNC preFeedback = nullptr;
  // Sent while the null sink was on: counted as dropped and not written, and the fields below
  // are left empty.
  bool dropped = false;
  std::u16string workFolder;
  std::string clientGuid;
  std::map<int32_t, std::string> properties;
  std::vector<std::shared_ptr<const Item>> items;
};

// The name of an item's payload file in a package (and in its spool folder): "item-0001.bin",
// with a suffix before ".bin" for a dump's parts ("-part1").
std::string ItemFileName(size_t index, const char* suffix = "");

// The name of a handle property ID, "KV_FB_HANDLE_PROP_..." (null for an unknown ID).
const char* HandlePropertyName(int32_t propId);

}  // namespace qorelkit
