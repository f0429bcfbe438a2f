// CEngineQOREL: the engine object behind the interface object. It owns the engine library
// qorelkit.dll and everything the engine work needs.
//
// Lifecycle, as the host start-up and shutdown drive it (each step only after the one before
// succeeded):
//   constructor -> Initialize -> CreateGUID -> InitFeedbackEngine -> RegisterHostCommands
//   -> host commands -> UnregisterHostCommands -> Uninitialize -> destructor
//
// What is built so far, and how each member answers:
//  - constructor: keeps the organizer, sets the platform text "5889" and creates the engine log
//    folder "Debug\10007\" under the installation folder (the folder creation's result is not
//    looked at).
//  - The engine library is not loaded yet, so the object is never ready (m_bDllReady stays 0):
//    Initialize answers 0xE0250003 (library not loaded), CreateGUID 0xE0250001 (not ready),
//    Uninitialize 0xE025000F (nothing to uninitialise).
//  - InitFeedbackEngine on an object that is not ready fills the operating-system texts and
//    answers 0x20250001 without touching the engine.
//  - RegisterHostCommands / UnregisterHostCommands announce the five client commands to the
//    host's command service (2, 21), functions 14099 / 14100: 0xE0250001 without an organizer,
//    0xE0FF000D when the service is not available, otherwise the host's answer unchanged.
//  - The destructor frees what the object holds; it neither stops the engine nor frees the
//    library (Uninitialize must have run before).
//
// Log entries: module "Plugin QOREL", source file "QOREL_Implementation"; every member above
// except the constructor and destructor writes "==> CEngineQOREL::<name>," and
// "<== CEngineQOREL::<name>," at severity 2.
//
// Threads: the lifecycle members run on the host's lifecycle calls, one at a time, outside any
// command. The ready flag are read by command threads and is therefore atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "plugEngineQOREL/VEXA_PluginContract.h"

class CEngineQOREL {
 public:
  // The command IDs served for client products, in the order they are registered.
  static constexpr int32_t kClientCommandIds[5] = {0x22500002, 0x22500001, 0x22500003, 0x22500004, 0x22500005};

  explicit CEngineQOREL(SPluginInterfaceOrganizer* organizer);
  virtual ~CEngineQOREL();
  CEngineQOREL(const CEngineQOREL&) = delete;
  CEngineQOREL& operator=(const CEngineQOREL&) = delete;

  int32_t Initialize();
  int32_t CreateGUID();
  int32_t InitFeedbackEngine();
  int32_t Uninitialize();
  int32_t RegisterHostCommands();
  int32_t UnregisterHostCommands();

  // The folder of the engine log file, built by the constructor (process-wide: one per loaded
  // plug-in). Empty until an engine object was constructed.
  static const std::u16string& EngineLogFolder();

  // Read-only views for the interface object and tests.
  bool IsDllReady() const { return m_bDllReady.load(std::memory_order_acquire) != 0; }
  const std::string& OsName() const { return m_strOsName; }
  const std::string& OsVersion() const { return m_strOsVersion; }
  const std::string& Platform() const { return m_strPlatform; }

 private:
  int32_t SendHostCommands(uint32_t functionId);

  // 1 once the library is loaded and every entry point found; never reset.
  std::atomic<uint8_t> m_bDllReady{0};
  std::string m_strOsName;     // product name and service pack, UTF-8
  std::string m_strOsVersion;  // "major.minor"
  std::string m_strPlatform;   // "5889", never changed
  SPluginInterfaceOrganizer* m_pOrganizer;  // not owned
};
