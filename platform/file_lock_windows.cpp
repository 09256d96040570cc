// file_lock_windows.cpp - LockFileEx on a byte far beyond any file's end: Windows' locks keep
// others from reading the bytes they cover, and no sound or text is ever there.
#include "file_lock.h"

#include <io.h>
#include <windows.h>

namespace tirvo::platform {

bool TryLockFile(int fd) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace tirvo::platform
