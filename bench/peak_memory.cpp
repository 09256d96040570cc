// peak_memory.cpp - Peak resident memory of loading a generated 1 GB log, above an idle window.
//
// Linux only: reads VmRSS and VmHWM from /proc/self/status and resets the
// high-water mark through /proc/self/clear_refs.
#include <QApplication>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/synthetic_log.h"
#include "ui/form1.h"

namespace {

constexpr std::size_t kPieceBytes = 64u << 20;
constexpr int kPieces = 16;  // 1 GiB in all
constexpr double kGoalMiB = 64;

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  }
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Writes a log of `pieces` pieces made by `piece(i)` and loads it in the
// window; prints and returns the peak above the idle window, in MiB.
template <class Piece>
double PeakAbove(tirvo::Form1& window, const char* what, int pieces, Piece piece) {
  const auto dir = std::filesystem::temp_directory_path() / "tirvo-peak-memory";
  std::filesystem::create_directories(dir);
  const auto log = dir / "big-log.txt";
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 0; i < pieces; ++i) {
      const std::string text = piece(i);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  QCoreApplication::processEvents();
  ResetPeak();
  const long idle = StatusKiB("VmRSS:");
  window.LoadLogFile(QString::fromStdString(log.string()));
  window.WaitForLoad();
  const long peak = StatusKiB("VmHWM:");
  const auto bytes = std::filesystem::file_size(log);
  std::filesystem::remove_all(dir);  // the log and the header file beside it

  const double above = (peak - idle) / 1024.0;
  std::printf("%s: %llu MiB, %d frames kept, %lld frame lines\n", what, static_cast<unsigned long long>(bytes >> 20),
              static_cast<int>(window.Store().FrameCount), window.Store().FrameLinesSeen);
  std::printf("  idle window: %.1f MiB resident; peak while loading: %.1f MiB; above idle: %.1f MiB (goal < %.0f MiB: %s)\n",
              idle / 1024.0, peak / 1024.0, above, kGoalMiB, above < kGoalMiB ? "met" : "NOT MET");
  return above;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tirvo::Form1 window;
  window.show();
  QCoreApplication::processEvents();

  const std::string frame = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";
  const std::string letters(kPieceBytes, 'A');
  const std::string blanks(kPieceBytes, ' ');
  double worst = 0;
  worst = std::max(worst, PeakAbove(window, "1 GiB log of short lines", kPieces, [](int i) {
    return tirvo::MakeSyntheticLog(kPieceBytes, 2012u + static_cast<unsigned>(i));
  }));
  // One line of 1 GiB of letters, then a frame on a line of its own.
  worst = std::max(worst, PeakAbove(window, "1 GiB line of letters, then a frame line", kPieces + 1, [&](int i) {
    return i < kPieces ? letters : "\r\n" + frame + "\r\n";
  }));
  // 512 MiB of blanks and a frame on the same line: still a frame.
  worst = std::max(worst, PeakAbove(window, "512 MiB of blanks and a frame on one line", kPieces / 2 + 1, [&](int i) {
    return i < kPieces / 2 ? blanks : frame + "\n";
  }));
  return worst < kGoalMiB ? 0 : 1;
}
