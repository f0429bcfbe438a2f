#include "config_test_support.h"

#include "platform/text.h"
#include "vexa/VEXA_HostRecords.h"

namespace config_test {

namespace wire = configclient::wire;

std::string Show(const std::u16string& v) { return "\"" + platform::Utf16ToUtf8(v) + "\""; }
std::string Show(bool v) { return v ? "true" : "false"; }
std::string Show(const VEXA_DataHandleWrapper& v) {
  uint32_t nameId = 0;
  // A wrapper that holds no usable handle gets a text of its own, so a comparison fails with a
  // readable message.
  if (VEXA_Msg_GetNameID(v.Handle(), &nameId) != VEXA_MSG_OK) return "no handle";
  return "handle " + std::to_string(nameId);
}

std::string StoredForm(const CConfigValue* value) {
  if (value == nullptr) return "none";
  // The type of the argument selects the GetValue overload. The switch passes the type the value
  // already has, so the text shows what is stored and not the outcome of a conversion.
  auto read = [&](auto out) {
    const int32_t result = value->GetValue(out);
    return result == kDone ? Show(out) : "refused";
  };
  switch (value->GetValueType()) {
    case configclient::kConfigTypeComplex: {
      // Declared here and not passed to read, which takes its argument by value and would copy the
      // wrapper.
      VEXA_DataHandleWrapper out;
      const int32_t result = value->GetValue(out);
      return result == kDone ? Show(out) : "refused";
    }
    case configclient::kConfigTypeBool:
      return read(false);
    case configclient::kConfigTypeInt8:
      return read(int8_t{0});
    case configclient::kConfigTypeInt16:
      return read(int16_t{0});
    case configclient::kConfigTypeInt32:
      return read(int32_t{0});
    case configclient::kConfigTypeInt64:
      return read(int64_t{0});
    case configclient::kConfigTypeUInt8:
      return read(uint8_t{0});
    case configclient::kConfigTypeUInt16:
      return read(uint16_t{0});
    case configclient::kConfigTypeUInt32:
      return read(uint32_t{0});
    case configclient::kConfigTypeUInt64:
      return read(uint64_t{0});
    case configclient::kConfigTypeWideText:
      return read(std::u16string());
    default:
      return "tag " + std::to_string(value->GetValueType());
  }
}

void StopFailingAllocations() {
  for (util::AllocationSite site :
       {util::AllocationSite::kConfigHelperBatch, util::AllocationSite::kConfigBatchImp,
        util::AllocationSite::kConfigCommand, util::AllocationSite::kConfigValue}) {
    util::testing::FailAllocations(site, 0);
  }
}

std::vector<WireCommand> WireCommands(VEXA_DataHandle batch) {
  std::vector<WireCommand> commands;
  const uint32_t count = hostkit_test::SizeOf(batch, wire::kBatchCommand);
  for (uint32_t index = 0; index < count; ++index) {
    hostkit_test::OwnedHandle command;
    EXPECT_EQ(VEXA_Msg_GetDataAt(batch, wire::kBatchCommand, index, command.out()), VEXA_MSG_OK);
    WireCommand read;
    // A missing item is read as 0, so callers can't tell it from a written zero; an empty command
    // handle comes out with zeros throughout.
    read.id = hostkit_test::UInt32At(command.get(), wire::kCommandId).value_or(0);
    read.operation = hostkit_test::Int32At(command.get(), wire::kCommandOperation).value_or(0);
    read.result = hostkit_test::Int32At(command.get(), wire::kCommandResult).value_or(0);
    read.tag = hostkit_test::Int32At(command.get(), wire::kValueType).value_or(0);
    commands.push_back(read);
  }
  return commands;
}

std::function<void(VEXA_DataHandle)> ValueItem(int32_t tag,
                                               std::function<void(VEXA_DataHandle value)> putItem) {
  // Captures by copy, because the returned function may run long after this call, for example
  // inside a scripted reply.
  return [tag, putItem](VEXA_DataHandle command) {
    VEXA_Msg_PutInt32(command, wire::kValueType, tag);
    hostkit_test::OwnedHandle value(wire::kValue);
    // Without putItem the nested value handle is still added, but empty.
    if (putItem) putItem(value.get());
    VEXA_Msg_PutData(command, value.get());
  };
}

std::function<void(VEXA_DataHandle)> ValueOf(const boost::shared_ptr<CConfigValue>& value) {
  // The captured shared pointer keeps the value alive until the function runs. It must not be
  // null.
  return [value](VEXA_DataHandle command) {
    VEXA_DataHandleWrapper target(command);
    EXPECT_EQ(value->Serialize(target), kDone);
  };
}

int32_t ScriptedRepository::Call(uint32_t funcId, void* in, void* out) {
  auto copy = std::make_shared<VEXA_DataHandleWrapper>();
  // The request is duplicated because its handle belongs to the caller and may be gone by the time
  // a test looks at it.
  VEXA_Msg_DuplicateDataHandle(static_cast<VEXA_DataHandleWrapper*>(in)->Handle(), &copy->Handle());
  std::lock_guard lock(mutex_);
  // Recorded before the result is looked at, so calls that are made to fail show up in Requests
  // too.
  requests_.push_back(Request{funcId, copy});
  if (result_ < 0) return result_;
  // The commands are added to the handle the caller passed in; this call doesn't create one.
  auto* reply = static_cast<VEXA_DataHandleWrapper*>(out);
  for (const ReplyCommand& command : reply_) {
    hostkit_test::OwnedHandle item(wire::kBatchCommand);
    VEXA_Msg_PutInt32(item.get(), wire::kCommandOperation, configclient::kConfigOpQuery);
    VEXA_Msg_PutUInt32(item.get(), wire::kCommandId, command.id);
    VEXA_Msg_PutInt32(item.get(), wire::kCommandResult, command.result);
    // A scripted command without putValue goes out with a result but no type or value.
    if (command.putValue) command.putValue(item.get());
    VEXA_Msg_PutData(reply->Handle(), item.get());
  }
  return result_;
}

void ScriptedRepository::SetReply(std::vector<ReplyCommand> commands) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(commands);
}

void ScriptedRepository::Clear() {
  std::lock_guard lock(mutex_);
  // Drops the recorded duplicates and the script; the result set for later calls stays as it is.
  requests_.clear();
  reply_.clear();
}

std::vector<ScriptedRepository::Request> ScriptedRepository::Requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a test can go through it while calls still arrive. The
  // copied entries share their handles with the recorded ones.
  return requests_;
}

ScriptedRepositoryTest::ScriptedRepositoryTest() : repository_(std::make_shared<ScriptedRepository>()) {
  // The runtime and the fixture share one repository object, so a test can change the script or
  // read requests while the code under test uses the service.
  runtime_.AddService(VEXA_CONFIG_REPOSITORY_SERVICE, repository_);
}

void ScriptedRepositoryTest::TearDown() {
  StopFailingAllocations();
  EXPECT_TRUE(runtime_.Counts().AllReleased()) << "every interface obtained is released once";
  // The recorded requests own duplicated handles. They have to be released before the base class
  // checks for leaks, or they would be counted as leaked.
  repository_->Clear();
  NoLeaksTest::TearDown();
}

}  // namespace config_test
