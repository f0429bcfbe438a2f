// Helpers for the configuration client's tests: printable forms of the caller's variables,
// readers of the wire form, and a scripted repository service that records each request and
// answers it with a reply that the test builds.
#pragma once

#include "configclient/CConfigBatchCommands.h"
#include "configclient/CConfigValue.h"
#include "hostkit/HostRuntime.h"
#include "msg_test_support.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace config_test {

inline constexpr int32_t kDone = vexa::kResultDoneCommon;
inline constexpr int32_t kRefused = vexa::kResultInvalidParameter;

// A printable form of a caller's variable, for tables of expected outcomes.
std::string Show(const std::u16string& v);
std::string Show(bool v);
std::string Show(const VEXA_DataHandleWrapper& v);
template <typename T>
std::string Show(const T& v) {
  return std::to_string(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(v));
}

// The value's content read as its own type, printed ("none" for an empty reference).
std::string StoredForm(const CConfigValue* value);

// A value of that tag, set with `content` (the set is expected to succeed).
template <typename T>
boost::shared_ptr<CConfigValue> Holding(uint32_t tag, const T& content) {
  boost::shared_ptr<CConfigValue> value = CConfigValue::CreateValue(tag);
  EXPECT_TRUE(value) << "tag " << tag;
  if (value) {
    EXPECT_EQ(value->SetValue(content), kDone) << "setting up tag " << tag;
  }
  return value;
}

// Ends every allocation failure that a test asked for.
void StopFailingAllocations();

// The commands of a batch handle in wire order: (ID, operation) and the handle of each.
struct WireCommand {
  uint32_t id = 0;
  int32_t operation = 0;
  int32_t result = 0;
  int32_t tag = 0;
};
std::vector<WireCommand> WireCommands(VEXA_DataHandle batch);

// A reply command built on the wire, for scripted replies.
struct ReplyCommand {
  uint32_t id;
  int32_t result;
  // Puts the value items (0x70007 and the nested 0x70005) into the command handle; null puts
  // none.
  std::function<void(VEXA_DataHandle command)> putValue;
};
// Puts tag and a value handle holding one item made by putItem.
std::function<void(VEXA_DataHandle)> ValueItem(int32_t tag,
                                               std::function<void(VEXA_DataHandle value)> putItem);
// The value of a client-made value, as it would travel.
std::function<void(VEXA_DataHandle)> ValueOf(const boost::shared_ptr<CConfigValue>& value);

// The repository stand-in: records each call (function ID and a deep copy of the request) and
// answers with the reply that `reply` builds into the reply wrapper's handle (nothing by
// default) and the result set with SetResult (kHostOk by default).
class ScriptedRepository : public hostkit::HostService {
 public:
  struct Request {
    uint32_t funcId;
    std::shared_ptr<VEXA_DataHandleWrapper> batch;  // a deep copy of the request
  };
  int32_t Call(uint32_t funcId, void* in, void* out) override;

  void SetReply(std::vector<ReplyCommand> commands);
  void SetResult(int32_t result) { result_ = result; }
  // Forgets the recorded requests and the scripted reply (both hold handles).
  void Clear();
  std::vector<Request> Requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<ReplyCommand> reply_;
  int32_t result_ = hostkit::kHostOk;
};

// A host runtime with a ScriptedRepository under (5, 51); checks at the end that every
// interface obtained was released, and that no handle leaked.
class ScriptedRepositoryTest : public hostkit_test::NoLeaksTest {
 protected:
  ScriptedRepositoryTest();
  void TearDown() override;
  SPluginInterfaceOrganizer* organizer() { return runtime_.Organizer(); }

  hostkit::HostRuntime runtime_;
  std::shared_ptr<ScriptedRepository> repository_;
};

}  // namespace config_test
