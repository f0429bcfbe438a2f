#include "instrumentation.h"

#include "unload_released.h"

#include <cstring>
#include <optional>

namespace qorelkit {

namespace {

RecordedArg Value(const char* name, int32_t type, uint64_t number) {
  RecordedArg arg;
  arg.name = name;
  arg.type = type;
  arg.number = number;
  return arg;
}

uint64_t PointerValue(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

bool KnownEntryPoint(const char* name) {
  for (const char* known : kEntryPointNames) {
    if (std::strcmp(known, name) == 0) return true;
  }
  return false;
}

}  // namespace

ArgList& ArgList::Int(const char* name, int64_t value) {
  m_args.push_back(Value(name, QOREL_ARG_INT, static_cast<uint64_t>(value)));
  return *this;
}

ArgList& ArgList::UInt(const char* name, uint64_t value) {
  m_args.push_back(Value(name, QOREL_ARG_UINT, value));
  return *this;
}

ArgList& ArgList::Pointer(const char* name, const void* value) {
  m_args.push_back(Value(name, QOREL_ARG_POINTER, PointerValue(value)));
  return *this;
}

ArgList& ArgList::Text(const char* name, const char* text, uint32_t size) {
  RecordedArg arg = Value(name, QOREL_ARG_TEXT, PointerValue(text));
  if (text != nullptr) {
    arg.hasData = true;
    arg.data.assign(text, text + size);
  }
  m_args.push_back(std::move(arg));
  return *this;
}

ArgList& ArgList::Bytes(const char* name, const void* data, uint32_t size) {
  RecordedArg arg = Value(name, QOREL_ARG_BYTES, PointerValue(data));
  if (data != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    arg.hasData = true;
    arg.data.assign(bytes, bytes + size);
  }
  m_args.push_back(std::move(arg));
  return *this;
}

ArgList& ArgList::WideText(const char* name, const char16_t* text) {
  RecordedArg arg = Value(name, QOREL_ARG_WTEXT, PointerValue(text));
  if (text != nullptr) {
    size_t length = 0;
    while (text[length] != u'\0') ++length;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    arg.hasData = true;
    arg.data.assign(bytes, bytes + length * sizeof(char16_t));
  }
  m_args.push_back(std::move(arg));
  return *this;
}

ArgList& ArgList::SizeIn(const uint32_t* size) {
  if (size != nullptr) m_args.push_back(Value("*size", QOREL_ARG_UINT, *size));
  return *this;
}

ArgList& ArgList::HandleIn(const char* name, void* const* handle) {
  if (handle != nullptr) m_args.push_back(Value(name, QOREL_ARG_POINTER, PointerValue(*handle)));
  return *this;
}

bool Instrumentation::JournalWanted() {
  const std::optional<std::u16string> value = platform::GetEnvironmentVariableText(u"QORELKIT_JOURNAL");
  return value && *value == u"1";
}

Instrumentation& Instrumentation::Get() {
  // Kept while an engine worker may still ask for it as the library's statics go.
  static const UnloadReleased<Instrumentation> instance;
  return *instance;
}

FaultDecision Instrumentation::Decide(const char* entryPoint) {
  FaultDecision decision;
  if (!m_haveRules.load()) return decision;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Rule& rule : m_rules) {
    if (rule.entryPoint != entryPoint) continue;
    ++rule.callsSeen;
    const bool applies =
        rule.callsSeen == rule.k || (rule.repeat == QOREL_FAULT_FROM_ON && rule.callsSeen > rule.k);
    if (!applies) continue;
    if (rule.fail) {
      if (!decision.fail) {  // the first matching failure rule decides the result
        decision.fail = true;
        decision.result = rule.result;
      }
    } else {
      decision.stallMs += rule.stallMs;
    }
  }
  return decision;
}

void Instrumentation::Append(JournalRecord record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  record.sequence = m_nextSequence++;
  m_journal.push_back(std::move(record));
}

std::vector<JournalRecord> Instrumentation::Read(bool clear) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!clear) return m_journal;
  std::vector<JournalRecord> taken;
  taken.swap(m_journal);
  return taken;
}

void Instrumentation::ClearJournal() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_journal.clear();
}

int32_t Instrumentation::AddRule(const char* entryPoint, uint32_t k, int32_t repeat, bool fail,
                                 int32_t result, uint32_t stallMs) {
  if (entryPoint == nullptr || !KnownEntryPoint(entryPoint) || k == 0 ||
      (repeat != QOREL_FAULT_ONCE && repeat != QOREL_FAULT_FROM_ON)) {
    return KV_FB_E_INVALID_PARAM;
  }
  Rule rule;
  rule.entryPoint = entryPoint;
  rule.k = k;
  rule.repeat = repeat;
  rule.fail = fail;
  rule.result = result;
  rule.stallMs = stallMs;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rules.push_back(std::move(rule));
  m_haveRules.store(true);
  return KV_FB_OK;
}

void Instrumentation::ClearRules() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rules.clear();
  m_haveRules.store(false);
}

void Instrumentation::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rules.clear();
  m_haveRules.store(false);
  m_journal.clear();
  m_nextSequence = 1;
  m_nullSink.store(false);
  m_journalWanted.store(JournalWanted());
}

}  // namespace qorelkit
