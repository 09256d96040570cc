// peak_memory.cpp - Peak resident memory of loading a generated 1 GB log, above an idle window.
//
// Linux only: reads VmRSS and VmHWM from /proc/self/status and resets the
// high-water mark through /proc/self/clear_refs.
#include <QApplication>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tirvo::Form1 window;
  window.show();
  QCoreApplication::processEvents();

  const auto dir = std::filesystem::temp_directory_path() / "tirvo-peak-memory";
  std::filesystem::create_directories(dir);
  const auto log = dir / "big-log.txt";
  {
    std::ofstream out(log, std::ios::binary);
    for (int piece = 0; piece < kPieces; ++piece) {
      const std::string text = tirvo::MakeSyntheticLog(kPieceBytes, 2012u + static_cast<unsigned>(piece));
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }

  QCoreApplication::processEvents();
  ResetPeak();
  const long idle = StatusKiB("VmRSS:");
  window.LoadLogFile(QString::fromStdString(log.string()));
  const long peak = StatusKiB("VmHWM:");
  std::filesystem::remove_all(dir);  // the log and the header file beside it

  const double above = (peak - idle) / 1024.0;
  std::printf("log: %d MiB, %d frames kept, %lld frame lines\n", kPieces * static_cast<int>(kPieceBytes >> 20),
              static_cast<int>(window.Store().FrameCount), window.Store().FrameLinesSeen);
  std::printf("idle window: %.1f MiB resident; peak while loading: %.1f MiB; above idle: %.1f MiB (goal < %.0f MiB: %s)\n",
              idle / 1024.0, peak / 1024.0, above, kGoalMiB, above < kGoalMiB ? "met" : "NOT MET");
  return above < kGoalMiB ? 0 : 1;
}
