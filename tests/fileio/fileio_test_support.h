// Fixtures of the file reader tests: a fresh folder, a host runtime that offers the host kit's
// file-access service, a private registry, the captured host log, and the readers' seams put
// back after each test.
#pragma once

#include "fileio/CRCMIoObject.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "hostkit/FileAccessService.h"
#include "hostkit/HostRuntime.h"
#include "support.h"
#include "util_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fileio_test {

// A test case name made of a row's name (letters and digits kept, anything else '_').
std::string CaseName(const char* rowName);

// n bytes that differ from their neighbours (so a shifted copy shows).
std::vector<uint8_t> Pattern(size_t n);

// The texts of the captured entries of module "Util COMMON" and source "util_rcmio".
std::vector<std::u16string> ReaderLogTexts(const util_test::LogCapture& log);
// True when some captured entry of the readers has exactly this text and severity.
bool Logged(const util_test::LogCapture& log, int32_t severity, const std::u16string& text);

// Reads a file as the feedback code does (fileio::StreamFile): the bytes handed out, and
// whether the stream ended in a failure (*failed).
std::vector<uint8_t> ReadLikeFeedback(CRCMIoObject& reader, bool* failed);

// Ends the file at `size` through a handle of its own, as another writer would; `create` makes
// the file first (a sparse file of that size). Fails the test when a step fails.
void SetFileEnd(const std::u16string& path, int64_t size, bool create = false);

class FileIoTest : public ::testing::Test {
 protected:
  FileIoTest();
  ~FileIoTest() override;

  // Writes the bytes to a new file of the folder; its wide path.
  std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
  std::u16string PathOf(const std::string& name) const { return dir_.wfile(name); }
  SPluginInterfaceOrganizer* organizer() { return runtime_.Organizer(); }
  // A holder of the file-access service, as the feedback code makes one.
  std::unique_ptr<PluginInterfaceClass> FileAccess();
  // The service's function table, as command 0x200006 fills it.
  RcmFunctionTable Table();
  // Sets HKLM\SOFTWARE\Kestrova\VEXA "RetryOpenLockFileIfErrorCannotBreakOplock" (or removes it).
  void SetRetryRegistryValue(std::optional<uint32_t> value);

  platform_test::TempDir dir_;
  util_test::IsolatedRegistry registry_;
  util_test::SavedRegistryValue retryValue_{u"SOFTWARE\\Kestrova\\VEXA",
                                            u"RetryOpenLockFileIfErrorCannotBreakOplock"};
  hostkit::HostRuntime runtime_;
  std::shared_ptr<hostkit::FileAccessService> service_;
  util_test::LogCapture log_;
};

}  // namespace fileio_test
