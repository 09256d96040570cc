// check.h - How a fuzz target reports a broken promise: a message naming it, then an abort
// that libFuzzer records with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tirvo::fuzz {

inline void Check(bool ok, const char* target, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
  }
}

}  // namespace tirvo::fuzz
