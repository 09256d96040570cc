// wait_input_posix.cpp - Watching a descriptor on POSIX: poll(), which a signal breaks.
#include "wait_input.h"

#include <poll.h>

#include <cerrno>

namespace tirvo::platform {

Waited WaitForInput(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, ms);
  if (ready > 0) return Waited::kReady;
  if (ready == 0) return Waited::kTimedOut;
  return errno == EINTR ? Waited::kInterrupted : Waited::kFailed;
}

void Pause(int ms) { ::poll(nullptr, 0, ms); }

}  // namespace tirvo::platform
