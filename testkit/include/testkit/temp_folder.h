// A fresh temporary folder, removed with everything in it when the object goes.
#pragma once

#include <string>

namespace testkit {

// Creates a new empty folder under the system's temporary folder and removes it (with
// everything in it) when destroyed. A folder whose object is never destroyed, because the
// process ends through std::exit (as a death-test child or a fuzzer does), is removed when the
// process ends.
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

}  // namespace testkit
