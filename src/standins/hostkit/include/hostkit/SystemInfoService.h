// The host kit's system-information service UtilSysInfo (module 40002, interface 400021), over
// real file calls. One function:
//
//  - CMD_SI_QUERY_FILE_STAT (in VEXA_SiQueryFileStatIn*, out VEXA_SiQueryFileStatOut*, both
//    VEXA_HostRecords.h): tells whether the file at the request's path is a PE file. The whole
//    reply is cleared first; then bIsPE is 1 for a PE file and 0 otherwise. Every other field
//    of the reply stays 0: the service reports nothing but bIsPE. The query flags are not
//    looked at (the answer is the same for any flags), nor are the reserved bytes.
//
// A PE file is a regular file (or a link to one) whose own headers say so: "MZ" at offset 0, a
// 32-bit little-endian offset at 0x3C, and "PE\0\0" at that offset, all four bytes within the
// file. A file shorter than 64 bytes, an offset with the top bit set or one whose four bytes
// would end past the file's end, and any other bytes are not PE. Folders, devices, FIFOs and
// sockets are not PE and are never opened; a file is opened with the platform's open that never
// waits (no oplock wait; POSIX O_NONBLOCK), so a path that turns into a FIFO between the look and
// the open is read without waiting and answers "not PE".
//
// Results (the host kit's codes, HostRuntime.h):
//   kHostOk                the answer is in the reply (also "not PE");
//   kHostInvalidParameter  a null input, output or path (the reply, when there is one, cleared);
//   kHostServiceFailed     the path names nothing that can be looked at or opened (a missing
//                          file, no access), or a read failed; bIsPE is 0;
//   kHostUnknownFunction   any other function ID.
//
// Threads: Call may run on any thread at the same time; the service keeps no state.
#pragma once

#include "hostkit/HostRuntime.h"

#include <cstdint>

namespace hostkit {

class SystemInfoService : public HostService {
 public:
  SystemInfoService();

  int32_t Call(uint32_t funcId, void* in, void* out) override;
};

}  // namespace hostkit
