// file_lock_posix.cpp - flock(), which belongs to the open file (not the process) and goes with its close.
#include "file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace tirvo::platform {

bool TryLockFile(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace tirvo::platform
