// reference_clean.h - Line cleaning as its definition reads, for checking the fast decoder.
//
// Upper case (ASCII only), then three separate left-to-right passes that
// remove every "QZ9QXV", then every "TIRVO", then every blank. Slow and
// plain on purpose: tests and fuzzers compare the decoder against it.
#pragma once

#include <string>

namespace tirvo::reference {

inline std::string RemoveEvery(const std::string& text, const std::string& what) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
    out.append(text, from, at - from);
  return out.append(text, from, std::string::npos);
}

inline std::string Clean(std::string line) {
  for (char& c : line)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return RemoveEvery(RemoveEvery(RemoveEvery(line, "QZ9QXV"), "TIRVO"), " ");
}

}  // namespace tirvo::reference
