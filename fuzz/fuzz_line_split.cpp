// fuzz_line_split.cpp - Fuzzes LineSplitter: any chunking gives the lines of the whole text.
//
// The first byte chooses the chunk size; the rest is the text. The lines are
// compared with a plain split of the whole text at CR LF, CR and LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/line_splitter.h"

namespace {
std::vector<std::string> PlainSplit(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      pending = true;
    }
  }
  if (pending) lines.push_back(line);
  return lines;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] == 0 ? 1 : data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> lines;
  tirvo::LineSplitter splitter;
  tirvo::LineCollector keep([&lines](std::string_view line) { lines.emplace_back(line); });
  for (std::size_t at = 0; at < text.size(); at += chunk) splitter.Feed(text.substr(at, chunk), keep);
  splitter.Finish(keep);

  if (lines != PlainSplit(text)) {
    std::fprintf(stderr, "fuzz_line_split: lines differ from a plain split\n");
    std::abort();
  }
  return 0;
}
