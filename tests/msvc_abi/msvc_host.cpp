// msvc_host: a host built the way the real one is (clang in MSVC mode, MSVC's C++ ABI, the
// Universal C runtime), loading plugEngineQOREL.dll from its own folder beside the engine
// stand-in, the project's message-buffer and log libraries and the leg's MSVC-built
// installation library. Every check prints one line; the last line counts them.
//
//   imports        every name the plug-in imports is exported by the DLL it names, and from
//                  vexa_install.dll exactly the four functions by MSVC's decorated names
//   exports        the ten entry points plainly, every class member by its MSVC name, each turned
//                  back into its declaration by the runtime's own undecorator, no g++ name
//   lifecycle      start-up, a product's service started and stopped, shutdown, with the
//                  installation library's buffers read and given back correctly
//   table          every slot of ICommonPluginInterface called through MSVC's table
//   wrapper        the plug-in's data handle wrapper read by its layout, and its table's one
//                  entry run on a copy (MSVC's deleting destructor without freeing)
//   class          IQORELInterface made through its exported constructor in the host's memory and
//                  destroyed through slot 0, for installed folders of 7, 15 and 3000 units (an
//                  inline string, a full heap buffer, a big over-aligned block)
//   heaps          every block the installation library handed out is no longer in use in
//                  ucrtbase's heap, and both heaps validate
#include "freestanding.h"
#include "leg_report.h"
#include "pe_tables.h"
#include "plugin_abi.h"

extern "C" {
__declspec(dllimport) void LegInstall_SetFolder(const wchar_t* folder);
__declspec(dllimport) const wchar_t* LegInstall_LastTree(int which);
__declspec(dllimport) int LegInstall_Calls(int function);
__declspec(dllimport) int LegInstall_HandedOut(int index, void** address, size_t* bytes);
}

namespace {

LegReport g_report;
wchar_t g_folder[1024];      // the leg's folder, with a trailing backslash
wchar_t g_pluginPath[1024];  // what GetModulePath reports

// The services the leg offers: command registration (2, 21) and events (3, 31).
int g_commandService, g_eventService;
int g_gets, g_releases, g_registrations;
LegText g_wrapperFindings;  // empty while the event registration's wrapper checked out
bool g_wrapperSeen = false;

bool Equal(const wchar_t* a, const wchar_t* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void Append(wchar_t* target, size_t capacity, const wchar_t* text) {
  size_t n = WideLength(target);
  while (*text != 0 && n + 1 < capacity) target[n++] = *text++;
  target[n] = 0;
}

void* GetInterface(SPluginInterfaceOrganizer*, VEXA_InterfaceID id) {
  ++g_gets;
  if (id.moduleId == 2 && id.interfaceId == 21) return &g_commandService;
  if (id.moduleId == 3 && id.interfaceId == 31) return &g_eventService;
  return nullptr;
}

int32_t ReleaseInterface(SPluginInterfaceOrganizer*, void*) {
  ++g_releases;
  return 0;
}

// The event registration request: a wrapper of the plug-in's, read by its layout; then its one
// table entry is run on a copy that holds a handle of the host's, which it must destroy.
void InspectRegistration(void* in) {
  g_wrapperSeen = true;
  const auto* wrapper = static_cast<const WrapperLayout*>(in);
  const struct {
    uint32_t nameId;
    int32_t value;
  } items[] = {{132878, 0x40016002}, {133073, 10007}, {133074, 100071}};
  for (const auto& item : items) {
    int32_t value = 0;
    if (VEXA_Msg_GetInt32At(wrapper->handle, item.nameId, 0, &value) != 0 || value != item.value) {
      g_wrapperFindings << "item ";
      g_wrapperFindings.Number(item.nameId) << " reads ";
      g_wrapperFindings.Hex(static_cast<uint32_t>(value)) << "; ";
    }
  }
  if (wrapper->head != nullptr || wrapper->count != 0) g_wrapperFindings << "the container is not empty; ";

  WrapperLayout copy = *wrapper;
  if (VEXA_Msg_CreateDataHandle(7, &copy.handle) != 0) {
    g_wrapperFindings << "no handle for the copy; ";
    return;
  }
  const VEXA_DataHandle hostHandle = copy.handle;
  using DeletingDestructor = void* (*)(void* self, unsigned int flags);
  const auto destroy = reinterpret_cast<DeletingDestructor>(copy.table[0]);
  void* returned = destroy(&copy, 0);
  if (returned != &copy) g_wrapperFindings << "slot 0 did not answer this; ";
  uint32_t nameId = 0;
  if (VEXA_Msg_GetNameID(hostHandle, &nameId) == 0) {
    g_wrapperFindings << "slot 0 left the handle alive; ";
    VEXA_DataHandle leftover = hostHandle;
    VEXA_Msg_DestroyDataHandle(&leftover);
  }
}

int32_t CallInterfaceFunc(SPluginInterfaceOrganizer*, void* iface, uint32_t funcId, void* in, void*) {
  if (iface == &g_commandService && (funcId == 14099 || funcId == 14100)) return 0;
  if (iface == &g_eventService && (funcId == 24099 || funcId == 24100)) {
    if (funcId == 24099 && in != nullptr) InspectRegistration(in);
    ++g_registrations;
    return 0;
  }
  return static_cast<int32_t>(0xE0140001);
}

const wchar_t* GetModulePath(SPluginInterfaceOrganizer*) { return g_pluginPath; }

SPluginInterfaceOrganizer MakeOrganizer() {
  SPluginInterfaceOrganizer organizer = {};
  organizer.GetInterface = GetInterface;
  organizer.ReleaseInterface = ReleaseInterface;
  organizer.CallInterfaceFunc = CallInterfaceFunc;
  organizer.GetModulePath = GetModulePath;
  return organizer;
}

void CommandFor(VEXA_Command& command, const wchar_t* product) {
  memset(&command, 0, sizeof command);
  for (size_t i = 0; product[i] != 0 && i < 129; ++i) command.wszProductId[i] = product[i];
}

// The machine's client GUID, so that start-up needs no configuration repository.
bool SeedClientGuid() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrova\\VEXA", 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != 0) {
    return false;
  }
  const wchar_t guid[] = L"6d5b3b0e-8a4f-4c1e-9d43-msvc-abi-leg";
  const long written = RegSetValueExW(key, L"QOREL_GUID", 0, REG_SZ, guid, sizeof guid);
  RegCloseKey(key);
  return written == 0;
}

// ---- imports ----------------------------------------------------------------------------

void CheckImports(HMODULE plugin) {
  const char* const expected[] = {
      "?GetInstalledFolder@@YAHAEAV?$basic_string@_WU?$char_traits@_W@std@@V?$allocator@_W@2@@std@@@Z",
      "?CoordinateBackSlash@@YAHAEAV?$basic_string@_WU?$char_traits@_W@std@@V?$allocator@_W@2@@std@@@Z",
      "?CreateDirectoryTree@@YAHAEAV?$basic_string@_WU?$char_traits@_W@std@@V?$allocator@_W@2@@std@@HH@Z",
      ("?CreateDirectoryTreeWithEveryoneReadWrite@@YAHAEAV?$basic_string@_WU?$char_traits@_W@std@@V?$"
       "allocator@_W@"
       "2@@std@@@Z")};
  bool seen[4] = {};
  LegText unresolved, installUnexpected;
  int count = 0;
  pe::ForEachImport(plugin, [&](const char* dll, const char* name) {
    ++count;
    wchar_t wide[260];
    size_t i = 0;
    for (; dll[i] != 0 && i < 259; ++i) wide[i] = static_cast<wchar_t>(dll[i]);
    wide[i] = 0;
    HMODULE provider = LoadLibraryW(wide);
    if (name == nullptr) return;
    if (provider == nullptr || GetProcAddress(provider, name) == nullptr)
      unresolved << dll << "!" << name << " ";
    if (provider != nullptr) FreeLibrary(provider);
    bool isInstall = true;
    const char* installName = "vexa_install.dll";
    for (size_t k = 0; installName[k] != 0 || dll[k] != 0; ++k) {
      const char a = dll[k] >= 'A' && dll[k] <= 'Z' ? static_cast<char>(dll[k] + 32) : dll[k];
      if (a != installName[k]) {
        isInstall = false;
        break;
      }
    }
    if (!isInstall) return;
    bool known = false;
    for (int e = 0; e < 4; ++e) {
      if (SameBytes(name, expected[e])) seen[e] = known = true;
    }
    if (!known) installUnexpected << name << " ";
  });
  LegText detail;
  detail.Number(static_cast<uint64_t>(count)) << " imports; unresolved: " << unresolved.Text();
  g_report.Check("imports: every imported name is exported by its DLL", count > 0 && unresolved.Empty(),
                 detail);
  LegText install;
  install << "unexpected: " << installUnexpected.Text();
  for (int e = 0; e < 4; ++e) {
    if (!seen[e]) install << " missing: " << expected[e];
  }
  g_report.Check("imports: vexa_install.dll by MSVC's four decorated names",
                 installUnexpected.Empty() && seen[0] && seen[1] && seen[2] && seen[3], install);
}

// ---- exports ----------------------------------------------------------------------------

struct ExpectedExport {
  const char* declaration;  // what the undecorator gives for the decorated name
  bool seen;
};

ExpectedExport g_classExports[] = {
    {"public: __cdecl IQORELInterface::IQORELInterface(struct SPluginInterfaceOrganizer * __ptr64) __ptr64",
     false},
    {"public: virtual __cdecl IQORELInterface::~IQORELInterface(void) __ptr64", false},
    {"public: virtual unsigned int __cdecl IQORELInterface::GetModuleID(void) __ptr64", false},
    {"public: virtual unsigned int __cdecl IQORELInterface::GetInterfaceID(void) __ptr64", false},
    {"public: virtual void __cdecl IQORELInterface::GetModuleVersion(struct VersionInfo * __ptr64) __ptr64",
     false},
    {"public: virtual int __cdecl IQORELInterface::CallFunc(unsigned int,void * __ptr64,void * __ptr64) "
     "__ptr64",
     false},
    {"public: int __cdecl IQORELInterface::Initialize(void) __ptr64", false},
    {"public: int __cdecl IQORELInterface::CreateGUID(void) __ptr64", false},
    {"public: int __cdecl IQORELInterface::IniEngine(void) __ptr64", false},
    {"public: int __cdecl IQORELInterface::UnInitialize(void) __ptr64", false},
    {"public: int __cdecl IQORELInterface::RegiCommands(void) __ptr64", false},
    {"public: int __cdecl IQORELInterface::UnregiCommands(void) __ptr64", false},
    {"public: void __cdecl IQORELInterface::SetShutdownFlag(void) __ptr64", false},
    {"protected: void __cdecl IQORELInterface::Convert2FBDataEx(struct _VEXA_FeedbackData const & "
     "__ptr64,struct "
     "_VEXA_FeedbackDataEx & __ptr64) __ptr64",
     false},
    {"protected: int __cdecl IQORELInterface::PrepareClientFeedbackData(struct VEXA_Command const & "
     "__ptr64,class "
     "std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> > & __ptr64,class "
     "std::vector<unsigned char,class std::allocator<unsigned char> > & __ptr64,class std::vector<class "
     "std::basic_string<char16_t,struct std::char_traits<char16_t>,class std::allocator<char16_t> >,class "
     "std::allocator<class std::basic_string<char16_t,struct std::char_traits<char16_t>,class "
     "std::allocator<char16_t> > > > & __ptr64,class std::vector<char16_t const * __ptr64,class "
     "std::allocator<char16_t const * __ptr64> > & __ptr64,struct _VEXA_FeedbackDataEx & __ptr64) __ptr64",
     false},
};

const char* const kEntryPoints[] = {"Plugin_Interface_Initialize",      "Plugin_Interface_PostInitialize",
                                    "Plugin_Interface_PreUninitialize", "Plugin_Interface_Uninitialize",
                                    "Plugin_Interface_QueryInterface",  "Plugin_Interface_Release",
                                    "Plugin_Interface_GetModuleID",     "Plugin_Interface_GetModuleVersion",
                                    "Plugin_Interface_CallFunc",        "Plugin_Interface_OnNotify"};

void CheckExports(HMODULE plugin) {
  bool entrySeen[10] = {};
  LegText unexpected;
  pe::ForEachExport(plugin, [&](const char* name) {
    for (int i = 0; i < 10; ++i) {
      if (SameBytes(name, kEntryPoints[i])) {
        entrySeen[i] = true;
        return;
      }
    }
    if (name[0] == '?') {
      char* declaration = __unDName(nullptr, name, 0, malloc, free, 0);
      bool known = false;
      for (ExpectedExport& e : g_classExports) {
        if (declaration != nullptr && !e.seen && SameBytes(declaration, e.declaration)) e.seen = known = true;
      }
      if (!known) unexpected << "[" << (declaration != nullptr ? declaration : name) << "] ";
      free(declaration);
      return;
    }
    unexpected << "[" << name << "] ";
  });
  LegText entries;
  bool allEntries = true;
  for (int i = 0; i < 10; ++i) {
    if (!entrySeen[i]) {
      allEntries = false;
      entries << kEntryPoints[i] << " ";
    }
  }
  g_report.Check("exports: the ten entry points by their plain names", allEntries, entries << "missing");
  LegText members;
  bool allMembers = true;
  for (const ExpectedExport& e : g_classExports) {
    if (!e.seen) {
      allMembers = false;
      members << "missing: " << e.declaration << "; ";
    }
  }
  g_report.Check("exports: every IQORELInterface member by MSVC's name, undecorated to its declaration",
                 allMembers, members);
  g_report.Check("exports: nothing else (no name of g++'s)", unexpected.Empty(), unexpected);
}

// ---- lifecycle and table ----------------------------------------------------------------

template <class Fn>
Fn Export(HMODULE plugin, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(plugin, name));
}

LegText ResultText(const char* step, int32_t result) {
  LegText text;
  text << step << " answered ";
  text.Hex(static_cast<uint32_t>(result));
  return text;
}

void CheckTable(HMODULE plugin, ICommonPluginInterface* iface) {
  const auto callFunc = Export<PFN_CallFunc>(plugin, "Plugin_Interface_CallFunc");
  LegText detail;
  const uint32_t moduleId = iface->GetModuleID();
  const uint32_t interfaceId = iface->GetInterfaceID();
  VersionInfo version = {};
  iface->GetModuleVersion(&version);
  detail << "slot 1 ";
  detail.Number(moduleId) << ", slot 2 ";
  detail.Number(interfaceId) << ", slot 3 ";
  detail.Number(version.major) << ".";
  detail.Number(version.minor) << ".";
  detail.Number(version.build);
  g_report.Check("table: slots 1 to 3 answer 10007, 100071 and 6.5.1143",
                 moduleId == kModuleId && interfaceId == kInterfaceId && version.major == 6 &&
                     version.minor == 5 && version.build == 1143,
                 detail);
  const int32_t unknown = iface->CallFunc(kUnknownFunction, nullptr, nullptr);
  const int32_t viaExport = callFunc != nullptr ? callFunc(iface, kUnknownFunction, nullptr, nullptr) : 0;
  g_report.Check("table: slot 4 and Plugin_Interface_CallFunc refuse an unknown function with 0xe0ff0002",
                 unknown == kUnknownFunctionResult && viaExport == kUnknownFunctionResult,
                 ResultText("slot 4", unknown) << ", the export " << ResultText("", viaExport).Text());

  VEXA_Command command;
  CommandFor(command, L"msvc.leg");
  VEXA_CommandReply reply = {};
  // The leg offers no configuration repository, so the new context's stored options cannot be
  // applied: the start answers the missing service after the context was allocated, and the
  // stop the engine's "not started".
  const int32_t started = iface->CallFunc(kCtxStartService, &command, &reply);
  LegText sharedFolder;
  sharedFolder << "the installation library got [" << LegInstall_LastTree(1) << "]";
  const wchar_t* tree = LegInstall_LastTree(1);
  const size_t length = WideLength(tree);
  const wchar_t suffix[] = L"\\QOREL\\msvc.leg\\";
  const size_t suffixLength = WideLength(suffix);
  const bool endsWithProduct = length > suffixLength && Equal(tree + length - suffixLength, suffix);
  g_report.Check(
      "table: slot 4 runs a product's start: its working folder made by the installation library, "
      "0xe0ff000d without a repository",
      started == kServiceUnavailable && reply.nResult == started && endsWithProduct,
      ResultText("CtxStartService", started) << "; " << sharedFolder.Text());
  const int32_t stopped = iface->CallFunc(kCtxStopService, &command, &reply);
  g_report.Check("table: slot 4 runs its stop: 0xe0250015, the service never started", stopped == kNotStarted,
                 ResultText("CtxStopService", stopped));
}

void CheckLifecycle(HMODULE plugin) {
  const auto getModuleId = Export<PFN_GetModuleID>(plugin, "Plugin_Interface_GetModuleID");
  const auto getModuleVersion = Export<PFN_GetModuleVersion>(plugin, "Plugin_Interface_GetModuleVersion");
  const auto initialize = Export<PFN_Initialize>(plugin, "Plugin_Interface_Initialize");
  const auto postInitialize = Export<PFN_Lifecycle>(plugin, "Plugin_Interface_PostInitialize");
  const auto queryInterface = Export<PFN_QueryInterface>(plugin, "Plugin_Interface_QueryInterface");
  const auto release = Export<PFN_Release>(plugin, "Plugin_Interface_Release");
  const auto preUninitialize = Export<PFN_Lifecycle>(plugin, "Plugin_Interface_PreUninitialize");
  const auto uninitialize = Export<PFN_Lifecycle>(plugin, "Plugin_Interface_Uninitialize");
  if (!getModuleId || !getModuleVersion || !initialize || !postInitialize || !queryInterface || !release ||
      !preUninitialize || !uninitialize) {
    g_report.Check("lifecycle: the entry points resolve", false);
    return;
  }
  VersionInfo version = {};
  getModuleVersion(&version);
  g_report.Check(
      "lifecycle: module 10007, version 6.5.1143 before start-up",
      getModuleId() == kModuleId && version.major == 6 && version.minor == 5 && version.build == 1143);

  LegInstall_SetFolder(L"C:\\vexa-leg\\installed");
  SPluginInterfaceOrganizer organizer = MakeOrganizer();
  const int32_t initialized = initialize(&organizer);
  LegText installedTree;
  installedTree << "the engine log folder reached the installation library as [" << LegInstall_LastTree(0)
                << "]";
  g_report.Check(
      "lifecycle: Plugin_Interface_Initialize, the engine log folder built from the installed folder",
      initialized >= 0 && Equal(LegInstall_LastTree(0), L"C:\\vexa-leg\\installed\\Debug\\10007\\"),
      ResultText("Initialize", initialized) << "; " << installedTree.Text());
  if (initialized < 0) return;
  const int32_t posted = postInitialize();
  g_report.Check("lifecycle: Plugin_Interface_PostInitialize", posted >= 0,
                 ResultText("PostInitialize", posted));
  g_report.Check(
      "wrapper: the event registration request read at its layout; slot 0 destroys a copy's handle and "
      "answers this",
      g_wrapperSeen && g_wrapperFindings.Empty(),
      g_wrapperSeen ? g_wrapperFindings : LegText() << "no registration reached the host");

  ICommonPluginInterface* iface = queryInterface(kInterfaceId);
  g_report.Check("lifecycle: Plugin_Interface_QueryInterface gives the interface", iface != nullptr);
  if (iface != nullptr) {
    CheckTable(plugin, iface);
    release(iface);
  }
  const int32_t preUninitialized = preUninitialize();
  g_report.Check("lifecycle: Plugin_Interface_PreUninitialize", preUninitialized >= 0,
                 ResultText("PreUninitialize", preUninitialized));
  const int32_t uninitialized = uninitialize();
  g_report.Check("lifecycle: Plugin_Interface_Uninitialize answers 0x20250001", uninitialized == 0x20250001,
                 ResultText("Uninitialize", uninitialized));
  LegText balance;
  balance.Number(static_cast<uint64_t>(g_gets)) << " interfaces obtained, ";
  balance.Number(static_cast<uint64_t>(g_releases)) << " released";
  g_report.Check("lifecycle: every interface obtained was released", g_gets > 0 && g_gets == g_releases,
                 balance);
}

// Whether the block is allocated in the heap, by a walk of it.
bool InUse(HANDLE heap, const void* block) {
  PROCESS_HEAP_ENTRY entry = {};
  bool found = false;
  HeapLock(heap);
  while (HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && entry.lpData == block) found = true;
  }
  HeapUnlock(heap);
  return found;
}

// ---- the exported class -----------------------------------------------------------------

// The members a host calls, resolved by their decorated names; on x64 a member is called with
// `this` as the first argument, so each is a plain function here.
struct ClassExports {
  void* (*construct)(void* self, SPluginInterfaceOrganizer* organizer);
  void (*destroy)(void* self);
  uint32_t (*getModuleId)(void* self);
  uint32_t (*getInterfaceId)(void* self);
  void (*getModuleVersion)(void* self, VersionInfo* version);
  int32_t (*callFunc)(void* self, uint32_t funcId, void* in, void* out);
  int32_t (*createGuid)(void* self);
  void (*setShutdownFlag)(void* self);
  bool Complete() const {
    return construct && destroy && getModuleId && getInterfaceId && getModuleVersion && callFunc &&
           createGuid && setShutdownFlag;
  }
};

ClassExports ResolveClass(HMODULE plugin) {
  ClassExports c = {};
  c.construct =
      Export<decltype(c.construct)>(plugin, "??0IQORELInterface@@QEAA@PEAUSPluginInterfaceOrganizer@@@Z");
  c.destroy = Export<decltype(c.destroy)>(plugin, "??1IQORELInterface@@UEAA@XZ");
  c.getModuleId = Export<decltype(c.getModuleId)>(plugin, "?GetModuleID@IQORELInterface@@UEAAIXZ");
  c.getInterfaceId = Export<decltype(c.getInterfaceId)>(plugin, "?GetInterfaceID@IQORELInterface@@UEAAIXZ");
  c.getModuleVersion = Export<decltype(c.getModuleVersion)>(
      plugin, "?GetModuleVersion@IQORELInterface@@UEAAXPEAUVersionInfo@@@Z");
  c.callFunc = Export<decltype(c.callFunc)>(plugin, "?CallFunc@IQORELInterface@@UEAAHIPEAX0@Z");
  c.createGuid = Export<decltype(c.createGuid)>(plugin, "?CreateGUID@IQORELInterface@@QEAAHXZ");
  c.setShutdownFlag =
      Export<decltype(c.setShutdownFlag)>(plugin, "?SetShutdownFlag@IQORELInterface@@QEAAXXZ");
  return c;
}

void CheckClassWithFolder(const ClassExports& c, const char* label, const wchar_t* installed,
                          const wchar_t* expectedTree) {
  LegInstall_SetFolder(installed);
  SPluginInterfaceOrganizer organizer = MakeOrganizer();
  void* memory = operator new(32);  // what sizeof(IQORELInterface) is to a host
  void* self = c.construct(memory, &organizer);
  LegText detail;
  bool passed = self == memory;
  if (!passed) detail << ": the constructor did not answer this";
  const bool treeRight = Equal(LegInstall_LastTree(0), expectedTree);
  if (!treeRight) detail << ": the installation library got [" << LegInstall_LastTree(0) << "]";
  passed = passed && treeRight;

  VersionInfo version = {};
  c.getModuleVersion(memory, &version);
  const bool members = c.getModuleId(memory) == kModuleId && c.getInterfaceId(memory) == kInterfaceId &&
                       version.build == 1143 &&
                       c.callFunc(memory, kUnknownFunction, nullptr, nullptr) == kUnknownFunctionResult &&
                       c.createGuid(memory) == kResultFailed;
  auto* iface = static_cast<ICommonPluginInterface*>(memory);
  const bool slots = iface->GetModuleID() == kModuleId && iface->GetInterfaceID() == kInterfaceId;
  c.setShutdownFlag(memory);
  VEXA_Command command;
  CommandFor(command, L"msvc.leg");
  VEXA_CommandReply reply = {};
  const bool refuses = iface->CallFunc(kCtxStartService, &command, &reply) == kResultFailed;
  if (!members) detail << ": an exported member answered wrongly";
  if (!slots) detail << ": a table slot answered wrongly";
  if (!refuses) detail << ": a command ran after SetShutdownFlag";
  delete iface;  // MSVC: slot 0 with flags 1, which frees with the runtime's free
  LegText name;
  name << "class, installed folder of " << label
       << ": made by the exported constructor, members and slots answer, slot 0 destroys and frees";
  g_report.Check(name.Text(), passed && members && slots && refuses, detail);
}

void CheckClass(HMODULE plugin) {
  const ClassExports c = ResolveClass(plugin);
  if (!c.Complete()) {
    g_report.Check("class: the members resolve by their MSVC names", false);
    return;
  }
  static wchar_t big[3100];
  static wchar_t bigTree[3200];
  const wchar_t stem[] = L"C:\\vexa-leg\\";
  size_t n = 0;
  for (; stem[n] != 0; ++n) big[n] = stem[n];
  for (; n < 3000; ++n) big[n] = (n % 10 == 0) ? L'\\' : L'b';
  big[n] = 0;
  for (size_t i = 0; i <= n; ++i) bigTree[i] = big[i];
  Append(bigTree, 3200, L"\\Debug\\10007\\");

  CheckClassWithFolder(c, "7 units (inline, grown by CoordinateBackSlash)", L"C:\\leg7",
                       L"C:\\leg7\\Debug\\10007\\");
  CheckClassWithFolder(c, "15 units (a full heap buffer)", L"C:\\vexa-leg\\015",
                       L"C:\\vexa-leg\\015\\Debug\\10007\\");
  CheckClassWithFolder(c, "3000 units (a big block)", big, bigTree);

  // The destructor export on an object in the host's own memory: it destroys and leaves the
  // memory to the host.
  LegInstall_SetFolder(L"C:\\vexa-leg\\installed");
  SPluginInterfaceOrganizer organizer = MakeOrganizer();
  void* memory = malloc(32);
  c.construct(memory, &organizer);
  c.destroy(memory);
  const bool stillOwned = InUse(reinterpret_cast<HANDLE>(_get_heap_handle()), memory);
  free(memory);
  g_report.Check("class: the exported destructor destroys an object in the host's memory and frees nothing",
                 stillOwned);
}

// ---- heaps ------------------------------------------------------------------------------

void CheckHeaps() {
  const HANDLE crtHeap = reinterpret_cast<HANDLE>(_get_heap_handle());
  // The walk must see a block that is in use, or its "not in use" proves nothing.
  void* probe = malloc(100);
  const bool walkSees = InUse(crtHeap, probe);
  free(probe);
  LegText kept;
  void* address = nullptr;
  size_t bytes = 0;
  const int handedOut = LegInstall_HandedOut(0, &address, &bytes);
  for (int i = 0; i < handedOut; ++i) {
    LegInstall_HandedOut(i, &address, &bytes);
    if (InUse(crtHeap, address)) {
      kept.Hex(reinterpret_cast<uintptr_t>(address)) << " (";
      kept.Number(bytes) << " bytes) ";
    }
  }
  LegText detail;
  detail.Number(static_cast<uint64_t>(handedOut)) << " blocks handed out; still in use: " << kept.Text();
  if (!walkSees) detail << "; the heap walk does not see a live block";
  g_report.Check("heaps: every buffer the installation library handed out went back to ucrtbase's heap",
                 walkSees && handedOut > 0 && kept.Empty(), detail);
  g_report.Check("heaps: ucrtbase's heap and the process heap validate",
                 HeapValidate(crtHeap, 0, nullptr) != 0 && HeapValidate(GetProcessHeap(), 0, nullptr) != 0);
}

}  // namespace

extern "C" int HostMain() {
  GetModuleFileNameW(nullptr, g_folder, 1024);
  size_t cut = WideLength(g_folder);
  while (cut > 0 && g_folder[cut - 1] != L'\\') --cut;
  g_folder[cut] = 0;
  Append(g_pluginPath, 1024, g_folder);
  Append(g_pluginPath, 1024, L"plugEngineQOREL.dll");

  g_report.Check("setup: the client GUID in the registry", SeedClientGuid());
  HMODULE plugin = LoadLibraryExW(g_pluginPath, nullptr, 0);
  LegText loadDetail;
  loadDetail << "LoadLibraryExW(" << g_pluginPath << ") failed with error ";
  loadDetail.Number(GetLastError());
  g_report.Check("setup: the plug-in loads", plugin != nullptr, loadDetail);
  if (plugin != nullptr) {
    CheckImports(plugin);
    CheckExports(plugin);
    CheckLifecycle(plugin);
    CheckClass(plugin);
    FreeLibrary(plugin);
  }
  CheckHeaps();
  const int code = g_report.Finish("msvc_abi");
  ExitProcess(static_cast<unsigned int>(code));
  return code;
}
