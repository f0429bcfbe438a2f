// msvc_linked_host: a host that uses the exported class as MSVC code does, through the DLL's
// import library: the class declared __declspec(dllimport), constructed with new (32 bytes of
// the host's heap), its members called by name, destroyed with delete (slot 0, flags 1). That
// it links at all shows that every name clang's MSVC mangling gives the declarations is
// exported; the run shows that each import reaches the member GetProcAddress finds by its
// decorated name.
#include "freestanding.h"
#include "leg_report.h"
#include "plugin_abi.h"

namespace std {
template <class E>
struct char_traits;
template <class T>
class allocator;
template <class E, class Traits = char_traits<E>, class Alloc = allocator<E>>
class basic_string;
template <class T, class Alloc = allocator<T>>
class vector;
using string = basic_string<char>;
using u16string = basic_string<char16_t>;
}  // namespace std

struct _VEXA_FeedbackData;
struct _VEXA_FeedbackDataEx;

class __declspec(dllimport) IQORELInterface : public ICommonPluginInterface {
 public:
  explicit IQORELInterface(SPluginInterfaceOrganizer* organizer);
  ~IQORELInterface() override;
  IQORELInterface(const IQORELInterface&) = delete;
  IQORELInterface& operator=(const IQORELInterface&) = delete;
  uint32_t GetModuleID() override;
  uint32_t GetInterfaceID() override;
  void GetModuleVersion(VersionInfo* version) override;
  int32_t CallFunc(uint32_t funcId, void* in, void* out) override;
  int32_t Initialize();
  int32_t CreateGUID();
  int32_t IniEngine();
  int32_t UnInitialize();
  int32_t RegiCommands();
  int32_t UnregiCommands();
  void SetShutdownFlag();

 protected:
  void Convert2FBDataEx(const _VEXA_FeedbackData& older, _VEXA_FeedbackDataEx& request);
  int32_t PrepareClientFeedbackData(const VEXA_Command& command, std::string& schemaId,
                                    std::vector<uint8_t>& data, std::vector<std::u16string>& files,
                                    std::vector<const char16_t*>& filePointers,
                                    _VEXA_FeedbackDataEx& request);

 private:
  void* m_pEngine;
  SPluginInterfaceOrganizer* m_pOrganizer;
  uint8_t m_bShutdown;
};
static_assert(sizeof(IQORELInterface) == 32, "the table pointer and three fields");

extern "C" __declspec(dllimport) void LegInstall_SetFolder(const wchar_t* folder);

namespace {

LegReport g_report;

void* NoInterface(SPluginInterfaceOrganizer*, VEXA_InterfaceID) { return nullptr; }
int32_t ReleaseNothing(SPluginInterfaceOrganizer*, void*) { return 0; }
int32_t CallNothing(SPluginInterfaceOrganizer*, void*, uint32_t, void*, void*) {
  return static_cast<int32_t>(0xE0140001);
}
const wchar_t* NoPath(SPluginInterfaceOrganizer*) { return L""; }

// The protected members, reached as a derived class of the host's would.
struct Derived : IQORELInterface {
  static void* Convert() {
    auto member = &Derived::Convert2FBDataEx;
    void* address = nullptr;
    memcpy(&address, &member, sizeof address);
    return address;
  }
  static void* Prepare() {
    auto member = &Derived::PrepareClientFeedbackData;
    void* address = nullptr;
    memcpy(&address, &member, sizeof address);
    return address;
  }
};

template <class Member>
void* AddressOf(Member member) {
  static_assert(sizeof(Member) == sizeof(void*), "a member of a class of single inheritance");
  void* address = nullptr;
  memcpy(&address, &member, sizeof address);
  return address;
}

}  // namespace

extern "C" int HostMain() {
  static wchar_t path[1024];
  GetModuleFileNameW(nullptr, path, 1024);
  size_t cut = WideLength(path);
  while (cut > 0 && path[cut - 1] != L'\\') --cut;
  const wchar_t name[] = L"plugEngineQOREL.dll";
  for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) path[cut + i] = name[i];
  HMODULE plugin = LoadLibraryW(path);  // already loaded through the imports; this finds it

  // Non-virtual members: the import of each is the function its decorated name exports.
  const struct {
    const char* decorated;
    void* imported;
  } members[] = {
      {"?Initialize@IQORELInterface@@QEAAHXZ", AddressOf(&IQORELInterface::Initialize)},
      {"?CreateGUID@IQORELInterface@@QEAAHXZ", AddressOf(&IQORELInterface::CreateGUID)},
      {"?IniEngine@IQORELInterface@@QEAAHXZ", AddressOf(&IQORELInterface::IniEngine)},
      {"?UnInitialize@IQORELInterface@@QEAAHXZ", AddressOf(&IQORELInterface::UnInitialize)},
      {"?RegiCommands@IQORELInterface@@QEAAHXZ", AddressOf(&IQORELInterface::RegiCommands)},
      {"?UnregiCommands@IQORELInterface@@QEAAHXZ", AddressOf(&IQORELInterface::UnregiCommands)},
      {"?SetShutdownFlag@IQORELInterface@@QEAAXXZ", AddressOf(&IQORELInterface::SetShutdownFlag)},
      {"?Convert2FBDataEx@IQORELInterface@@IEAAXAEBU_VEXA_FeedbackData@@AEAU_VEXA_FeedbackDataEx@@@Z",
       Derived::Convert()},
  };
  LegText mismatched;
  for (const auto& m : members) {
    if (plugin == nullptr || GetProcAddress(plugin, m.decorated) != m.imported)
      mismatched << m.decorated << " ";
  }
  void* prepare = Derived::Prepare();
  g_report.Check("linked: each imported member is the export of its decorated name",
                 mismatched.Empty() && prepare != nullptr, mismatched);

  LegInstall_SetFolder(L"C:\\vexa-leg\\linked");
  SPluginInterfaceOrganizer organizer = {};
  organizer.GetInterface = NoInterface;
  organizer.ReleaseInterface = ReleaseNothing;
  organizer.CallInterfaceFunc = CallNothing;
  organizer.GetModulePath = NoPath;
  IQORELInterface* object = new IQORELInterface(&organizer);
  VersionInfo version = {};
  object->IQORELInterface::GetModuleVersion(&version);
  LegText detail;
  detail << "GetModuleID ";
  detail.Number(object->IQORELInterface::GetModuleID()) << ", GetInterfaceID ";
  detail.Number(object->IQORELInterface::GetInterfaceID()) << ", CallFunc of an unknown ID ";
  detail.Hex(static_cast<uint32_t>(object->IQORELInterface::CallFunc(kUnknownFunction, nullptr, nullptr)));
  detail << ", CreateGUID ";
  detail.Hex(static_cast<uint32_t>(object->CreateGUID())) << ", RegiCommands ";
  detail.Hex(static_cast<uint32_t>(object->RegiCommands())) << ", IniEngine ";
  detail.Hex(static_cast<uint32_t>(object->IniEngine()));
  g_report.Check(
      "linked: the members answer as documented for an object whose engine is not loaded",
      object->IQORELInterface::GetModuleID() == kModuleId &&
          object->IQORELInterface::GetInterfaceID() == kInterfaceId && version.major == 6 &&
          version.minor == 5 && version.build == 1143 &&
          object->IQORELInterface::CallFunc(kUnknownFunction, nullptr, nullptr) == kUnknownFunctionResult &&
          object->CreateGUID() == kResultFailed &&
          object->RegiCommands() == static_cast<int32_t>(0xE0FF000D) && object->IniEngine() == 0x20250001,
      detail);
  object->SetShutdownFlag();
  ICommonPluginInterface* iface = object;
  const int32_t refused = iface->CallFunc(kCtxStartService, nullptr, nullptr);
  g_report.Check("linked: after SetShutdownFlag a command is refused through the table",
                 refused == kResultFailed);
  delete object;
  g_report.Check("linked: HeapValidate after delete (slot 0 freed the host's block in ucrtbase's heap)",
                 HeapValidate(reinterpret_cast<HANDLE>(_get_heap_handle()), 0, nullptr) != 0);
  const int code = g_report.Finish("msvc_abi_linked");
  ExitProcess(static_cast<unsigned int>(code));
  return code;
}
