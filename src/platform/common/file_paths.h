// Internal to the platform layer: path helpers that the POSIX and the Win32 file calls share.
#pragma once

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::detail {

// Characters of text before its NUL, counting no further than limit + 1: a result above limit
// means "longer than limit" without reading the whole of a long text.
inline size_t LengthOf(const char16_t* text, size_t limit) {
  size_t n = 0;
  while (n <= limit && text[n] != u'\0') ++n;
  return n;
}

template <typename Char>
bool IsPathSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// The folder that holds path: trailing separators and the last name dropped, separators before
// it too, except a lone leading one ("/a" -> "/", "a" -> "", "/" -> ""). Both '\' and '/'
// separate (POSIX native paths have no '\' left by then).
template <typename Char>
std::basic_string<Char> ParentFolder(const std::basic_string<Char>& path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  while (end > 1 && IsPathSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

// What a path names, for the folder walk.
enum class PathKind { kFolder, kOther, kMissing, kError };

// Creates target and its missing parents: walks up to the first folder that exists, then makes
// the missing ones downwards. probe(path, &error) tells what a path names (error: the Win32
// error of kError); make(path) creates one folder and returns 0 or the Win32 error (a folder
// that someone else made meanwhile is success). An existing folder is success; a file in the
// way is kErrorAlreadyExists for the target itself, kErrorPathNotFound for a parent.
template <typename String, typename Probe, typename Make>
uint32_t CreateFolderWalk(const String& target, Probe probe, Make make) {
  if (target.empty()) return kErrorPathNotFound;
  std::vector<String> missing;
  for (String current = target; !current.empty(); current = ParentFolder(current)) {
    uint32_t error = 0;
    PathKind kind = probe(current, &error);
    if (kind == PathKind::kFolder) break;
    if (kind == PathKind::kOther) return missing.empty() ? kErrorAlreadyExists : kErrorPathNotFound;
    if (kind == PathKind::kError) return error;
    missing.push_back(current);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (uint32_t error = make(*it); error != kErrorSuccess) return error;
  }
  return kErrorSuccess;
}

}  // namespace platform::detail
