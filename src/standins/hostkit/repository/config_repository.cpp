#include "hostkit/ConfigBatchCodec.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/HostDataWrapper.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "platform/file.h"
#include "platform/system.h"
#include "vexa/VEXA_HostRecords.h"

#include <new>
#include <vector>

namespace hostkit {

namespace {

ConfigValueKey KeyOf(const ConfigBatchScope& scope, uint32_t configId) {
  ConfigValueKey key;
  key.scopeId = scope.scopeId;
  key.secondId = scope.secondId;
  key.thirdId = scope.thirdId;
  key.productId = scope.productId;
  key.numbers[0] = scope.firstNumber;
  for (int i = 0; i < 3; ++i) key.numbers[i + 1] = scope.furtherNumbers[i];
  key.configId = configId;
  return key;
}

// The value of a request command as it is stored; false when the command has none.
bool Encode(const ConfigBatchCommand& command, StoredConfigValue& out) {
  if (!command.HasValue()) return false;
  const VEXA_DataHandle content = command.content->Handle();
  uint32_t size = 0;
  if (VEXA_MsgHost_EncodeObject(content, nullptr, 0, &size) != VEXA_MSG_OK) return false;
  out.type = command.type;
  out.content.resize(size);
  return VEXA_MsgHost_EncodeObject(content, out.content.data(), size, &size) == VEXA_MSG_OK;
}

// The answer to a query: the request's operation and ID, result kHostOk and the stored value.
// False when the stored content cannot be decoded.
bool Answer(const ConfigBatchCommand& request, const StoredConfigValue& stored, ConfigBatchCommand& answer) {
  auto content = std::make_shared<HostDataWrapper>();
  if (VEXA_MsgHost_DecodeObject(stored.content.data(), static_cast<uint32_t>(stored.content.size()),
                                &content->Handle()) != VEXA_MSG_OK) {
    return false;
  }
  answer.operation = request.operation;
  answer.id = request.id;
  answer.result = kHostOk;
  answer.type = stored.type;
  answer.content = std::move(content);
  return true;
}

int32_t StorageCode(StoreOutcome outcome, int32_t whenMissing, int32_t whenExists) {
  switch (outcome) {
    case StoreOutcome::kDone:
      return kHostOk;
    case StoreOutcome::kMissing:
      return whenMissing;
    case StoreOutcome::kExists:
      return whenExists;
    case StoreOutcome::kFailed:
      break;
  }
  return kRepoStorageFailed;
}

// Carries out one command; answers its outcome, and for an answered query the reply command.
int32_t Carry(ConfigValueStore& store, const ConfigValueKey& key, const ConfigBatchCommand& command,
              bool readOnly, ConfigBatchCommand& answer, bool& answered) {
  StoredConfigValue sent;
  if (!Encode(command, sent)) return kRepoBadCommand;
  switch (command.operation) {
    case kConfigOperationQuery: {
      StoredConfigValue stored;
      const StoreOutcome found = store.Find(key, stored);
      if (found != StoreOutcome::kDone) return StorageCode(found, kRepoValueMissing, kRepoStorageFailed);
      answered = Answer(command, stored, answer);
      return answered ? kHostOk : kRepoStorageFailed;
    }
    case kConfigOperationAdd:
      if (readOnly) return kRepoReadOnlyBatch;
      return StorageCode(store.Insert(key, sent), kRepoStorageFailed, kRepoValueExists);
    case kConfigOperationModify: {
      if (readOnly) return kRepoReadOnlyBatch;
      StoredConfigValue stored;
      const StoreOutcome found = store.Find(key, stored);
      if (found != StoreOutcome::kDone) return StorageCode(found, kRepoValueMissing, kRepoStorageFailed);
      if (stored.type != sent.type) return kRepoTypeMismatch;
      return StorageCode(store.Update(key, sent), kRepoValueMissing, kRepoStorageFailed);
    }
    default:
      return kRepoBadCommand;
  }
}

}  // namespace

ConfigRepositoryService::ConfigRepositoryService(std::u16string databasePath)
    : path_(std::move(databasePath)) {}

ConfigRepositoryService::~ConfigRepositoryService() = default;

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

ConfigValueStore* ConfigRepositoryService::Store() {
  if (!store_) {
    if (path_ != kConfigMemoryDatabase) {
      const size_t separator = path_.find_last_of(u"\\/");
      if (separator != std::u16string::npos && separator > 0) {
        // A folder that cannot be made makes the store's open below fail, which is reported.
        (void)platform::CreateDirectoryPath(path_.substr(0, separator).c_str(), false);
      }
    }
    store_ = OpenConfigValueStore(path_);
  }
  return store_.get();
}

int32_t ConfigRepositoryService::Call(uint32_t funcId, void* in, void* out) {
  if (funcId != VEXA_FUNC_CONFIG_QUERY_BATCH && funcId != VEXA_FUNC_CONFIG_MODIFY_BATCH)
    return kHostUnknownFunction;
  if (in == nullptr || out == nullptr) return kHostInvalidParameter;

  std::lock_guard lock(mutex_);
  ConfigValueStore* store = Store();
  if (store == nullptr) return kRepoUnavailable;

  VEXA_DataHandle written{0, 0};
  try {
    const ConfigBatch request = ReadConfigBatch(WrapperHandle(in));
    ConfigBatch reply;
    reply.mode = request.mode;
    reply.scope = request.scope;
    const bool readOnly = funcId == VEXA_FUNC_CONFIG_QUERY_BATCH;
    for (const auto& [id, command] : request.commands) {
      ConfigBatchCommand answer;
      bool answered = false;
      const int32_t outcome = Carry(*store, KeyOf(request.scope, id), command, readOnly, answer, answered);
      if (!answered) {
        answer = command;  // the value that was sent goes back, with the outcome
        answer.result = outcome;
      }
      reply.commands.emplace(id, std::move(answer));
    }
    written = WriteConfigBatch(reply);
  } catch (const std::bad_alloc&) {
    return kHostServiceFailed;
  }
  if (written.lo == 0 && written.hi == 0) return kHostServiceFailed;
  ReplaceWrapperHandle(out, written);
  return kHostOk;
}

}  // namespace hostkit
