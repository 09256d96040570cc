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
    auto decode = [&store](std::string_view line) { tirvo::DecodeBeaconLine(store, line); };
    for (std::size_t at = 0; at < log.size(); at += tirvo::kReadChunkSize) {
      splitter.Feed(std::string_view(log).substr(at, tirvo::kReadChunkSize), decode);
    }
    splitter.Finish(decode);
    benchmark::DoNotOptimize(store.FrameLinesSeen);
  }
  state.counters["frame_lines"] = static_cast<double>(store.FrameLinesSeen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_DecodeLog)->Unit(benchmark::kMillisecond);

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

void BM_LoadLogFile(benchmark::State& state) {
  const QString path = QString::fromStdString(LogPath());
  tirvo::Form1 window;
  for (auto _ : state) {
    window.LoadLogFile(path);
    benchmark::DoNotOptimize(window.Store().FrameCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Log().size()));
}
BENCHMARK(BM_LoadLogFile)->Unit(benchmark::kMillisecond);

// A text area holding 25,000 beacon lines, as after a large paste.
QString AreaText() {
  QString text;
  for (int i = 0; i < kAreaLines; ++i) {
    text += QStringLiteral("QZ9QXV TIRVO %1 B9 B8 B6 80 D0 8 4 2\n").arg(i % 256, 2, 16, QChar('0'));
  }
  return text;
}

void BM_AreaTextFloor(benchmark::State& state) {
  QPlainTextEdit area;
  area.setPlainText(AreaText());
  for (auto _ : state) benchmark::DoNotOptimize(area.toPlainText());
}
BENCHMARK(BM_AreaTextFloor)->Unit(benchmark::kMillisecond);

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

// Prints each goal's ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark; without, its one run.
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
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
    Ratio("BM_LoadLogFile time / BM_ReadFileFloor time", "BM_LoadLogFile", "BM_ReadFileFloor", "<=", 3.0);
    Ratio("BM_TypeInLargeArea time / BM_AreaTextFloor time", "BM_TypeInLargeArea", "BM_AreaTextFloor", "<=", 3.0);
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
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "tirvo-bench");
  return 0;
}
