// bench_database.cpp - The station database against floors of the same run: importing 1,000,000 frames
// against plain prepared INSERTs of the same rows, a channel's history for 1,000 pixels against a plain
// scan of the frame table, and the bytes the file takes per frame.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "station/frame_import.h"
#include "station/history_columns.h"
#include "station/packed_frame.h"
#include "station/station_database.h"

namespace {

namespace fs = std::filesystem;
// Per-frame sizes and item rates below divide or multiply by this count, not by the number of rows
// a run really stored.
constexpr int kFrames = 1'000'000;
constexpr std::int64_t kFirstMs = 1797156900000;  // 2026-12-13T10:15Z

// Made on the first call and shared by every file the benchmarks write; main removes the whole
// directory at the end.
fs::path Dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "tirvo-bench-database";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Frames of passes: 100 frames six seconds apart, a pass every 95 minutes.
struct Row {
  std::string frame;
  std::int64_t ms;
};
// Built once, on the first call. The benchmarks make that call before their timed loops, so
// generating the frames is not measured.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out;
    out.reserve(kFrames);
    // The fixed seed gives the same frames on each run, so figures from different runs compare the
    // same data.
    std::mt19937 random(2012);
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < kFrames; ++i) {
      std::string f(15, '0');
      for (char& c : f) c = digits[random() % 16];
      // Frame 250 is number 50 of pass 2: 2 x 95 min + 50 x 6 s = 11,700,000 ms after the first. A
      // pass lasts 594 s, well short of 95 minutes, so times rise strictly and none repeats. The
      // LL matters: the last pass starts about 57 billion ms in, past a 32-bit int.
      out.push_back({f, kFirstMs + (i / 100) * 95LL * 60000 + (i % 100) * 6000LL});
    }
    return out;
  }();
  return rows;
}

// Declared ahead of its definition because SatnogsFile needs it first.
std::string BeaconText(const std::string& frame);

// The same frames as SatNOGS DB exports them: "timestamp|frame", the beacon's text in hexadecimal.
const fs::path& SatnogsFile() {
  static const fs::path path = [] {
    // The stream closes when the lambda returns, so the file is complete on disk before a caller
    // gets its path.
    const fs::path p = Dir() / "satnogs.txt";
    std::ofstream out(p, std::ios::binary);
    static const char* hex = "0123456789ABCDEF";
    for (const Row& r : Rows()) {
      const std::time_t seconds = static_cast<std::time_t>(r.ms / 1000);
      std::tm tm{};
      // UTC, not local time. Every time in Rows is a whole number of seconds, so the stamp loses
      // nothing.
      gmtime_r(&seconds, &tm);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
      const std::string text = BeaconText(r.frame);
      std::string line = std::string(stamp) + '|';
      // Unsigned, so that a byte above 127 could not give a negative index. 'Q' is 0x51 and
      // becomes "51".
      for (unsigned char c : text) {
        line += hex[c >> 4];
        line += hex[c & 15];
      }
      out << line << '\n';
    }
    return p;
  }();
  return path;
}

// The write-ahead log and its shared-memory file go too, since a leftover log must not meet a new
// database of the same name. Removing a file that is absent is no error.
void RemoveDatabase(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

std::unique_ptr<tirvo::StationDatabase> OpenFresh(const fs::path& path) {
  RemoveDatabase(path);
  auto db = tirvo::StationDatabase::Open(path.string());
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.error.message.c_str());
    std::abort();
  }
  // The move is needed: a member of a local is not moved implicitly on return, and a unique_ptr
  // cannot be copied.
  return std::move(db.value);
}

// The beacon's text of a frame, as a station hears it.
std::string BeaconText(const std::string& frame) {
  std::string text = "QZ9QXV TIRVO ";
  // Six pairs, then three single characters: 9CB9B8B680D0842 becomes "QZ9QXV TIRVO 9C B9 B8 B6 80
  // D0 8 4 2". The frame must have all 15 characters.
  for (int i = 0; i < 12; i += 2) text += frame.substr(static_cast<std::size_t>(i), 2) + ' ';
  text += frame.substr(12, 1) + ' ' + frame.substr(13, 1) + ' ' + frame.substr(14, 1);
  return text;
}

// The floor: the same rows the import stores (the packed characters, the
// time, the place, the text as heard), made beforehand, by one prepared
// INSERT in one transaction into the same tables, nothing decoded or read.
void BM_InsertFloor(benchmark::State& state) {
  struct Stored {
    std::int64_t packed;
    std::string heard;
  };
  std::vector<Stored> stored;
  stored.reserve(Rows().size());
  // Packing and text are done here, outside the timed loop, so the floor holds only SQLite's work
  // and opening the database.
  for (const Row& r : Rows()) stored.push_back({tirvo::PackFrame(r.frame).packed, BeaconText(r.frame)});
  const fs::path path = Dir() / "floor.sqlite";
  for (auto _ : state) {
    auto db = OpenFresh(path);
    sqlite3* h = db->Handle();
    // Goes in first because every frame row below names source 1.
    sqlite3_exec(h, "INSERT INTO source (id, kind, path) VALUES (1, 'import', '/satnogs.txt')", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO frame (chars, chars_other, utc_ms, minute_only, source_id, place, heard) "
                       "VALUES (?, x'', ?, 0, 1, ?, ?)",
                       -1, &insert, nullptr);
    // Without one enclosing transaction each INSERT would commit by itself, and the floor would
    // measure commits instead of rows.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < stored.size(); ++i) {
      sqlite3_bind_int64(insert, 1, stored[i].packed);
      sqlite3_bind_int64(insert, 2, Rows()[i].ms);
      // Counts from 1, which is the frame's line in the file SatnogsFile writes.
      sqlite3_bind_int64(insert, 3, static_cast<std::int64_t>(i) + 1);
      // SQLITE_STATIC makes SQLite read the bytes in place without copying, so `stored` must stay
      // unchanged until the step is done.
      sqlite3_bind_blob(insert, 4, stored[i].heard.data(), static_cast<int>(stored[i].heard.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      // A stepped statement refuses new bindings until it is reset.
      sqlite3_reset(insert);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_InsertFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

// A barer floor for comparison: time and characters into a table without
// any index or key.
void BM_InsertBareFloor(benchmark::State& state) {
  const auto& rows = Rows();
  const fs::path path = Dir() / "bare.sqlite";
  for (auto _ : state) {
    RemoveDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // This table bypasses StationDatabase, so the journal settings are made here, before the
    // transaction begins, as the journal mode cannot change inside one.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE frame (utc_ms INTEGER, chars TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO frame (utc_ms, chars) VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Row& r : rows) {
      sqlite3_bind_int64(insert, 1, r.ms);
      sqlite3_bind_text(insert, 2, r.frame.data(), 15, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The statement must be finalized before the close, which otherwise fails as busy.
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_InsertBareFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

// Importing SatNOGS DB's export of the same frames: reading, hexadecimal,
// the decoder's cleaning, the key's checks, in transactions of 20,000.
void BM_ImportSatnogs(benchmark::State& state) {
  const fs::path& file = SatnogsFile();
  const fs::path path = Dir() / "import.sqlite";
  long long added = 0;
  double bytes = 0;
  for (auto _ : state) {
    auto db = OpenFresh(path);
    const auto report = tirvo::ImportFrameFile(*db, file.string());
    added = report.value.added;
    // Moves rows still in the write-ahead log into the main file, so that file_size counts them.
    // It runs inside the timed loop and is part of the import's time.
    sqlite3_exec(db->Handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    bytes = static_cast<double>(fs::file_size(path));
  }
  state.counters["added"] = static_cast<double>(added);
  state.counters["bytes_per_frame"] = bytes / kFrames;
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ImportSatnogs)->Unit(benchmark::kMillisecond)->Iterations(1);

// A log's frames (no time; the source and the line): the bytes per frame.
void BM_StoreLogFrames(benchmark::State& state) {
  const auto& rows = Rows();
  const fs::path path = Dir() / "log.sqlite";
  double bytes = 0;
  for (auto _ : state) {
    auto db = OpenFresh(path);
    // Filling this vector is inside the timed loop, so the time covers it as well as AddFrames.
    std::vector<tirvo::NewFrame> frames(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      frames[i].frame = rows[i].frame;
      frames[i].place = static_cast<std::int64_t>(2 * i + 1);  // a log has other lines between the frames
    }
    const auto added = db->AddFrames({tirvo::SourceKind::kLog, "/home/station/logs/2026-12-13.txt", "DL1ABC"}, frames);
    benchmark::DoNotOptimize(added.value);
    sqlite3_exec(db->Handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    bytes = static_cast<double>(fs::file_size(path));
  }
  state.counters["bytes_per_frame"] = bytes / kFrames;
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_StoreLogFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

// The database both history benchmarks read: the 1,000,000 frames with their times.
tirvo::StationDatabase& HistoryDatabase() {
  // Built by whichever history benchmark runs first, before its timed loop, and kept open until
  // the program exits.
  static std::unique_ptr<tirvo::StationDatabase> db = [] {
    auto d = OpenFresh(Dir() / "history.sqlite");
    std::vector<tirvo::NewFrame> frames(Rows().size());
    for (std::size_t i = 0; i < Rows().size(); ++i) {
      frames[i].frame = Rows()[i].frame;
      frames[i].utcMs = Rows()[i].ms;
    }
    d->AddFrames({tirvo::SourceKind::kCapture, "/capture.txt", ""}, frames);
    // Leaves the write-ahead log empty, so both benchmarks read from the main file.
    sqlite3_exec(d->Handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    return d;
  }();
  return *db;
}

// The floor: every row's time and characters, as plain as SQLite reads them.
void BM_HistoryScanFloor(benchmark::State& state) {
  sqlite3* h = HistoryDatabase().Handle();
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT utc_ms, chars FROM frame", -1, &s, nullptr);
    // Folding both columns into a value that is kept forces each to be fetched; the sum itself
    // means nothing.
    std::int64_t sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int64(s, 0) ^ sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_HistoryScanFloor)->Unit(benchmark::kMillisecond);

// Battery voltage over every frame, for a chart 1,000 pixels wide.
void BM_HistoryColumns(benchmark::State& state) {
  tirvo::StationDatabase& db = HistoryDatabase();
  // The span is dereferenced unchecked, which relies on HistoryDatabase holding frames with times.
  const auto span = db.TimeSpan().value;
  long long frames = 0;
  for (auto _ : state) {
    // The 10,000 passes fall into 1,000 columns, about ten passes or 1,000 frames in each.
    const auto columns = tirvo::ReduceColumns(db, 6, span->first, span->second, 1000);
    // Reset each time, so the counter shows one reduction's total and not the sum over iterations.
    frames = 0;
    for (const auto& c : columns.value) frames += c.frames;
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames_drawn"] = static_cast<double>(frames);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_HistoryColumns)->Unit(benchmark::kMillisecond);

// Prints each goal after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps one time per benchmark for Finalize. Single runs overwrite each other until a median
  // arrives; from then on only a median counts.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The bare function name, without suffixes such as the iteration count, so that it matches
      // the names Finalize looks up.
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        seconds_[name] = run.GetAdjustedRealTime();
      } else {
        // Skips the other aggregates, such as the mean and the deviation, whose counters would
        // otherwise overwrite the size kept below.
        continue;
      }
      if (run.counters.count("bytes_per_frame")) bytes_[name] = run.counters.at("bytes_per_frame");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Both sides handle the same number of frames, so a throughput ratio is the times' ratio
    // turned over: a floor of 1,500 ms and an import of 4,000 ms give 0.375, which meets 0.3.
    Ratio("BM_ImportSatnogs throughput / BM_InsertFloor throughput", "BM_InsertFloor", "BM_ImportSatnogs", ">=", 0.3);
    Ratio("BM_ImportSatnogs throughput / BM_InsertBareFloor throughput", "BM_InsertBareFloor", "BM_ImportSatnogs", ">=", 0.3);
    Ratio("BM_HistoryColumns time / BM_HistoryScanFloor time", "BM_HistoryColumns", "BM_HistoryScanFloor", "<=", 2.0);
    // The entry is absent when a filter left the benchmark out, and then no line is printed.
    if (bytes_.count("BM_StoreLogFrames")) {
      std::printf("%-58s %6.1f  (goal <= 80: %s)\n", "BM_StoreLogFrames bytes of database per frame",
                  bytes_["BM_StoreLogFrames"], bytes_["BM_StoreLogFrames"] <= 80 ? "met" : "NOT MET");
    }
    if (bytes_.count("BM_ImportSatnogs")) {
      std::printf("%-58s %6.1f  (with the beacon's text as heard)\n", "BM_ImportSatnogs bytes of database per frame",
                  bytes_["BM_ImportSatnogs"]);
    }
  }

 private:
  // Prints the time of `a` over that of `b`, or nothing if either did not run. Any `op` other than
  // ">=" is judged as "<=".
  void Ratio(const char* what, const char* a, const char* b, const char* op, double goal) {
    if (!seconds_.count(a) || !seconds_.count(b)) return;
    const double ratio = seconds_[a] / seconds_[b];
    const bool met = std::strcmp(op, ">=") == 0 ? ratio >= goal : ratio <= goal;
    std::printf("%-58s %6.3f  (goal %s %.2f: %s)\n", what, ratio, op, goal, met ? "met" : "NOT MET");
  }
  // Despite its name, seconds_ holds each benchmark's own unit, milliseconds for all those here;
  // the ratios need only that both sides agree.
  std::map<std::string, double> seconds_, bytes_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Comes after the reporter has printed, when no benchmark needs the files any more.
  std::filesystem::remove_all(Dir());
  return 0;
}
