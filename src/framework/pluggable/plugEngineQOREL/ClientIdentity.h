// ClientIdentity: the machine's client GUID, made once by the engine, kept in the registry value
// HKLM\SOFTWARE\Kestrova\VEXA "QOREL_GUID" (REG_SZ) and held here in UTF-8.
//
// The value goes through three states: missing (start-up fails every time; the plug-in never
// creates it), empty (the next start-up makes a GUID, writes it and, through the engine object,
// records it in the repository), filled (every start-up reuses it with no engine call).
//
// KV_FB_genGuid says in its size output how many bytes it wrote; the GUID is the text up to its
// first NUL within that size (and within the buffer), so a text the engine left without a NUL
// is never read beyond what the engine wrote.
//
// Log entries: module "Plugin QOREL", source file "QOREL_Implementation" (the engine object's).
// Threads: the GUID is read by context allocation on host threads and replaced by the settings
// handling on another: it is read and replaced whole under the part's own lock. Nothing throws.
#pragma once

#include "qorel/QOREL_EngineInterface.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace qorel {

class ClientIdentity {
 public:
  enum class Outcome {
    kFailed,  // the value could not be read, converted, made or written (an error entry says which)
    kReused,  // a stored GUID is now held
    kMade,    // a GUID was made with the engine, is held, and was written to the registry
  };

  // Opens the registry key and takes its GUID, or, when the value is empty, makes one with
  // `generate` (KV_FB_genGuid: first the size, then the text) and writes it back; `made`
  // receives that new GUID.
  Outcome Obtain(PFN_KV_FB_genGuid generate, std::string& made);

  // Stores a GUID as the registry value: 0x20250001 when the key opened and the value was
  // written, otherwise 0xE0250001. The GUID held is not changed. Logs nothing.
  static int32_t WriteToRegistry(const std::string& guid);

  // The GUID (UTF-8), read and replaced whole.
  std::string Guid() const;
  void SetGuid(std::string guid);

 private:
  mutable std::mutex m_mutex;
  std::string m_guid;
};

}  // namespace qorel
