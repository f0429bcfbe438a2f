#include "QOREL_Interface.h"

#include "QOREL_Constants.h"
#include "QOREL_Guard.h"
#include "QOREL_Implementation.h"
#include "QOREL_LogChoices.h"
#include "QOREL_Trace.h"
#include "hostbridge/HostObjectLayout.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <string_view>

namespace {
constexpr const char16_t* kSource = qorel::kSourceInterface;
}  // namespace

IQORELInterface::IQORELInterface(SPluginInterfaceOrganizer* organizer)
    : m_pEngine(nullptr), m_pOrganizer(organizer), m_bShutdown(0) {
  QOREL_TRACE_ENTRY(u"IQORELInterface::IQORELInterface");
  m_pEngine = util::NewObject<CEngineQOREL>(util::AllocationSite::kPluginObject, organizer);
  if (m_pEngine == nullptr) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Failed to instantiate underlying implementation";
  }
  QOREL_TRACE_EXIT(u"IQORELInterface::IQORELInterface");
}

IQORELInterface::~IQORELInterface() {
  QOREL_TRACE_ENTRY(u"IQORELInterface::~IQORELInterface");
  delete m_pEngine;
  m_pEngine = nullptr;
  QOREL_TRACE_EXIT(u"IQORELInterface::~IQORELInterface");
}

#ifdef VEXA_MSVC_TABLES_BY_HAND
void* IQORELInterface::DeletingDestructor(unsigned int flags) {
  return platform::DeletingDestroy(this, flags);
}
#endif

static_assert(sizeof(IQORELInterface) == 32, "the table pointer, the engine, the organizer and the flag");

int32_t IQORELInterface::Initialize() {
  return qorel::Guarded(kSource, u"IQORELInterface::Initialize", qorel::kResultCodeAnswers, [this] {
    QOREL_TRACE_ENTRY(u"IQORELInterface::Initialize");
    // Without an engine object there is nothing to load: the answer of the other lifecycle
    // members in that case.
    const int32_t result = m_pEngine != nullptr ? m_pEngine->Initialize() : vexa::kResultEngineStartFailed;
    if (vexa::Failed(result)) {
      QOREL_LOG(util::kLogSeverityError, kSource) << qorel::log_choices::kInitializeFailed.text << result;
    }
    QOREL_TRACE_EXIT(u"IQORELInterface::Initialize");
    return result;
  });
}

// Without an engine object this answers kResultNotReady, not the kResultEngineStartFailed that
// Initialize and the steps run by CallEngineStep give in the same case.
int32_t IQORELInterface::CreateGUID() {
  return qorel::Guarded(kSource, u"IQORELInterface::CreateGUID", qorel::kResultCodeAnswers, [this] {
    return m_pEngine != nullptr ? m_pEngine->CreateGUID() : vexa::kResultNotReady;
  });
}

namespace {

// One lifecycle step of the engine object between an entry and an exit trace; 0xE0250005
// without an engine object. A plain function, not the guard's lambda: g++ 12 with
// -fsanitize=address,undefined makes a call through a member pointer inside that lambda read
// beyond the closure.
int32_t TracedEngineStep(const char16_t* name, CEngineQOREL* engine, int32_t (CEngineQOREL::*step)()) {
  QOREL_TRACE_ENTRY(name);
  int32_t result = vexa::kResultEngineStartFailed;
  if (engine != nullptr) result = (engine->*step)();
  QOREL_TRACE_EXIT(name);
  return result;
}

}  // namespace

// Shared body of four lifecycle members, which differ only in the trace name and the engine member
// they pass. The lambda captures by reference and reads m_pEngine when it runs, inside the guard.
int32_t IQORELInterface::CallEngineStep(const char16_t* name, int32_t (CEngineQOREL::*step)()) {
  return qorel::Guarded(kSource, name, qorel::kResultCodeAnswers,
                        [&] { return TracedEngineStep(name, m_pEngine, step); });
}

int32_t IQORELInterface::IniEngine() {
  return CallEngineStep(u"IQORELInterface::IniEngine", &CEngineQOREL::InitFeedbackEngine);
}

int32_t IQORELInterface::UnInitialize() {
  return CallEngineStep(u"IQORELInterface::UnInitialize", &CEngineQOREL::Uninitialize);
}

int32_t IQORELInterface::RegiCommands() {
  return CallEngineStep(u"IQORELInterface::RegiCommands", &CEngineQOREL::RegisterHostCommands);
}

int32_t IQORELInterface::UnregiCommands() {
  return CallEngineStep(u"IQORELInterface::UnregiCommands", &CEngineQOREL::UnregisterHostCommands);
}

// The release order makes what the calling thread wrote earlier visible to a thread that reads the
// 1 with acquire order. Setting the flag neither waits for nor stops a command that has already
// passed the test in ServeCall.
void IQORELInterface::SetShutdownFlag() { m_bShutdown.store(1, std::memory_order_release); }

// The identity answers 0 when they fail, as without an engine object.
uint32_t IQORELInterface::GetModuleID() {
  return qorel::Guarded(kSource, u"IQORELInterface::GetModuleID", qorel::SafeAnswer(0u), [this] {
    QOREL_TRACE_ENTRY(u"IQORELInterface::GetModuleID");
    const uint32_t moduleId = m_pEngine != nullptr ? qorel::kModuleId : 0;
    QOREL_LOG(util::kLogSeverityTrace, kSource)
        << u"<== IQORELInterface::GetModuleID," << u"nModuleID = " << moduleId;
    return moduleId;
  });
}

uint32_t IQORELInterface::GetInterfaceID() {
  return qorel::Guarded(kSource, u"IQORELInterface::GetInterfaceID", qorel::SafeAnswer(0u),
                        [this] { return m_pEngine != nullptr ? qorel::kInterfaceId : 0u; });
}

void IQORELInterface::GetModuleVersion(VersionInfo* version) {
  qorel::Guarded(kSource, u"IQORELInterface::GetModuleVersion", [version] {
    QOREL_TRACE_ENTRY(u"IQORELInterface::GetModuleVersion");
    if (version != nullptr) {
      version->major = qorel::kVersionMajor;
      version->minor = qorel::kVersionMinor;
      version->build = qorel::kVersionBuild;
    } else {
      QOREL_LOG(util::kLogSeverityError, kSource) << u"Get module version error";
    }
    QOREL_TRACE_EXIT(u"IQORELInterface::GetModuleVersion");
  });
}

// One row of the command table: what the command needs (tested in the order input, output,
// engine object), the answer and the error entry (null: none) when the input or output is
// missing, the answer when the engine object is missing, and the operation.
struct CommandRow {
  uint32_t funcId;
  bool needsInput;
  bool needsOutput;
  bool needsEngine;
  bool needsVersion2;  // the input is a _VEXA_FeedbackDataEx whose pvHandle is read or written
  // One answer serves both pointers: the host can't tell from it whether the input or the output
  // was missing.
  int32_t missingPointer;
  const char16_t* missingEntry;
  // ServeCall uses this only when needsEngine is set. DeliverEvent and SendClientFeedback have it
  // unset and test the engine object themselves.
  int32_t missingEngine;
  // The shared signature lets ServeCall call any row the same way. Each operation casts the
  // untyped pointers to the record type its command implies, so a row paired with the wrong
  // operation would still compile.
  int32_t (IQORELInterface::*operation)(void* in, void* out);
};

namespace {

// The client schemas a client command may name, with their schema numbers.
struct ClientSchema {
  std::string_view name;
  uint32_t schemaType;
};
// Names are matched as prefixes and the first hit wins. If one name ever begins with another, the
// longer one has to stand first or it would never be reached.
constexpr ClientSchema ClientSchemaTable[] = {{"PASKO", 21}};

constexpr uint32_t kItemSchemaId = VEXA_ITEM_FEEDBACK_SCHEMA_ID;
constexpr uint32_t kItemData = VEXA_ITEM_FEEDBACK_DATA;
constexpr uint32_t kItemDataSize = VEXA_ITEM_FEEDBACK_DATA_SIZE;
constexpr uint32_t kItemFilePaths = VEXA_ITEM_FEEDBACK_FILE_PATHS;

// Whether the text begins with the name, letter case ignored over the name's length.
bool BeginsWithName(const std::string& text, std::string_view name) {
  // Keeps the loop inside the text: "PASK" has 4 characters against 5 and is refused at once. An
  // empty text fails here too.
  if (text.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Folds only the letters A to Z, whatever the locale, and leaves other bytes as they are. For
    // example 'P' is 80, and 80 - 65 + 97 gives 112, which is 'p'.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(name[i])) return false;
  }
  return true;
}

// The result points into the constant table and stays valid. "pasko_x" finds the PASKO row with
// schema number 21, while "my_pasko" finds nothing because the name must stand at the start.
const ClientSchema* FindClientSchema(const std::string& schemaId) {
  for (const ClientSchema& row : ClientSchemaTable) {
    if (BeginsWithName(schemaId, row.name)) return &row;
  }
  return nullptr;
}

constexpr int32_t kInvalid = vexa::kResultInvalidParameter;
constexpr int32_t kUnknown = vexa::kResultUnknownFunction;
constexpr int32_t kNoEngine = vexa::kResultEngineObjectMissing;

}  // namespace

// Null means the number has no row, which ServeCall answers with kResultUnknownFunction. An
// operation that uses m_pEngine without testing it relies on needsEngine in its row, and
// RunContextCommand relies on needsOutput because it writes to the reply.
const CommandRow* IQORELInterface::FindCommandRow(uint32_t funcId) {
  using I = IQORELInterface;
  // Reading one row: VEXA_QOREL_ADD_DATA with a null input answers kUnknown and logs no error
  // entry, as missingEntry is null. With an input but no engine object it answers kUnknown again,
  // and with a version-1 record it gets as far as the version test and answers
  // kResultInvalidParameter.
  static constexpr CommandRow kRows[] = {
      {VEXA_QOREL_SEND_DATA_OLD, true, false, true, false, kInvalid,
       u"VEXA_QOREL_SEND_DATA Invalid parameter.", kNoEngine, &I::SendOlderRecord},
      {VEXA_QOREL_SEND_DATA_FILELESS, true, false, true, false, kUnknown,
       u"VEXA_QOREL_SEND_DATA_FILELESS null Input.", kNoEngine, &I::SendFileless},
      {VEXA_FUNC_POST_EVENT_1, true, false, false, false, kInvalid,
       u"NOTIFY_ID_POST_EVENT, Error code: 0xe0ff0002", kNoEngine, &I::DeliverEvent},
      {VEXA_FUNC_POST_EVENT_2, true, false, false, false, kInvalid,
       u"NOTIFY_ID_POST_EVENT, Error code: 0xe0ff0002", kNoEngine, &I::DeliverEvent},
      {VEXA_FUNC_POST_EVENT_3, true, false, false, false, kInvalid,
       u"NOTIFY_ID_POST_EVENT, Error code: 0xe0ff0002", kNoEngine, &I::DeliverEvent},
      {VEXA_QOREL_SEND_DATA, true, false, true, false, kInvalid, u"VEXA_QOREL_SEND_DATA Invalid parameter.",
       kNoEngine, &I::SendRecord},
      {VEXA_QOREL_ADD_DATA, true, false, true, true, kUnknown, nullptr, kUnknown, &I::AddData},
      {VEXA_QOREL_ADD_FILES, true, false, true, true, kUnknown, nullptr, kUnknown, &I::AddFiles},
      {VEXA_QOREL_SEND_ADDED_DATA, true, false, true, true, kUnknown, nullptr, kUnknown, &I::SendAdded},
      {VEXA_QOREL_DESTROY_HANDLE, true, false, true, true, kUnknown, nullptr, kUnknown,
       &I::DestroyFeedbackHandle},
      {VEXA_QOREL_SEND_MEMORY_DUMP, true, false, true, false, kUnknown, nullptr, kUnknown,
       &I::SendMemoryDump},
      {VEXA_QOREL_GET_SIZE_LIMIT, true, true, true, false, kUnknown, nullptr, kUnknown, &I::GetSizeLimit},
      {VEXA_QOREL_ADD_DATA_FILELESS, true, false, true, false, kUnknown, nullptr, kUnknown, &I::AddFileless},
      {CMD_QOREL_GETCONFIG, true, true, true, false, kInvalid, u"CMD_QOREL_GETCONFIG Invalid parameter.",
       kNoEngine, &I::RunContextCommand<&CEngineQOREL::GetContextOpt>},
      {CMD_QOREL_SETCONFIG, true, true, true, false, kInvalid, u"CMD_QOREL_SETCONFIG Invalid parameter.",
       kNoEngine, &I::RunContextCommand<&CEngineQOREL::SetContextOpt>},
      {CMD_QOREL_CTX_STARTSERV, true, true, true, false, kInvalid,
       u"CMD_QOREL_CTX_STARTSERV Invalid parameter.", kNoEngine,
       &I::RunContextCommand<&CEngineQOREL::CtxStartService>},
      {CMD_QOREL_CTX_STOPSERV, true, true, true, false, kInvalid,
       u"CMD_QOREL_CTX_STOPSERV Invalid parameter.", kNoEngine,
       &I::RunContextCommand<&CEngineQOREL::CtxStopService>},
      // The engine object is tested after the preparation (SendClientFeedback).
      {CMD_QOREL_DO_FEEDBACK_MULTI_FILE, true, false, false, false, kInvalid,
       u"CMD_QOREL_DO_FEEDBACK_MULTI_FILE Invalid parameter.", kNoEngine, &I::SendClientFeedback},
  };
  for (const CommandRow& row : kRows) {
    if (row.funcId == funcId) return &row;
  }
  return nullptr;
}

int32_t IQORELInterface::CallFunc(uint32_t funcId, void* in, void* out) {
  return qorel::Guarded(kSource, u"IQORELInterface::CallFunc", qorel::kResultCodeAnswers,
                        [&] { return ServeCall(funcId, in, out); });
}

int32_t IQORELInterface::ServeCall(uint32_t funcId, void* in, void* out) {
  QOREL_TRACE_ENTRY(u"IQORELInterface::CallFunc");
  if (IsShuttingDown()) return vexa::kResultNotReady;
  int32_t result = vexa::kResultUnknownFunction;
  if (const CommandRow* row = FindCommandRow(funcId)) {
    if ((row->needsInput && in == nullptr) || (row->needsOutput && out == nullptr)) {
      if (row->missingEntry != nullptr) {
        QOREL_LOG(util::kLogSeverityError, kSource) << row->missingEntry;
      }
      result = row->missingPointer;
    } else if (row->needsEngine && m_pEngine == nullptr) {
      result = row->missingEngine;
    } else if (row->needsVersion2 &&
               hostbridge::HostRecordField<uint32_t>(in, offsetof(_VEXA_FeedbackDataEx, nVersion)) <
                   VEXA_FEEDBACK_DATA_EX_V2) {
      result = vexa::kResultInvalidParameter;
    } else {
      result = (this->*row->operation)(in, out);
    }
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== IQORELInterface::CallFunc," << u"nRet=" << result;
  return result;
}

// Three function numbers lead here, but the event id inside the record decides: anything other
// than the system configuration change is answered as an unknown function, even without an engine
// object.
int32_t IQORELInterface::DeliverEvent(void* in, void* /*out*/) {
  const auto* event = static_cast<const VEXA_EventData*>(in);
  // The record is the host's: its fields are read by their offsets.
  const auto eventId = hostbridge::HostRecordField<uint32_t>(event, offsetof(VEXA_EventData, nEventId));
  if (eventId != VEXA_EVENT_SYSTEM_CONFIG_CHANGE) return vexa::kResultUnknownFunction;
  QOREL_LOG(util::kLogSeverityTrace, kSource) << qorel::log_choices::kEnterSystemConfigChange.text;
  // The engine object exists whenever commands are served; should its allocation have failed,
  // the event is answered as every other command without one.
  if (m_pEngine == nullptr) return vexa::kResultEngineObjectMissing;
  const VEXA_DataHandleWrapper changes(
      hostbridge::HostRecordField<VEXA_DataHandle>(event, offsetof(VEXA_EventData, hEventData)));
  return m_pEngine->OnSystemConfigChange(changes);
}

// The reply record carries the command's answer also when the operation was cut short (an
// allocation refused on its way) before it could store it there itself.
template <int32_t (CEngineQOREL::*Operation)(const VEXA_Command&, VEXA_CommandReply&)>
int32_t IQORELInterface::RunContextCommand(void* in, void* out) {
  // The engine operation is a template argument, so each context command gets its own member with
  // the signature the table needs. This guard lies inside the one in CallFunc: with the outer
  // guard alone, an operation cut short would leave this function before nResult was written.
  auto& reply = *static_cast<VEXA_CommandReply*>(out);
  const int32_t result =
      qorel::Guarded(kSource, u"IQORELInterface::CallFunc", qorel::kResultCodeAnswers,
                     [&] { return (m_pEngine->*Operation)(*static_cast<const VEXA_Command*>(in), reply); });
  // Replaces whatever the operation stored there, so the reply and the return value agree.
  reply.nResult = result;
  return result;
}

// Copies pointers, not contents: the request is usable only while the older record and what it
// points to exist.
void IQORELInterface::Convert2FBDataEx(const _VEXA_FeedbackData& older, _VEXA_FeedbackDataEx& request) {
  request.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
  request.pvCommand = older.pvCommand;
  request.nSchemaType = older.nSchemaType;
  request.pbData = older.pbData;
  request.cbData = older.cbData;
  request.pszSchemaId = older.pszSchemaId;
  request.pvHandle = nullptr;
  if (older.pwszFile != nullptr) {
    request.nFileCount = 1;
    // The older record has one path where the request wants an array of paths. The address of the
    // record's own pwszFile field serves as an array of length one, so ppwszFiles[0] is that path
    // and no storage is needed.
    request.ppwszFiles = &older.pwszFile;
  } else {
    request.nFileCount = 0;
    request.ppwszFiles = nullptr;
  }
}

// The request ends up pointing into schemaId, data, files and filePointers. They belong to the
// caller for that reason, and must be neither changed nor destroyed until the request has been
// used.
int32_t IQORELInterface::PrepareClientFeedbackData(const VEXA_Command& command, std::string& schemaId,
                                                   std::vector<uint8_t>& data,
                                                   std::vector<std::u16string>& files,
                                                   std::vector<const char16_t*>& filePointers,
                                                   _VEXA_FeedbackDataEx& request) {
  // The command is the host's: its request data handle is read by its offset and shared.
  const VEXA_DataHandleWrapper items(
      hostbridge::HostRecordField<VEXA_DataHandle>(&command, offsetof(VEXA_Command, hRequestData)));
  // The result is not tested here: if no id with a known prefix comes out of the read, the lookup
  // below refuses the command.
  items.GetString(kItemSchemaId, schemaId);
  const ClientSchema* schema = FindClientSchema(schemaId);
  if (schema == nullptr) {
    QOREL_LOG(util::kLogSeverityNotice, kSource) << u"Not supported schema id from client: " << schemaId;
    return vexa::kResultInvalidParameter;
  }
  request.nSchemaType = schema->schemaType;
  // Passes on the client's full text, not the table's name: "pasko_x" goes out as "pasko_x" with
  // schema number 21.
  request.pszSchemaId = schemaId.c_str();

  // Starts at 0, so if the call stores nothing the request carries no data bytes even when a block
  // was read. Otherwise the smaller value wins: a stated size of 100 with a 40-byte block gives
  // 40, and 10 with the same block gives 10.
  uint64_t size = 0;
  uint32_t sizeBytes = 0;
  VEXA_Msg_GetBinaryAt(items.Handle(), kItemDataSize, 0, &size, sizeof size, &sizeBytes);
  items.GetBinary(kItemData, data);
  // The size never reaches past the block that was read.
  request.cbData = size < data.size() ? size : data.size();
  request.pbData = data.data();

  uint32_t count = 0;
  VEXA_Msg_GetSizeOf(items.Handle(), kItemFilePaths, &count);
  // Both vectors get their full length before any pointer is taken. Growing files inside the loop
  // could move its strings, and pointers from c_str to short strings kept inside the string object
  // would then dangle.
  files.assign(count, std::u16string());
  filePointers.assign(count, nullptr);
  // A path that can't be read keeps its null pointer and its place. With three paths of which the
  // second fails, the array is first, null, third, and nFileCount is still 3.
  for (uint32_t index = 0; index < count; ++index) {
    if (items.GetWString(kItemFilePaths, index, files[index]) >= 0)
      filePointers[index] = files[index].c_str();
  }
  request.nFileCount = count;
  request.ppwszFiles = filePointers.data();
  request.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
  // The field takes a pointer that is not const, hence the cast. Nothing in this function writes
  // to the command.
  request.pvCommand = const_cast<VEXA_Command*>(&command);
  request.pvHandle = nullptr;
  return vexa::kResultDone;
}

namespace {
_VEXA_FeedbackDataEx ZeroRequest() {
  _VEXA_FeedbackDataEx request;
  // Clears the whole record, so a field that a caller does not fill in reaches the engine as zero
  // rather than as leftover stack content.
  std::memset(&request, 0, sizeof request);
  request.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
  return request;
}
}  // namespace

int32_t IQORELInterface::SendOlderRecord(void* in, void* /*out*/) {
  _VEXA_FeedbackDataEx request = ZeroRequest();
  Convert2FBDataEx(*static_cast<const _VEXA_FeedbackData*>(in), request);
  return m_pEngine->SendFeedbackData(request);
}

int32_t IQORELInterface::SendRecord(void* in, void* /*out*/) {
  auto* record = static_cast<_VEXA_FeedbackDataEx*>(in);
  // A current record is passed on as it is, so the engine works on the host's own memory and not
  // on a copy.
  if (record->nVersion >= VEXA_FEEDBACK_DATA_EX_V2) return m_pEngine->SendFeedbackData(*record);
  // A version-1 record holds only its first 64 bytes: they go into a local version-2 record.
  _VEXA_FeedbackDataEx request = ZeroRequest();
  // The copy stops at the version-1 size because the host's record may end there. It also
  // overwrites the version set by ZeroRequest with the host's lower one, so nVersion has to be set
  // again afterwards.
  std::memcpy(&request, record, VEXA_FEEDBACK_DATA_EX_V1_SIZE);
  request.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
  request.pvHandle = nullptr;
  return m_pEngine->SendFeedbackData(request);
}

int32_t IQORELInterface::SendFileless(void* in, void* /*out*/) {
  // Tested before the add, so that no data is collected under a handle when the send could not
  // follow.
  if (!m_pEngine->IsDllReady()) return vexa::kResultNoEngineOrHandle;
  auto& fileless = *static_cast<_VEXA_FeedbackFileless*>(in);
  const int32_t result = m_pEngine->AddFeedbackFileless(fileless);
  // Only negative results count as failures. After a failed add nothing is sent and pvHandle stays
  // as the add left it.
  if (result < 0) return result;
  const int32_t sent = m_pEngine->_SendAddedDataFile(fileless.pvHandle);
  fileless.pvHandle = nullptr;  // a send always destroys the handle
  return sent;
}

// The engine gets the host's record itself, so a handle it stores in pvHandle is there for the
// host's next add, send or destroy call with the same record. AddFiles works the same way.
int32_t IQORELInterface::AddData(void* in, void* /*out*/) {
  return m_pEngine->AddFeedbackData(*static_cast<_VEXA_FeedbackDataEx*>(in));
}
int32_t IQORELInterface::AddFiles(void* in, void* /*out*/) {
  return m_pEngine->AddFeedbackFile(*static_cast<_VEXA_FeedbackDataEx*>(in));
}
// A send always destroys the handle: the record forgets it, so that a later add with the same
// record makes a new one instead of reusing a handle that is gone (and lowering another's count).
int32_t IQORELInterface::SendAdded(void* in, void* /*out*/) {
  auto* record = static_cast<_VEXA_FeedbackDataEx*>(in);
  const int32_t result = m_pEngine->_SendAddedDataFile(record->pvHandle);
  // Cleared whatever the send returned, a failure included.
  record->pvHandle = nullptr;
  return result;
}
int32_t IQORELInterface::DestroyFeedbackHandle(void* in, void* /*out*/) {
  return m_pEngine->DestroyHandle(*static_cast<_VEXA_FeedbackDataEx*>(in));
}
int32_t IQORELInterface::SendMemoryDump(void* in, void* /*out*/) {
  return m_pEngine->SendFeedbackMemoryDump(*static_cast<_VEXA_FeedbackMemoryDump*>(in));
}
int32_t IQORELInterface::GetSizeLimit(void* in, void* out) {
  return m_pEngine->GetFeedbackSizeLimit(in, out);
}
int32_t IQORELInterface::AddFileless(void* in, void* /*out*/) {
  return m_pEngine->AddFeedbackFileless(*static_cast<_VEXA_FeedbackFileless*>(in));
}

// The four containers back the pointers in the request, so they live here until SendFeedbackData
// has returned. Since preparation comes first, an unsupported schema id is answered with
// kResultInvalidParameter even when there is no engine object.
int32_t IQORELInterface::SendClientFeedback(void* in, void* /*out*/) {
  const auto& command = *static_cast<const VEXA_Command*>(in);
  std::string schemaId;
  std::vector<uint8_t> data;
  std::vector<std::u16string> files;
  std::vector<const char16_t*> filePointers;
  _VEXA_FeedbackDataEx request = ZeroRequest();
  const int32_t prepared = PrepareClientFeedbackData(command, schemaId, data, files, filePointers, request);
  if (prepared < 0) return prepared;
  if (m_pEngine == nullptr) return vexa::kResultEngineObjectMissing;
  return m_pEngine->SendFeedbackData(request);
}
