// processors.h - How many processors this process may run on: those its affinity allows,
// which a container, `taskset` or a job object can make fewer than the machine has.
#pragma once

namespace tirvo::platform {

// At least 1.
unsigned UsableProcessors();

}  // namespace tirvo::platform
