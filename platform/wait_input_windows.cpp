// wait_input_windows.cpp - Watching a descriptor on Windows: a pipe by PeekNamedPipe, a
// console by WaitForMultipleObjects on its handle, both beside the interrupt's event.
#include <windows.h>
#include <io.h>

#include <algorithm>

#include "wait_input.h"

namespace tirvo::platform {

HANDLE InterruptEvent();  // interrupt_windows.cpp

namespace {

// How often a pipe is looked at again: Windows has no wait for a pipe's data.
constexpr DWORD kPipeLookMs = 10;

}  // namespace

Waited WaitForInput(int fd, int ms) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Waited::kFailed;
  const HANDLE interrupt = InterruptEvent();
  switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(ms, 0));
      for (;;) {
        DWORD available = 0;
        // A pipe whose writer is gone is ready: the read tells its end.
        if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0) return Waited::kReady;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= until) return Waited::kTimedOut;
        const DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(until - now, kPipeLookMs));
        if (::WaitForSingleObject(interrupt, step) == WAIT_OBJECT_0) return Waited::kInterrupted;
      }
    }
    case FILE_TYPE_CHAR: {
      const HANDLE both[2] = {interrupt, h};
      const DWORD got = ::WaitForMultipleObjects(2, both, FALSE, static_cast<DWORD>(std::max(ms, 0)));
      if (got == WAIT_OBJECT_0) return Waited::kInterrupted;
      if (got == WAIT_OBJECT_0 + 1) return Waited::kReady;
      return got == WAIT_TIMEOUT ? Waited::kTimedOut : Waited::kFailed;
    }
    default:
      return Waited::kReady;
  }
}

void Pause(int ms) { ::WaitForSingleObject(InterruptEvent(), static_cast<DWORD>(std::max(ms, 0))); }

}  // namespace tirvo::platform
