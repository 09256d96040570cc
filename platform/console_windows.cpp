// console_windows.cpp - Joining the console of the process that started the program:
// AttachConsole(ATTACH_PARENT_PROCESS), and the streams it did not redirect reopened on it.
#include <windows.h>

#include <cstdio>

#include "console.h"

namespace tirvo::platform {
namespace {

bool Given(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

void UseParentConsole() {
  const bool in = Given(STD_INPUT_HANDLE), out = Given(STD_OUTPUT_HANDLE), err = Given(STD_ERROR_HANDLE);
  if ((in && out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!in) std::freopen("CONIN$", "r", stdin);
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace tirvo::platform
