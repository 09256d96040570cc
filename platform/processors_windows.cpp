// processors_windows.cpp - The processors the process's affinity mask allows, on Windows.
#include "processors.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace tirvo::platform {

unsigned UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The machine's count when the mask cannot be read (or spans processor groups).
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
    return std::max(1U, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

}  // namespace tirvo::platform
