// Drives the plug-in's feedback functions (CallFunc 0, 5, 39106, 39108 to 39113, 39117) with
// records whose every field the fuzzer's bytes decide: versions (a record below version 2 is
// given exactly its 64 bytes), schema numbers, client words (never dereferenced by contract, so
// any value), data blocks with sizes within them, schema IDs and module versions (NUL-terminated
// texts, possibly with NULs inside, or null), file lists of any count (entries null, one of the
// harness's files or a made-up name inside its folder), memory-dump parts, file-less buffers and
// their file properties, the PE-only choice, a record without input; and the feedback handles the
// plug-in gives back, which the next records of the same input carry (also moved from one record
// kind to another), through the plug-in's real dispatch and engine object over the engine stand-in
// in null-sink mode (fuzz/common/plugin_harness.h).
//
// Checked after every call: the result is one of the plug-in's result codes; the open handles that
// the records hold (a handle field not 0 after the call) are exactly as many as the engine object
// counts. After the input every handle left is destroyed: the count must be back to 0, the engine's
// worker idle, and no data handle or object of the message buffer left behind. A crash, a read or
// write outside a record or buffer (AddressSanitizer), undefined behaviour or a leak is the bug.
#include "QOREL_EngineConfig.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "plugin_harness.h"
#include "qorel/QOREL_EngineInterface.h"
#include "util/ResultCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using fuzz_plugin::Check;
using fuzz_plugin::Harness;

constexpr size_t kHolders = 3;

// The buffers of one call's record: they live until the call has returned. Each is a heap block
// of exactly its bytes (a text: its units and the NUL), so that AddressSanitizer reports a read one
// byte past a buffer's size or a text's NUL.
struct Buffers {
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<std::unique_ptr<char16_t[]>> paths;
  std::vector<const char16_t*> list;  // filled once per record, then pointed at
};

const uint8_t* Block(FuzzedDataProvider& in, Buffers& buffers, uint64_t& size) {
  if (in.ConsumeBool()) {
    size = 0;
    return nullptr;
  }
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 4096);
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length);
  bytes.resize(length, 0xA5);
  size = in.ConsumeIntegralInRange<uint64_t>(0, length);
  buffers.blocks.emplace_back(new uint8_t[length]);  // a block of 0 bytes still has an address
  if (length > 0) std::memcpy(buffers.blocks.back().get(), bytes.data(), length);
  return buffers.blocks.back().get();
}

template <class Unit>
const Unit* Exact(std::vector<std::unique_ptr<Unit[]>>& owner, const std::basic_string<Unit>& text) {
  owner.emplace_back(new Unit[text.size() + 1]);
  std::memcpy(owner.back().get(), text.data(), text.size() * sizeof(Unit));
  owner.back()[text.size()] = 0;
  return owner.back().get();
}

// Null, the usual text, or any bytes (NULs inside allowed) and a NUL.
const char* Text(FuzzedDataProvider& in, Buffers& buffers, const char* usual) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return nullptr;
    case 1:
      return usual;
    default:
      return Exact(buffers.texts, in.ConsumeRandomLengthString(300));
  }
}

// A file list: null, or `count` entries (null, a harness file, a made-up name).
const char16_t* const* FileList(FuzzedDataProvider& in, Buffers& buffers, uint32_t& count) {
  count = in.ConsumeIntegralInRange<uint32_t>(0, 5);
  if (in.ConsumeProbability<float>() < 0.1f) return nullptr;
  const auto& files = Harness::Get().Files();
  for (uint32_t i = 0; i < count; ++i) {
    const int choice = in.ConsumeIntegralInRange<int>(0, static_cast<int>(files.size()) + 1);
    if (choice == 0) {
      buffers.list.push_back(nullptr);
    } else if (choice <= static_cast<int>(files.size())) {
      buffers.list.push_back(files[static_cast<size_t>(choice - 1)].c_str());
    } else {
      const std::string units = in.ConsumeRandomLengthString(40);
      std::u16string name(units.size() / 2, u'\0');
      std::memcpy(name.data(), units.data(), name.size() * sizeof(char16_t));
      buffers.list.push_back(Exact(buffers.paths, Harness::Get().MadeUpPath(name)));
    }
  }
  buffers.list.push_back(nullptr);  // the list has an address even when count is 0
  return buffers.list.data();
}

void* ClientWord(FuzzedDataProvider& in) { return reinterpret_cast<void*>(in.ConsumeIntegral<uintptr_t>()); }

uint32_t Version(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return VEXA_FEEDBACK_DATA_EX_V1;
    case 1:
      return in.ConsumeIntegral<uint32_t>();
    default:
      return VEXA_FEEDBACK_DATA_EX_V2;
  }
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in), harness_(Harness::Get()) {}

  void Run() {
    const int calls = in_.ConsumeIntegralInRange<int>(1, 12);
    for (int i = 0; i < calls && in_.remaining_bytes() > 0; ++i) Step();
    for (void*& holder : holders_) {
      if (holder != nullptr) Destroy(holder);
    }
    Check(harness_.engine().SumHandleCounts() == 0, "handles left open after the input");
    qorel::SetPeOnlyEnabled(false);
  }

 private:
  int32_t Call(uint32_t funcId, void* record, void* out = nullptr) {
    const int32_t result = harness_.object().CallFunc(funcId, record, out);
    Check(fuzz_plugin::IsDocumentedResult(result), "a result that is no result code of the plug-in");
    return result;
  }

  // The records' open handles must be what the engine object counts.
  void CheckCount() const {
    std::set<void*> open;
    size_t held = 0;
    for (void* holder : holders_) {
      if (holder == nullptr) continue;
      open.insert(holder);
      ++held;
    }
    Check(open.size() == held, "two records hold the same handle");
    Check(static_cast<int32_t>(open.size()) == harness_.engine().SumHandleCounts(),
          "the engine object counts other handles than the records hold");
  }

  void Destroy(void*& holder) {
    _VEXA_FeedbackDataEx record;
    std::memset(&record, 0, sizeof record);
    record.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
    record.pvHandle = holder;
    Call(VEXA_QOREL_DESTROY_HANDLE, &record);
    Check(record.pvHandle == nullptr, "a destroyed handle stays in its record");
    holder = nullptr;
  }

  // An empty holder for a record that gets a new handle (a file-less add): the first empty one,
  // else the first one after its handle was destroyed.
  void*& EmptyHolder() {
    for (void*& holder : holders_) {
      if (holder == nullptr) return holder;
    }
    Destroy(holders_[0]);
    return holders_[0];
  }

  void Step() {
    Buffers buffers;
    void*& holder = holders_[in_.ConsumeIntegralInRange<size_t>(0, kHolders - 1)];
    switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: {  // the older record: one file, no handle
        _VEXA_FeedbackData record;
        std::memset(&record, 0, sizeof record);
        record.pvCommand = ClientWord(in_);
        record.nSchemaType = in_.ConsumeIntegral<uint32_t>();
        record.pbData = Block(in_, buffers, record.cbData);
        record.pszSchemaId = Text(in_, buffers, "PASKO");
        uint32_t count = 0;
        const char16_t* const* list = FileList(in_, buffers, count);
        record.pwszFile = list != nullptr && count > 0 ? list[0] : nullptr;
        Call(VEXA_QOREL_SEND_DATA_OLD, &record);
        break;
      }
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: {
        static constexpr uint32_t kFunctions[] = {VEXA_QOREL_SEND_DATA, VEXA_QOREL_ADD_DATA,
                                                  VEXA_QOREL_ADD_FILES, VEXA_QOREL_SEND_ADDED_DATA,
                                                  VEXA_QOREL_DESTROY_HANDLE};
        const uint32_t funcId = kFunctions[in_.ConsumeIntegralInRange<size_t>(0, 4)];
        CurrentRecord(funcId, holder, buffers);
        break;
      }
      case 6: {
        _VEXA_FeedbackMemoryDump dump;
        std::memset(&dump, 0, sizeof dump);
        dump.pvCommand = ClientWord(in_);
        dump.nSchemaType = in_.ConsumeIntegral<uint32_t>();
        dump.pbData = Block(in_, buffers, dump.cbData);
        dump.pszSchemaId = Text(in_, buffers, "PASKO");
        dump.nDumpKind = in_.ConsumeBool() ? VEXA_MEMORY_DUMP_KIND_DEFAULT : in_.ConsumeIntegral<uint32_t>();
        uint64_t size = 0;
        dump.pvDumpPart1 = Block(in_, buffers, size);
        dump.cbDumpPart1 = static_cast<uint32_t>(size);
        dump.reserved0 = in_.ConsumeIntegral<uint64_t>();
        dump.pvDumpPart2 = Block(in_, buffers, size);
        dump.cbDumpPart2 = static_cast<uint32_t>(size);
        dump.pvHandle = holder;
        Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump);
        holder = dump.pvHandle;
        break;
      }
      case 7:
      case 8: {
        void*& empty = EmptyHolder();
        _VEXA_FeedbackFileless fileless;
        std::memset(&fileless, 0, sizeof fileless);
        fileless.reserved0 = in_.ConsumeIntegral<uint64_t>();
        fileless.pvCommand = ClientWord(in_);
        fileless.nSchemaType = in_.ConsumeIntegral<uint32_t>();
        fileless.pbData = Block(in_, buffers, fileless.cbData);
        fileless.pszSchemaId = Text(in_, buffers, "PASKO");
        uint64_t size = 0;
        fileless.pvFileless = Block(in_, buffers, size);
        fileless.cbFileless = static_cast<uint32_t>(size);
        fileless.nFileProp0 = in_.ConsumeIntegral<uint32_t>();
        fileless.nFileProp1 = in_.ConsumeIntegral<uint32_t>();
        const bool send = in_.ConsumeBool();
        Call(send ? VEXA_QOREL_SEND_DATA_FILELESS : VEXA_QOREL_ADD_DATA_FILELESS, &fileless);
        if (send) Check(fileless.pvHandle == nullptr, "a file-less send leaves a handle");
        empty = fileless.pvHandle;
        break;
      }
      case 9: {
        KV_FB_SIZE_LIMIT limit;
        std::memset(&limit, 0x5A, sizeof limit);
        limit.cbSize = in_.ConsumeBool() ? static_cast<uint32_t>(sizeof limit)
                                         : in_.ConsumeIntegralInRange<uint32_t>(0, sizeof limit);
        uint8_t anything = 0;
        Call(VEXA_QOREL_GET_SIZE_LIMIT, &anything, &limit);
        break;
      }
      case 10: {  // a handle moved to another record (of any kind)
        void*& other = holders_[in_.ConsumeIntegralInRange<size_t>(0, kHolders - 1)];
        if (other == nullptr) std::swap(other, holder);
        qorel::SetPeOnlyEnabled(in_.ConsumeBool());
        break;
      }
      case 11: {  // no input record at all
        static constexpr uint32_t kFunctions[] = {VEXA_QOREL_SEND_DATA_OLD,  VEXA_QOREL_SEND_DATA_FILELESS,
                                                  VEXA_QOREL_SEND_DATA,      VEXA_QOREL_ADD_DATA,
                                                  VEXA_QOREL_ADD_FILES,      VEXA_QOREL_SEND_ADDED_DATA,
                                                  VEXA_QOREL_DESTROY_HANDLE, VEXA_QOREL_SEND_MEMORY_DUMP,
                                                  VEXA_QOREL_GET_SIZE_LIMIT, VEXA_QOREL_ADD_DATA_FILELESS};
        KV_FB_SIZE_LIMIT limit{};
        limit.cbSize = sizeof limit;
        Call(kFunctions[in_.ConsumeIntegralInRange<size_t>(0, 9)], nullptr,
             in_.ConsumeBool() ? &limit : nullptr);
        break;
      }
    }
    CheckCount();
  }

  // A _VEXA_FeedbackDataEx of any version; below version 2 only its first 64 bytes exist.
  void CurrentRecord(uint32_t funcId, void*& holder, Buffers& buffers) {
    _VEXA_FeedbackDataEx record;
    std::memset(&record, 0, sizeof record);
    record.nVersion = Version(in_);
    record.pvCommand = ClientWord(in_);
    record.nSchemaType = in_.ConsumeIntegral<uint32_t>();
    record.pbData = Block(in_, buffers, record.cbData);
    record.pszSchemaId = Text(in_, buffers, "PASKO");
    record.ppwszFiles = FileList(in_, buffers, record.nFileCount);
    record.nModuleId = in_.ConsumeBool() ? 0 : in_.ConsumeIntegral<uint32_t>();
    record.pszModuleVersion = Text(in_, buffers, "1.2.3");
    if (record.nVersion < VEXA_FEEDBACK_DATA_EX_V2) {
      auto shortRecord = std::make_unique<uint8_t[]>(VEXA_FEEDBACK_DATA_EX_V1_SIZE);
      std::memcpy(shortRecord.get(), &record, VEXA_FEEDBACK_DATA_EX_V1_SIZE);
      const int32_t result = Call(funcId, shortRecord.get());
      if (funcId != VEXA_QOREL_SEND_DATA)
        Check(result == vexa::kResultInvalidParameter, "a record below version 2 is taken for a handle call");
      return;
    }
    record.pvHandle = holder;
    const int32_t result = Call(funcId, &record);
    if (funcId == VEXA_QOREL_SEND_DATA || funcId == VEXA_QOREL_SEND_ADDED_DATA ||
        funcId == VEXA_QOREL_DESTROY_HANDLE)
      Check(record.pvHandle == nullptr, "a send or destroy leaves the handle in its record");
    if (result < 0 && holder == nullptr)
      Check(record.pvHandle == nullptr, "a failed call leaves a new handle in the record");
    holder = record.pvHandle;
  }

  FuzzedDataProvider& in_;
  Harness& harness_;
  std::array<void*, kHolders> holders_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_plugin::RunOneInput<Session>(data, size);
}
