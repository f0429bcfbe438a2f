// Helpers shared by the platform tests: a fresh temporary folder per test.
#pragma once

#include <string>

namespace platform_test {

// Creates a new empty folder under the system's temporary folder and removes it (with
// everything in it) when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Native path (UTF-8) and wide path of the folder, without a trailing separator.
  const std::string& path() const { return path_; }
  std::u16string wpath() const;
  // path() + separator + name.
  std::string file(const std::string& name) const;
  std::u16string wfile(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace platform_test
