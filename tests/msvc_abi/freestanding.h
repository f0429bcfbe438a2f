// What the MSVC-ABI leg's host and installation library take from Windows and the Universal C
// runtime, declared here: they are compiled by clang in MSVC mode without any MSVC or Windows
// headers, and linked against mingw-w64's import libraries (kernel32, advapi32, ucrtbase).
#pragma once

using size_t = decltype(sizeof(0));
using uintptr_t = unsigned long long;
using intptr_t = long long;
using uint8_t = unsigned char;
using uint16_t = unsigned short;
using uint32_t = unsigned int;
using uint64_t = unsigned long long;
using int32_t = int;
using HANDLE = void*;
using HMODULE = void*;
using BOOL = int;
using DWORD = unsigned long;

extern "C" {
// ucrtbase.dll: the heap every MSVC-built module shares; under Wine a private heap of its own.
__declspec(dllimport) void* malloc(size_t size);
__declspec(dllimport) void free(void* block);
__declspec(dllimport) intptr_t _get_heap_handle(void);
__declspec(dllimport) char* __unDName(char* out, const char* name, int outLength, void* (*alloc)(size_t),
                                      void (*release)(void*), unsigned short flags);
__declspec(dllimport) int puts(const char* text);
__declspec(dllimport) int fflush(void* stream);

// Defined in freestanding.cpp.
void* memset(void* target, int value, size_t count);
void* memcpy(void* target, const void* source, size_t count);
void* memmove(void* target, const void* source, size_t count);
int memcmp(const void* a, const void* b, size_t count);

// kernel32.dll
struct PROCESS_HEAP_ENTRY {
  void* lpData;
  DWORD cbData;
  uint8_t cbOverhead;
  uint8_t iRegionIndex;
  uint16_t wFlags;
  uint8_t unionData[24];
};
inline constexpr uint16_t PROCESS_HEAP_ENTRY_BUSY = 0x0004;
__declspec(dllimport) HANDLE __stdcall GetProcessHeap(void);
__declspec(dllimport) BOOL __stdcall HeapValidate(HANDLE heap, DWORD flags, const void* block);
__declspec(dllimport) BOOL __stdcall HeapWalk(HANDLE heap, PROCESS_HEAP_ENTRY* entry);
__declspec(dllimport) BOOL __stdcall HeapLock(HANDLE heap);
__declspec(dllimport) BOOL __stdcall HeapUnlock(HANDLE heap);
__declspec(dllimport) HMODULE __stdcall LoadLibraryExW(const wchar_t* path, HANDLE file, DWORD flags);
__declspec(dllimport) HMODULE __stdcall LoadLibraryW(const wchar_t* path);
__declspec(dllimport) BOOL __stdcall FreeLibrary(HMODULE module);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) DWORD __stdcall GetModuleFileNameW(HMODULE module, wchar_t* path, DWORD size);
__declspec(dllimport) DWORD __stdcall GetLastError(void);
__declspec(dllimport) BOOL __stdcall CreateDirectoryW(const wchar_t* path, void* security);
__declspec(dllimport) DWORD __stdcall GetFileAttributesW(const wchar_t* path);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) wchar_t* __stdcall GetCommandLineW(void);

// advapi32.dll
using HKEY = void*;
__declspec(dllimport) long __stdcall RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved,
                                                     wchar_t* cls, DWORD options, DWORD access,
                                                     void* security, HKEY* result, DWORD* disposition);
__declspec(dllimport) long __stdcall RegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type,
                                                    const void* data, DWORD size);
__declspec(dllimport) long __stdcall RegCloseKey(HKEY key);
}

inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD KEY_WOW64_64KEY = 0x0100;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Small helpers both programs share (no C runtime functions beyond the ones above).
inline size_t WideLength(const wchar_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
inline bool SameBytes(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}
