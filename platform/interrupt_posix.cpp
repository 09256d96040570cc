// interrupt_posix.cpp - Interrupts on POSIX: sigaction for SIGINT, SIGTERM and SIGHUP.
#include "interrupt.h"

#include <signal.h>

#include <initializer_list>

namespace tirvo::platform {
namespace {

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

void ClearInterrupt() { gInterrupted = 0; }

}  // namespace tirvo::platform
