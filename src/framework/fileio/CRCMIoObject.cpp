#include "fileio/CRCMIoObject.h"

#include "fileio/BackupReadIo.h"
#include "fileio/RcmIo.h"
#include "fileio/RcmLockIo.h"
#include "fileio/VexaIo.h"
#include "fileio/fileio_test_seams.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "platform/errors.h"
#include "rcmio_internal.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "util/utilCommon.h"
#include "vexa/VEXA_HostRecords.h"

#include <atomic>
#include <cstring>
#include <new>

using fileio::kIoFailure;

namespace {

// Values for m_Status, one for each kind of failing operation; an open has two, so that a file
// that was not found can be told from other failures.
constexpr int32_t kStatusNoHandle = vexa::ResultCode(0xE00F0015);
constexpr int32_t kStatusFileNotFound = vexa::ResultCode(0xE0FF000F);
constexpr int32_t kStatusReadFailed = vexa::ResultCode(0xE0FF0009);
constexpr int32_t kStatusSeekFailed = vexa::ResultCode(0xE00F000A);
constexpr int32_t kStatusSizeFailed = vexa::ResultCode(0xE0FF000B);
constexpr int32_t kStatusChangeFailed = vexa::ResultCode(0xE0FF000C);

constexpr uint32_t kGetFunctionTable = VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS;

// The entries without which the service's strategy can neither open, position, size nor close a
// file. A table that lacks one is not taken: the plain strategy reads the file instead of the
// service's strategy failing every open. (The lock entries are tried only after a failed open and
// fail that retry on their own when they are missing.)
bool ServiceStrategyUsable(const RcmFunctionTable& table) {
  return table.pfCreateFileWOplock != nullptr && table.pfCloseFile != nullptr &&
         table.pfZwQueryInformationFileW != nullptr && table.pfZwSetInformationFileW != nullptr;
}
constexpr uint32_t kQueryLockOpen = VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN;

// Process-wide cache of the registry switch. The retry stays enabled unless the registry holds an
// explicit 0.
std::atomic<bool> g_oplockRetryEnabled{true};
std::atomic<bool> g_oplockRetryChecked{false};

}  // namespace

namespace fileio {

bool IsOplockRetryEnabled() {
  if (!g_oplockRetryChecked.load()) {
    uint32_t value = 1;
    if (util::ReadRegistryDword(value, u"SOFTWARE\\Kestrova\\VEXA",
                                u"RetryOpenLockFileIfErrorCannotBreakOplock") &&
        value == 0) {
      g_oplockRetryEnabled = false;
      RCMIO_LOG(util::kLogSeverityTrace) << "registry RetryOpenLockFileIfErrorCannotBreakOplock = 0. Do not "
                                            "retry open on ERROR_CANNOT_BREAK_OPLOCK";
    }
    // Set only after the switch has its final value, so a thread that sees the flag never uses a
    // value still to be changed. Threads arriving before that may each read the registry and reach
    // the same answer.
    g_oplockRetryChecked = true;
  }
  return g_oplockRetryEnabled.load();
}

// Either source can allow the retry: a yes from the service is enough, while a no, a failed call
// or a missing service leaves the decision to the registry switch. The service therefore cannot
// turn off a retry that the registry allows.
bool ShouldRetryOnCannotBreakOplock(SPluginInterfaceOrganizer* organizer, const std::u16string& path) {
  PluginInterfaceClass service(organizer, VEXA_FILE_ACCESS_SERVICE.moduleId,
                               VEXA_FILE_ACCESS_SERVICE.interfaceId);
  if (service.IsReady()) {
    uint8_t retry = 0;
    const int32_t result = service.Call(kQueryLockOpen, const_cast<char16_t*>(path.c_str()), &retry);
    if (result >= 0 && retry != 0) return true;
  }
  return IsOplockRetryEnabled();
}

namespace testing {

void ResetOplockRetrySwitch() {
  g_oplockRetryChecked = false;
  g_oplockRetryEnabled = true;
}

}  // namespace testing

}  // namespace fileio

CRCMIoObject::CRCMIoObject(PluginInterfaceClass* fileAccess, const std::u16string& path, uint32_t rcmMode,
                           const VEXA_BackupBlock* backupInfo, SPluginInterfaceOrganizer* organizer)
    : m_Status(vexa::kResultDoneCommon),
      m_pInterface(fileAccess),
      RcmMode(rcmMode),
      m_pBackupInfo(backupInfo),
      m_pOrganizer(organizer) {
  std::memset(&m_RcmFunctions, 0, sizeof m_RcmFunctions);
  m_RcmFunctions.nPreset0 = RCM_FUNCTION_TABLE_PRESET0;
  m_RcmFunctions.nPreset1 = RCM_FUNCTION_TABLE_PRESET1;
  try {
    if (util::AllocationRefused(util::AllocationSite::kFileReader)) throw std::bad_alloc();
    m_wstrFileName = path;
  } catch (...) {
    m_Status = vexa::kResultOutOfMemory;
    return;
  }
  if (RcmMode != 0 && !(RcmMode & fileio::kRcmModeOpenNothing) && m_pInterface != nullptr &&
      m_pInterface->IsReady()) {
    if (m_pInterface->Call(kGetFunctionTable, nullptr, &m_RcmFunctions) >= 0) {
      if (ServiceStrategyUsable(m_RcmFunctions)) {
        m_bRcmFunctions = 1;
      } else {
        RCMIO_LOG(util::kLogSeverityError) << "The file-access service's function table lacks an entry: "
                                              "the file is opened without the service";
      }
    }
  }
  // The destructor of an object whose construction throws does not run: a step of the open that
  // runs out of memory closes what the open made before the exception goes on.
  // The calls name the class: the slots are virtual for the host's table, not to be overridden, and
  // in the constructor and the destructor they are this class's anyway.
  try {
    CRCMIoObject::open();
  } catch (...) {
    CRCMIoObject::close();
    throw;
  }
}

CRCMIoObject::~CRCMIoObject() { CRCMIoObject::close(); }

uint32_t CRCMIoObject::DesiredAccess() const {
  if (RcmMode & fileio::kRcmModeAttributesOnly) return platform::kFileReadAttributes;
  return platform::kGenericRead;
}

int32_t CRCMIoObject::open() {
  if (m_pIo != nullptr) CRCMIoObject::close();  // named: open runs in the constructor
  if (m_pBackupInfo != nullptr && m_pOrganizer != nullptr && m_pBackupInfo->nDataSize != 0 &&
      m_pBackupReadIo == nullptr) {
    m_pBackupReadIo = util::MakeUnique<BackupReadIo>(util::AllocationSite::kFileReader, m_wstrFileName,
                                                     m_pBackupInfo, m_pOrganizer);
    if (m_pBackupReadIo == nullptr) {
      RCMIO_LOG(util::kLogSeverityError) << "new BackupReadIo error";
    }
    m_pIo = m_pBackupReadIo.get();
  } else if (!(RcmMode & fileio::kRcmModeOpenNothing)) {
    if (m_bRcmFunctions) {
      m_pFileIo = util::MakeUnique<RcmIo>(util::AllocationSite::kFileReader, &m_RcmFunctions, m_wstrFileName,
                                          RcmMode);
      m_pIo = m_pFileIo.get();
      if (m_pIo == nullptr) {
        RCMIO_LOG(util::kLogSeverityError) << "new rcmio error. RcmMode=" << RcmMode;
      } else {
        const uint32_t access = (RcmMode & fileio::kRcmModeAllAccess) ? 0xFFFFFFFF : DesiredAccess();
        m_hFile = m_pIo->open(access);
        const uint32_t openError = m_pIo->GetLastOpenError();
        if (!platform::IsValidFileHandle(m_hFile) &&
            (openError == platform::kErrorOplockBreakInProgress ||
             (openError == platform::kErrorCannotBreakOplock &&
              fileio::ShouldRetryOnCannotBreakOplock(m_pOrganizer, m_wstrFileName)))) {
          openwithlock(access);
          if (!platform::IsValidFileHandle(m_hFile)) {
            RCMIO_LOG(util::kLogSeverityError)
                << "CreateFileWOplock failed. err=" << openError
                << " Retry by OpenLockFileW failed. err=" << platform::GetLastErrorCode()
                << " File=" << m_wstrFileName;
          }
        }
        if (!platform::IsValidFileHandle(m_hFile)) {
          if (RcmMode & fileio::kRcmModeLockOnAnyError) {
            RCMIO_LOG(util::kLogSeverityError) << "m_pIo->open() failed. call openwithlock()";
            openwithlock(access);
          } else if (RcmMode & fileio::kRcmModeLockOnCertainErrors) {
            RCMIO_LOG(util::kLogSeverityError) << "m_pIo->open() failed. call openwithlock_OnCertainErrors()";
            openwithlock_OnCertainErrors(access);
          }
        }
      }
    } else {
      m_pFileIo = util::MakeUnique<VexaIo>(util::AllocationSite::kFileReader, m_wstrFileName);
      m_pIo = m_pFileIo.get();
      if (m_pIo == nullptr) {
        RCMIO_LOG(util::kLogSeverityError) << "new VexaIo error";
      } else if (!(RcmMode & fileio::kRcmModeNoAccess)) {
        m_hFile = m_pIo->open(DesiredAccess());
      }
    }
    if (!platform::IsValidFileHandle(m_hFile) && (m_bRcmFunctions || !(RcmMode & fileio::kRcmModeNoAccess))) {
      m_Status = kStatusNoHandle;
      if (m_pIo != nullptr && m_pIo->GetLastOpenError() == platform::kErrorFileNotFound) {
        m_Status = kStatusFileNotFound;
      }
    }
  }
  if (m_pIo != nullptr) m_dwAttributes = m_pIo->getattr();
  return 0;
}

void CRCMIoObject::DropFileStrategy() {
  if (m_pFileIo == nullptr) return;
  if (m_pIo == m_pFileIo.get()) m_pIo = nullptr;
  m_pFileIo->close();
  m_pFileIo.reset();
  m_hFile = platform::kInvalidFileHandle;
}

void CRCMIoObject::openwithlock(uint32_t desiredAccess) {
  auto lock = util::MakeUnique<RcmLockIo>(util::AllocationSite::kFileReader, &m_RcmFunctions, m_wstrFileName);
  if (lock == nullptr) {
    RCMIO_LOG(util::kLogSeverityError) << "new rcmio error";
    return;
  }
  DropFileStrategy();
  m_pFileIo = std::move(lock);
  m_pIo = m_pFileIo.get();
  m_hFile = m_pIo->open(desiredAccess);
}

void CRCMIoObject::openwithlock_OnCertainErrors(uint32_t desiredAccess) {
  if (m_pIo == nullptr) {
    RCMIO_LOG(util::kLogSeverityError) << "CRCMIoObject::openwithlock() m_pIo is not RcmIo";
    return;
  }
  const uint32_t error = m_pIo->GetLastOpenError();
  RCMIO_LOG(util::kLogSeverityTrace) << "CRCMIoObject::openwithlock() dwErr=" << error;
  if (error == platform::kErrorSharingViolation || error == platform::kErrorFileNotFound) {
    openwithlock(desiredAccess);
  }
}

int32_t CRCMIoObject::close() {
  DropFileStrategy();
  // The backup read opens nothing, so there is nothing of it to close.
  m_pBackupReadIo.reset();
  m_pIo = nullptr;
  return 0;
}

uint32_t CRCMIoObject::read(uint32_t count, void* buffer) {
  if (m_pIo == nullptr) {
    m_Status = kStatusReadFailed;
    return kIoFailure;
  }
  uint32_t result = m_pIo->read(count, buffer);
  if (result != kIoFailure) return result;
  // After a successful reopen m_pIo is the file's own strategy, placed at the old position, so the
  // same request is repeated there once. If the repeat fails too, the status is set as for any
  // failed read.
  if (reopenIfBackupRead()) {
    result = m_pIo->read(count, buffer);
    if (result != kIoFailure) return result;
  }
  m_Status = kStatusReadFailed;
  return kIoFailure;
}

uint32_t CRCMIoObject::chsize(int32_t n) {
  if (m_pIo == nullptr) {
    m_Status = kStatusChangeFailed;
    return kIoFailure;
  }
  uint32_t result = m_pIo->chsize(n);
  if (result != kIoFailure) return result;
  // A backup strategy refuses every chsize, so in backup mode this call always comes here and
  // succeeds only if the file itself can be opened and resized.
  if (reopenIfBackupRead()) {
    result = m_pIo->chsize(n);
    if (result != kIoFailure) return result;
  }
  m_Status = kStatusChangeFailed;
  return kIoFailure;
}

bool CRCMIoObject::getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                               platform::FileTime* lastWrite) {
  if (m_pIo == nullptr) return false;
  if (m_pIo->getfiletime(creation, lastAccess, lastWrite)) return true;
  // The backup strategy has no file times either, so asking for them also triggers the switch to
  // the file.
  return reopenIfBackupRead() && m_pIo->getfiletime(creation, lastAccess, lastWrite);
}

uint32_t CRCMIoObject::lseek(int32_t offset, uint32_t origin) {
  if (m_pIo == nullptr) {
    m_Status = kStatusSeekFailed;
    return kIoFailure;
  }
  // No reopen is tried here: reopenIfBackupRead itself calls lseek to learn the position.
  const uint32_t result = m_pIo->lseek(offset, origin);
  if (result == kIoFailure) m_Status = kStatusSeekFailed;
  return result;
}

bool CRCMIoObject::setattr(uint32_t attributes) {
  if (m_pIo != nullptr && m_pIo->setattr(attributes)) return true;
  m_Status = kStatusChangeFailed;
  return false;
}

uint32_t CRCMIoObject::getattr() { return m_pIo != nullptr ? m_pIo->getattr() : m_dwAttributes; }

int32_t CRCMIoObject::size() {
  if (m_pIo == nullptr) {
    m_Status = kStatusSizeFailed;
    return -1;
  }
  const std::optional<uint64_t> bytes = m_pIo->size();
  if (!bytes) {
    m_Status = kStatusSizeFailed;
    return -1;
  }
  // The low 32 bits, with bit 31 set when the file has 4 GiB or more: callers read every file of
  // 2 GiB or more as negative and leave it alone.
  const uint32_t low = static_cast<uint32_t>(*bytes) | ((*bytes >> 32) != 0 ? 0x80000000u : 0u);
  return static_cast<int32_t>(low);
}

bool CRCMIoObject::reopenIfBackupRead() {
  if (m_nReopenLeft == 0 || m_pBackupReadIo == nullptr || RcmMode >= 128) return false;
  const uint32_t position = lseek(0, platform::kFileCurrent);
  m_Status = vexa::kResultDoneCommon;
  // The backup read stays owned (and is kept out of open's close) while the file is opened.
  m_pIo = nullptr;
  open();
  --m_nReopenLeft;
  if (m_Status >= 0 && m_pIo != nullptr && platform::IsValidFileHandle(m_hFile)) {
    // A position that cannot be set shows in the next read, which starts elsewhere or fails.
    (void)m_pIo->lseek(static_cast<int32_t>(position), platform::kFileBegin);
    m_pBackupReadIo.reset();
    m_pBackupInfo = nullptr;
    return true;
  }
  DropFileStrategy();
  m_pIo = m_pBackupReadIo.get();
  RCMIO_LOG(util::kLogSeverityNotice) << "CRCMIoObject::reopenIfBackupRead failed m_Status = " << m_Status;
  return false;
}
