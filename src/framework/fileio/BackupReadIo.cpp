#include "fileio/BackupReadIo.h"

#include "hostbridge/PluginInterfaceClass.h"
#include "rcmio_internal.h"
#include "vexa/VEXA_HostRecords.h"

using fileio::kIoFailure;

BackupReadIo::BackupReadIo(const std::u16string& path, const VEXA_BackupBlock* backupInfo,
                           SPluginInterfaceOrganizer* organizer)
    : m_wstrFileName(path), m_pBackupInfo(backupInfo), m_pOrganizer(organizer) {}

bool BackupReadIo::isLockMode() { return false; }

uint32_t BackupReadIo::read(uint32_t count, void* buffer) {
  PluginInterfaceClass service(m_pOrganizer, VEXA_FILE_ACCESS_SERVICE.moduleId,
                               VEXA_FILE_ACCESS_SERVICE.interfaceId);
  if (!service.IsReady() || m_pBackupInfo == nullptr) return kIoFailure;
  VEXA_BackupReadRequest request{*m_pBackupInfo, m_nPosition, count, count};
  // The count is preset to kIoFailure, so a call that reports success without filling it in still
  // counts as a failed read.
  VEXA_BackupReadReply reply{buffer, kIoFailure};
  const int32_t result = service.Call(VEXA_FUNC_FILE_ACCESS_BACKUP_READ, &request, &reply);
  if (result < 0) {
    RCMIO_LOG(util::kLogSeverityError) << " BackupReadIo::read() failed, error = " << result;
    return kIoFailure;
  }
  if (reply.nBytesRead == kIoFailure) return kIoFailure;
  // A failed read returns earlier and leaves the position alone, so the caller can repeat it at
  // the same offset elsewhere.
  m_nPosition += reply.nBytesRead;
  return reply.nBytesRead;
}

uint32_t BackupReadIo::lseek(int32_t offset, uint32_t origin) {
  int64_t target = 0;
  switch (origin) {
    case platform::kFileBegin:
      if (offset < 0) return kIoFailure;
      target = offset;
      break;
    case platform::kFileCurrent:
      target = static_cast<int64_t>(offset) + m_nPosition;
      break;
    case platform::kFileEnd: {
      const std::optional<uint64_t> bytes = size();
      if (offset > 0 || !bytes) return kIoFailure;
      target = static_cast<int64_t>(offset) + static_cast<int64_t>(*bytes);
      break;
    }
    default:
      return kIoFailure;
  }
  if (target < 0) return kIoFailure;
  m_nPosition = static_cast<uint32_t>(target);
  return m_nPosition;
}

std::optional<uint64_t> BackupReadIo::size() {
  if (m_pBackupInfo == nullptr) return std::nullopt;
  return m_pBackupInfo->nDataSize;
}

uint32_t BackupReadIo::write(uint32_t, const void*) { return kIoFailure; }

uint32_t BackupReadIo::chsize(int32_t) { return kIoFailure; }

platform::FileHandle BackupReadIo::open(uint32_t) { return platform::kInvalidFileHandle; }

void BackupReadIo::close() {}

uint32_t BackupReadIo::getattr() { return platform::GetPathAttributes(m_wstrFileName.c_str()); }

bool BackupReadIo::setattr(uint32_t attributes) {
  return platform::SetPathAttributes(m_wstrFileName.c_str(), attributes);
}

bool BackupReadIo::getfiletime(platform::FileTime*, platform::FileTime*, platform::FileTime*) {
  return false;
}
