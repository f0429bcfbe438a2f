/*
 * Answers batches of configuration commands from a value store. Call reads the scope and commands
 * from the request, forms a key from the scope and each command's ID, and lets Carry query, insert
 * or update; the replies go into a new batch with the same scope and mode. One mutex covers the
 * opening of the store and the whole batch. A failed command does not stop or undo the others: its
 * outcome travels in its reply, while Call's own result tells whether the batch could be processed
 * at all.
 */
#include <vector>

#include "configclient/CConfigBatchCommands.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "platform/file.h"
#include "platform/system.h"
#include "vexa/VEXA_HostRecords.h"

namespace hostkit {

namespace {

namespace wire = configclient::wire;

ConfigValueKey KeyOf(const configclient::VEXA_ConfigScope& scope, uint32_t configId) {
  using configclient::FieldText;
  using configclient::kScopeIdChars;
  const auto& numbers = scope.stLevel2.stNumbers;
  ConfigValueKey key;
  key.scopeId = FieldText(scope.szScopeId, kScopeIdChars);
  key.secondId = FieldText(scope.stLevel2.szSecondId, kScopeIdChars);
  key.thirdId = FieldText(scope.stLevel2.szThirdId, kScopeIdChars);
  key.productId = FieldText(numbers.wszProductId, configclient::kScopeProductIdChars);
  key.numbers[0] = numbers.nFirstNumber;
  // Slot 0 already holds the first number, so further numbers 0 to 2 land in slots 1 to 3.
  for (int i = 0; i < 3; ++i) key.numbers[i + 1] = numbers.nFurtherNumbers[i];
  key.configId = configId;
  return key;
}

// The value of a request command as it is stored; false when the command has none.
bool Encode(const IConfigCommand& command, StoredConfigValue& out) {
  // Value() is reached through the concrete class, so another implementation of the interface
  // counts as a command without a value.
  const auto* concrete = dynamic_cast<const CConfigCommand*>(&command);
  if (concrete == nullptr || !concrete->Value()) return false;
  const VEXA_DataHandle content = concrete->Value()->DataHandle().Handle();
  uint32_t size = 0;
  // The first call has no buffer and only asks for the size; the second fills the buffer sized
  // from it. On failure out may be partly filled and must not be used.
  if (VEXA_MsgHost_EncodeObject(content, nullptr, 0, &size) != VEXA_MSG_OK) return false;
  out.type = concrete->Value()->GetValueType();
  out.content.resize(size);
  return VEXA_MsgHost_EncodeObject(content, out.content.data(), size, &size) == VEXA_MSG_OK;
}

// The answer to a query: a command with the request's operation and ID, result kHostOk and the
// stored value. Empty when the stored content cannot be decoded.
boost::shared_ptr<IConfigCommand> Answer(const IConfigCommand& request, const StoredConfigValue& stored) {
  VEXA_DataHandleWrapper content;
  if (VEXA_MsgHost_DecodeObject(stored.content.data(), static_cast<uint32_t>(stored.content.size()),
                                &content.Handle()) != VEXA_MSG_OK) {
    return {};
  }
  VEXA_DataHandleWrapper command;
  VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &command.Handle());
  VEXA_Msg_PutInt32(command.Handle(), wire::kCommandOperation, static_cast<int32_t>(request.GetOperation()));
  VEXA_Msg_PutUInt32(command.Handle(), wire::kCommandId, request.GetID());
  VEXA_Msg_PutInt32(command.Handle(), wire::kCommandResult, kHostOk);
  // The type comes from the store, so the answer describes the stored value even if the request
  // carried another type.
  VEXA_Msg_PutInt32(command.Handle(), wire::kValueType, static_cast<int32_t>(stored.type));
  VEXA_Msg_PutData(command.Handle(), content.Handle());
  return boost::shared_ptr<IConfigCommand>(new CConfigCommand(command));
}

// The caller says what a missing or an existing value means for its operation. An insert passes
// kRepoValueExists for kExists, but treats kMissing as a storage failure because an insert has no
// use for that outcome.
int32_t StorageCode(StoreOutcome outcome, int32_t whenMissing, int32_t whenExists) {
  switch (outcome) {
    case StoreOutcome::kDone: return kHostOk;
    case StoreOutcome::kMissing: return whenMissing;
    case StoreOutcome::kExists: return whenExists;
    case StoreOutcome::kFailed: break;
  }
  return kRepoStorageFailed;
}

// Carries out one command; answers its outcome, and for an answered query the reply command.
int32_t Carry(ConfigValueStore& store, const ConfigValueKey& key, const IConfigCommand& command, bool readOnly,
              boost::shared_ptr<IConfigCommand>& answer) {
  StoredConfigValue sent;
  // Runs before the operation is looked at, so a query too must carry a value that can be encoded,
  // or it is refused as a bad command.
  if (!Encode(command, sent)) return kRepoBadCommand;
  switch (command.GetOperation()) {
    case configclient::kConfigOpQuery: {
      StoredConfigValue stored;
      const StoreOutcome found = store.Find(key, stored);
      if (found != StoreOutcome::kDone) return StorageCode(found, kRepoValueMissing, kRepoStorageFailed);
      answer = Answer(command, stored);
      return answer ? kHostOk : kRepoStorageFailed;
    }
    case configclient::kConfigOpAdd:
      if (readOnly) return kRepoReadOnlyBatch;
      return StorageCode(store.Insert(key, sent), kRepoStorageFailed, kRepoValueExists);
    case configclient::kConfigOpModify: {
      if (readOnly) return kRepoReadOnlyBatch;
      StoredConfigValue stored;
      const StoreOutcome found = store.Find(key, stored);
      if (found != StoreOutcome::kDone) return StorageCode(found, kRepoValueMissing, kRepoStorageFailed);
      // A modify may change the content but not the type, which is why the stored value is read
      // before the update.
      if (stored.type != sent.type) return kRepoTypeMismatch;
      return StorageCode(store.Update(key, sent), kRepoValueMissing, kRepoStorageFailed);
    }
    default:
      return kRepoBadCommand;
  }
}

}  // namespace

ConfigRepositoryService::ConfigRepositoryService(std::u16string databasePath) : path_(std::move(databasePath)) {}

ConfigRepositoryService::~ConfigRepositoryService() = default;

// A non-empty VEXA_CONFIG_DB setting wins. Otherwise the file lies under the common application
// data folder, and if that folder cannot be had the store is kept in memory.
std::u16string ConfigRepositoryService::DefaultDatabasePath() {
  std::optional<std::u16string> configured = platform::GetEnvironmentVariableText(u"VEXA_CONFIG_DB");
  if (configured && !configured->empty()) return *configured;
  std::vector<char16_t> folder(platform::kMaxPath, u'\0');
  if (platform::GetSpecialFolder(platform::kCsidlCommonAppData, folder.data()) != platform::kHResultOk) {
    return kConfigMemoryDatabase;
  }
  std::u16string path(folder.data());
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path + u"vexa\\config.db";
}

// Opens the store on first use; the caller must hold mutex_. If opening gives null, store_ stays
// null and the next call tries again.
ConfigValueStore* ConfigRepositoryService::Store() {
  if (!store_) {
    if (path_ != kConfigMemoryDatabase) {
      const size_t separator = path_.find_last_of(u"\\/");
      // A separator at position 0 leaves no folder name before it, so there is nothing to create.
      if (separator != std::u16string::npos && separator > 0) {
        platform::CreateDirectoryPath(path_.substr(0, separator).c_str(), false);
      }
    }
    store_ = OpenConfigValueStore(path_);
  }
  return store_.get();
}

int32_t ConfigRepositoryService::Call(uint32_t funcId, void* in, void* out) {
  if (funcId != VEXA_FUNC_CONFIG_QUERY_BATCH && funcId != VEXA_FUNC_CONFIG_MODIFY_BATCH) return kHostUnknownFunction;
  if (in == nullptr || out == nullptr) return kHostInvalidParameter;
  // The void pointers are cast unchecked: callers must pass VEXA_DataHandleWrapper objects for
  // both in and out.
  const auto& requestWrapper = *static_cast<const VEXA_DataHandleWrapper*>(in);
  auto& replyWrapper = *static_cast<VEXA_DataHandleWrapper*>(out);

  std::lock_guard lock(mutex_);
  ConfigValueStore* store = Store();
  if (store == nullptr) return kRepoUnavailable;

  const CConfigBatchCommands request(requestWrapper);
  if (!request.HasImp()) return kHostServiceFailed;
  const configclient::VEXA_ConfigScope scope = request.GetScope();
  CConfigBatchCommands reply(scope, request.GetMode());
  if (!reply.HasImp()) return kHostServiceFailed;

  const bool readOnly = funcId == VEXA_FUNC_CONFIG_QUERY_BATCH;
  for (const auto& [id, command] : request.Commands()) {
    boost::shared_ptr<IConfigCommand> answer;
    const int32_t outcome = Carry(*store, KeyOf(scope, id), *command, readOnly, answer);
    if (!answer) {
      // The pointer is shared, not the command copied, so SetResult changes the very object that
      // command refers to.
      answer = command;  // the value that was sent goes back, with the outcome
      answer->SetResult(outcome);
    }
    reply.AddCommand(answer);
  }
  reply.Serialize(replyWrapper);
  return kHostOk;
}

}  // namespace hostkit
