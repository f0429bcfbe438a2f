// vexa_install.dll as a host built with Microsoft's compiler provides it: the four installation
// functions over MSVC's std::wstring, with MSVC's decorated names (clang in MSVC mode gives them),
// their buffers from ucrtbase.dll's malloc and free by MSVC's allocator rule. To test its caller
// it is harder than it needs to be: GetInstalledFolder and CoordinateBackSlash always free the
// caller's heap buffer and hand back a new one, and every block it hands out is recorded, so that
// the host can check afterwards that the caller gave each back to ucrtbase's heap.
#include "freestanding.h"
#include "msvc_wstring.h"

namespace {

constexpr size_t kBigBlock = 4096;
constexpr size_t kBigExtra = sizeof(void*) + 32 - 1;

struct Block {
  void* address;  // what malloc returned
  size_t bytes;
  bool freedHere;
};
Block g_blocks[512];
int g_blockCount = 0;

wchar_t g_installed[4096];  // what GetInstalledFolder reports
wchar_t g_trees[2][4096];   // the last folder of each creating function
int g_calls[4];             // calls per function, in declaration order

void Record(void* address, size_t bytes) {
  if (g_blockCount < 512) g_blocks[g_blockCount++] = {address, bytes, false};
}

void RecordFree(void* address) {
  for (int i = 0; i < g_blockCount; ++i) {
    if (g_blocks[i].address == address) g_blocks[i].freedHere = true;
  }
}

wchar_t* AllocateUnits(size_t units) {
  const size_t bytes = units * sizeof(wchar_t);
  if (bytes < kBigBlock) {
    void* block = malloc(bytes);
    Record(block, bytes);
    return static_cast<wchar_t*>(block);
  }
  void* block = malloc(bytes + kBigExtra);
  if (block == nullptr) return nullptr;
  Record(block, bytes + kBigExtra);
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + kBigExtra) & ~uintptr_t{31};
  reinterpret_cast<void**>(aligned)[-1] = block;
  return reinterpret_cast<wchar_t*>(aligned);
}

void DeallocateUnits(wchar_t* buffer, size_t units) {
  void* block = buffer;
  if (units * sizeof(wchar_t) >= kBigBlock) block = reinterpret_cast<void**>(buffer)[-1];
  RecordFree(block);
  free(block);
}

// Always a new buffer (unless the text fits inline and the string is inline): the caller must
// cope with its buffer being replaced.
bool Replace(std::wstring& s, const wchar_t* text, size_t length) {
  if (length <= std::wstring::kInline && s.capacity == std::wstring::kInline) {
    memcpy(s.text.buffer, text, length * sizeof(wchar_t));
    s.text.buffer[length] = 0;
    s.size = length;
    return true;
  }
  size_t capacity = length | std::wstring::kInline;
  if (capacity < s.capacity + s.capacity / 2) capacity = s.capacity + s.capacity / 2;
  wchar_t* grown = AllocateUnits(capacity + 1);
  if (grown == nullptr) return false;
  memcpy(grown, text, length * sizeof(wchar_t));
  grown[length] = 0;
  if (s.capacity > std::wstring::kInline) DeallocateUnits(s.text.pointer, s.capacity + 1);
  s.text.pointer = grown;
  s.size = length;
  s.capacity = capacity;
  return true;
}

void Copy(wchar_t* target, const wchar_t* text, size_t length) {
  if (length > 4095) length = 4095;
  memcpy(target, text, length * sizeof(wchar_t));
  target[length] = 0;
}

// Creates each folder of the path in turn (what exists already is fine).
void CreateTree(const wchar_t* path, size_t length) {
  static wchar_t partial[4096];
  if (length > 4095) return;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || path[i] == L'\\') {
      if (i > 2) {
        memcpy(partial, path, i * sizeof(wchar_t));
        partial[i] = 0;
        CreateDirectoryW(partial, nullptr);
      }
    }
  }
}

int CreatingFunction(int which, std::wstring& folder) {
  ++g_calls[2 + which];
  Copy(g_trees[which], folder.Data(), folder.size);
  if (folder.size == 0) return static_cast<int>(0xE0130002);
  CreateTree(folder.Data(), folder.size);
  return 0;
}

}  // namespace

__declspec(dllexport) int GetInstalledFolder(std::wstring& folder) {
  ++g_calls[0];
  return Replace(folder, g_installed, WideLength(g_installed)) ? 0 : static_cast<int>(0xE0130003);
}

__declspec(dllexport) int CoordinateBackSlash(std::wstring& folder) {
  ++g_calls[1];
  if (folder.size == 0) return static_cast<int>(0xE0130002);
  static wchar_t normalised[4097];
  size_t length = folder.size > 4095 ? 4095 : folder.size;
  memcpy(normalised, folder.Data(), length * sizeof(wchar_t));
  for (size_t i = 0; i < length; ++i) {
    if (normalised[i] == L'/') normalised[i] = L'\\';
  }
  while (length > 0 && normalised[length - 1] == L'\\') --length;
  normalised[length++] = L'\\';
  // A heap buffer is replaced on purpose, even when it has room.
  return Replace(folder, normalised, length) ? 0 : static_cast<int>(0xE0130003);
}

__declspec(dllexport) int CreateDirectoryTree(std::wstring& folder, int, int) {
  return CreatingFunction(0, folder);
}

__declspec(dllexport) int CreateDirectoryTreeWithEveryoneReadWrite(std::wstring& folder) {
  return CreatingFunction(1, folder);
}

// What the leg's host sets and reads.
extern "C" {

__declspec(dllexport) void LegInstall_SetFolder(const wchar_t* folder) {
  Copy(g_installed, folder, WideLength(folder));
}

// 0: CreateDirectoryTree, 1: CreateDirectoryTreeWithEveryoneReadWrite.
__declspec(dllexport) const wchar_t* LegInstall_LastTree(int which) { return g_trees[which & 1]; }

__declspec(dllexport) int LegInstall_Calls(int function) { return g_calls[function & 3]; }

// The blocks handed out and not freed by the library itself: their count, and each by index.
__declspec(dllexport) int LegInstall_HandedOut(int index, void** address, size_t* bytes) {
  int found = 0;
  for (int i = 0; i < g_blockCount; ++i) {
    if (g_blocks[i].freedHere) continue;
    if (found == index) {
      *address = g_blocks[i].address;
      *bytes = g_blocks[i].bytes;
    }
    ++found;
  }
  return found;
}

int __stdcall LegInstall_Entry(void*, DWORD, void*) { return 1; }

}  // extern "C"
