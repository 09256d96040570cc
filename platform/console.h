// console.h - The command line's standard streams when the program is a windowed one.
#pragma once

namespace tirvo::platform {

// On Windows the program is built for the window (no console of its own):
// when run from a console without redirection, its standard streams are
// joined to that console, so --decode's rows and messages show there.
// Streams the caller redirected stay as they are. Nothing to do on POSIX.
void UseParentConsole();

}  // namespace tirvo::platform
