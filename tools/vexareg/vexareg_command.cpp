#include "vexareg_command.h"

#include "platform/errors.h"
#include "platform/registry.h"

#include <cstdint>

namespace vexareg {

namespace {

using platform::RegistryValue;
using platform::RegKeyHandle;

constexpr std::u16string_view kDone = u"The operation completed successfully.\n";
constexpr std::u16string_view kCancelled = u"The operation was cancelled.\n";
constexpr std::u16string_view kNotFound =
    u"ERROR: The system was unable to find the specified registry key or value.\n";

constexpr std::u16string_view kUsage =
    u"\n"
    u"VEXAREG Operation [Parameter List]\n"
    u"\n"
    u"  Operation  [ QUERY | ADD | DELETE ]\n"
    u"\n"
    u"Return Code:\n"
    u"\n"
    u"  0 - Successful\n"
    u"  1 - Failed\n"
    u"\n"
    u"For help on a specific operation type:\n"
    u"\n"
    u"  VEXAREG Operation /?\n";

constexpr OperationRow kOperationRows[] = {
    {Operation::kQuery, u"QUERY", kQueryBit, u"KeyName [/v ValueName | /ve] [/s] [/reg:32 | /reg:64]",
     u"Shows a key's values and subkeys, or one value."},
    {Operation::kAdd, u"ADD", kAddBit,
     u"KeyName [/v ValueName | /ve] [/t Type] [/d Data] [/f] [/reg:32 | /reg:64]",
     u"Adds a key, or a value to a key."},
    {Operation::kDelete, u"DELETE", kDeleteBit, u"KeyName [/v ValueName | /ve] [/f] [/reg:32 | /reg:64]",
     u"Deletes a key with all below it, or one value."},
};

constexpr OptionRow kOptionRows[] = {
    {kQueryBit, u"/v", u"ValueName", u"Queries the value ValueName of the key."},
    {kQueryBit, u"/ve", u"", u"Queries the default value (the one without a name)."},
    {kQueryBit, u"/s", u"", u"Queries the key and every key below it, with their values."},
    {kAddBit, u"/v", u"ValueName", u"The name of the value to add."},
    {kAddBit, u"/ve", u"", u"Adds the default value (the one without a name)."},
    {kAddBit, u"/t", u"Type", u"REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD or REG_BINARY."},
    {kAddBit, u"/d", u"Data", u"The data: text, a number in decimal or 0x hex, or hex digit pairs."},
    {kAddBit, u"/f", u"", u"Overwrites an existing value without asking."},
    {kDeleteBit, u"/v", u"ValueName", u"Deletes the value ValueName; without /v the key and all below it."},
    {kDeleteBit, u"/ve", u"", u"Deletes the default value (the one without a name)."},
    {kDeleteBit, u"/f", u"", u"Deletes without asking."},
    {kAllBits, u"/reg:32", u"", u"Uses the 32-bit view of the registry."},
    {kAllBits, u"/reg:64", u"", u"Uses the 64-bit view of the registry (the default)."},
    {kAllBits, u"/?", u"", u"Shows the usage (--help does the same)."},
};

const OperationRow& RowOf(Operation operation) {
  for (const OperationRow& row : kOperationRows) {
    if (row.operation == operation) return row;
  }
  return kOperationRows[0];
}

std::u16string_view OperationName(Operation operation) { return RowOf(operation).name; }

std::u16string Padded(std::u16string text, size_t width) {
  if (text.size() < width) text.resize(width, u' ');
  return text;
}

std::u16string OperationUsage(Operation operation) {
  const OperationRow& op = RowOf(operation);
  std::u16string text =
      u"\nVEXAREG " + std::u16string(op.name) + u" " + std::u16string(op.synopsis) + u"\n\n";
  text += u"  " + Padded(u"KeyName", 11) + std::u16string(kKeyNameHelp) + u"\n";
  for (const OptionRow& option : kOptionRows) {
    if ((option.operations & op.bit) != 0)
      text += u"  " + Padded(std::u16string(option.flag), 11) + std::u16string(option.help) + u"\n";
  }
  return text;
}

// Changes a to z alone and leaves other letters as they are. It serves keywords, that is,
// operations, options, root names, types and answers; subkeys, value names and data keep the case
// they were typed in.
std::u16string Upper(std::u16string_view text) {
  std::u16string upper(text);
  for (auto& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return upper;
}

std::u16string UsageHint(std::u16string_view operation) {
  std::u16string hint = u"Type \"VEXAREG ";
  if (!operation.empty()) hint += std::u16string(operation) + u" ";
  return hint + u"/?\" for usage.\n";
}

std::u16string InvalidSyntax(std::u16string_view operation) {
  return u"ERROR: Invalid syntax.\n" + UsageHint(operation);
}

std::u16string InvalidKeyName(std::u16string_view operation) {
  return u"ERROR: Invalid key name.\n" + UsageHint(operation);
}

std::u16string InvalidOption(std::u16string_view option, std::u16string_view operation) {
  return u"ERROR: Invalid argument/option - '" + std::u16string(option) + u"'.\n" + UsageHint(operation);
}

std::u16string ErrorText(int32_t error) {
  switch (static_cast<uint32_t>(error)) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound:
      return std::u16string(kNotFound);
    case platform::kErrorAccessDenied:
      return u"ERROR: Access is denied.\n";
    case platform::kErrorNotEnoughMemory:
      return u"ERROR: Not enough memory resources are available to process this command.\n";
    case platform::kErrorInvalidParameter:
      return u"ERROR: The parameter is incorrect.\n";
    case platform::kErrorBadPathname:
      return u"ERROR: The specified path is invalid.\n";
    case platform::kErrorRegistryCorrupt:
      return u"ERROR: The registry is corrupted. The structure of one of the files containing registry data "
             u"is "
             u"corrupted, or the system's memory image of the file is corrupted, or the file could not be "
             u"recovered because the alternate copy or log was absent or corrupted.\n";
    case platform::kErrorRegistryIoFailed:
      return u"ERROR: An I/O operation initiated by the registry failed unrecoverably. The registry could "
             u"not "
             u"read in, or write out, or flush, one of the files that contain the system's image of the "
             u"registry.\n";
    case platform::kErrorKeyDeleted:
      return u"ERROR: Illegal operation attempted on a registry key that has been marked for deletion.\n";
    default:
      break;
  }
  std::u16string number;
  // Digits are taken from the low end and put in front: 1450 gives 0, 50, 450, 1450. The empty
  // test lets the body run once for 0, which then prints as 0.
  for (auto n = static_cast<uint32_t>(error); number.empty() || n != 0; n /= 10) {
    number.insert(number.begin(), static_cast<char16_t>(u'0' + n % 10));
  }
  return u"ERROR: The operation failed with error " + number + u".\n";
}

// Builds the text from the lowest four bits up and pads with zeros to minDigits: 5 with two digits
// is 05, 0 with one digit is 0, and 0x12A with one digit keeps its three digits.
std::u16string Hex(uint64_t value, bool upper, size_t minDigits) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::u16string text;
  while (value != 0 || text.size() < minDigits) {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  }
  return text;
}

// --- values as reg.exe shows them ---------------------------------------------------------------

std::u16string_view TypeName(uint32_t type) {
  // Indexed by the registry type number, so the order is fixed: entry 4 is REG_DWORD and entry 11
  // REG_QWORD. Numbers from 12 up have no entry and show as REG_UNKNOWN.
  static constexpr std::u16string_view kNames[] = {u"REG_NONE",
                                                   u"REG_SZ",
                                                   u"REG_EXPAND_SZ",
                                                   u"REG_BINARY",
                                                   u"REG_DWORD",
                                                   u"REG_DWORD_BIG_ENDIAN",
                                                   u"REG_LINK",
                                                   u"REG_MULTI_SZ",
                                                   u"REG_RESOURCE_LIST",
                                                   u"REG_FULL_RESOURCE_DESCRIPTOR",
                                                   u"REG_RESOURCE_REQUIREMENTS_LIST",
                                                   u"REG_QWORD"};
  return type < std::size(kNames) ? kNames[type] : u"REG_UNKNOWN";
}

constexpr uint32_t kRegDwordBigEndian = 5;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kRegQword = 11;

// The UTF-16 code units of the data (an odd last byte is dropped).
std::u16string Units(const std::vector<uint8_t>& data) {
  // Halving rounds down: 41 00 42 gives the single unit A. The bytes are joined low first,
  // independent of the machine's own byte order.
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return units;
}

// Starts at the last byte, the highest one: 2A 01 00 00 ends as 0x12A. More than 8 bytes would
// shift the upper ones out, so callers check the size first.
uint64_t LittleEndian(const std::vector<uint8_t>& data) {
  uint64_t value = 0;
  for (size_t i = data.size(); i-- > 0;) value = value << 8 | data[i];
  return value;
}

// Numbers are decoded when their data has the exact size of the type. Otherwise the case breaks
// out of the switch and the bytes are dumped in hex, as for binary and unknown types; empty data
// gives an empty text.
std::u16string FormatData(uint32_t type, const std::vector<uint8_t>& data) {
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz: {
      std::u16string text = Units(data);
      return text.substr(0, text.find(u'\0'));
    }
    case kRegMultiSz: {
      // Trailing NULs, the end marks of the list, are dropped first, and those left between
      // strings are shown as a backslash and a 0: the strings a and b appear as a\0b.
      std::u16string units = Units(data);
      while (!units.empty() && units.back() == u'\0') units.pop_back();
      std::u16string text;
      for (char16_t c : units) text += c == u'\0' ? std::u16string(u"\\0") : std::u16string(1, c);
      return text;
    }
    case platform::kRegDword:
      if (data.size() == 4) return u"0x" + Hex(LittleEndian(data), false, 1);
      break;
    case kRegDwordBigEndian:
      // The first byte is the highest here, so 00 00 01 00 shows as 0x100.
      if (data.size() == 4)
        return u"0x" + Hex(uint32_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3], false, 1);
      break;
    case kRegQword:
      if (data.size() == 8) return u"0x" + Hex(LittleEndian(data), false, 1);
      break;
    default:
      break;
  }
  std::u16string text;
  for (uint8_t byte : data) text += Hex(byte, true, 2);
  return text;
}

// The key's default value has an empty name, and (Default) stands in for it in output and
// questions; lookups use the empty name.
std::u16string ShownName(const std::u16string& name) { return name.empty() ? u"(Default)" : name; }

std::u16string ValueLine(const RegistryValue& value) {
  return u"    " + ShownName(value.name) + u"    " + std::u16string(TypeName(value.type)) + u"    " +
         FormatData(value.type, value.data) + u"\n";
}

// --- data as /d gives it ------------------------------------------------------------------------

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Accepts nothing but digits after the optional prefix, so signs, blanks and an empty text are
// refused. A bare 0x fails as well: it is too short for the prefix test, and x is no decimal
// digit.
std::optional<uint32_t> ParseDword(std::u16string_view text) {
  uint32_t base = 10;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char16_t c : text) {
    int digit = HexDigit(c);
    // HexDigit knows a to f also in decimal input, and the comparison with base rejects them: the
    // a in 1a is 10, which is not below 10.
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<uint32_t>(digit);
    // Checked after each digit, so the 64-bit value stays below 2 to the 32 before the next
    // multiplication and cannot wrap: 4294967295 passes, 4294967296 does not.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The bytes a value of this type gets from /d, or nothing when the type or the data is not valid.
std::optional<std::vector<uint8_t>> EncodeData(uint32_t type, const std::optional<std::u16string>& data) {
  std::vector<uint8_t> bytes;
  // A missing /d becomes an empty text here, but REG_DWORD looks at data itself, as missing means
  // 0 there and an empty text is an error.
  const std::u16string text = data.value_or(u"");
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      // Low byte first, then a zero unit as terminator: "A" becomes 41 00 00 00, and an empty text
      // 00 00.
      for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
      }
      bytes.insert(bytes.end(), {0, 0});
      return bytes;
    case platform::kRegDword: {
      auto value = data ? ParseDword(text) : std::optional<uint32_t>(0);
      if (!value) return std::nullopt;
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(*value >> (8 * i)));
      return bytes;
    }
    case platform::kRegBinary:
      // Pairs are needed, so abc is refused and 0aFF gives the bytes 0A and FF. An empty text
      // gives a value without data.
      if (text.size() % 2 != 0) return std::nullopt;
      for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
      }
      return bytes;
    default:
      return std::nullopt;
  }
}

// Compares with the names that TypeName shows, ignoring case. The four types here are the ones
// EncodeData handles, so a type added to one must go into the other.
std::optional<uint32_t> TypeFromName(const std::u16string& name) {
  const std::u16string upper = Upper(name);
  for (uint32_t type :
       {platform::kRegSz, platform::kRegExpandSz, platform::kRegDword, platform::kRegBinary}) {
    if (upper == TypeName(type)) return type;
  }
  return std::nullopt;
}

// --- the command line ---------------------------------------------------------------------------

struct Request {
  Operation operation = Operation::kQuery;
  std::u16string subKey;                    // below HKEY_LOCAL_MACHINE, trailing separators dropped
  std::u16string shownKey;                  // "HKEY_LOCAL_MACHINE\..." as typed
  std::optional<std::u16string> valueName;  // /v NAME, or empty for /ve
  std::optional<std::u16string> type;
  std::optional<std::u16string> data;
  bool force = false;
  bool recursive = false;  // query /s
  uint32_t view = 0;
  bool viewGiven = false;
};

bool ParseKey(std::u16string_view text, Request* request) {
  const size_t separator = text.find(u'\\');
  const std::u16string root = Upper(text.substr(0, separator));
  if (root != u"HKLM" && root != u"HKEY_LOCAL_MACHINE") return false;
  std::u16string_view below = separator == std::u16string_view::npos ? u"" : text.substr(separator + 1);
  while (!below.empty() && below.back() == u'\\') below.remove_suffix(1);
  if (!below.empty() && below.front() == u'\\') return false;
  request->subKey = std::u16string(below);
  request->shownKey = u"HKEY_LOCAL_MACHINE" + (below.empty() ? std::u16string() : u"\\" + request->subKey);
  return true;
}

bool IsOption(const std::u16string& argument) {
  return argument.size() >= 2 && (argument[0] == u'/' || argument[0] == u'-');
}

// A parse either gives a request or the text to print and the exit code.
struct Outcome {
  std::u16string text;
  // The defaults describe an error, so an error path gives the text alone; help passes false and 0
  // to reach standard output with success.
  bool toError = true;
  int exitCode = 1;
};

// Whether the operation takes the option (its letters after the '/' or '-', upper case).
bool Accepts(Operation operation, std::u16string_view option) {
  for (const OptionRow& row : kOptionRows) {
    if ((row.operations & RowOf(operation).bit) != 0 && Upper(row.flag.substr(1)) == option) return true;
  }
  return false;
}

bool IsHelp(const std::u16string& argument) {
  return argument == u"/?" || argument == u"-?" || argument == u"--help" || argument == u"-h";
}

std::optional<Outcome> ParseOptions(const std::vector<std::u16string>& arguments, Request* request) {
  const std::u16string_view op = OperationName(request->operation);
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    if (!IsOption(argument)) return Outcome{InvalidOption(argument, op)};
    const std::u16string option = Upper(std::u16string_view(argument).substr(1));
    if (!Accepts(request->operation, option)) return Outcome{InvalidOption(argument, op)};
    auto takeValue = [&](std::optional<std::u16string>* slot) {
      if (slot->has_value() || i + 1 >= arguments.size()) return false;
      *slot = arguments[++i];
      return true;
    };
    if (option == u"V") {
      if (!takeValue(&request->valueName)) return Outcome{InvalidSyntax(op)};
    } else if (option == u"VE") {
      if (request->valueName) return Outcome{InvalidSyntax(op)};
      request->valueName = u"";
    } else if (option == u"S") {
      if (request->recursive) return Outcome{InvalidSyntax(op)};
      request->recursive = true;
    } else if (option == u"T") {
      if (!takeValue(&request->type)) return Outcome{InvalidSyntax(op)};
    } else if (option == u"D") {
      if (!takeValue(&request->data)) return Outcome{InvalidSyntax(op)};
    } else if (option == u"F") {
      if (request->force) return Outcome{InvalidSyntax(op)};
      request->force = true;
    } else if (option == u"REG:32" || option == u"REG:64") {
      if (request->viewGiven) return Outcome{InvalidSyntax(op)};
      request->viewGiven = true;
      request->view = option == u"REG:32" ? platform::kKeyWow6432Key : platform::kKeyWow6464Key;
    } else {
      return Outcome{InvalidOption(argument, op)};
    }
  }
  if (request->recursive && request->valueName) return Outcome{InvalidSyntax(op)};
  return std::nullopt;
}

std::optional<Outcome> Parse(const std::vector<std::u16string>& arguments, Request* request) {
  if (arguments.empty()) return Outcome{InvalidSyntax(u"")};
  const std::u16string first = Upper(arguments[0]);
  if (IsHelp(arguments[0])) return Outcome{std::u16string(kUsage), false, 0};
  if (first == u"QUERY") {
    request->operation = Operation::kQuery;
  } else if (first == u"ADD") {
    request->operation = Operation::kAdd;
  } else if (first == u"DELETE") {
    request->operation = Operation::kDelete;
  } else {
    return Outcome{InvalidOption(arguments[0], u"")};
  }
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (IsHelp(arguments[i])) return Outcome{OperationUsage(request->operation), false, 0};
  }
  const std::u16string_view op = OperationName(request->operation);
  if (arguments.size() < 2) return Outcome{InvalidSyntax(op)};
  if (!ParseKey(arguments[1], request)) return Outcome{InvalidKeyName(op)};
  return ParseOptions(arguments, request);
}

// --- the operations -----------------------------------------------------------------------------

// An open key, closed when it goes.
class Key {
 public:
  ~Key() {
    if (handle_ != nullptr) (void)platform::CloseRegistryKey(handle_);  // nothing is left to do when it fails
  }
  RegKeyHandle get() const { return handle_; }
  RegKeyHandle* out() { return &handle_; }

 private:
  RegKeyHandle handle_ = nullptr;
};

// Asks for the size, then reads into a buffer of that size. The caller's value is assigned on
// success alone, so a failed read leaves it as it was.
int32_t ReadValue(RegKeyHandle key, const std::u16string& name, RegistryValue* value) {
  for (;;) {
    uint32_t type = 0, size = 0;
    if (int32_t error = platform::QueryRegistryValue(key, name.c_str(), &type, nullptr, &size)) return error;
    std::vector<uint8_t> data(size);
    int32_t error = platform::QueryRegistryValue(key, name.c_str(), &type, data.data(), &size);
    if (error == static_cast<int32_t>(platform::kErrorMoreData)) continue;  // it grew in between
    if (error != 0) return error;
    data.resize(size);
    *value = RegistryValue{name, type, std::move(data)};
    return 0;
  }
}

bool ValueExists(RegKeyHandle key, const std::u16string& name) {
  return platform::QueryRegistryValue(key, name.c_str(), nullptr, nullptr, nullptr) == 0;
}

// Asks a yes/no question on an interactive input; anything else answers no.
bool Confirm(Console& console, const std::u16string& question) {
  // Without an interactive input the answer is no, so scripts must pass /f to overwrite or delete.
  if (!console.InputIsInteractive()) return false;
  for (;;) {
    console.Out(question);
    auto line = console.ReadLine();
    if (!line) {
      console.Out(u"\n");
      return false;
    }
    std::u16string answer = Upper(*line);
    // Blanks around the answer are dropped. For a line of blanks both searches find nothing: the
    // first erase empties the text and the second starts at npos + 1, which is 0.
    answer.erase(0, answer.find_first_not_of(u' '));
    answer.erase(answer.find_last_not_of(u' ') + 1);
    if (answer == u"Y" || answer == u"YES") return true;
    // Other answers, an empty line included, fall through and the question is put again.
    if (answer == u"N" || answer == u"NO") return false;
  }
}

int Fail(Console& console, int32_t error) {
  console.Err(ErrorText(error));
  return 1;
}

int Cancelled(Console& console) {
  // Goes to standard output, yet the exit code is that of a failure, so a script can tell that the
  // operation was not carried out.
  console.Out(kCancelled);
  return 1;
}

int Done(Console& console) {
  console.Out(kDone);
  return 0;
}

// The values of a key as reg.exe lists them, and its subkeys' names.
int32_t ListKey(RegKeyHandle key, std::u16string* text, std::vector<std::u16string>* subKeys) {
  RegistryValue value;
  for (uint32_t index = 0;; ++index) {
    int32_t error = platform::EnumRegistryValue(key, index, &value);
    if (error == static_cast<int32_t>(platform::kErrorNoMoreItems)) break;
    if (error != 0) return error;
    *text += ValueLine(value);
  }
  return platform::EnumRegistrySubKeys(key, subKeys);
}

// /s: the key's block (its name and values), then each subkey's block, depth first.
int32_t QueryTree(const std::u16string& subKey, const std::u16string& shownKey, uint32_t view,
                  std::u16string* text) {
  Key key;
  if (int32_t error = platform::OpenRegistryKey(platform::HkeyLocalMachine(), subKey.c_str(), 0,
                                                platform::kKeyRead | view, key.out())) {
    return error;
  }
  std::u16string values;
  std::vector<std::u16string> subKeys;
  if (int32_t error = ListKey(key.get(), &values, &subKeys)) return error;
  *text += u"\n" + shownKey + u"\n" + values;
  for (const auto& name : subKeys) {
    if (int32_t error =
            QueryTree(subKey.empty() ? name : subKey + u"\\" + name, shownKey + u"\\" + name, view, text))
      return error;
  }
  return 0;
}

int Query(const Request& request, Console& console) {
  Key key;
  if (int32_t error = platform::OpenRegistryKey(platform::HkeyLocalMachine(), request.subKey.c_str(), 0,
                                                platform::kKeyRead | request.view, key.out())) {
    return Fail(console, error);
  }
  std::u16string text = u"\n" + request.shownKey + u"\n";
  if (request.valueName) {
    RegistryValue value;
    if (int32_t error = ReadValue(key.get(), *request.valueName, &value)) return Fail(console, error);
    console.Out(text + ValueLine(value) + u"\n");
    return 0;
  }
  if (request.recursive) {
    std::u16string tree;
    if (int32_t error = QueryTree(request.subKey, request.shownKey, request.view, &tree))
      return Fail(console, error);
    console.Out(tree + u"\n");
    return 0;
  }
  std::vector<std::u16string> subKeys;
  if (int32_t error = ListKey(key.get(), &text, &subKeys)) return Fail(console, error);
  text += u"\n";
  for (const auto& name : subKeys) text += request.shownKey + u"\\" + name + u"\n";
  console.Out(text);
  return 0;
}

// Validates type and data before the key is created, so a bad command line leaves no empty key
// behind.
int Add(const Request& request, Console& console) {
  const std::u16string_view op = OperationName(request.operation);
  const auto type = TypeFromName(request.type.value_or(u"REG_SZ"));
  // data is set only if type is too, which is what makes *type usable at the write below.
  const auto data = type ? EncodeData(*type, request.data) : std::nullopt;
  // Without a value name only the key is made; a type or data would have nowhere to go.
  if (request.valueName ? !data : (request.type || request.data)) {
    console.Err(InvalidSyntax(op));
    return 1;
  }
  Key key;
  if (int32_t error =
          platform::CreateRegistryKey(platform::HkeyLocalMachine(), request.subKey.c_str(),
                                      platform::kKeyRead | platform::kKeyWrite | request.view, key.out())) {
    return Fail(console, error);
  }
  if (request.valueName) {
    const std::u16string& name = *request.valueName;
    // A cancelled overwrite changes nothing: the value exists, so its key was there before the
    // create call above.
    if (ValueExists(key.get(), name) && !request.force &&
        !Confirm(console, u"Value " + ShownName(name) + u" exists, overwrite(Yes/No)? ")) {
      return Cancelled(console);
    }
    if (int32_t error = platform::SetRegistryValue(key.get(), name.c_str(), *type, data->data(),
                                                   static_cast<uint32_t>(data->size()))) {
      return Fail(console, error);
    }
  }
  return Done(console);
}

int Delete(const Request& request, Console& console) {
  // A value of the root itself can still be deleted, with /v or /ve.
  if (!request.valueName && request.subKey.empty()) {
    console.Err(InvalidKeyName(OperationName(request.operation)));  // never the whole root
    return 1;
  }
  Key key;
  // Opened before the question, so a missing key is reported without asking.
  if (int32_t error =
          platform::OpenRegistryKey(platform::HkeyLocalMachine(), request.subKey.c_str(), 0,
                                    platform::kKeyRead | platform::kKeySetValue | request.view, key.out())) {
    return Fail(console, error);
  }
  if (request.valueName) {
    const std::u16string& name = *request.valueName;
    if (!ValueExists(key.get(), name))
      return Fail(console, static_cast<int32_t>(platform::kErrorFileNotFound));
    if (!request.force &&
        !Confirm(console, u"Delete the registry value " + ShownName(name) + u" (Yes/No)? ")) {
      return Cancelled(console);
    }
    if (int32_t error = platform::DeleteRegistryValue(key.get(), name.c_str())) return Fail(console, error);
    return Done(console);
  }
  if (!request.force &&
      !Confirm(console, u"Permanently delete the registry key " + request.shownKey + u" (Yes/No)? ")) {
    return Cancelled(console);
  }
  if (int32_t error =
          platform::DeleteRegistryTree(platform::HkeyLocalMachine(), request.subKey.c_str(), request.view)) {
    return Fail(console, error);
  }
  return Done(console);
}

}  // namespace

// Returns 0 for success and for requested help, 1 for errors and cancelled operations.
int Run(const std::vector<std::u16string>& arguments, Console& console) {
  Request request;
  if (auto outcome = Parse(arguments, &request)) {
    if (outcome->toError) {
      console.Err(outcome->text);
    } else {
      console.Out(outcome->text);
    }
    return outcome->exitCode;
  }
  switch (request.operation) {
    case Operation::kQuery:
      return Query(request, console);
    case Operation::kAdd:
      return Add(request, console);
    case Operation::kDelete:
      return Delete(request, console);
  }
  return 1;
}

std::span<const OperationRow> OperationRows() { return kOperationRows; }
std::span<const OptionRow> OptionRows() { return kOptionRows; }

}  // namespace vexareg
