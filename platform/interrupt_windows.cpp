// interrupt_windows.cpp - Interrupts on Windows: SetConsoleCtrlHandler, and an event that
// ends the waits of wait_input_windows.cpp at once.
#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace tirvo::platform {

HANDLE InterruptEvent();

namespace {

std::atomic<bool> gInterrupted{false};

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  gInterrupted = true;
  ::SetEvent(InterruptEvent());
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns: it waits here
    // while the run writes what was decoded and exits (within the system's
    // few seconds of grace).
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

// Set while an interrupt is noted; the waits of wait_input_windows.cpp watch it.
HANDLE InterruptEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void CatchInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return gInterrupted; }

void ClearInterrupt() {
  gInterrupted = false;
  ::ResetEvent(InterruptEvent());
}

}  // namespace tirvo::platform
