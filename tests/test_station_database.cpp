// test_station_database.cpp - The station database on real files: the key that keeps each frame once,
// values from the stored characters, and every fault a user's disk can bring.
#include <QtTest>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <latch>
#include <random>
#include <thread>

#include "station/database_schema.h"
#include "station/history_columns.h"
#include "station/packed_frame.h"
#include "station/station_database.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;
using tirvo::testing::WriteFile;

Q_DECLARE_METATYPE(tirvo::SourceKind)

namespace {

const std::string kFrame = "9CB9B8B680D0842";

std::unique_ptr<StationDatabase> OpenOk(const QString& path, OpenOptions options = {}) {
  auto db = StationDatabase::Open(path.toStdString(), options);
  if (!db.ok()) qFatal("cannot open %s: %s", qPrintable(path), db.error.message.c_str());
  return std::move(db.value);
}

// How many rows a table has, read through SQLite directly.
long long Rows(const QString& path, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    n = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// Writes over one page in the middle of a database file (no other run has it open).
void OverwriteOnePage(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) qFatal("cannot open %s", qPrintable(path));
  const qint64 page = 4096;
  const qint64 pages = file.size() / page;
  if (pages < 8) qFatal("%s is too small to damage one page in its middle", qPrintable(path));
  file.seek(pages / 2 * page);
  file.write(QByteArray(page, '\xA5'));
}

QByteArray Hash(const QString& path) { return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256); }

// Runs SQL on the file through SQLite directly, as another program would.
void RawSql(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK ||
      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    qFatal("raw SQL failed: %s", sqlite3_errmsg(db));
  }
  sqlite3_close(db);
}

// A pass of `count` frames a minute apart from `startMs`, battery voltage field rising.
std::vector<std::string> PassFrames(int count, int firstVoltage = 0x80) {
  std::vector<std::string> frames;
  for (int i = 0; i < count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "9CB9B8B680%02X842", (firstVoltage + i) & 0xFF);
    frames.emplace_back(text);
  }
  return frames;
}

long long Add(StationDatabase& db, const FrameSource& source, const std::vector<std::string>& frames,
              std::int64_t startMs, std::int64_t stepMs) {
  std::vector<NewFrame> rows;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    NewFrame f;
    f.frame = frames[i];
    f.utcMs = startMs + static_cast<std::int64_t>(i) * stepMs;
    f.place = static_cast<std::int64_t>(i) + 1;
    rows.push_back(f);
  }
  const auto added = db.AddFrames(source, rows);
  if (!added.ok()) qFatal("%s", added.error.message.c_str());
  return added.value;
}

}  // namespace

class TestStationDatabase : public QObject {
  Q_OBJECT

 private slots:
  // The same frame offered twice: once it is stored, the second time adds
  // nothing, whatever kind of source brought it; a frame that differs in
  // its characters, its time or (without a time) its place is another frame.
  void key_data() {
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<qint64>("firstMs");  // -1: no time
    QTest::addColumn<qint64>("secondMs");
    QTest::addColumn<int>("secondPlace");
    QTest::addColumn<bool>("otherSource");
    QTest::addColumn<QByteArray>("secondFrame");
    QTest::addColumn<int>("expectedNew");
    const QByteArray same(kFrame.c_str());
    const qint64 t = 1797150900000;  // 2026-12-13T08:35Z
    for (SourceKind kind : {SourceKind::kLog, SourceKind::kCapture, SourceKind::kRecording, SourceKind::kLiveAudio,
                            SourceKind::kCommandLine, SourceKind::kImport}) {
      const std::string name(SourceKindName(kind));
      QTest::addRow("%s, no time, same place", name.c_str()) << kind << qint64(-1) << qint64(-1) << 7 << false << same << 0;
      QTest::addRow("%s, with time, same time", name.c_str()) << kind << t << t << 9 << false << same << 0;
    }
    QTest::newRow("no time, another place") << SourceKind::kLog << qint64(-1) << qint64(-1) << 8 << false << same << 1;
    QTest::newRow("no time, same place of another source") << SourceKind::kLog << qint64(-1) << qint64(-1) << 7 << true << same << 1;
    QTest::newRow("same time, another source") << SourceKind::kCapture << t << t << 1 << true << same << 0;
    QTest::newRow("same time, other characters") << SourceKind::kCapture << t << t << 7 << false
                                                 << QByteArray("9CB9B8B680D1842") << 1;
    QTest::newRow("another time, same characters") << SourceKind::kCapture << t << t + 60000 << 7 << false << same << 1;
    // A capture followed again: what arrived with its time is there now, read without one.
    QTest::newRow("a time, then none at the same place") << SourceKind::kCapture << t << qint64(-1) << 7 << false << same << 0;
    QTest::newRow("a time, then none at another place") << SourceKind::kCapture << t << qint64(-1) << 8 << false << same << 1;
    QTest::newRow("letters, same time") << SourceKind::kLiveAudio << t << t << 7 << false << QByteArray("GHIJKLMNOPQRSTU") << 1;
  }
  void key() {
    QFETCH(SourceKind, kind);
    QFETCH(qint64, firstMs);
    QFETCH(qint64, secondMs);
    QFETCH(int, secondPlace);
    QFETCH(bool, otherSource);
    QFETCH(QByteArray, secondFrame);
    QFETCH(int, expectedNew);
    QTemporaryDir dir;
    auto db = OpenOk(dir.filePath("station.sqlite"));
    const FrameSource first{kind, "/station/source-a.txt", "DL1ABC"};
    const FrameSource second{kind, otherSource ? "/station/source-b.txt" : first.path, "DL1ABC"};
    NewFrame a;
    a.frame = kFrame;
    a.place = 7;
    if (firstMs >= 0) a.utcMs = firstMs;
    const auto one = db->AddFrames(first, std::span(&a, 1));
    QVERIFY2(one.ok(), one.error.message.c_str());
    QCOMPARE(one.value, 1LL);
    const std::string secondText = secondFrame.toStdString();
    NewFrame b;
    b.frame = secondText;
    b.place = secondPlace;
    if (secondMs >= 0) b.utcMs = secondMs;
    const auto two = db->AddFrames(second, std::span(&b, 1));
    QVERIFY2(two.ok(), two.error.message.c_str());
    QCOMPARE(two.value, static_cast<long long>(expectedNew));
    QCOMPARE(db->FrameCount().value, 1LL + expectedNew);
    // Still once after the database is opened again (the key is in the file, not in memory).
    db.reset();
    db = OpenOk(dir.filePath("station.sqlite"));
    QCOMPARE(db->AddFrames(second, std::span(&b, 1)).value, 0LL);
  }

  // Whatever the characters, what is read back is what was stored, and every
  // channel's value is the decoder's for those characters.
  void valuesComeFromTheDecoder() {
    QTemporaryDir dir;
    auto db = OpenOk(dir.filePath("station.sqlite"));
    std::mt19937 random(7);
    const std::string alphabet = "0123456789ABCDEF0123456789ABCDEFGXZ#.";
    std::vector<std::string> frames;
    for (int i = 0; i < 400; ++i) {
      std::string f;
      for (int c = 0; c < 15; ++c) f += alphabet[random() % (i % 4 == 0 ? alphabet.size() : 16)];
      frames.push_back(f);
    }
    frames.push_back("000000000000000");
    frames.push_back("FFFFFFFFFFFFFFF");
    QCOMPARE(Add(*db, {SourceKind::kCapture, "/c", ""}, frames, 1'000'000, 1000), static_cast<long long>(frames.size()));
    std::size_t i = 0;
    const DbError e = db->ForEachFrame(0, 1'000'000'000, [&](const StoredFrame& f) {
      const std::string& expected = frames[i++];
      if (f.Frame() != expected) {
        qWarning("frame %zu read back as %.*s", i, 15, f.frame.data());
        return false;
      }
      TelemetryStore store;
      InitChannels(store);
      BeginPass(store);
      for (int k = 1; k <= kChannelCount; ++k) store.Frames(1).Value(k) = -12345;
      DecodeBeaconLine(store, expected);
      for (int k = 1; k <= kChannelCount; ++k) {
        const auto value = ChannelReader(k)(f.packed, f.Frame());
        const double decoded = store.Frames(1).Value(k);
        // -12345 left in the slot: the decoder had no reading for it.
        if ((decoded == -12345) != !value || (value && *value != decoded)) {
          qWarning("frame %s channel %d: %g against the decoder's %g", expected.c_str(), k, value.value_or(-1), decoded);
          return false;
        }
      }
      return true;
    });
    QVERIFY2(!e, e.message.c_str());
    QCOMPARE(i, frames.size());
  }

  // The heard text, the station, the source and the audio measures come back with the frame.
  void detailsComeBack() {
    QTemporaryDir dir;
    auto db = OpenOk(dir.filePath("station.sqlite"));
    NewFrame f;
    f.frame = kFrame;
    f.heard = "qz9qxv tirvo 9C B9 B8 B6 80 D0 8 4 2";
    f.utcMs = 1797150932250;
    f.place = 44100 * 12;
    f.audio = AudioMeasures{12.5, 18, 700, 0.93};
    // The same beacon of the next pass, combined from two stations' recordings.
    NewFrame combined = f;
    combined.utcMs = *f.utcMs + 5400 * 1000;
    combined.stations = 2;
    combined.heardBy = "satnogs_101_2026-12-13T10-20-00.ogg\nsatnogs_102_2026-12-13T10-20-01.ogg";
    const NewFrame both[] = {f, combined};
    QCOMPARE(db->AddFrames({SourceKind::kRecording, "/rec/pass.wav", "DL1ABC"}, std::span(both)).value, 2LL);
    int seen = 0;
    db->ForEachFrame(0, 1LL << 50, [&](const StoredFrame& s) {
      ++seen;
      [&] {
        if (s.utcMs == combined.utcMs) {
          QCOMPARE(s.stations, 2);
          QCOMPARE(s.heardBy, std::string(combined.heardBy));
          return;
        }
        QCOMPARE(s.stations, 0);
        QCOMPARE(s.heardBy, std::string());
        QCOMPARE(s.heard, std::string(f.heard));
        QVERIFY(s.audio.has_value());
        QCOMPARE(s.audio->toneHz, 700.0);
        QCOMPARE(s.audio->confidence, 0.93);
        QCOMPARE(s.place, f.place);
        QCOMPARE(db->StationOf(s.id).value, std::string("DL1ABC"));
        const auto source = db->Source(s.sourceId);
        QCOMPARE(source.value.path, std::string("/rec/pass.wav"));
        QCOMPARE(source.value.kind, SourceKind::kRecording);
      }();
      return true;
    }, true);
    QCOMPARE(seen, 2);
  }

  void faults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("problem");
    QTest::newRow("a text file") << QByteArray("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\r\nnot a database\r\n")
                                 << static_cast<int>(DbProblem::kNotDatabase);
    QTest::newRow("an SQLite header and garbage") << QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x7f')
                                                  << static_cast<int>(DbProblem::kNotDatabase);
  }
  // A file that is no database is refused with a clear message and left exactly as it was.
  void faults() {
    QFETCH(QByteArray, content);
    QFETCH(int, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    WriteFile(path, content);
    const auto db = StationDatabase::Open(path.toStdString());
    QVERIFY(!db.value);
    QCOMPARE(static_cast<int>(db.error.problem), problem);
    QVERIFY2(db.error.message.find(path.toStdString()) != std::string::npos, db.error.message.c_str());
    QCOMPARE(ReadAll(path), content);
  }

  // Damage in the middle of the file: the check says so, and the file is not changed by opening it.
  void damagedFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    {
      auto db = OpenOk(path);
      Add(*db, {SourceKind::kCapture, "/c", ""}, PassFrames(3000), 0, 1000);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.size() > 8 * 4096);
    file.seek(5 * 4096);
    file.write(QByteArray(2 * 4096, '\xA5'));
    file.close();
    const QByteArray before = Hash(path);
    auto db = StationDatabase::Open(path.toStdString());
    if (db.ok()) {
      const DbError e = db.value->Check();
      QCOMPARE(e.problem, DbProblem::kDamaged);
      QVERIFY(e.message.find("damaged") != std::string::npos);
      db.value.reset();
    } else {
      QCOMPARE(db.error.problem, DbProblem::kDamaged);
    }
    QCOMPARE(Hash(path), before);
  }

  // One page of a real database written over: opening it to store frames
  // finds the damage before anything is written, opens it for reading
  // only, refuses every change with the check's findings, and leaves the
  // file byte for byte as it was (also when the connection closes).
  void damagedPageNeverWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    {
      auto db = OpenOk(path);
      Add(*db, {SourceKind::kCapture, "/c", ""}, PassFrames(3000), 1797156900000, 7000);
    }
    QVERIFY(!QFile::exists(path + "-wal"));
    OverwriteOnePage(path);
    const QByteArray before = Hash(path);
    {
      auto opened = StationDatabase::Open(path.toStdString());
      QVERIFY2(opened.ok(), opened.error.message.c_str());
      StationDatabase& db = *opened.value;
      QVERIFY(db.ReadOnly());
      QCOMPARE(db.Refusal().problem, DbProblem::kDamaged);
      QVERIFY2(db.Refusal().message.find(path.toStdString()) != std::string::npos, db.Refusal().message.c_str());
      QVERIFY2(db.Refusal().message.find("damaged") != std::string::npos, db.Refusal().message.c_str());
      NewFrame f;
      f.frame = kFrame;
      f.utcMs = 1797150900000;
      const auto added = db.AddFrames({SourceKind::kLog, "/l", "DL1ABC"}, std::span(&f, 1));
      QCOMPARE(added.error.problem, DbProblem::kDamaged);
      QCOMPARE(added.value, 0LL);
      QCOMPARE(db.SetLimits(ChannelLimits{1, 3.0, {}, {}, {}}).problem, DbProblem::kDamaged);
      QCOMPARE(db.Check().problem, DbProblem::kDamaged);
      // What is whole can still be read.
      QVERIFY(db.Limits().ok());
    }
    QCOMPARE(Hash(path), before);
    QVERIFY(!QFile::exists(path + "-wal") || QFileInfo(path + "-wal").size() == 0);
  }

  // The same beacon timed to two resolutions is one frame: a time to the
  // millisecond and the same time written to the second, two decodes of one
  // recording a millisecond apart, a stamp's minute and a time within it.
  // The same characters in the next second, or the next minute of a stamp,
  // are another beacon.
  void sameBeaconWhateverTheClock_data() {
    QTest::addColumn<qint64>("firstMs");
    QTest::addColumn<bool>("firstMinute");
    QTest::addColumn<qint64>("secondMs");
    QTest::addColumn<bool>("secondMinute");
    QTest::addColumn<bool>("otherCharacters");
    QTest::addColumn<int>("expectedNew");
    const qint64 t = 1797156900000;  // 2026-12-13T10:15Z
    QTest::newRow("to the millisecond, then written to the second") << t + 32345 << false << t + 32000 << false << false << 0;
    QTest::newRow("written to the second, then to the millisecond") << t + 32000 << false << t + 32999 << false << false << 0;
    QTest::newRow("a recording as WAV and as FLAC, 1 ms apart") << t + 32345 << false << t + 32346 << false << false << 0;
    QTest::newRow("decodes either side of a second") << t + 32999 << false << t + 33001 << false << false << 0;
    QTest::newRow("the next second") << t + 34000 << false << t + 35000 << false << false << 1;
    QTest::newRow("a stamp's minute, then a second in it") << t << true << t + 59000 << false << false << 0;
    QTest::newRow("a second, then its stamp's minute") << t + 12000 << false << t << true << false << 0;
    QTest::newRow("the next beacon, 8 s later") << t + 32345 << false << t + 40345 << false << false << 1;
    QTest::newRow("3 s apart") << t + 32000 << false << t + 35000 << false << false << 1;
    QTest::newRow("stamps of two minutes in a row") << t << true << t + 60000 << true << false << 1;
    QTest::newRow("a second of the next minute") << t << true << t + 61500 << false << false << 1;
    QTest::newRow("other characters in the same second") << t + 32345 << false << t + 32000 << false << true << 1;
  }
  void sameBeaconWhateverTheClock() {
    QFETCH(qint64, firstMs);
    QFETCH(bool, firstMinute);
    QFETCH(qint64, secondMs);
    QFETCH(bool, secondMinute);
    QFETCH(bool, otherCharacters);
    QFETCH(int, expectedNew);
    QTemporaryDir dir;
    auto db = OpenOk(dir.filePath("station.sqlite"));
    NewFrame a;
    a.frame = kFrame;
    a.utcMs = firstMs;
    a.minuteOnly = firstMinute;
    a.place = firstMs % 100000;
    QCOMPARE(db->AddFrames({SourceKind::kRecording, "/rec/pass.wav", ""}, std::span(&a, 1)).value, 1LL);
    const std::string other = "9CB9B8B680D1842";
    NewFrame b = a;
    b.frame = otherCharacters ? std::string_view(other) : std::string_view(kFrame);
    b.utcMs = secondMs;
    b.minuteOnly = secondMinute;
    b.place = 3;
    // Another source: the window, the command line's rows imported.
    const auto added = db->AddFrames({SourceKind::kImport, "/rec/pass.csv", ""}, std::span(&b, 1));
    QVERIFY2(added.ok(), added.error.message.c_str());
    QCOMPARE(added.value, static_cast<long long>(expectedNew));
    QCOMPARE(db->FrameCount().value, 1LL + expectedNew);
  }

  // A file is its bytes: the same log stored from the command line and
  // from the window under another name is one source, its frames once;
  // other bytes at the same name are another source.
  void sourceKnownByContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    auto db = OpenOk(path);
    const std::vector<std::string> frames = PassFrames(30);
    std::vector<NewFrame> rows(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      rows[i].frame = frames[i];
      rows[i].place = static_cast<std::int64_t>(i) + 2;
    }
    const std::string content(32, '\x11'), edited(32, '\x22');
    QCOMPARE(db->AddFrames({SourceKind::kCommandLine, "/home/op/pass.txt", "", content}, rows).value, 30LL);
    QCOMPARE(db->AddFrames({SourceKind::kLog, "/home/op/copy of pass.txt", "", content}, rows).value, 0LL);
    QCOMPARE(db->AddFrames({SourceKind::kLog, "/home/op/pass.txt", "", content}, rows).value, 0LL);
    QCOMPARE(Rows(path, "source"), 1LL);
    QCOMPARE(db->AddFrames({SourceKind::kLog, "/home/op/pass.txt", "", edited}, rows).value, 30LL);
    QCOMPARE(Rows(path, "source"), 2LL);
    // A source without bytes (a followed capture) is known by its kind and name.
    QCOMPARE(db->AddFrames({SourceKind::kCapture, "/home/op/pass.txt", ""}, rows).value, 30LL);
    QCOMPARE(db->AddFrames({SourceKind::kCapture, "/home/op/pass.txt", ""}, rows).value, 0LL);
    QCOMPARE(Rows(path, "source"), 3LL);
    db.reset();
    db = OpenOk(path);
    QCOMPARE(db->AddFrames({SourceKind::kImport, "/elsewhere/pass.txt", "", content}, rows).value, 0LL);
    QCOMPARE(Rows(path, "frame"), 90LL);
  }

  // A database of the first version, as users have them: opened to write,
  // it is brought up to date in place, keeps its frames, and a log stored
  // in it by its name is the same source when it comes with its bytes.
  // Opened to read, it is read as it is and not changed.
  void firstVersionBroughtUpToDate() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    const std::string make = std::string("PRAGMA journal_mode=WAL;") + kSchemaVersion1 +
                             "PRAGMA application_id=" + std::to_string(kDatabaseApplicationId) +
                             "; PRAGMA user_version=1;"
                             "INSERT INTO source (kind, path) VALUES ('log', '/logs/pass.txt');"
                             "INSERT INTO frame (chars, chars_other, source_id, place) VALUES (" +
                             std::to_string(PackFrame(kFrame).packed) + ", x'', 1, 3);";
    RawSql(path, make.c_str());
    const QByteArray before = Hash(path);
    {
      OpenOptions readOnly;
      readOnly.readOnly = true;
      auto db = OpenOk(path, readOnly);
      QCOMPARE(db->FrameCount().value, 1LL);
      QCOMPARE(db->Source(1).value.path, std::string("/logs/pass.txt"));
    }
    QCOMPARE(Hash(path), before);
    auto db = OpenOk(path);
    QVERIFY(!db->ReadOnly());
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db->Handle(), "PRAGMA user_version", -1, &s, nullptr);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(s, 0), kDatabaseVersion);
    sqlite3_finalize(s);
    QVERIFY(!db->Check());
    NewFrame f;
    f.frame = kFrame;
    f.place = 3;
    QCOMPARE(db->AddFrames({SourceKind::kLog, "/logs/pass.txt", "", std::string(32, '\x33')}, std::span(&f, 1)).value, 0LL);
    QCOMPARE(db->FrameCount().value, 1LL);
    QCOMPARE(db->Source(1).value.path, std::string("/logs/pass.txt"));
    db.reset();
    QCOMPARE(Rows(path, "source"), 1LL);
  }

  // A database of a newer version of the program is refused, not changed.
  void newerVersion() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    {
      auto db = OpenOk(path);
      Add(*db, {SourceKind::kCapture, "/c", ""}, PassFrames(10), 0, 1000);
    }
    RawSql(path, ("PRAGMA user_version = " + std::to_string(kDatabaseVersion + 1)).c_str());
    const QByteArray before = Hash(path);
    const auto db = StationDatabase::Open(path.toStdString());
    QVERIFY(!db.value);
    QCOMPARE(db.error.problem, DbProblem::kNewerVersion);
    QVERIFY(db.error.message.find("newer version") != std::string::npos);
    QCOMPARE(Hash(path), before);
  }

  // Another program's SQLite file is not made ours.
  void foreignDatabase() {
    QTemporaryDir dir;
    const QString path = dir.filePath("other.sqlite");
    RawSql(path, "PRAGMA journal_mode=DELETE; CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
    const QByteArray before = Hash(path);
    const auto db = StationDatabase::Open(path.toStdString());
    QCOMPARE(db.error.problem, DbProblem::kForeign);
    QCOMPARE(Hash(path), before);
  }

  // A folder, a named pipe, or a link to a device: refused at once, never opened.
  void notAFile() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString link = dir.filePath("link.sqlite");
    QVERIFY(QFile::link("/dev/null", link));
    for (const QString& path : {fifo, link, dir.path()}) {
      const auto db = StationDatabase::Open(path.toStdString());
      QCOMPARE(db.error.problem, DbProblem::kNotAFile);
    }
  }

  // Another run holding the database: the wait ends with a clear message,
  // and nothing of the batch is half stored.
  void locked() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    auto db = OpenOk(path, OpenOptions{200, false});
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO station (call_sign) VALUES ('X')", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    NewFrame f;
    f.frame = kFrame;
    const auto added = db->AddFrames({SourceKind::kLog, "/l", ""}, std::span(&f, 1));
    QCOMPARE(added.error.problem, DbProblem::kLocked);
    QVERIFY(added.error.message.find("another run") != std::string::npos);
    QVERIFY(timer.elapsed() >= 150);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(db->AddFrames({SourceKind::kLog, "/l", ""}, std::span(&f, 1)).value, 1LL);
  }

  // Runs that open a new file at the same moment all get it: the one that
  // loses the race to set the file up waits for the other, as for any lock.
  void newFileOpenedByRunsAtOnce() {
    QTemporaryDir dir;
    constexpr int kRuns = 3;
    for (int round = 0; round < 40; ++round) {
      const std::string path = dir.filePath(QStringLiteral("station%1.sqlite").arg(round)).toStdString();
      std::latch start(kRuns);
      std::string errors[kRuns];
      std::vector<std::thread> runs;
      for (int i = 0; i < kRuns; ++i) {
        runs.emplace_back([&, i] {
          start.arrive_and_wait();
          auto db = StationDatabase::Open(path);
          if (!db.ok()) errors[i] = db.error.message;
        });
      }
      for (auto& run : runs) run.join();
      for (const auto& error : errors) QVERIFY2(error.empty(), error.c_str());
    }
  }

  // A full disk: the batch that did not fit is not stored, everything before it is.
  void fullDisk() {
    QTemporaryDir dir;
    auto db = OpenOk(dir.filePath("station.sqlite"));
    QCOMPARE(Add(*db, {SourceKind::kCapture, "/c", ""}, PassFrames(100), 0, 1000), 100LL);
    sqlite3_exec(db->Handle(), "PRAGMA max_page_count = 20", nullptr, nullptr, nullptr);
    std::vector<std::string> many;
    for (int i = 0; i < 20000; ++i) many.push_back(PassFrames(1, i % 200)[0]);
    std::vector<NewFrame> rows(many.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
      rows[i].frame = many[i];
      rows[i].utcMs = 1'000'000'000 + static_cast<std::int64_t>(i) * 1000;
    }
    const FrameSource other{SourceKind::kCapture, "/d", "DL9XYZ"};
    const auto added = db->AddFrames(other, rows, 20000);
    QCOMPARE(added.error.problem, DbProblem::kFull);
    QVERIFY(added.error.message.find("full") != std::string::npos);
    QCOMPARE(db->FrameCount().value, 100LL);
    // Room again: the station made in the batch that failed is made anew with the frame.
    sqlite3_exec(db->Handle(), "PRAGMA max_page_count = 1000000", nullptr, nullptr, nullptr);
    QCOMPARE(db->AddFrames(other, std::span(rows.data(), 1)).value, 1LL);
    std::int64_t id = 0;
    db->ForEachFrame(rows[0].utcMs.value(), rows[0].utcMs.value(), [&](const StoredFrame& f) {
      id = f.id;
      return true;
    });
    QCOMPARE(db->StationOf(id).value, std::string("DL9XYZ"));
  }

  // A file that cannot be written is opened for reading: its frames are there,
  // storing says why it cannot. (As root, the check runs as an unprivileged user.)
  void readOnlyFile_data() {
    QTest::addColumn<int>("fileMode");
    QTest::newRow("a read-only file in a read-only folder") << 0444;
    QTest::newRow("a writable file in a read-only folder") << 0666;
  }
  void readOnlyFile() {
    QFETCH(int, fileMode);
    QTemporaryDir dir;
    const QString folder = dir.filePath("ro");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/station.sqlite";
    {
      auto db = OpenOk(path);
      Add(*db, {SourceKind::kCapture, "/c", ""}, PassFrames(25), 0, 1000);
    }
    QVERIFY(!QFile::exists(path + "-wal"));
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    ::chmod(folder.toLocal8Bit().constData(), 0555);
    ::chmod(path.toLocal8Bit().constData(), static_cast<mode_t>(fileMode));
    const QByteArray before = Hash(path);
    QProcess helper;
    helper.start(TIRVO_DB_HELPER, {"open", path});
    QVERIFY(helper.waitForFinished(10000));
    const QByteArray out = helper.readAllStandardOutput();
    ::chmod(folder.toLocal8Bit().constData(), 0755);
    if (out.startsWith("NOUSER")) QSKIP("no unprivileged user to open the file as");
    QVERIFY2(out.startsWith("OPEN readonly=1 frames=25 add=" + QByteArray::number(static_cast<int>(DbProblem::kReadOnly))),
             out.constData());
    QCOMPARE(Hash(path), before);
  }

  // kill -9 in the middle of an import: the database opens, is whole, and
  // holds every frame that was reported committed.
  void killedDuringImport() {
    QTemporaryDir dir;
    const QString path = dir.filePath("station.sqlite");
    const QString file = dir.filePath("frames.txt");
    QByteArray text = "timestamp|frame\n";
    text.reserve(150000 * 60);
    for (int i = 0; i < 150000; ++i) {
      const std::time_t seconds = static_cast<std::time_t>(1797150900LL + i * 7);
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      char line[96];
      std::size_t n = std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S|", &utc);
      const std::string frame = PassFrames(1, i)[0];
      for (unsigned char c : frame) n += static_cast<std::size_t>(std::snprintf(line + n, 3, "%02X", c));
      line[n++] = '\n';
      text.append(line, static_cast<qsizetype>(n));
    }
    WriteFile(file, text);
    QProcess helper;
    helper.start(TIRVO_DB_HELPER, {"import", path, file});
    QVERIFY(helper.waitForStarted());
    long long committed = 0;
    QElapsedTimer timer;
    timer.start();
    // Killed soon after the first commit, while it is storing the rest.
    while (committed == 0 && timer.elapsed() < 20000 && helper.state() == QProcess::Running) {
      helper.waitForReadyRead(50);
      while (helper.canReadLine()) {
        const QByteArray line = helper.readLine().trimmed();
        if (line.startsWith("COMMITTED ")) committed = line.mid(10).toLongLong();
      }
    }
    QTest::qWait(30);
    while (helper.canReadLine()) {
      const QByteArray line = helper.readLine().trimmed();
      if (line.startsWith("COMMITTED ")) committed = line.mid(10).toLongLong();
    }
    QVERIFY2(helper.state() == QProcess::Running, "the import ended before it could be killed");
    helper.kill();  // SIGKILL
    QVERIFY(helper.waitForFinished(5000));
    // Every line printed before the kill names frames already committed.
    for (const QByteArray& line : helper.readAllStandardOutput().split('\n'))
      if (line.startsWith("COMMITTED ")) committed = std::max(committed, line.mid(10).toLongLong());
    QVERIFY(committed > 0);
    auto db = OpenOk(path);
    const DbError check = db->Check();
    QVERIFY2(!check, check.message.c_str());
    QVERIFY2(db->FrameCount().value >= committed,
             qPrintable(QString("%1 stored, %2 reported").arg(db->FrameCount().value).arg(committed)));
  }

  // A log's frames come back in their order in the log, with their lines;
  // a stamp's minute comes back as the reception time the window shows.
  void framesOfASource() {
    QTemporaryDir dir;
    auto db = OpenOk(dir.filePath("station.sqlite"));
    const std::vector<std::string> frames = PassFrames(4);
    std::vector<NewFrame> rows(frames.size());
    const std::int64_t lines[4] = {9, 2, 40, 17};
    for (std::size_t i = 0; i < frames.size(); ++i) {
      rows[i].frame = frames[i];
      rows[i].place = lines[i];
    }
    const FrameSource log{SourceKind::kLog, "/logs/pass.txt", ""};
    QCOMPARE(db->AddFrames(log, rows).value, 4LL);
    NewFrame stamped;
    stamped.frame = frames[0];
    stamped.utcMs = 1797156900000;
    stamped.minuteOnly = true;
    stamped.placeInLine = 2;
    QCOMPARE(db->AddFrames({SourceKind::kCapture, "/c.txt", ""}, std::span(&stamped, 1)).value, 1LL);
    QList<qint64> seen;
    const DbError e = db->ForEachFrameOfSource(db->SourceId(log).value, [&](const StoredFrame& f) {
      seen << f.place;
      return !ReceptionTimeOf(f).has_value();
    });
    QVERIFY(!e);
    QCOMPARE(seen, (QList<qint64>{2, 9, 17, 40}));
    std::optional<ReceptionTime> time;
    db->ForEachFrame(0, 1LL << 50, [&](const StoredFrame& f) {
      time = ReceptionTimeOf(f);
      return true;
    });
    QVERIFY(time.has_value());
    QCOMPARE(IsoUtc(*time), std::string("2026-12-13T10:15Z"));
    QCOMPARE(time->placeInLine, 2);
    QCOMPARE(StationDatabase::Open("").error.problem, DbProblem::kCannotOpen);
  }

  // The schema version is recorded; the default place is the user's data folder.
  void versionAndDefaultPath() {
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/folder/station.sqlite");
    auto db = OpenOk(path);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db->Handle(), "PRAGMA user_version", -1, &s, nullptr);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(s, 0), kDatabaseVersion);
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db->Handle(), "PRAGMA journal_mode", -1, &s, nullptr);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), QByteArray("wal"));
    sqlite3_finalize(s);
    QVERIFY(QString::fromStdString(DefaultDatabasePath())
                .startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/"));
  }
};

QTEST_GUILESS_MAIN(TestStationDatabase)
#include "test_station_database.moc"
