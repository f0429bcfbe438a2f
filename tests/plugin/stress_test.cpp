// labels: concurrency
// Stress of the built module: 16 host threads mix every command for a fixed time (data-only,
// older-record, multi-file, file-less and memory-dump sends, adds followed by a send or a
// destroy, size-limit questions, sets and gets of every option kind, starts and stops of
// services, configuration-change events, an unknown function) over four products, while one more
// thread stops and starts the service of the product that carries the feedback handles and of
// the others. Then the host shuts the module down with a send from every thread still inside
// the engine (each held there for two seconds): the shutdown notification, the commands it refuses,
// Plugin_Interface_PreUninitialize and Plugin_Interface_Uninitialize. A watchdog ends the program
// with a message naming the stage that hung.
//
// Every answer is checked against what the command must answer in the service state it ran in:
// a feedback command that ran while the handle product's service ran succeeds, one that ran
// while it was stopped is refused with 0xE0250009, one that overlapped a stop or a start gives one
// of the two; a send of a handle that an add opened always succeeds (the stop waits for it);
// options read back what the thread set. Afterwards every send that answered success is in the
// outbox exactly once and whole, nothing else is there, every handle the engine made was
// destroyed, and no engine thread or context is left.
//
// VEXA_STRESS_SECONDS sets the time of the mixed phase (4 s by default).
#include "configclient/CConfigBatchCommands.h"
#include "configclient/ConfigTypes.h"
#include "context_command_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;

// With four products, 16 clients give each product four threads, and the option slots in RunOp
// have exactly four entries (t / kProductCount, 0 to 3). More clients would index past
// kTextControls and kTextItems unless those grow too.
constexpr int kClients = 16;
constexpr int kProductCount = 4;
// StressA has the smallest ID and is the first product whose context exists when the first
// handle is made: every feedback handle is made on its context.
const std::u16string kProducts[kProductCount] = {u"StressA", u"StressB", u"StressC", u"StressD"};
// No command in the test starts a service for this product, so a stop that names it must find no
// context.
constexpr char16_t kNeverSeen[] = u"StressNeverSeen";
// How long each final send is held inside the engine. It has to outlast the wait for all threads
// to enter and the start of the shutdown, or no send would still be in flight.
constexpr uint32_t kFinalSendStallMs = 2000;

// The operations a client draws from. The values index kOpNames and the counts of each thread, and
// they are part of every tag, so kOpCount must stay last and a new entry needs its name at the
// same place in kOpNames.
enum Op {
  kSendData,
  kSendOlderRecord,
  kMultiFile,
  kSendFileless,
  kAddFilelessThenSend,
  kSendMemoryDump,
  kAddThenSend,
  kAddThenDestroy,
  kSizeLimit,
  kNumberOption,
  kTextOption,
  kRecordOption0,
  kRecordOption3,
  kBytesOption,
  kGuidOption,
  kStartOther,
  kStopOther,
  kStopNeverSeen,
  kConfigEvent,
  kUnknownFunction,
  kOpCount
};
// In the order of Op. A name left out would shift the later ones and leave a null pointer at the
// end, which Expect would turn into a std::string.
const char* const kOpNames[kOpCount] = {"send data (39106)",
                                        "send older record (0)",
                                        "multi-file send (0x22500005)",
                                        "send file-less (5)",
                                        "add file-less + send (39117, 39110)",
                                        "send memory dump (39112)",
                                        "add data + files + send (39108, 39109, 39110)",
                                        "add data + destroy (39108, 39111)",
                                        "size limit (39113)",
                                        "set + get number option",
                                        "set + get text option",
                                        "set + get option 0 record",
                                        "set + get option 3 record",
                                        "set option 1 bytes + get",
                                        "get (1 in 8: set) client GUID",
                                        "start another product",
                                        "stop another product",
                                        "stop a product never seen",
                                        "configuration change event (24101-24103)",
                                        "unknown function (39107)"};

// The service of the handle product, as the switcher moves it: phase % 4 is 0 running, 1 a stop
// in progress, 2 stopped, 3 a start in progress.
enum class Window { kRunning, kStopped, kEither };
// Places a call by the phase read before and after it. The phase only grows, so two equal reads
// mean that no stop or start began or ended in between. Reads of 4 and 4 give kRunning and 6 and 6
// give kStopped; 5 and 5 lies inside a stop, and 4 and 8 spans a whole cycle although both are 0
// modulo 4, so these two give kEither.
Window Classify(uint64_t before, uint64_t after) {
  if (before != after) return Window::kEither;
  if (before % 4 == 0) return Window::kRunning;
  if (before % 4 == 2) return Window::kStopped;
  return Window::kEither;
}

// The files of the sends; the missing and the empty one add nothing.
struct Files {
  // The contents differ in length, so a payload that ends up under the wrong item cannot compare
  // equal. ExpectedItem keeps pointers to these vectors, so they must not change or move between
  // the first send and the final checks.
  std::vector<uint8_t> small = engine_test::Pattern(100, 1);
  std::vector<uint8_t> chunks = engine_test::Pattern(9000, 2);
  std::vector<uint8_t> after = engine_test::Pattern(4097, 3);
  std::vector<uint8_t> fileless = engine_test::Pattern(700, 5);
  std::vector<uint8_t> part1 = engine_test::Pattern(300, 6);
  std::vector<uint8_t> part2 = engine_test::Pattern(70, 7);
  // Kept as members because the request records take raw pointers into these strings.
  std::u16string smallPath, chunksPath, afterPath, emptyPath, missingPath;
};

// One item a package must hold: its type and payloads (a dump has two parts).
struct ExpectedItem {
  std::string type;
  // Not owned: each points to a vector in the fixture's files_. Comparing through pointers avoids
  // a copy of up to 9000 bytes for every send that is recorded.
  std::vector<const std::vector<uint8_t>*> payloads;
};
// A send that answered success: its data block (unique) and the items after it.
struct Sent {
  // The tag is also the content of the package's data block, which is how the checks find the
  // record that belongs to a package.
  std::string tag;
  std::vector<ExpectedItem> items;
  uint32_t fileProp0 = 0, fileProp1 = 0;  // file-less items only
};

// Ends the program when a stage takes longer than its bound, naming the stage.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  // The flag is set under the mutex so that Watch cannot miss it between its test and its wait.
  // The lock is released before the join, because Watch needs the mutex to leave its wait.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Starts a new stage with a fresh deadline. The name is kept as a pointer, so it must outlive
  // the stage; the test passes literals. The notification makes Watch wait again on the new
  // deadline: without it, the change from the initial five minutes to the 60 seconds of the
  // start-up would go unnoticed until the five minutes were over.
  void Stage(const char* name, std::chrono::seconds bound) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = name;
    deadline_ = std::chrono::steady_clock::now() + bound;
    cv_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      // A timeout alone does not prove a hang: Stage may have moved the deadline while the wait
      // was ending. The clock is therefore compared with the current deadline, under the lock,
      // before the program is ended.
      if (cv_.wait_until(lock, deadline_) == std::cv_status::timeout && !done_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "watchdog: the stress test hangs in the stage \"%s\"\n", stage_);
        std::fflush(stderr);
        // A hung thread can be neither joined nor cancelled, so the whole process ends here, after
        // the stage name has been flushed.
        std::abort();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  const char* stage_ = "start";
  // Covers the time between construction and the first call of Stage.
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::minutes(5);
  // Must stay the last member: members are initialised in the order of their declaration, and
  // Watch uses the mutex, the condition variable and the deadline as soon as this thread starts.
  std::thread thread_;
};

// The length of the mixed phase. Fractions are allowed: "0.5" gives 500 ms. Text that is not a
// number reads as 0 and, like zero or a negative number, falls back to 4 s.
std::chrono::milliseconds StressTime() {
  const char* text = std::getenv("VEXA_STRESS_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 4.0;
  return std::chrono::milliseconds(static_cast<int64_t>((seconds > 0 ? seconds : 4.0) * 1000));
}

// The cast to unsigned keeps a negative result at eight hex digits, as in 0xe0250009; with the
// prefix and the ending zero that is 11 of the 16 characters.
std::string Hex(int32_t result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(result));
  return text;
}

class StressTest : public ContextCommandTest {
 protected:
  void SetUp() override {
    ContextCommandTest::SetUp();
    std::error_code ignored;
    // Packages left by an earlier run would be counted as sends nobody made, so the product
    // folders go before the first command.
    for (const auto& product : kProducts) std::filesystem::remove_all(ProductFolder(product), ignored);
    // Notices and errors only: the trace entries of several hundred thousand commands would only
    // fill the capture.
    VEXA_LogTest_SetModuleLevel(nullptr, 3);
    const std::filesystem::path folder = commonAppData() / "stress";
    std::filesystem::create_directories(folder);
    files_.smallPath = Write(folder / "small.bin", files_.small);
    files_.chunksPath = Write(folder / "chunks.bin", files_.chunks);
    files_.afterPath = Write(folder / "after.bin", files_.after);
    files_.emptyPath = Write(folder / "empty.bin", {});
    files_.missingPath = (folder / "missing.bin").u16string();
  }

  // The temporary stream is closed at the end of its statement, so the file is complete before its
  // path is handed out.
  static std::u16string Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.u16string();
  }

  int32_t CallFunc(uint32_t funcId, void* in, void* out) {
    return plugin().callFunc(instance(), funcId, in, out);
  }
  // One context or option command whose reply data does not matter to the caller. It checks that
  // the reply repeats the returned result and then releases the reply data, so an operation that
  // has to read the reply builds its own command instead. The request handle stays the caller's.
  int32_t Command(uint32_t funcId, const std::u16string& product, VEXA_DataHandle request = {0, 0}) {
    VEXA_Command command = CommandFor(product, {1, 0, 0, 0}, request);
    VEXA_CommandReply reply = EmptyReply();
    const int32_t result = CallFunc(funcId, &command, &reply);
    if (reply.nResult != result) Fail("reply.nResult " + Hex(reply.nResult) + " differs from " + Hex(result));
    // A handle of two zeros means that the reply brought no data; any other one has to be
    // destroyed here or it would leak with every command.
    if (!(reply.hReplyData.lo == 0 && reply.hReplyData.hi == 0))
      VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
    return result;
  }

  // Collects a failure from any thread; the main thread turns the texts into test failures after
  // the clients are joined. Every failure is counted but only the first 40 texts are kept, so a
  // run that goes wrong thousands of times stays readable.
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(failuresMutex_);
    ++failureCount_;
    if (failures_.size() < 40) failures_.push_back(what);
  }
  // Records an unexpected answer and returns, so the client goes on and the later stages of the
  // run still take place.
  void Expect(const char* what, int32_t result, std::initializer_list<int32_t> allowed) {
    if (std::find(allowed.begin(), allowed.end(), result) == allowed.end()) {
      Fail(std::string(what) + " answered " + Hex(result));
    }
  }
  // A feedback command's first call: success in a running window, 0xE0250009 in a stopped one.
  bool ExpectFeedback(const char* what, int32_t result, int32_t success, uint64_t before, uint64_t after) {
    // The caller reads `before` ahead of the command and `after` once it has answered; the other
    // way round, a stop could slip in unseen. Calls that overlapped a switch are not counted,
    // because either answer is right for them and they prove nothing about a service state.
    switch (Classify(before, after)) {
      case Window::kRunning:
        Expect(what, result, {success});
        ++whileRunning_;
        break;
      case Window::kStopped:
        Expect(what, result, {vexa::kResultCreateHandleFailed});
        ++whileStopped_;
        break;
      case Window::kEither:
        Expect(what, result, {success, vexa::kResultCreateHandleFailed});
        break;
    }
    // True for any success, even one just recorded as wrong for its window: the engine took the
    // data, so the caller must still expect the package.
    return result == success;
  }

  // The data block of a send is its tag and nothing more, so a package read from the outbox names
  // the operation, the thread and the number that made it.
  static std::vector<uint8_t> TagBytes(const std::string& tag) { return engine_test::Bytes(tag); }

  // The commands of one client thread, for the given time; the sends that succeeded go to `sent`.
  void RunClient(int t, std::vector<Sent>& sent, std::array<uint64_t, kOpCount>& counts);
  void RunOp(int t, Op op, uint32_t seq, std::mt19937& random, std::vector<Sent>& sent);
  // One multi-file send (used by the mix and by the final round): true when it succeeded.
  int32_t MultiFileSend(const std::string& tag, const std::u16string& product);
  // Three items from five paths: the empty and the missing file leave no item, and the others keep
  // their order.
  Sent MultiFileExpectation(const std::string& tag) const {
    return {tag, {{"file", {&files_.small}}, {"file", {&files_.chunks}}, {"file", {&files_.after}}}};
  }
  void Switch(std::mt19937& random);

  Files files_;
  // Starts at 0, running, so the handle product's service must be up before the clients start.
  // Only Switch changes it, adding four for each stop and start.
  std::atomic<uint64_t> phase_{0};
  // The flags and counters from here to finalGo_ lead the threads through the end of the run.
  // stop_ ends the mix and mixedDone_ counts the threads that left it; finalRound_ lets them open
  // their last handles and finalAdded_ counts those; finalGo_ releases the sends and
  // finalReturned_ counts the ones that came back. Each flag is set by the main thread, each
  // counter is raised by the clients.
  std::atomic<bool> stop_{false};
  std::atomic<bool> finalRound_{false};
  std::atomic<int> finalReturned_{0};
  std::atomic<int> mixedDone_{0};
  std::atomic<int> finalAdded_{0};
  std::atomic<bool> finalGo_{false};
  // Feedback answers that fell wholly into one service state. The test requires both to be above
  // zero, or the strict checks would never have been applied.
  std::atomic<uint64_t> whileRunning_{0}, whileStopped_{0};
  // Guards failures_ and failureCount_.
  std::mutex failuresMutex_;
  std::vector<std::string> failures_;
  uint64_t failureCount_ = 0;
};

// Returns the module's result code as it is. The empty and the missing file stand between good
// ones, so a send that gave up at the first of them would lose chunks and after and fail the
// comparison of the package.
int32_t StressTest::MultiFileSend(const std::string& tag, const std::u16string& product) {
  RequestData request;
  plugin_test::PutMultiFileFeedback(
      request.handle(), TagBytes(tag),
      {files_.smallPath, files_.emptyPath, files_.missingPath, files_.chunksPath, files_.afterPath});
  VEXA_Command command = CommandFor(product, {2, 1, 0, 7}, request.handle());
  return CallFunc(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command, nullptr);
}

void StressTest::RunOp(int t, Op op, uint32_t seq, std::mt19937& random, std::vector<Sent>& sent) {
  // Unique over the run, because seq grows with every operation of a thread: the 41st operation of
  // thread 3, when it is kAddThenSend, gets "stress-6-3-41".
  const std::string tag =
      "stress-" + std::to_string(op) + "-" + std::to_string(t) + "-" + std::to_string(seq);
  // The request records only point to this block, so it has to live until the last command of the
  // operation has returned.
  const std::vector<uint8_t> data = TagBytes(tag);
  // Used by the multi-file send and by the option commands that need no slot of their own. Even a
  // multi-file send that names StressC must end up as a package of StressA, since the feedback
  // handles are made on that context.
  const std::u16string& product = kProducts[random() % kProductCount];
  // Read before the first command of the operation; the second reading comes after it has
  // answered.
  const uint64_t before = phase_.load();
  switch (op) {
    case kSendData: {
      _VEXA_FeedbackDataEx request{};
      request.nVersion = 2;
      request.nSchemaType = 21;
      request.pbData = data.data();
      request.cbData = data.size();
      request.pszSchemaId = "PASKO";
      request.nModuleId = 10007;
      const int32_t result = CallFunc(VEXA_QOREL_SEND_DATA, &request, nullptr);
      if (ExpectFeedback(kOpNames[op], result, vexa::kResultDone, before, phase_.load()))
        sent.push_back({tag, {}});
      break;
    }
    case kSendOlderRecord: {
      _VEXA_FeedbackData request{};
      request.nSchemaType = 21;
      request.pbData = data.data();
      request.cbData = data.size();
      request.pszSchemaId = "PASKO";
      // The older record has room for one path only, so exactly one file item is expected after
      // the data.
      request.pwszFile = files_.smallPath.c_str();
      const int32_t result = CallFunc(VEXA_QOREL_SEND_DATA_OLD, &request, nullptr);
      if (ExpectFeedback(kOpNames[op], result, vexa::kResultDone, before, phase_.load()))
        sent.push_back({tag, {{"file", {&files_.small}}}});
      break;
    }
    case kMultiFile: {
      const int32_t result = MultiFileSend(tag, product);
      if (ExpectFeedback(kOpNames[op], result, vexa::kResultDone, before, phase_.load()))
        sent.push_back(MultiFileExpectation(tag));
      break;
    }
    case kSendFileless:
    case kAddFilelessThenSend: {
      _VEXA_FeedbackFileless request{};
      request.nSchemaType = 21;
      request.pbData = data.data();
      request.cbData = data.size();
      request.pszSchemaId = "PASKO";
      request.pvFileless = files_.fileless.data();
      request.cbFileless = static_cast<uint32_t>(files_.fileless.size());
      // The thread and the operation number travel as file properties and are compared with the
      // package at the end. All file-less sends share one buffer, so these numbers tell whether a
      // package took the properties of another send.
      request.nFileProp0 = static_cast<uint32_t>(t);
      request.nFileProp1 = seq;
      bool succeeded = false;
      if (op == kSendFileless) {
        const int32_t result = CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &request, nullptr);
        succeeded = ExpectFeedback(kOpNames[op], result, vexa::kResultDone, before, phase_.load());
      } else {
        // The engine answers exactly 0 for the buffer: 0x20FF0000.
        const int32_t added = CallFunc(VEXA_QOREL_ADD_DATA_FILELESS, &request, nullptr);
        if (ExpectFeedback(kOpNames[op], added, vexa::kResultDoneCommon, before, phase_.load())) {
          // The send of an added handle takes the other record type, so only the handle that the
          // add left behind is carried over. No window is checked for this second call: the open
          // handle holds off a stop, and the send must succeed.
          _VEXA_FeedbackDataEx carrier{};
          carrier.nVersion = 2;
          carrier.pvHandle = request.pvHandle;
          const int32_t result = CallFunc(VEXA_QOREL_SEND_ADDED_DATA, &carrier, nullptr);
          Expect("send of an added file-less buffer (39110)", result, {vexa::kResultDone});
          succeeded = result == vexa::kResultDone;
        }
      }
      if (succeeded) {
        Sent record{tag, {{"fileless", {&files_.fileless}}}};
        record.fileProp0 = static_cast<uint32_t>(t);
        record.fileProp1 = seq;
        sent.push_back(record);
      }
      break;
    }
    case kSendMemoryDump: {
      _VEXA_FeedbackMemoryDump request{};
      request.nSchemaType = 21;
      request.pbData = data.data();
      request.cbData = data.size();
      request.pszSchemaId = "PASKO";
      request.pvDumpPart1 = files_.part1.data();
      request.cbDumpPart1 = static_cast<uint32_t>(files_.part1.size());
      request.pvDumpPart2 = files_.part2.data();
      request.cbDumpPart2 = static_cast<uint32_t>(files_.part2.size());
      const int32_t result = CallFunc(VEXA_QOREL_SEND_MEMORY_DUMP, &request, nullptr);
      if (ExpectFeedback(kOpNames[op], result, vexa::kResultDone, before, phase_.load()))
        sent.push_back({tag, {{"memory_dump", {&files_.part1, &files_.part2}}}});
      // Checked after a refusal as well: the handle of this command lives no longer than the call,
      // so none may be left for the host.
      if (request.pvHandle != nullptr) Fail("a memory-dump send left its handle in the record");
      break;
    }
    case kAddThenSend:
    case kAddThenDestroy: {
      // The null entry in the middle counts towards nFileCount but must add nothing: three
      // entries, two file items. The record already carries the list when the data is added, yet
      // the package must hold each file once, from the add-files command alone.
      const char16_t* paths[] = {files_.smallPath.c_str(), nullptr, files_.chunksPath.c_str()};
      _VEXA_FeedbackDataEx request{};
      request.nVersion = 2;
      request.nSchemaType = 21;
      request.pbData = data.data();
      request.cbData = data.size();
      request.pszSchemaId = "PASKO";
      request.nFileCount = 3;
      request.ppwszFiles = paths;
      const int32_t added = CallFunc(VEXA_QOREL_ADD_DATA, &request, nullptr);
      // A refused add leaves no handle, so there is nothing to send or destroy.
      if (!ExpectFeedback(kOpNames[op], added, vexa::kResultDone, before, phase_.load())) break;
      // Nothing is recorded for a destroyed handle, so a package with this tag would be reported
      // at the end as one nobody sent.
      if (op == kAddThenDestroy) {
        Expect("destroy of an added handle (39111)", CallFunc(VEXA_QOREL_DESTROY_HANDLE, &request, nullptr),
               {vexa::kResultDone});
        if (request.pvHandle != nullptr) Fail("a destroy left the handle in the record");
        break;
      }
      // The handle is open: a stop waits for it, so the files and the send go through.
      Expect("add files to an open handle (39109)", CallFunc(VEXA_QOREL_ADD_FILES, &request, nullptr),
             {vexa::kResultDone});
      const int32_t result = CallFunc(VEXA_QOREL_SEND_ADDED_DATA, &request, nullptr);
      Expect("send of an open handle (39110)", result, {vexa::kResultDone});
      if (result == vexa::kResultDone)
        sent.push_back({tag, {{"file", {&files_.small}}, {"file", {&files_.chunks}}}});
      break;
    }
    // The question must be answered in any service state, so no window is taken into account.
    case kSizeLimit: {
      KV_FB_SIZE_LIMIT limit{};
      limit.cbSize = sizeof limit;
      int in = 0;
      Expect(kOpNames[op], CallFunc(VEXA_QOREL_GET_SIZE_LIMIT, &in, &limit), {vexa::kResultDone});
      if (limit.maxPackageKBytes != 10240)
        Fail("size limit " + std::to_string(limit.maxPackageKBytes) + " KB");
      break;
    }
    case kNumberOption:
    case kTextOption: {
      // The thread's own slot: nobody else sets this option of this product.
      const std::u16string& own = kProducts[t % kProductCount];
      // Threads that share a product differ in the slot. Thread 6 works on product 2 (StressC)
      // with slot 1, that is number control 0x12570005 with item 133982, or text control
      // 0x1252000D with item 133993; thread 2 has the same product but slot 0. With no other
      // writer, the value read back must be the one just set.
      const uint32_t slot = static_cast<uint32_t>(t / kProductCount);
      // The thread is in the top byte and the operation number below it: thread 3 and operation 5
      // give 0x03000005. A value that leaked from another thread shows its origin. Since seq
      // starts at 1, the number is not 0, which is what a missing reply item would read as.
      const uint32_t number = (static_cast<uint32_t>(t) << 24) | seq;
      const std::string text = "t" + std::to_string(t) + "-" + std::to_string(seq);
      static constexpr uint32_t kTextControls[4] = {0x1252000C, 0x1252000D, 0x1252000E, 0x1252000F};
      static constexpr uint32_t kTextItems[4] = {133989, 133993, 133994, 133995};
      const uint32_t control = op == kNumberOption ? 0x12570004 + slot : kTextControls[slot];
      const uint32_t item = op == kNumberOption ? 133981 + slot : kTextItems[slot];
      {
        RequestData request;
        request.PutUInt32(kItemControlId, control);
        if (op == kNumberOption) {
          request.PutUInt32(item, number);
        } else {
          request.PutString(item, text);
        }
        Expect(op == kNumberOption ? "set of a number option" : "set of a text option",
               Command(CMD_QOREL_SETCONFIG, own, request.handle()), {vexa::kResultDoneCommon});
      }
      RequestData request;
      request.PutUInt32(kItemControlId, control);
      request.PutUInt32(kItemBufferSize, 64);
      // Built by hand rather than through Command, which would destroy the reply data before it
      // could be read.
      VEXA_Command command = CommandFor(own, {1, 0, 0, 0}, request.handle());
      VEXA_CommandReply reply = EmptyReply();
      const int32_t result = CallFunc(CMD_QOREL_GETCONFIG, &command, &reply);
      Expect(op == kNumberOption ? "get of a number option" : "get of a text option", result,
             {vexa::kResultDone});
      if (op == kNumberOption) {
        uint32_t read = 0;
        VEXA_Msg_GetUInt32At(reply.hReplyData, item, 0, &read);
        if (read != number)
          Fail("number option read back " + std::to_string(read) + ", set " + std::to_string(number));
      } else {
        // Zero-filled, so a reply without the item compares as an empty text and fails. The
        // longest text, such as "t15-4294967295", has 14 characters and fits well within the 64
        // announced in the request.
        char read[64] = {};
        uint32_t length = 0;
        VEXA_Msg_GetStringAt(reply.hReplyData, item, 0, read, sizeof read, &length);
        if (text != read) Fail("text option read back \"" + std::string(read) + "\", set \"" + text + "\"");
      }
      if (!(reply.hReplyData.lo == 0 && reply.hReplyData.hi == 0))
        VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
      break;
    }
    case kRecordOption0:
    case kRecordOption3: {
      RequestData request;
      std::vector<uint8_t> text(257, 0);
      const std::string words = "record-" + std::to_string(t) + "-" + std::to_string(seq);
      std::copy(words.begin(), words.end(), text.begin());
      // Two raw bytes, the low byte of the operation number and the thread: operation 300 gives 44
      // in the first one.
      const std::vector<uint8_t> number16 = {static_cast<uint8_t>(seq), static_cast<uint8_t>(t)};
      if (op == kRecordOption0) {
        request.PutUInt32(kItemControlId, 0x12580001);
        request.PutBinary(133973, text);
        request.PutBinary(133974, number16);
      } else {
        request.PutUInt32(kItemControlId, 0x12580003);
        request.PutUInt32(133976, seq);
        request.PutBinary(133978, text);
        request.PutBinary(133977, number16);
        request.PutBinary(133979, std::vector<uint8_t>(33, 'b'));
        request.PutBinary(133980, std::vector<uint8_t>(65, 'c'));
      }
      // Only the result codes are checked here. The product is drawn at random, so another thread
      // may set the same option between this set and the get, and the record read back need not be
      // this thread's.
      Expect(op == kRecordOption0 ? "set of option 0" : "set of option 3",
             Command(CMD_QOREL_SETCONFIG, product, request.handle()), {vexa::kResultDoneCommon});
      Expect(op == kRecordOption0 ? "get of option 0" : "get of option 3",
             Command(CMD_QOREL_GETCONFIG, product, request.handle()), {vexa::kResultDone});
      break;
    }
    case kBytesOption: {
      RequestData request;
      request.PutUInt32(kItemControlId, 0x12580002);
      request.PutBinary(133975, data);
      Expect("set of option 1", Command(CMD_QOREL_SETCONFIG, product, request.handle()),
             {vexa::kResultDoneCommon});
      // Option 1 cannot be read.
      Expect("get of option 1", Command(CMD_QOREL_GETCONFIG, product, request.handle()),
             {vexa::kResultUnknownFunction});
      break;
    }
    case kGuidOption: {
      RequestData request;
      request.PutUInt32(kItemControlId, 0x02520010);
      request.PutUInt32(kItemBufferSize, 64);
      // Every set writes the same GUID, so the order of the threads does not matter to the reader,
      // and a get made before the first set has to answer kGuid too.
      if (seq % 8 == 0) {
        request.PutString(133996, kGuid);
        Expect("set of the client GUID", Command(CMD_QOREL_SETCONFIG, product, request.handle()),
               {vexa::kResultDoneCommon});
      }
      VEXA_Command command = CommandFor(product, {1, 0, 0, 0}, request.handle());
      VEXA_CommandReply reply = EmptyReply();
      Expect("get of the client GUID", CallFunc(CMD_QOREL_GETCONFIG, &command, &reply), {vexa::kResultDone});
      char read[64] = {};
      uint32_t length = 0;
      VEXA_Msg_GetStringAt(reply.hReplyData, 133996, 0, read, sizeof read, &length);
      if (std::string(read) != kGuid) Fail("client GUID read back \"" + std::string(read) + "\"");
      if (!(reply.hReplyData.lo == 0 && reply.hReplyData.hi == 0))
        VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
      break;
    }
    // 1 + random() % 3 leaves out product 0: a start or stop of StressA from a client would not
    // move phase_ and would make the windows wrong. Other threads switch the same products at the
    // same time, so "already started" is as good an answer as success; the stop below accepts "not
    // started" for the same reason.
    case kStartOther:
      Expect(kOpNames[op], Command(CMD_QOREL_CTX_STARTSERV, kProducts[1 + random() % 3]),
             {vexa::kResultDone, vexa::kResultServiceAlreadyStarted});
      break;
    case kStopOther:
      Expect(kOpNames[op], Command(CMD_QOREL_CTX_STOPSERV, kProducts[1 + random() % 3]),
             {vexa::kResultDone, vexa::kResultServiceNotStarted});
      break;
    case kStopNeverSeen:
      Expect(kOpNames[op], Command(CMD_QOREL_CTX_STOPSERV, kNeverSeen), {vexa::kResultContextAllocFailed});
      break;
    case kConfigEvent: {
      CConfigBatchCommands batch;
      // One changed value, which alternates between true and false with the operation number.
      batch.AddCommand(configclient::kConfigOpModify, 0x02510011, seq % 2 == 0);
      VEXA_DataHandleWrapper changes;
      if (batch.Serialize(changes) != vexa::kResultDoneCommon) {
        Fail("the configuration batch does not serialize");
        break;
      }
      VEXA_EventData event{};
      event.nEventId = VEXA_EVENT_SYSTEM_CONFIG_CHANGE;
      // The event only refers to the buffer that `changes` holds, so the wrapper has to stay in
      // scope until the call has returned.
      event.hEventData = changes.Handle();
      // Goes round the three event functions: operation 7 uses the second one (7 % 3 = 1). All
      // three must give the same answer.
      Expect(kOpNames[op], CallFunc(VEXA_FUNC_POST_EVENT_1 + seq % 3, &event, nullptr),
             {vexa::kResultDoneCommon});
      break;
    }
    case kUnknownFunction: {
      int in = 0;
      Expect(kOpNames[op], CallFunc(39107, &in, &in), {vexa::kResultUnknownFunction});
      break;
    }
    // Not drawn, since the operation is taken modulo kOpCount; the case is there so that the
    // switch names every enumerator.
    case kOpCount:
      break;
  }
}

// `sent` and `counts` belong to this thread alone until it is joined, so they need no lock. After
// the mix, the thread waits twice for the main thread, first to open its last handle and then to
// send it.
void StressTest::RunClient(int t, std::vector<Sent>& sent, std::array<uint64_t, kOpCount>& counts) {
  // Each thread draws its own sequence, the same in every run; what varies is how the threads
  // interleave.
  std::mt19937 random(static_cast<uint32_t>(1000 + t));
  uint32_t seq = 0;
  while (!stop_.load()) {
    const Op op = static_cast<Op>(random() % kOpCount);
    RunOp(t, op, ++seq, random, sent);
    ++counts[op];
  }
  mixedDone_.fetch_add(1);
  while (!finalRound_.load()) std::this_thread::yield();
  // The final round: a handle opened with the data and two files, then (once every thread has
  // one) its send, held inside KV_FB_sendFbData while the host shuts the module down. The sends
  // began before the shutdown, so they run to their end.
  const std::string tag = "final-" + std::to_string(t);
  const std::vector<uint8_t> data = TagBytes(tag);
  const char16_t* paths[] = {files_.smallPath.c_str(), files_.chunksPath.c_str()};
  _VEXA_FeedbackDataEx request{};
  request.nVersion = 2;
  request.nSchemaType = 21;
  request.pbData = data.data();
  request.cbData = data.size();
  request.pszSchemaId = "PASKO";
  request.nFileCount = 2;
  request.ppwszFiles = paths;
  // The main thread has finished its last switch by now and left the service running, so these
  // calls have no window to consider and must succeed.
  Expect("final add of data", CallFunc(VEXA_QOREL_ADD_DATA, &request, nullptr), {vexa::kResultDone});
  Expect("final add of files", CallFunc(VEXA_QOREL_ADD_FILES, &request, nullptr), {vexa::kResultDone});
  // Raised whether the adds succeeded or not, because the main thread waits until all 16 have come
  // this far.
  finalAdded_.fetch_add(1);
  while (!finalGo_.load()) std::this_thread::yield();
  const int32_t result = CallFunc(VEXA_QOREL_SEND_ADDED_DATA, &request, nullptr);
  // Raised directly after the return and before any check, so that the main thread's count of
  // sends still in flight is as close as possible.
  finalReturned_.fetch_add(1);
  Expect("a send in flight at the shutdown", result, {vexa::kResultDone});
  if (result == vexa::kResultDone)
    sent.push_back({tag, {{"file", {&files_.small}}, {"file", {&files_.chunks}}}});
}

// One stop and start of the handle product, from running back to running. The phase moves before
// each command and again after its answer, for example 0, 1, 2, 3, 4. If it moved only after the
// stop, a client refused during the stop could read "running" twice and report a failure that is
// none. Runs on the main thread only, as phase_ has no other writer.
void StressTest::Switch(std::mt19937& random) {
  // Both ends are included: pause(5, 25) adds 0 to 20 ms to 5 ms.
  const auto pause = [&](int from, int to) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(from + static_cast<int>(random() % (to - from + 1))));
  };
  pause(5, 25);
  phase_.fetch_add(1);  // stopping
  // No other thread stops or starts this product, so only full success is accepted. The command
  // returns once the open feedback handles are gone, which is why a client holding one can still
  // finish its send.
  Expect("stop of the handle product's service", Command(CMD_QOREL_CTX_STOPSERV, kProducts[0]),
         {vexa::kResultDone});
  phase_.fetch_add(1);  // stopped
  pause(3, 15);
  phase_.fetch_add(1);  // starting
  Expect("start of the handle product's service", Command(CMD_QOREL_CTX_STARTSERV, kProducts[0]),
         {vexa::kResultDone});
  phase_.fetch_add(1);  // running
  // The clients may switch the same product at this moment, so both commands accept either answer.
  const std::u16string& other = kProducts[1 + random() % 3];
  Expect("stop of another product's service", Command(CMD_QOREL_CTX_STOPSERV, other),
         {vexa::kResultDone, vexa::kResultServiceNotStarted});
  Expect("start of another product's service", Command(CMD_QOREL_CTX_STARTSERV, other),
         {vexa::kResultDone, vexa::kResultServiceAlreadyStarted});
}

// The main thread plays the host: it starts the services, switches them while the clients run,
// brings every client into a held send, shuts the module down around those sends, and only then
// joins the threads and compares the outbox with what they recorded.
TEST_F(StressTest, EveryCommandFromSixteenThreadsWhileServicesStopAndStartThenAShutdownWithSendsInFlight) {
  Watchdog watchdog;
  const std::chrono::milliseconds stressTime = StressTime();
  watchdog.Stage("start-up", std::chrono::seconds(60));

  // The handle product first: its context is the only one when the first handle is made.
  ASSERT_EQ(Command(CMD_QOREL_CTX_STARTSERV, kProducts[0]), vexa::kResultDone);
  {
    // Asked while StressA has the only context, so that the first feedback handle is made there;
    // the checks below expect StressA as the product of every package.
    KV_FB_SIZE_LIMIT limit{};
    limit.cbSize = sizeof limit;
    int in = 0;
    ASSERT_EQ(CallFunc(VEXA_QOREL_GET_SIZE_LIMIT, &in, &limit), vexa::kResultDone);
  }
  for (int p = 1; p < kProductCount; ++p)
    ASSERT_EQ(Command(CMD_QOREL_CTX_STARTSERV, kProducts[p]), vexa::kResultDone);
  const engine_test::EngineApi& engine = ModuleFolderEngine();
  // Drops the calls of the start-up, so the handles made and destroyed are both counted from here.
  // This balances only because no handle is open at this point.
  engine.clearJournal();

  // What the engine journal shows of the handles, read (and emptied) as the run goes.
  uint64_t handlesMade = 0, handlesDestroyed = 0;
  // Reading empties the journal, so the counts add up over many calls and the journal does not
  // grow for the whole run. Calls that failed made or destroyed nothing and are left out.
  const auto drainJournal = [&] {
    for (const auto& call : engine_test::ReadJournal(engine, true)) {
      if (call.entryPoint == "KV_FB_createHandle" && call.result >= 0) ++handlesMade;
      if (call.entryPoint == "KV_FB_destroyHandle" && call.result >= 0) ++handlesDestroyed;
    }
  };

  // The bound grows with the configured time: the default of 4 s gives 124 s, so a longer run does
  // not set off the watchdog.
  watchdog.Stage("mixed commands",
                 std::chrono::seconds(120) + std::chrono::duration_cast<std::chrono::seconds>(stressTime));
  // Sized before the threads start and not resized later, because each thread holds references to
  // its own elements.
  std::vector<std::vector<Sent>> sent(kClients);
  std::vector<std::array<uint64_t, kOpCount>> counts(kClients);
  for (auto& row : counts) row.fill(0);
  std::vector<std::thread> clients;
  const auto started = std::chrono::steady_clock::now();
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back(
        [&, t] { RunClient(t, sent[static_cast<size_t>(t)], counts[static_cast<size_t>(t)]); });
  uint64_t switches = 0;
  {
    std::mt19937 random(7);
    // The time is looked at only between whole cycles, so the loop ends with the handle product's
    // service running, as the final round needs.
    while (std::chrono::steady_clock::now() - started < stressTime) {
      Switch(random);
      ++switches;
      drainJournal();
    }
  }
  stop_.store(true);
  const auto mixedTime = std::chrono::steady_clock::now() - started;

  // The shutdown with a send of every thread inside the engine.
  watchdog.Stage("final sends reaching the engine", std::chrono::seconds(60));
  // Every thread has ended its last mixed command and opened its final handle first, so that the
  // final sends start together (a handle cannot be made while a send holds the handle lock).
  while (mixedDone_.load() < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  finalRound_.store(true);
  while (finalAdded_.load() < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Set after the mixed commands have ended and the handles are open, so that only the final sends
  // are held. FROM_ON with 1 holds every send from the first one on, not just one of them.
  ASSERT_EQ(engine.stallCall("KV_FB_sendFbData", 1, QOREL_FAULT_FROM_ON, kFinalSendStallMs), KV_FB_OK);
  // The send's entry trace tells that a thread is inside the module, past the host-call gate.
  VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", 2);
  // Entries already in the capture are skipped, so only traces written after this point can count
  // as a final send.
  uint32_t seenEntries = VEXA_LogTest_GetEntryCount();
  std::set<uint32_t> sendingThreads;
  finalGo_.store(true);
  // Waits until every client was seen inside the module. The second condition ends the loop if all
  // sends have returned although some trace was not seen; the check of inFlight then tells the
  // difference.
  while (sendingThreads.size() < static_cast<size_t>(kClients) && finalReturned_.load() < kClients) {
    const uint32_t count = VEXA_LogTest_GetEntryCount();
    for (; seenEntries < count; ++seenEntries) {
      VEXA_LogTestEntry entry{};
      // Leaves the loop without moving on, so an entry that cannot be read yet is tried again in
      // the next pass.
      if (VEXA_LogTest_GetEntry(seenEntries, &entry) != 0) break;
      // A set of thread IDs, so a thread counts once however many entries it writes.
      if (std::u16string(entry.text, entry.textChars) == u"==> CEngineQOREL::_SendAddedDataFile,")
        sendingThreads.insert(entry.threadId);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", 3);
  watchdog.Stage("shutdown with sends in flight", std::chrono::seconds(60));
  // Taken just before the shutdown notification. Checked at the end to be above zero.
  const int inFlight = kClients - finalReturned_.load();
  // Answered with success while the sends are still held: from here new commands are turned away,
  // but calls already inside go on.
  EXPECT_EQ(plugin().onNotify(4105, nullptr, nullptr), vexa::kResultDone);
  // Commands that come after the shutdown notification are refused, whatever they are.
  {
    // The records carry hardly more than a schema ID. The answer must be "not ready" all the same,
    // not a complaint about the missing data.
    _VEXA_FeedbackDataEx request{};
    request.nVersion = 2;
    request.pszSchemaId = "PASKO";
    _VEXA_FeedbackFileless fileless{};
    fileless.pszSchemaId = "PASKO";
    _VEXA_FeedbackMemoryDump dump{};
    dump.pszSchemaId = "PASKO";
    KV_FB_SIZE_LIMIT limit{};
    for (uint32_t funcId : {VEXA_QOREL_SEND_DATA, VEXA_QOREL_ADD_DATA, VEXA_QOREL_ADD_FILES,
                            VEXA_QOREL_SEND_ADDED_DATA, VEXA_QOREL_DESTROY_HANDLE}) {
      EXPECT_EQ(CallFunc(funcId, &request, nullptr), vexa::kResultNotReady) << funcId;
    }
    EXPECT_EQ(CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &fileless, nullptr), vexa::kResultNotReady);
    EXPECT_EQ(CallFunc(VEXA_QOREL_ADD_DATA_FILELESS, &fileless, nullptr), vexa::kResultNotReady);
    EXPECT_EQ(CallFunc(VEXA_QOREL_SEND_MEMORY_DUMP, &dump, nullptr), vexa::kResultNotReady);
    EXPECT_EQ(CallFunc(VEXA_QOREL_GET_SIZE_LIMIT, &limit, &limit), vexa::kResultNotReady);
    for (uint32_t funcId : {CMD_QOREL_GETCONFIG, CMD_QOREL_SETCONFIG, CMD_QOREL_CTX_STARTSERV,
                            CMD_QOREL_CTX_STOPSERV, CMD_QOREL_DO_FEEDBACK_MULTI_FILE}) {
      VEXA_Command command = CommandFor(kProducts[0]);
      VEXA_CommandReply reply = EmptyReply();
      EXPECT_EQ(CallFunc(funcId, &command, &reply), vexa::kResultNotReady) << funcId;
    }
  }
  // Called before the clients are joined, so that the shutdown itself has to wait for the sends in
  // flight.
  EXPECT_EQ(StopModule(), vexa::kResultDone);
  // From here on, the vectors the clients filled can be read without a lock.
  for (auto& client : clients) client.join();
  // Picks up the calls made since the last switch, among them those of the final round and the
  // shutdown; without it the two handle counts would not match.
  drainJournal();
  // Takes the stall away again, so that it cannot slow whatever uses the engine after this test.
  engine.clearFaults();

  watchdog.Stage("checks", std::chrono::seconds(120));
  EXPECT_EQ(engine.engineThreadCount(), 0u);
  EXPECT_EQ(engine.contextCount(), 0u);
  EXPECT_EQ(handlesMade, handlesDestroyed) << "a feedback handle the engine made was never destroyed";
  EXPECT_EQ(CountContaining(Logged(), "open feedback handles"), 0u) << "a stop gave up waiting";
  {
    std::lock_guard<std::mutex> lock(failuresMutex_);
    EXPECT_EQ(failureCount_, 0u);
    for (const std::string& failure : failures_) ADD_FAILURE() << failure;
  }

  // Every send that answered success is in the outbox once and whole; nothing else is there.
  std::map<std::string, const Sent*> expected;
  for (const auto& list : sent) {
    for (const Sent& record : list) {
      // The map points into `sent`, which must stay unchanged from here. A tag that is already
      // there means two operations produced the same one, and the comparison by tag would no
      // longer be sound.
      EXPECT_TRUE(expected.emplace(record.tag, &record).second) << record.tag;
    }
  }
  QOREL_Counters counters{};
  ASSERT_EQ(engine.getCounters(&counters), KV_FB_OK);
  // Compared before the packages are read: a send that the engine accepted but the module reported
  // as failed makes the first number too high. The next check makes sure that nothing accepted was
  // left unwritten.
  EXPECT_EQ(counters.packagesQueued, expected.size()) << "the engine accepted another number of sends";
  EXPECT_EQ(counters.packagesWritten, counters.packagesQueued);
  EXPECT_EQ(counters.packagesFailed, 0u);
  const std::vector<engine_test::Package> packages = engine_test::ReadOutbox(ProductFolder(kProducts[0]));
  EXPECT_EQ(packages.size(), expected.size());
  std::set<std::string> found;
  for (const engine_test::Package& package : packages) {
    const auto items = package.Items();
    ASSERT_FALSE(items.empty()) << package.folder;
    ASSERT_EQ(items[0].get<std::string>("type"), "data") << package.folder;
    // The first item is the data block, and its content is the tag of the send.
    const std::vector<uint8_t> first = package.Payload(items[0].get<std::string>("file"));
    const std::string tag(first.begin(), first.end());
    const auto record = expected.find(tag);
    // Either a send that was reported as failed or a handle that was destroyed still produced a
    // package. There is no record to compare it with, so the loop moves on.
    if (record == expected.end()) {
      ADD_FAILURE() << "a package nobody was told was sent: " << tag;
      continue;
    }
    EXPECT_TRUE(found.insert(tag).second) << "sent twice: " << tag;
    EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_PROD_ID), "StressA") << tag;
    EXPECT_EQ(package.Property(KV_FB_HANDLE_PROP_SCHEMA_ID), "PASKO") << tag;
    const Sent& want = *record->second;
    // One more than the recorded items, because the data block comes first; this is why item i of
    // the record is compared with i + 1 of the package. The assertion also keeps the loop below
    // from reading past the end.
    ASSERT_EQ(items.size(), want.items.size() + 1) << tag;
    for (size_t i = 0; i < want.items.size(); ++i) {
      const auto& item = items[i + 1];
      const ExpectedItem& wanted = want.items[i];
      EXPECT_EQ(item.get<std::string>("type"), wanted.type) << tag << " item " << i + 1;
      // A dump keeps its payloads in a list of parts instead of one file, so it is compared here
      // and skips the check below. The order counts: 300 bytes first, then 70.
      if (wanted.type == "memory_dump") {
        std::vector<std::vector<uint8_t>> parts;
        for (const auto& part : item.get_child("parts"))
          parts.push_back(package.Payload(part.second.get<std::string>("file")));
        EXPECT_TRUE(parts.size() == 2 && parts[0] == *wanted.payloads[0] && parts[1] == *wanted.payloads[1])
            << tag;
        continue;
      }
      EXPECT_TRUE(package.Payload(item.get<std::string>("file")) == *wanted.payloads[0])
          << tag << " item " << i + 1;
      if (wanted.type == "file") {
        EXPECT_TRUE(item.get<bool>("complete")) << tag;
      }
      if (wanted.type == "fileless") {
        // The package gives the properties as decimal text, so the recorded numbers are turned
        // into text for the comparison.
        EXPECT_EQ(item.get<std::string>("fileProperties.0"), std::to_string(want.fileProp0)) << tag;
        EXPECT_EQ(item.get<std::string>("fileProperties.1"), std::to_string(want.fileProp1)) << tag;
      }
    }
  }
  // Unknown tags never enter `found`, so equal sizes mean that every recorded send was met in the
  // outbox.
  EXPECT_EQ(found.size(), expected.size()) << "a send reported as done is not in the outbox";

  // The figures of the run.
  std::array<uint64_t, kOpCount> total{};
  for (const auto& row : counts) {
    for (int op = 0; op < kOpCount; ++op) total[static_cast<size_t>(op)] += row[static_cast<size_t>(op)];
  }
  // Counts the operations of the mix only. The final sends are not in it, although their packages
  // are part of the number printed next to it.
  uint64_t all = 0;
  std::printf("stress: %d clients, %.1f s of mixed commands, %llu stops and starts of the handle product\n",
              kClients, std::chrono::duration<double>(mixedTime).count(),
              static_cast<unsigned long long>(switches));
  for (int op = 0; op < kOpCount; ++op) {
    std::printf("stress:   %-48s %8llu\n", kOpNames[op],
                static_cast<unsigned long long>(total[static_cast<size_t>(op)]));
    all += total[static_cast<size_t>(op)];
  }
  std::printf(
      "stress: %llu operations, %zu packages sent and checked, %llu handles, %llu feedback answers while "
      "running, "
      "%llu while stopped\n",
      static_cast<unsigned long long>(all), expected.size(), static_cast<unsigned long long>(handlesMade),
      static_cast<unsigned long long>(whileRunning_.load()),
      static_cast<unsigned long long>(whileStopped_.load()));
  std::printf("stress: %d of %d final sends inside the module when the shutdown began\n", inFlight, kClients);
  // These last checks guard the test itself: with no send in flight, or with a service state that
  // no feedback call fell into, the run would pass without having tried what it is for.
  EXPECT_GT(inFlight, 0) << "no send was in flight at the shutdown";
  EXPECT_GT(whileRunning_.load(), 0u) << "no feedback ran wholly while the service ran";
  EXPECT_GT(whileStopped_.load(), 0u) << "no feedback ran wholly while the service was stopped";
}

}  // namespace
