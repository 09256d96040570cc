// console_posix.cpp - On POSIX a program always has the standard streams its caller gave it.
#include "console.h"

namespace tirvo::platform {

void UseParentConsole() {}

}  // namespace tirvo::platform
