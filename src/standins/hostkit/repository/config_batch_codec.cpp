#include "hostkit/ConfigBatchCodec.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hostkit {

namespace {

namespace wire = batch_wire;

bool IsHandle(const VEXA_DataHandle& handle) { return handle.lo != 0 || handle.hi != 0; }

// A handle made or fetched here and destroyed at the end of the scope.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(uint32_t nameId) { VEXA_Msg_CreateDataHandle(nameId, &handle_); }
  ~ScopedHandle() {
    if (IsHandle(handle_)) VEXA_Msg_DestroyDataHandle(&handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  VEXA_DataHandle get() const { return handle_; }
  VEXA_DataHandle* out() { return &handle_; }
  // Hands the handle over to the caller.
  VEXA_DataHandle release() {
    const VEXA_DataHandle handle = handle_;
    handle_ = VEXA_DataHandle{0, 0};
    return handle;
  }

 private:
  VEXA_DataHandle handle_{0, 0};
};

// The nested object at index 0 under nameId; false when there is none.
bool Nested(VEXA_DataHandle parent, uint32_t nameId, ScopedHandle& out) {
  return VEXA_Msg_GetDataAt(parent, nameId, 0, out.out()) == VEXA_MSG_OK;
}

// A text at index 0 through the library's two calls (the length, then the text into a zeroed
// buffer of length + 1 units), up to its first NUL and at most maxUnits units. A missing item, or
// one of another kind, reads as empty.
template <typename Unit, typename Get>
std::basic_string<Unit> ReadText(const Get& get, size_t maxUnits) {
  uint32_t length = 0;
  get(nullptr, 0, &length);
  if (length == 0 || length == UINT32_MAX) return {};  // nothing there, or a length + 1 that overflows
  std::vector<Unit> buffer(static_cast<size_t>(length) + 1, Unit{0});
  get(buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
  std::basic_string_view<Unit> text(buffer.data(), buffer.size());
  text = text.substr(0, std::min(text.find(Unit{0}), maxUnits));
  return std::basic_string<Unit>(text);
}

std::string NarrowText(VEXA_DataHandle h, uint32_t nameId) {
  return ReadText<char>(
      [&](char* buffer, uint32_t units, uint32_t* length) {
        return VEXA_Msg_GetStringAt(h, nameId, 0, buffer, units, length);
      },
      kScopeIdMaxChars);
}

std::u16string WideText(VEXA_DataHandle h, uint32_t nameId) {
  return ReadText<char16_t>(
      [&](char16_t* buffer, uint32_t units, uint32_t* length) {
        return VEXA_Msg_GetWStringAt(h, nameId, 0, buffer, units, length);
      },
      kScopeProductIdMaxUnits);
}

ConfigBatchScope ReadScope(VEXA_DataHandle batch) {
  ConfigBatchScope scope;
  ScopedHandle level1, level2, level3, numbers;
  if (!Nested(batch, wire::kScope, level1)) return scope;
  scope.scopeId = NarrowText(level1.get(), wire::kScopeId);
  if (!Nested(level1.get(), wire::kScopeLevel2, level2)) return scope;
  scope.secondId = NarrowText(level2.get(), wire::kSecondId);
  scope.thirdId = NarrowText(level2.get(), wire::kThirdId);
  if (!Nested(level2.get(), wire::kScopeLevel3, level3)) return scope;
  VEXA_Msg_GetUInt32At(level3.get(), wire::kFirstNumber, 0, &scope.firstNumber);
  scope.productId = WideText(level3.get(), wire::kProductId);
  if (!Nested(level3.get(), wire::kScopeNumbers, numbers)) return scope;
  for (size_t i = 0; i < 3; ++i) {
    VEXA_Msg_GetUInt32At(numbers.get(), wire::kFurtherNumbers[i], 0, &scope.furtherNumbers[i]);
  }
  return scope;
}

ConfigBatchCommand ReadCommand(VEXA_DataHandle item) {
  ConfigBatchCommand command;
  if (VEXA_Msg_GetUInt32At(item, wire::kOperation, 0, &command.operation) != VEXA_MSG_OK) {
    int32_t written = 0;  // written as a signed item: its bits
    if (VEXA_Msg_GetInt32At(item, wire::kOperation, 0, &written) == VEXA_MSG_OK) {
      command.operation = static_cast<uint32_t>(written);
    }
  }
  VEXA_Msg_GetUInt32At(item, wire::kCommandId, 0, &command.id);
  VEXA_Msg_GetInt32At(item, wire::kResult, 0, &command.result);
  int32_t tag = 0;
  VEXA_Msg_GetInt32At(item, wire::kValueType, 0, &tag);
  const auto type = static_cast<uint32_t>(tag);
  if (type < kFirstConfigType || type > kLastConfigType) return command;
  auto content = std::make_shared<HostDataWrapper>();
  if (VEXA_Msg_GetDataAt(item, wire::kValue, 0, &content->Handle()) != VEXA_MSG_OK) {
    VEXA_Msg_CreateDataHandle(0, &content->Handle());
  }
  command.type = type;
  command.content = std::move(content);
  return command;
}

void PutText(VEXA_DataHandle h, uint32_t nameId, const std::string& text) {
  VEXA_Msg_PutString(h, nameId, text.data(), static_cast<uint32_t>(text.size()));
}

void PutScope(VEXA_DataHandle batch, const ConfigBatchScope& scope) {
  ScopedHandle level1(wire::kScope), level2(wire::kScopeLevel2), level3(wire::kScopeLevel3),
      numbers(wire::kScopeNumbers);
  for (size_t i = 0; i < 3; ++i)
    VEXA_Msg_PutUInt32(numbers.get(), wire::kFurtherNumbers[i], scope.furtherNumbers[i]);
  VEXA_Msg_PutUInt32(level3.get(), wire::kFirstNumber, scope.firstNumber);
  VEXA_Msg_PutWString(level3.get(), wire::kProductId, scope.productId.data(),
                      static_cast<uint32_t>(scope.productId.size()));
  VEXA_Msg_PutData(level3.get(), numbers.get());
  PutText(level2.get(), wire::kSecondId, scope.secondId);
  PutText(level2.get(), wire::kThirdId, scope.thirdId);
  VEXA_Msg_PutData(level2.get(), level3.get());
  PutText(level1.get(), wire::kScopeId, scope.scopeId);
  VEXA_Msg_PutData(level1.get(), level2.get());
  VEXA_Msg_PutData(batch, level1.get());
}

void PutCommand(VEXA_DataHandle batch, const ConfigBatchCommand& command) {
  ScopedHandle item(wire::kCommand);
  VEXA_Msg_PutInt32(item.get(), wire::kOperation, static_cast<int32_t>(command.operation));
  VEXA_Msg_PutUInt32(item.get(), wire::kCommandId, command.id);
  VEXA_Msg_PutInt32(item.get(), wire::kResult, command.result);
  if (command.HasValue()) {
    VEXA_Msg_PutInt32(item.get(), wire::kValueType, static_cast<int32_t>(command.type));
    VEXA_Msg_PutData(item.get(), command.content->Handle());
  }
  VEXA_Msg_PutData(batch, item.get());
}

}  // namespace

ConfigBatch ReadConfigBatch(VEXA_DataHandle batch) {
  ConfigBatch read;
  VEXA_Msg_GetUInt32At(batch, wire::kMode, 0, &read.mode);
  read.scope = ReadScope(batch);
  uint32_t count = 0;
  VEXA_Msg_GetSizeOf(batch, wire::kCommand, &count);
  for (uint32_t index = 0; index < count; ++index) {
    ScopedHandle item;
    if (VEXA_Msg_GetDataAt(batch, wire::kCommand, index, item.out()) != VEXA_MSG_OK) continue;
    ConfigBatchCommand command = ReadCommand(item.get());
    const uint32_t id = command.id;
    read.commands.emplace(id, std::move(command));  // a later command for the ID is dropped
  }
  return read;
}

VEXA_DataHandle WriteConfigBatch(const ConfigBatch& batch) {
  ScopedHandle written(wire::kBatch);
  if (!IsHandle(written.get())) return VEXA_DataHandle{0, 0};
  VEXA_Msg_PutUInt32(written.get(), wire::kMode, batch.mode);
  PutScope(written.get(), batch.scope);
  for (const auto& [id, command] : batch.commands) PutCommand(written.get(), command);
  return written.release();
}

}  // namespace hostkit
