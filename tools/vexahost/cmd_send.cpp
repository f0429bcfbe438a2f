// send --product ID [--schema ID] [--data TEXT|@FILE] [--fileless|--dump] FILE...
//
// After the send, the package it made is found by comparing the product's outbox before and
// after (the engine writes it on its worker thread, so the send waits for it), its file items
// are matched in order to the requested files (same size, same first and last bytes), and each
// requested file is reported as in the package or left out with the reason. What was matched is
// recorded in <state>/sends/<package>.json for `outbox`.
#include "commands.h"
#include "hostkit/HostRuntime.h"
#include "outbox.h"
#include "platform/console.h"
#include "platform/mapped_file.h"
#include "platform/system.h"
#include "platform/text.h"
#include "progress_line.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_PluginContract.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace vexahost {

namespace fs = std::filesystem;

namespace {

// The schemas the plug-in takes: a schema ID must begin with one of these (any letter case).
constexpr const char* kSchemas[] = {"PASKO"};

// The plug-in reads files below 2 GiB (their size must fit a signed 32-bit number).
constexpr uint64_t kLargestFile = 0x7FFFFFFF;

struct RequestedFile {
  std::string path;  // absolute, as the host passes it
  uint64_t size = 0;
  int item = -1;       // the package's item it became, or -1
  std::string reason;  // why it is not in the package
};

bool KnownSchema(const std::string& schema) {
  for (const char* known : kSchemas) {
    const size_t length = std::strlen(known);
    if (schema.size() >= length && std::equal(known, known + length, schema.begin(),
                                              [](char a, char b) { return a == std::toupper(b); }))
      return true;
  }
  return false;
}

// Why FILE cannot be sent at all (empty when it can): a name for the cause and the next step.
std::string NotSendable(const std::string& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return "cannot read " + file + ": " + (ec ? ec.message() : "no such file");
  if (fs::is_directory(status)) return file + " is a folder; name the files in it";
  if (fs::is_fifo(status))
    return file +
           " is a FIFO (named pipe): the plug-in reads a file's size before its bytes, so nothing of it "
           "would be sent; write what it carries into a file and send that";
  if (!fs::is_regular_file(status))
    return file + " is not a regular file (a device or socket); send a regular file";
  return {};
}

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a file at an offset, up to `count`.
std::string Slice(const fs::path& path, uint64_t offset, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

// Whether a payload file holds the source file's bytes: same size, same first and last 64 KiB.
bool SameBytes(const fs::path& payload, const std::string& source, uint64_t size) {
  std::error_code ec;
  if (fs::file_size(payload, ec) != size || ec) return false;
  constexpr size_t kSample = size_t{64} * 1024;
  const uint64_t tail = size > kSample ? size - kSample : 0;
  return Slice(payload, 0, kSample) == Slice(source, 0, kSample) &&
         Slice(payload, tail, kSample) == Slice(source, tail, kSample);
}

bool IsPeFile(hostkit::HostRuntime& runtime, const std::string& path) {
  auto sysInfo = runtime.Service<hostkit::HostService>(VEXA_SYSINFO_SERVICE);
  if (!sysInfo) return true;  // unknown: not given as the reason
  const std::u16string wide = PathOfUtf8(path).u16string();
  VEXA_SiQueryFileStatIn request;
  std::memset(&request, 0, sizeof request);
  request.pwszPath = wide.c_str();
  request.nQueryFlags = VEXA_SI_QUERY_FILE_STAT_FLAGS;
  VEXA_SiQueryFileStatOut reply;
  std::memset(&reply, 0, sizeof reply);
  return sysInfo->Call(CMD_SI_QUERY_FILE_STAT, &request, &reply) >= 0 && reply.bIsPE != 0;
}

// Why a requested file that is not in the package was left out, as far as the host can tell.
std::string LeftOutReason(hostkit::HostRuntime& runtime, const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "gone: the file is no longer there";
  if (!std::ifstream(path, std::ios::binary)) return "not readable: " + std::string(std::strerror(errno));
  const uint64_t size = fs::file_size(path, ec);
  if (size == 0) return "empty: the plug-in leaves out files of 0 bytes";
  if (size > kLargestFile) return "2 GiB or more: the plug-in reads files below 2 GiB only";
  if (!IsPeFile(runtime, path)) return "not a PE file while pe-only is on (vexahost config get pe-only)";
  return "not in the package (see vexahost log)";
}

// The package the send made: a new whole package in the outbox. The engine writes it on its
// worker thread: waited for while it is being assembled, and up to five seconds for it to start.
std::optional<fs::path> NewPackage(const fs::path& outbox, const std::set<std::string>& before) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool assembling = false;
    std::error_code ec;
    for (auto it = fs::directory_iterator(outbox, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(".pkg-", 0) == 0) assembling = true;
      if (!name.empty() && name[0] != '.' && before.count(name) == 0 &&
          fs::exists(it->path() / "manifest.json", ec))
        return it->path();
    }
    if (!assembling && std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Matches the requested files in order to the package's items of `type`.
void MatchItems(const Package& package, const std::string& type, hostkit::HostRuntime& runtime,
                std::vector<RequestedFile>* files) {
  const Json& items = PackageItems(package);
  size_t next = 0;
  for (RequestedFile& file : *files) {
    for (size_t j = next; j < items.size(); ++j) {
      if (items[j].value("type", std::string()) != type) continue;
      const std::string payload = type == "memory_dump" ? items[j]["parts"][0].value("file", std::string())
                                                        : items[j].value("file", std::string());
      if (items[j].value("size", uint64_t{0}) == file.size &&
          SameBytes(package.folder / payload, file.path, file.size)) {
        file.item = items[j].value("index", -1);
        next = j + 1;
      }
      break;
    }
    if (file.item < 0) file.reason = LeftOutReason(runtime, file.path);
  }
}

// The product's package limit in bytes (0: none), read with an option get; nothing when the
// get fails.
std::optional<uint64_t> PackageLimitKb(Session& session, const std::u16string& product, Report& report) {
  Json value;
  const ContextOption* option = FindContextOption("max-package-kb");
  if (GetOption(session, *option, product, 0, report, &value) != kExitOk || !value.is_number())
    return std::nullopt;
  return value.get<uint64_t>();
}

std::string LimitRefusal(uint64_t limitKb, const std::string& file, uint64_t bytes,
                         const std::string& product) {
  return "package limit " + std::to_string(limitKb) + " KiB (option max-package-kb, 0 = no limit); " +
         Utf8Of(PathOfUtf8(file).filename()) + " is " + std::to_string((bytes + 1023) / 1024) +
         " KiB; raise the limit with: vexahost option set --product " + product + " max-package-kb N";
}

// CMD_QOREL_DO_FEEDBACK_MULTI_FILE with the schema, the data block and the files.
int32_t SendMultiFile(Session& session, const std::u16string& product, const std::string& schema,
                      const std::vector<uint8_t>& data, const std::vector<RequestedFile>& files,
                      Report& report) {
  const OwnedHandle request;
  VEXA_Msg_PutString(request.get(), VEXA_ITEM_FEEDBACK_SCHEMA_ID, schema.data(),
                     static_cast<uint32_t>(schema.size()));
  VEXA_Msg_PutBinary(request.get(), VEXA_ITEM_FEEDBACK_DATA, data.data(), static_cast<uint32_t>(data.size()));
  uint8_t size[8];
  for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(static_cast<uint64_t>(data.size()) >> (8 * i));
  VEXA_Msg_PutBinary(request.get(), VEXA_ITEM_FEEDBACK_DATA_SIZE, size, 8);
  std::vector<uint64_t> sizes;
  for (const RequestedFile& file : files) {
    const std::u16string path = PathOfUtf8(file.path).u16string();
    VEXA_Msg_PutWString(request.get(), VEXA_ITEM_FEEDBACK_FILE_PATHS, path.data(),
                        static_cast<uint32_t>(path.size()));
    sizes.push_back(file.size);
  }
  const uint64_t baseline = platform::ProcessBytesRead();
  ProgressLine progress(
      sizes, !report.Json() && platform::StandardStreamIsTerminal(platform::StandardStream::kError),
      [baseline] { return platform::ProcessBytesRead() - baseline; }, "reading");
  const int32_t sent = Command(session, kCmdMultiFileFeedback, product, request);
  progress.Finish();
  report.Step("send " + std::to_string(files.size()) + (files.size() == 1 ? " file" : " files"), sent);
  return sent;
}

// A file-less buffer (function 5) or a memory dump (function 39112) of the mapped file.
int32_t SendBuffer(Session& session, bool dump, const std::string& schema, std::vector<uint8_t>& data,
                   const platform::MappedFile& file, Report& report) {
  ProgressLine progress(
      {file.size()}, !report.Json() && platform::StandardStreamIsTerminal(platform::StandardStream::kError),
      [&file] { return file.ResidentBytes(); }, "sending");
  int32_t sent = 0;
  void* bytes = const_cast<uint8_t*>(file.data());
  if (dump) {
    _VEXA_FeedbackMemoryDump record{};
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = schema.c_str();
    record.nDumpKind = VEXA_MEMORY_DUMP_KIND_DEFAULT;
    record.pvDumpPart1 = bytes;
    record.cbDumpPart1 = static_cast<uint32_t>(file.size());
    sent = session.Host().CallFunc(VEXA_QOREL_SEND_MEMORY_DUMP, &record, nullptr);
  } else {
    _VEXA_FeedbackFileless record{};
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = schema.c_str();
    record.pvFileless = bytes;
    record.cbFileless = static_cast<uint32_t>(file.size());
    sent = session.Host().CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &record, nullptr);
  }
  progress.Finish();
  report.Step(dump ? "send memory dump" : "send fileless", sent);
  return sent;
}

}  // namespace

int RunSendCommand(Session& session, const ParsedCommand& command, Report& report) {
  const std::string productText = command.Value("--product");
  const std::string schema = command.Value("--schema", "PASKO");
  const std::string dataText = command.Value("--data");
  const bool fileless = command.Has("--fileless"), dump = command.Has("--dump");
  const auto product = ProductId(productText, report);
  if (!product) return kExitUsage;
  if (fileless && dump) {
    report.Error("send takes --fileless or --dump, not both");
    return kExitUsage;
  }
  if ((fileless || dump) && command.arguments.size() != 1) {
    report.Error(std::string(fileless ? "send --fileless" : "send --dump") + " takes exactly one FILE");
    return kExitUsage;
  }
  if (!KnownSchema(schema)) {
    std::string known;
    for (const char* name : kSchemas) known += (known.empty() ? "" : ", ") + std::string(name);
    report.Error("unknown schema \"" + schema + "\"; the plug-in takes the schemas " + known +
                 " (an ID that begins with one, in any letter case)");
    return kExitUsage;
  }
  std::vector<uint8_t> data(dataText.begin(), dataText.end());
  if (!dataText.empty() && dataText.front() == '@') {
    const std::string dataFile = dataText.substr(1);
    std::string problem = NotSendable(dataFile);
    auto bytes = problem.empty() ? ReadBytes(dataFile) : std::nullopt;
    if (!bytes) {
      report.Error("cannot read the data file " + dataFile + (problem.empty() ? "" : " (" + problem + ")"));
      return kExitUsage;
    }
    data = std::move(*bytes);
  }
  std::vector<RequestedFile> files;
  for (const std::string& file : command.arguments) {
    if (const std::string problem = NotSendable(file); !problem.empty()) {
      report.Error(problem);
      return kExitUsage;
    }
    std::error_code ec;
    files.push_back({Utf8Of(fs::absolute(PathOfUtf8(file), ec)), fs::file_size(file, ec), -1, {}});
  }
  if ((fileless || dump) && files[0].size > UINT32_MAX) {
    report.Error(files[0].path + " is 4 GiB or more; a buffer carries less");
    return kExitUsage;
  }

  if (const int opened = session.OpenHost(); opened != kExitOk) return opened;
  report.Output()["product"] = productText;
  // The product's service is started first, unless this lifetime started it already (shell).
  if (session.ServicesRunning().count(*product) == 0) {
    if (const int code = ServiceStep(session, "start", *product, report); code != kExitOk) return code;
  }
  const fs::path outbox = ProductOutbox(session.State(), productText);
  const std::set<std::string> before = PackageNames(outbox);
  int32_t sent = 0;
  bool refusedForSize = false;
  if (fileless || dump) {
    // The limit is checked before the file is touched; the file is then mapped, not read.
    const std::optional<uint64_t> limitKb = PackageLimitKb(session, *product, report);
    if (limitKb && *limitKb != 0 && files[0].size + data.size() > *limitKb * 1024) {
      report.Error(LimitRefusal(*limitKb, files[0].path, files[0].size, productText));
      files[0].reason = "over the package limit";
      refusedForSize = true;
    } else {
      platform::MappedFile mapped;
      std::string problem;
      if (!mapped.Open(platform::Utf8ToUtf16(files[0].path), &problem)) {
        report.Error(problem);
        return kExitEnvironment;
      }
      sent = SendBuffer(session, dump, schema, data, mapped, report);
    }
  } else {
    sent = SendMultiFile(session, *product, schema, data, files, report);
  }
  if (!refusedForSize) report.Output()["result"] = Hex(static_cast<uint32_t>(sent));
  std::optional<fs::path> made = sent >= 0 && !refusedForSize ? NewPackage(outbox, before) : std::nullopt;
  Package package;
  if (made && ReadPackage(session.State(), *made, ChunkLists::Dropped, &package)) {
    MatchItems(package, fileless ? "fileless" : dump ? "memory_dump" : "file", session.Runtime(), &files);
    Json record = {{"product", productText}, {"files", Json::array()}};
    for (const Json& item : PackageItems(package)) {
      if (item.value("type", std::string()) == "data") record["dataItem"] = item.value("index", 0);
    }
    for (const RequestedFile& file : files)
      record["files"].push_back({{"path", file.path}, {"size", file.size}, {"item", file.item}});
    WriteSendRecord(session.State(), package.name, record);
    report.Output()["package"] = package.name;
    report.Line("package " + package.name);
  } else if (sent >= 0 && !refusedForSize) {
    report.Note(
        "the engine wrote no package within five seconds; vexahost outbox lists it once it is written");
  } else if (sent == vexa::kResultAddFileFailed && !fileless && !dump) {
    // The plug-in refused a chunk: most often the package limit.
    const std::optional<uint64_t> limitKb = PackageLimitKb(session, *product, report);
    uint64_t total = data.size();
    for (RequestedFile& file : files) {
      total += file.size;
      if (limitKb && *limitKb != 0 && total > *limitKb * 1024) {
        report.Error(LimitRefusal(*limitKb, file.path, file.size, productText));
        file.reason = "over the package limit";
        break;
      }
    }
  }
  Json filesJson = Json::array();
  size_t leftOut = 0;
  for (RequestedFile& file : files) {
    const bool in = file.item >= 0;
    if (!in && file.reason.empty()) file.reason = sent < 0 ? "not sent: the send failed" : "outcome unknown";
    leftOut += in ? 0 : 1;
    Json entry = {{"path", file.path}, {"size", file.size}, {"inPackage", in}};
    if (in) {
      entry["item"] = file.item;
      report.Line("  in the package: " + file.path + " (item " + std::to_string(file.item) + ", " +
                  Size(file.size) + ")");
    } else {
      entry["reason"] = file.reason;
      report.Line("  left out: " + file.path + ": " + file.reason);
    }
    filesJson.push_back(std::move(entry));
  }
  report.Output()["files"] = std::move(filesJson);
  if (sent < 0 || refusedForSize) return kExitStepFailed;
  if (made && leftOut != 0) {
    report.Error(std::to_string(leftOut) + " of " + std::to_string(files.size()) +
                 " requested files left out of the package (the lines above say why)");
    return kExitFileLeftOut;
  }
  return kExitOk;
}

}  // namespace vexahost
