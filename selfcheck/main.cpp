// main.cpp - The self-check of the plain C++ layers: `tirvo2-selfcheck SAMPLES OUT` decodes the
// sample logs and tables of lines into OUT/decoded (the same bytes on every system) and checks
// the platform files in OUT/platform. The exit status is 1 when anything failed.
#include <cstdio>
#include <filesystem>

#include "decode_outputs.h"
#include "platform/file_access.h"
#include "platform/utf8_path.h"
#include "platform_checks.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tirvo2-selfcheck SAMPLES-FOLDER OUTPUT-FOLDER (a new or empty one)\n");
    return 2;
  }
  tirvo::platform::UseBinaryMode(1);
  const std::string out = argv[2];
  std::error_code ec;
  for (const char* part : {"/decoded", "/platform"}) {
    const auto folder = tirvo::platform::PathOf(out + part);
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec)) {
      std::fprintf(stderr, "tirvo2-selfcheck: %s%s is not empty\n", out.c_str(), part);
      return 2;
    }
    std::filesystem::create_directories(folder, ec);
  }
  int faults = tirvo::selfcheck::WriteDecodeOutputs(argv[1], out + "/decoded");
  std::printf("%s: decoded the sample logs and the tables of lines\n", faults == 0 ? "ok" : "FAIL");
  faults += tirvo::selfcheck::RunPlatformChecks(out + "/platform");
  std::printf("%s\n", faults == 0 ? "all checks passed" : "some checks FAILED");
  std::fflush(stdout);
  return faults == 0 ? 0 : 1;
}
