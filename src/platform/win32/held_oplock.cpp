/*
 * Asks for a level 1 oplock on a file and keeps the request open for the life of the object. The
 * constructor opens the file and sends the request; one that stays pending was granted, and other
 * outcomes leave their reason in whyNot. The destructor ends the request before it releases what
 * the request uses.
 */
#include "platform/test_seams.h"
#include "win32/windows_wrapper.h"

#include <string>
#include <winioctl.h>

namespace platform::testing {

struct HeldOplock::State {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  // The system writes to this structure while the request is pending, so it must not move or be
  // freed before then.
  OVERLAPPED request{};
  bool pending = false;
  std::string whyNot;
};

HeldOplock::HeldOplock(const char16_t* path) : state_(new State) {
  if (path == nullptr) {
    state_->whyNot = "no path";
    return;
  }
  state_->file =
      ::CreateFileW(win32::W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (state_->file == INVALID_HANDLE_VALUE) {
    state_->whyNot = "the file cannot be opened (error " + std::to_string(::GetLastError()) + ")";
    return;
  }
  state_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state_->request.hEvent = state_->event;
  // A granted oplock is an I/O request that stays pending until the oplock breaks.
  BOOL done = ::DeviceIoControl(state_->file, FSCTL_REQUEST_OPLOCK_LEVEL_1, nullptr, 0, nullptr, 0, nullptr,
                                &state_->request);
  DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
  if (!done && error == ERROR_IO_PENDING) {
    state_->pending = true;
  } else {
    state_->whyNot = "the file system grants no oplock here (error " + std::to_string(error) + ")";
  }
}

HeldOplock::~HeldOplock() {
  if (state_->pending) {
    ::CancelIoEx(state_->file, &state_->request);
    // Cancelling only asks for the end; the wait makes sure the request is finished before its
    // event and memory go.
    DWORD transferred = 0;
    ::GetOverlappedResult(state_->file, &state_->request, &transferred, TRUE);
  }
  if (state_->file != INVALID_HANDLE_VALUE) ::CloseHandle(state_->file);
  if (state_->event != nullptr) ::CloseHandle(state_->event);
  delete state_;
}

bool HeldOplock::held() const { return state_->pending; }

const std::string& HeldOplock::whyNot() const { return state_->whyNot; }

}  // namespace platform::testing
