// cli_runner.cpp - The command-line mode alone, as main() starts it, for tests that run it as
// a process of its own (signals, following) without building the window.
#include "cli/command_line.h"

int main(int argc, char* argv[]) { return tirvo::RunCommandLine(argc, argv); }
