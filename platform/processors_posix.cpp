// processors_posix.cpp - The processors the process's affinity mask allows, on POSIX.
#include "processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tirvo::platform {

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The machine's count when the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1U, std::thread::hardware_concurrency());
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace tirvo::platform
