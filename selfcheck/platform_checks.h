// platform_checks.h - The platform files' promises, checked on the system the self-check runs on.
#pragma once

#include <string>

namespace tirvo::selfcheck {

// Runs every check in the empty folder `workDir`, each said on standard
// output as "ok", "FAIL" or "skipped" with why. Returns the number of faults.
int RunPlatformChecks(const std::string& workDir);

}  // namespace tirvo::selfcheck
