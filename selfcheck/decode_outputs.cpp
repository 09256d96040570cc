// decode_outputs.cpp - The same bytes must come out of every build: the sample logs, a table of
// beacon lines read as a log and a table of a decoder's capture, as the command line writes them.
#include "decode_outputs.h"

#include <cstdio>
#include <string_view>
#include <tuple>
#include <vector>

#include "decoder/frame_rows.h"
#include "input/decode_to_rows.h"
#include "input/log_file.h"
#include "platform/replace_file.h"

namespace tirvo::selfcheck {
namespace {

struct NamedLine {
  const char* name;  // what the row is there for
  const char* text;  // the line as a station typed it, with its own line end
};

// Lines read as a log: each is a frame when it cleans to 15 characters.
const NamedLine kLogLines[] = {
    {"clean frame", "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n"},
    {"lower case, CR LF", "qz9qxv tirvo 9c b9 b8 b6 80 d0 8 4 2\r\n"},
    {"bare frame, CR alone", "9CB9B8B680D0842\r"},
    {"fields reading 00 are no reading", "QZ9QXV TIRVO 9C 00 00 00 00 00 0 0 0\n"},
    {"all ones", "FFFFFFFFFFFFFFF\n"},
    {"all zeros", "000000000000000\n"},
    {"tabs and blanks", "\t9C B9\tB8 B6 80   D0 842 \n"},
    {"fourteen characters: no frame", "9CB9B8B680D084\n"},
    {"sixteen characters: no frame", "9CB9B8B680D08421\n"},
    {"a no-break space is a character: no frame", "9CB9B8B680D0842\xc2\xa0\n"},
    {"not hexadecimal, 15 characters", "QZ9QXV TIRVO GHIJKLMNOPQRSTU\n"},
    {"empty line", "\n"},
    {"high battery current", "QZ9QXV TIRVO 80 80 80 80 FF FF F F F\n"},
    {"last line without an end", "9DB9B8B681D0842"},
};

// A CW decoder's capture: stamps, session lines, transmitted text, beacons
// running on in one line, a garbled one, noise after a frame.
const NamedLine kCaptureLines[] = {
    {"session line", "--- Logging started at Sun Dec 13 10:14:58 2026 UTC ---\n"},
    {"stamped beacon", "RX (2026-12-13 10:15Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n"},
    {"two beacons on one line, noise after", "QZ9QXV TIRVO 9D B9 B8 B6 81 D0 8 4 2 QZ9QXV TIRVO 9C BA B8 B6 80 D1 8 4 2 RXNNO TEE\n"},
    {"garbled call sign", "_Z9QXV TIRVO 9C B9 B8 B6 80 D2 8 4 2\n"},
    {"transmitted text is not received", "TX (2026-12-13 10:16Z): CQ CQ DE DL1ABC\n"},
    {"newer stamp form", "RX 1000 : CW (2026-12-13 10:17Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n"},
    {"garbled beacon, no frame", "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 Q\n"},
    {"last beacon", "qz9qxv tirvo 9c b9 b8 b6 80 d0 8 4 3 \n"},
};

std::string Join(const NamedLine* lines, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += lines[i].text;
  return text;
}

// Both formats of one input, through a temporary file and a replace each.
int WriteBoth(const std::string& outDir, const std::string& name, std::string_view input, bool capture) {
  int faults = 0;
  for (const auto& [format, ending] : {std::pair{RowFormat::kCsv, ".csv"}, std::pair{RowFormat::kJsonLines, ".jsonl"}}) {
    std::string rows;
    DecodeInMemory(input, capture, format, [&rows](std::string_view piece) { rows.append(piece); });
    std::string error;
    const std::string path = outDir + "/" + name + ending;
    if (platform::WriteFileBeside(path, rows, platform::Replace::kOver, error) != platform::Placed::kDone) {
      std::printf("FAIL: writing %s: %s\n", path.c_str(), error.c_str());
      ++faults;
    }
  }
  return faults;
}

}  // namespace

int WriteDecodeOutputs(const std::string& samplesDir, const std::string& outDir) {
  int faults = 0;
  for (const char* sample : {"clean-pass", "noisy-pass", "long-pass"}) {
    const std::string path = samplesDir + "/" + sample + ".txt";
    std::string error;
    auto reader = LogReader::Open(path, error);
    if (!reader) {
      std::printf("FAIL: opening %s: %s\n", path.c_str(), error.c_str());
      ++faults;
      continue;
    }
    std::string bytes;
    error = reader->ReadChunks([&bytes](std::string_view chunk) {
      bytes.append(chunk);
      return true;
    });
    if (!error.empty() || static_cast<long long>(bytes.size()) != reader->Size()) {
      std::printf("FAIL: reading %s: %s\n", path.c_str(), error.empty() ? "short read" : error.c_str());
      ++faults;
      continue;
    }
    faults += WriteBoth(outDir, sample, bytes, false);
  }
  // The tables are kept beside their rows, so the command line can be given the same input.
  for (const auto& [name, lines, capture] : {std::tuple{"beacon-lines", Join(kLogLines, std::size(kLogLines)), false},
                                              std::tuple{"capture-lines", Join(kCaptureLines, std::size(kCaptureLines)), true}}) {
    std::string error;
    if (platform::WriteFileBeside(outDir + "/" + name + ".txt", lines, platform::Replace::kOver, error) != platform::Placed::kDone) {
      std::printf("FAIL: writing %s.txt: %s\n", name, error.c_str());
      ++faults;
    }
    faults += WriteBoth(outDir, name, lines, capture);
  }
  return faults;
}

}  // namespace tirvo::selfcheck
