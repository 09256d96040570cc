// test_history_columns.cpp - A channel's history reduced for drawing: every spike seen in its pixel
// column, no line across a gap between passes, passes with their least, mean and greatest value, limits.
#include <QtTest>

#include <QTemporaryDir>

#include "station/history_columns.h"
#include "station/station_database.h"

using namespace tirvo;

namespace {

constexpr std::int64_t kStart = 1797150900000;  // 2026-12-13T08:35Z
constexpr std::int64_t kMinute = 60000;

// A frame whose battery voltage field (channel 6) reads `h`.
std::string WithVoltage(int h) {
  char text[16];
  std::snprintf(text, sizeof text, "9CB9B8B680%02X842", h & 0xFF);
  return text;
}

struct Frames {
  std::vector<std::string> texts;
  std::vector<std::int64_t> times;
  void Add(std::int64_t t, int voltage) {
    texts.push_back(WithVoltage(voltage));
    times.push_back(t);
  }
  void Store(StationDatabase& db) {
    std::vector<NewFrame> rows(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      rows[i].frame = texts[i];
      rows[i].utcMs = times[i];
    }
    const auto added = db.AddFrames({SourceKind::kCapture, "/capture.txt", ""}, rows);
    if (!added.ok()) qFatal("%s", added.error.message.c_str());
  }
};

double Volts(int h) { return *AnalogValue(6, h); }

std::unique_ptr<StationDatabase> Open(const QTemporaryDir& dir) {
  auto db = StationDatabase::Open(dir.filePath("station.sqlite").toStdString());
  if (!db.ok()) qFatal("%s", db.error.message.c_str());
  return std::move(db.value);
}

}  // namespace

class TestHistoryColumns : public QObject {
  Q_OBJECT

 private slots:
  // 20,000 frames into 100 columns: one frame high and one frame low are
  // each the extreme of their column, whichever column they fall in.
  void spikeIsNeverHidden_data() {
    QTest::addColumn<int>("at");
    QTest::newRow("first frame") << 0;
    QTest::newRow("middle of a column") << 10099;
    QTest::newRow("last frame of a column") << 12199;
    QTest::newRow("last frame") << 19999;
  }
  void spikeIsNeverHidden() {
    QFETCH(int, at);
    QTemporaryDir dir;
    auto db = Open(dir);
    Frames frames;
    // One pass of frames a second apart (no gaps): all at 0x80 but two.
    for (int i = 0; i < 20000; ++i) frames.Add(kStart + i * 1000LL, i == at ? 0xF0 : (i == (at + 5000) % 20000 ? 0x10 : 0x80));
    frames.Store(*db);
    const std::int64_t to = kStart + 20000 * 1000LL - 1;
    const auto columns = ReduceColumns(*db, 6, kStart, to, 100);
    QVERIFY2(columns.ok(), columns.error.message.c_str());
    QCOMPARE(columns.value.size(), std::size_t(100));
    const int high = at / 200, low = ((at + 5000) % 20000) / 200;
    long long total = 0;
    for (int c = 0; c < 100; ++c) {
      const PixelColumn& col = columns.value[static_cast<std::size_t>(c)];
      total += col.frames;
      QCOMPARE(col.max, c == high ? Volts(0xF0) : Volts(0x80));
      QCOMPARE(col.min, c == low ? Volts(0x10) : Volts(0x80));
      QVERIFY(!col.breakBefore && !col.breakInside);
    }
    QCOMPARE(total, 20000LL);
    QCOMPARE(columns.value[static_cast<std::size_t>(high)].frames, 200LL);
  }

  // Two passes 90 minutes apart: the second pass's first column starts
  // apart; within a pass no column does, even across empty columns. When
  // one column holds both passes it says so.
  void breaksAtPassGaps() {
    QTemporaryDir dir;
    auto db = Open(dir);
    Frames frames;
    for (int i = 0; i < 10; ++i) frames.Add(kStart + i * kMinute, 0x80 + i);
    const std::int64_t second = kStart + 100 * kMinute;
    for (int i = 0; i < 10; ++i) frames.Add(second + i * kMinute, 0x90 + i);
    frames.Store(*db);
    const std::int64_t to = second + 10 * kMinute;
    const auto wide = ReduceColumns(*db, 6, kStart, to, 1100);
    QVERIFY(wide.ok());
    ColumnReducer probe(6, kStart, to, 1100);
    const int firstOfSecond = probe.ColumnOf(second);
    int withFrames = 0;
    for (int c = 0; c < 1100; ++c) {
      const PixelColumn& col = wide.value[static_cast<std::size_t>(c)];
      if (col.frames) ++withFrames;
      QCOMPARE(col.breakBefore, c == firstOfSecond);
    }
    QCOMPARE(withFrames, 20);
    QCOMPARE(wide.value[static_cast<std::size_t>(firstOfSecond)].first, Volts(0x90));
    QCOMPARE(wide.value[static_cast<std::size_t>(probe.ColumnOf(kStart + 9 * kMinute))].last, Volts(0x89));

    const auto narrow = ReduceColumns(*db, 6, kStart, to, 1);
    QVERIFY(narrow.ok());
    QCOMPARE(narrow.value[0].frames, 20LL);
    QVERIFY(narrow.value[0].breakInside);
    QVERIFY(!narrow.value[0].breakBefore);
    QCOMPARE(narrow.value[0].first, Volts(0x80));
    QCOMPARE(narrow.value[0].last, Volts(0x99));
  }

  // A field of 00 is no reading: not drawn, yet its time still joins the pass.
  void noReadingIsNotDrawn() {
    QTemporaryDir dir;
    auto db = Open(dir);
    Frames frames;
    frames.Add(kStart, 0x80);
    frames.Add(kStart + 15 * kMinute, 0x00);  // no reading, but the satellite was heard
    frames.Add(kStart + 30 * kMinute, 0x81);
    frames.Store(*db);
    const auto columns = ReduceColumns(*db, 6, kStart, kStart + 30 * kMinute, 3);
    QVERIFY(columns.ok());
    QCOMPARE(columns.value[1].frames, 0LL);
    QCOMPARE(columns.value[2].frames, 1LL);
    QVERIFY(!columns.value[2].breakBefore);
    const auto passes = Passes(*db, 6, kStart, kStart + 30 * kMinute);
    QCOMPARE(passes.value.size(), std::size_t(1));
    QCOMPARE(passes.value[0].frames, 3LL);
    QCOMPARE(passes.value[0].readings, 2LL);
  }

  void passes() {
    QTemporaryDir dir;
    auto db = Open(dir);
    Frames frames;
    const int lengths[3] = {5, 1, 8};
    std::int64_t t = kStart;
    for (int p = 0; p < 3; ++p) {
      for (int i = 0; i < lengths[p]; ++i) frames.Add(t + i * kMinute, 0x80 + 4 * p + (i % 3));
      t += 95 * kMinute;
    }
    frames.Store(*db);
    const auto passes = Passes(*db, 6, 0, kStart * 2);
    QVERIFY2(passes.ok(), passes.error.message.c_str());
    QCOMPARE(passes.value.size(), std::size_t(3));
    QCOMPARE(passes.value[0].startMs, kStart);
    QCOMPARE(passes.value[0].endMs, kStart + 4 * kMinute);
    QCOMPARE(passes.value[1].frames, 1LL);
    QCOMPARE(passes.value[2].frames, 8LL);
    QCOMPARE(passes.value[2].min, Volts(0x88));
    QCOMPARE(passes.value[2].max, Volts(0x8A));
    // 8 frames of 0x88, 0x89, 0x8A, 0x88, ...: three of each of the first two, two of the last.
    QVERIFY(qAbs(passes.value[2].mean - (3 * Volts(0x88) + 3 * Volts(0x89) + 2 * Volts(0x8A)) / 8) < 1e-12);
    // A span that starts inside a pass sees only its frames from there.
    const auto part = Passes(*db, 6, kStart + 2 * kMinute, kStart + 95 * kMinute);
    QCOMPARE(part.value.size(), std::size_t(2));
    QCOMPARE(part.value[0].frames, 3LL);
  }

  // No limits by default; a bound crossed in one pass names that pass alone, at its level.
  void limits() {
    QTemporaryDir dir;
    auto db = Open(dir);
    const auto none = db->Limits();
    QCOMPARE(none.value.size(), std::size_t(6));
    for (const ChannelLimits& l : none.value) QVERIFY(!l.redLow && !l.amberLow && !l.amberHigh && !l.redHigh);
    QVERIFY(PassesOutOfLimits(*db, 0, kStart * 2).value.empty());

    Frames frames;
    for (int i = 0; i < 5; ++i) frames.Add(kStart + i * kMinute, 0xD0);
    for (int i = 0; i < 5; ++i) frames.Add(kStart + 100 * kMinute + i * kMinute, i == 2 ? 0xA0 : 0xD0);
    for (int i = 0; i < 5; ++i) frames.Add(kStart + 200 * kMinute + i * kMinute, i == 0 ? 0xC0 : 0xD0);
    frames.Store(*db);
    ChannelLimits battery{6, Volts(0xB0), Volts(0xC8), std::nullopt, std::nullopt};
    QVERIFY(!db->SetLimits(battery));
    QCOMPARE(db->SetLimits(ChannelLimits{9, 1.0, {}, {}, {}}).problem, DbProblem::kOther);
    const auto stored = db->Limits();
    QCOMPARE(stored.value[5].redLow, battery.redLow);
    QCOMPARE(stored.value[5].amberLow, battery.amberLow);
    QVERIFY(!stored.value[5].redHigh);
    QCOMPARE(LevelOf(battery, Volts(0xA0)), LimitLevel::kRed);
    QCOMPARE(LevelOf(battery, Volts(0xC0)), LimitLevel::kAmber);
    QCOMPARE(LevelOf(battery, Volts(0xD0)), LimitLevel::kInside);

    const auto crossed = PassesOutOfLimits(*db, 0, kStart * 2);
    QVERIFY(crossed.ok());
    QCOMPARE(crossed.value.size(), std::size_t(2));
    QCOMPARE(crossed.value[0].passStartMs, kStart + 100 * kMinute);
    QCOMPARE(crossed.value[0].level, LimitLevel::kRed);
    QCOMPARE(crossed.value[0].worst, Volts(0xA0));
    QCOMPARE(crossed.value[0].framesOut, 1LL);
    QCOMPARE(crossed.value[1].passStartMs, kStart + 200 * kMinute);
    QCOMPARE(crossed.value[1].level, LimitLevel::kAmber);
  }

  // Status channels come as their bits.
  void statusChannel() {
    QTemporaryDir dir;
    auto db = Open(dir);
    Frames frames;
    frames.Add(kStart, 0x80);  // digits 8 4 2
    frames.texts.push_back("9CB9B8B680D0042");
    frames.times.push_back(kStart + kMinute);
    frames.Store(*db);
    const auto columns = ReduceColumns(*db, 7, kStart, kStart + kMinute, 2);  // Clock State: bit 8 of digit 13
    QCOMPARE(columns.value[0].max, 1.0);
    QCOMPARE(columns.value[1].max, 0.0);
  }
};

QTEST_GUILESS_MAIN(TestHistoryColumns)
#include "test_history_columns.moc"
