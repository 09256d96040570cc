// wait_input.h - Watching a descriptor for input, and pausing, both cut short by an interrupt (interrupt.h).
#pragma once

namespace tirvo::platform {

enum class Waited { kReady, kTimedOut, kInterrupted, kFailed };

// Waits up to `ms` milliseconds for something to read on `fd` (a regular
// file always has: its end is read too). kReady also when the writer closed
// its end, which a read then tells.
Waited WaitForInput(int fd, int ms);

// Waits `ms` milliseconds, less when an interrupt comes.
void Pause(int ms);

}  // namespace tirvo::platform
