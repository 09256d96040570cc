// bench_main.cpp - Speed of decoding, log loading and typing, each against a floor of the same run.
//
// Every goal is a ratio to a floor measured in the same run, because the
// machines this runs on are shared and noisy. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "bench/synthetic_log.h"
#include "decoder/telemetry.h"
#include "cli/decode_command.h"
#include "input/beacon_sink.h"
#include "input/line_splitter.h"
#include "input/log_file.h"
#include "ui/form1.h"

namespace {

constexpr std::size_t kLogBytes = 64u << 20;
constexpr int kAreaLines = 25000;

const std::string& Log() {
  static const std::string log = tirvo::MakeSyntheticLog(kLogBytes);
  return log;
}

const std::string& LogPath() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() / "tirvo-bench";
    std::filesystem::create_directories(dir);
    const auto file = dir / "bench-log.txt";
    std::ofstream(file, std::ios::binary).write(Log().data(), static_cast<std::streamsize>(Log().size()));
    return file.string();
  }();
  return path;
}

void BM_LineScanFloor(benchmark::State& state) {
  const std::string& log = Log();
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = log.data();
    const char* const end = p + log.size();
    while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_LineScanFloor)->Unit(benchmark::kMillisecond);

void BM_DecodeLog(benchmark::State& state) {
  const std::string& log = Log();
  tirvo::TelemetryStore store;
  for (auto _ : state) {
    tirvo::BeginPass(store);
    tirvo::LineSplitter splitter;
    tirvo::BeaconSink sink(store);
    for (std::size_t at = 0; at < log.size(); at += tirvo::kReadChunkSize) {
      splitter.Feed(std::string_view(log).substr(at, tirvo::kReadChunkSize), sink);
    }
    splitter.Finish(sink);
    benchmark::DoNotOptimize(store.FrameLinesSeen);
  }
  state.counters["frame_lines"] = static_cast<double>(store.FrameLinesSeen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_DecodeLog)->Unit(benchmark::kMillisecond);

// The command line's decode of the same log to CSV in memory: every frame
// found, calibrated and formatted, in the pieces the command writes.
void BM_CliDecodeCsv(benchmark::State& state) {
  const std::string& log = Log();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    tirvo::DecodeInMemory(log, false, tirvo::RowFormat::kCsv, [&bytes](std::string_view piece) {
      benchmark::DoNotOptimize(piece.data());
      bytes += piece.size();
    });
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_CliDecodeCsv)->Unit(benchmark::kMillisecond);

void BM_ReadFileFloor(benchmark::State& state) {
  const std::string& path = LogPath();
  std::string buffer(Log().size(), '\0');
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Log().size()));
}
BENCHMARK(BM_ReadFileFloor)->Unit(benchmark::kMillisecond);

// The whole load as the window runs it: open, header, the pass on its own
// thread, and the frames and refresh back in the window.
void BM_LoadLogFile(benchmark::State& state) {
  const QString path = QString::fromStdString(LogPath());
  tirvo::Form1 window;
  for (auto _ : state) {
    window.LoadLogFile(path);
    window.WaitForLoad();
    benchmark::DoNotOptimize(window.Store().FrameCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Log().size()));
}
BENCHMARK(BM_LoadLogFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A text area holding 25,000 beacon lines, as after a large paste.
QString AreaText() {
  QString text;
  for (int i = 0; i < kAreaLines; ++i) {
    text += QStringLiteral("QZ9QXV TIRVO %1 B9 B8 B6 80 D0 8 4 2\n").arg(i % 256, 2, 16, QChar('0'));
  }
  return text;
}

// One line of `bytes` characters, as when a capture without line breaks is pasted.
template <int bytes>
QString LongLineText() {
  QString text;
  while (text.size() < bytes) text += QStringLiteral("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2  ");
  return text;
}

void BM_AreaTextFloor(benchmark::State& state, QString (*text)()) {
  QPlainTextEdit area;
  area.setPlainText(text());
  for (auto _ : state) benchmark::DoNotOptimize(area.toPlainText());
}
BENCHMARK_CAPTURE(BM_AreaTextFloor, lines, AreaText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AreaTextFloor, long_line, LongLineText<1 << 20>)->Unit(benchmark::kMillisecond);

// One keystroke at the end of the area, with the pass and refresh it runs;
// typing and erasing alternate so the text keeps its size.
void BM_TypeInLargeArea(benchmark::State& state) {
  tirvo::Form1 window;
  auto* area = window.findChild<QPlainTextEdit*>("Text8");
  area->setPlainText(AreaText());
  area->moveCursor(QTextCursor::End);
  bool type = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, type ? "x" : "");
    QCoreApplication::sendEvent(area, &press);
    type = !type;
  }
  state.counters["frames"] = window.Store().FrameCount;
}
BENCHMARK(BM_TypeInLargeArea)->Unit(benchmark::kMillisecond);

// One keystroke at the end of a single long line, shown in a window, with the
// editor's layout and painting. 1 MB is the goal's size; the shorter lines
// show where the editor's cost turns steep.
void BM_TypeInLongLine(benchmark::State& state, QString (*text)()) {
  tirvo::Form1 window;
  window.show();
  auto* area = window.findChild<QPlainTextEdit*>("Text8");
  area->setPlainText(text());
  area->moveCursor(QTextCursor::End);
  QCoreApplication::processEvents();
  bool type = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, type ? "x" : "");
    QCoreApplication::sendEvent(area, &press);
    area->viewport()->repaint();
    type = !type;
  }
}
BENCHMARK_CAPTURE(BM_TypeInLongLine, 64k, LongLineText<1 << 16>)->Unit(benchmark::kMillisecond);

// The floor of a keystroke: a bare editor of the text area's size, with Qt's
// own settings, shown alone, with the same line and the same keystrokes.
void BM_TypeInBareEditor(benchmark::State& state, QString (*text)()) {
  QPlainTextEdit area;
  area.resize(761, 121);
  area.show();
  area.setPlainText(text());
  area.moveCursor(QTextCursor::End);
  QCoreApplication::processEvents();
  bool type = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, type ? "x" : "");
    QCoreApplication::sendEvent(&area, &press);
    area.viewport()->repaint();
    type = !type;
  }
}
BENCHMARK_CAPTURE(BM_TypeInBareEditor, 1m, LongLineText<1 << 20>)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypeInLongLine, 256k, LongLineText<1 << 18>)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypeInLongLine, 1m, LongLineText<1 << 20>)->Unit(benchmark::kMillisecond);

// From a beacon written to a followed capture to its frame on screen: the
// write, the file watcher's word, the read, the cut and the refresh.
void BM_FollowDelay(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "tirvo-bench";
  std::filesystem::create_directories(dir);
  const std::string capture = (dir / "capture.txt").string();
  std::ofstream(capture, std::ios::binary | std::ios::trunc).flush();
  tirvo::Form1 window;
  window.StartFollowing(QString::fromStdString(capture));
  QCoreApplication::processEvents();
  std::ofstream out(capture, std::ios::binary | std::ios::app);
  for (auto _ : state) {
    const long long before = window.Store().FrameLinesSeen;
    out << "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n" << std::flush;
    while (window.Store().FrameLinesSeen == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
BENCHMARK(BM_FollowDelay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each goal's ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark; without, its one run.
    for (const Run& run : runs) {
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        seconds_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Throughput of the decode over that of the floor is the floor's time over the decode's.
    Ratio("BM_DecodeLog throughput / BM_LineScanFloor throughput", "BM_LineScanFloor", "BM_DecodeLog", ">=", 0.25);
    Ratio("BM_CliDecodeCsv throughput / BM_LineScanFloor throughput", "BM_LineScanFloor", "BM_CliDecodeCsv", ">=", 0.1);
    Ratio("BM_LoadLogFile time / BM_DecodeLog time", "BM_LoadLogFile", "BM_DecodeLog", "<=", 1.15);
    Ratio("BM_TypeInLargeArea time / BM_AreaTextFloor/lines time", "BM_TypeInLargeArea", "BM_AreaTextFloor/lines", "<=", 3.0);
    if (seconds_.count("BM_FollowDelay")) {
      std::printf("%-58s %6.2f ms (goal < 1000 ms: %s)\n", "BM_FollowDelay from a write to the frame on screen",
                  seconds_["BM_FollowDelay"], seconds_["BM_FollowDelay"] < 1000 ? "met" : "NOT MET");
    }
    // The long line's goal is absolute (a keystroke a user does not notice);
    // its ratio to reading the same text shows what the editor adds.
    if (seconds_.count("BM_TypeInLongLine/1m") && seconds_.count("BM_AreaTextFloor/long_line")) {
      const double ms = seconds_["BM_TypeInLongLine/1m"];  // every benchmark reports in milliseconds
      std::printf("%-58s %6.1f ms = %.0f x BM_AreaTextFloor/long_line  (goal < 50 ms: %s)\n",
                  "BM_TypeInLongLine/1m one keystroke", ms, ms / seconds_["BM_AreaTextFloor/long_line"],
                  ms < 50 ? "met" : "NOT MET");
    }
    // What the window adds to the editor's own keystroke.
    Ratio("BM_TypeInLongLine/1m over BM_TypeInBareEditor/1m", "BM_TypeInLongLine/1m", "BM_TypeInBareEditor/1m", "<=", 1.5);
  }

 private:
  // Prints the time of `a` over the time of `b` against its goal.
  void Ratio(const char* what, const char* a, const char* b, const char* op, double goal) {
    if (!seconds_.count(a) || !seconds_.count(b)) return;
    const double ratio = seconds_[a] / seconds_[b];
    const bool met = std::strcmp(op, ">=") == 0 ? ratio >= goal : ratio <= goal;
    std::printf("%-58s %6.3f  (goal %s %.2f: %s)\n", what, ratio, op, goal, met ? "met" : "NOT MET");
  }
  std::map<std::string, double> seconds_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless told otherwise (QT_QPA_PLATFORM=xcb under Xvfb measures a real window).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "tirvo-bench");
  return 0;
}
