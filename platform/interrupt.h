// interrupt.h - Ending a run on Ctrl+C, a polite kill, a closed terminal or a closed console.
//
// POSIX: SIGINT, SIGTERM and SIGHUP, caught without SA_RESTART so that a
// blocking read or wait returns at once. Windows: SetConsoleCtrlHandler for
// Ctrl+C, Ctrl+Break, the console's window closed, logoff and shutdown; the
// waits of wait_input.h end at once too.
#pragma once

namespace tirvo::platform {

// From now on an interrupt is noted instead of ending the process.
void CatchInterrupts();
// Whether an interrupt came since CatchInterrupts or ClearInterrupt.
bool Interrupted();
void ClearInterrupt();

}  // namespace tirvo::platform
