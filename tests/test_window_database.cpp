// test_window_database.cpp - The window keeps every frame it receives in the station database:
// all of a log's frames (not only the 100 on screen), a followed capture's as they arrive,
// each once; a database that cannot be used leaves the window working and the file untouched.
#include <QtTest>

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>

#include <sndfile.h>
#include <sqlite3.h>

#include "audio/synth.h"
#include "session/frame_archive.h"
#include "session/session.h"
#include "station/station_database.h"
#include "station/station_settings.h"
#include "tests/support/files.h"
#include "tests/support/satnogs_server.h"
#include "ui/form1.h"
#include "ui/network_pass_dialog.h"

using namespace tirvo;
using tirvo::testing::Append;
using tirvo::testing::kNetworkFrames;
using tirvo::testing::Network;
using tirvo::testing::ReadAll;
using tirvo::testing::WriteFile;

namespace {

QString DatabaseFile() { return QString::fromStdString(DefaultDatabasePath()); }

long long StoredFrames() {
  auto db = StationDatabase::Open(DefaultDatabasePath());
  if (!db.ok()) return -1;
  return db.value->FrameCount().value;
}

// The hour of the test network's pass, from its server into `cache`.
NetworkPassRequest PassRequest(const Network& network, const QString& cache) {
  NetworkPassRequest request;
  request.server = network.Url();
  request.noradId = 99999;
  request.fromMs = QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
  request.toMs = request.fromMs + 3600 * 1000;
  request.cacheFolder = cache;
  return request;
}

// The bytes of a real station database of 3000 frames with one page in its
// middle written over.
QByteArray DatabaseWithOnePageOverwritten() {
  QTemporaryDir dir;
  const QString path = dir.filePath("station.sqlite");
  {
    auto db = StationDatabase::Open(path.toStdString());
    if (!db.ok()) qFatal("%s", db.error.message.c_str());
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "9CB9B8B6%02X%02X842", i / 256, i % 256);
      texts.emplace_back(text);
    }
    std::vector<NewFrame> rows(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      rows[i].frame = texts[i];
      rows[i].utcMs = 1797156900000 + static_cast<std::int64_t>(i) * 7000;
    }
    if (!db.value->AddFrames({SourceKind::kCapture, "/captures/pass.txt", ""}, rows).ok()) qFatal("cannot store frames");
  }
  QByteArray bytes = ReadAll(path);
  const qsizetype page = 4096, middle = bytes.size() / page / 2 * page;
  bytes.replace(middle, page, QByteArray(page, '\xA5'));
  return bytes;
}

// Holds the write lock of the database, as another run storing frames does.
struct HeldLock {
  sqlite3* db = nullptr;
  explicit HeldLock(const QString& path) {
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO station (call_sign) VALUES ('HELD')", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
      qFatal("cannot hold the database: %s", sqlite3_errmsg(db));
    }
  }
  void Release() {
    if (!db) return;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db = nullptr;
  }
  ~HeldLock() { Release(); }
};

long long Sources() {
  auto db = StationDatabase::Open(DefaultDatabasePath());
  if (!db.ok()) return -1;
  sqlite3_stmt* s = nullptr;
  long long n = -1;
  if (sqlite3_prepare_v2(db.value->Handle(), "SELECT count(*) FROM source", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    n = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  return n;
}

QByteArray Beacon(int first) {
  return "QZ9QXV TIRVO " + QByteArray::number(first % 256, 16).rightJustified(2, '0').toUpper() + " B9 B8 B6 80 D0 8 4 2\n";
}

}  // namespace

class TestWindowDatabase : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QStandardPaths::setTestModeEnabled(true);
    SaveChosenDatabasePath(QString());
    QFile::remove(DatabaseFile());
    QFile::remove(DatabaseFile() + "-wal");
    QFile::remove(DatabaseFile() + "-shm");
  }

  // A log of 160 frames: the window shows 100, the database keeps all 160;
  // opening the same log again adds nothing.
  void everyFrameOfALogOnce() {
    QTemporaryDir dir;
    const QString log = dir.filePath("long-pass.txt");
    QVERIFY(QFile::copy(TIRVO_SAMPLES "/long-pass.txt", log));
    for (int round = 0; round < 2; ++round) {
      Form1 w;
      QStringList told;
      w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
      w.OpenLog(log);
      w.WaitForLoad();
      QCOMPARE(w.Store().FrameCount, 100);
      w.StationSession().Archive()->WaitForLog();
      QVERIFY(w.StationSession().DatabaseProblem().isEmpty());
      QCOMPARE(StoredFrames(), w.Store().FrameLinesSeen);
      QCOMPARE(told, QStringList());
    }
    // Typed frames are a scratchpad: not kept.
    Form1 w;
    w.findChild<QPlainTextEdit*>("Text8")->setPlainText("9CB9B8B680D0842");
    QCOMPARE(w.Store().FrameCount, 1);
    QCOMPARE(StoredFrames(), 160);
  }

  // A followed capture's frames are kept as they arrive, each once, also
  // when the capture is followed again.
  void followedFramesAsTheyArrive() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, Beacon(1) + Beacon(2));
    {
      Form1 w;
      w.StartFollowing(capture);
      QTRY_COMPARE(StoredFrames(), 2LL);
      Append(capture, Beacon(3));
      QTRY_COMPARE(StoredFrames(), 3LL);
    }
    // Followed again: the three beacons are there before, so read without a time.
    Form1 w;
    w.StartFollowing(capture);
    QTRY_COMPARE(int(w.Store().FrameCount), 3);
    QTest::qWait(200);
    QCOMPARE(StoredFrames(), 3LL);
  }

  // File > Open takes a recording by its content, whatever its name: its
  // beacons are heard and decoded like typed lines, timed from the stamp in
  // its name, with what was measured in the counter's tooltip, no header
  // file, and kept in the database with their measures.
  void recordingOpensByContent() {
    QTemporaryDir dir;
    audio::SynthOptions o;
    o.sampleRate = 8000;
    o.beacons = 3;
    o.snrDb = 10;
    o.frames = {"9CB9B8B680D0842", "A1B9B8B680D0842", "07B9B8B680D0843"};
    std::vector<audio::SynthBeacon> sent;
    const std::vector<float> samples = audio::Synthesise(o, &sent);
    const QString recording = dir.filePath("satnogs_1_2026-12-13T10-15-00.txt");  // a recording, whatever the name says
    QCOMPARE(QString::fromStdString(audio::WriteSoundFile(recording.toStdString(), samples, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16)),
             QString());
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
    w.OpenLog(recording);
    w.WaitForLoad();
    QCOMPARE(told, QStringList());
    QCOMPARE(int(w.Store().FrameCount), 3);
    for (int n = 1; n <= 3; ++n) {
      const FrameRecord& frame = w.Store().Frames(n);
      QCOMPARE(QByteArray(frame.Fields.data(), 15), QByteArray::fromStdString(o.frames[static_cast<std::size_t>(n - 1)]));
      QVERIFY(frame.Heard && frame.Heard->Certain);
      QVERIFY(std::abs(frame.Heard->OffsetSeconds - sent[static_cast<std::size_t>(n - 1)].start) < 0.5);
      QVERIFY(frame.Received);
      QVERIFY(std::abs(frame.Received->unixSeconds - (1797156900 + sent[static_cast<std::size_t>(n - 1)].start)) <= 1);
    }
    QVERIFY(w.findChild<QLineEdit*>("Text2")->toolTip().contains("Heard"));
    QVERIFY(!QFileInfo::exists(dir.filePath("satnogs_1_2026-12-13T10-15-00.info")));
    QTRY_COMPARE(StoredFrames(), 3LL);
  }

  // File > Open Pass Recordings takes several stations' recordings of a
  // pass: each beacon is one frame, heard by both, told in the counter's
  // tooltip, and stored once however often the pass is opened.
  void passRecordingsOpenCombined() {
    QTemporaryDir dir;
    const std::vector<std::string> frames{"9CB9B8B680D0842", "A1B9B8B680D0842", "07B9B8B680D0843"};
    QStringList paths;
    for (int k = 0; k < 2; ++k) {
      audio::SynthOptions o;
      o.sampleRate = 8000;
      o.beacons = 3;
      o.snrDb = 10;
      o.frames = frames;
      o.gapJitterSeconds = 0;
      o.leadSeconds = 2 - k;  // the second station started a second later
      o.toneHz = 700 + 250 * k;
      o.seed = 11 + static_cast<std::uint64_t>(k);
      const QString path = dir.filePath(QStringLiteral("satnogs_%1_2026-12-13T10-15-0%2.ogg").arg(k + 1).arg(k));
      QCOMPARE(QString::fromStdString(audio::WriteSoundFile(path.toStdString(), audio::Synthesise(o), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16)),
               QString());
      paths << path;
    }
    for (int opening = 0; opening < 2; ++opening) {
      Form1 w;
      QStringList told;
      w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
      w.SetPassChooser([&](QWidget*) { return paths; });
      w.findChild<QAction*>("MenuFileOpenPass")->trigger();
      w.WaitForLoad();
      QCOMPARE(told, QStringList());
      QCOMPARE(int(w.Store().FrameCount), 3);
      for (int n = 1; n <= 3; ++n) {
        const FrameRecord& frame = w.Store().Frames(n);
        QCOMPARE(QByteArray(frame.Fields.data(), 15), QByteArray::fromStdString(frames[static_cast<std::size_t>(n - 1)]));
        QVERIFY(frame.Heard && frame.Heard->Certain);
        QCOMPARE(frame.Heard->Stations, 2);
      }
      QVERIFY(w.findChild<QLineEdit*>("Text2")->toolTip().contains("Combined from 2 stations' recordings"));
      QTRY_COMPARE(StoredFrames(), 3LL);
    }
  }

  // Cancel ends a pass while its stations are being heard, each on a thread
  // of its own: the window's progress bar moved, and nothing of the pass is
  // shown or stored (its frames are decided only once every station is heard).
  void passRecordingsCancelled() {
    QTemporaryDir dir;
    QStringList paths;
    for (int k = 0; k < 2; ++k) {
      audio::SynthOptions o;
      o.sampleRate = 16000;
      o.beacons = 30;  // eight minutes each: far longer to hear than to cancel
      o.snrDb = 10;
      o.seed = 21 + static_cast<std::uint64_t>(k);
      o.toneHz = 700 + 250 * k;
      const QString path = dir.filePath(QStringLiteral("satnogs_%1_2026-12-13T11-00-0%2.wav").arg(k + 1).arg(k));
      QCOMPARE(QString::fromStdString(audio::WriteSoundFile(path.toStdString(), audio::Synthesise(o), 16000, SF_FORMAT_WAV | SF_FORMAT_PCM_16)),
               QString());
      paths << path;
    }
    const long long before = StoredFrames();
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
    w.SetPassChooser([&](QWidget*) { return paths; });
    w.findChild<QAction*>("MenuFileOpenPass")->trigger();
    QVERIFY(w.IsLoading());
    QTRY_VERIFY_WITH_TIMEOUT(w.StationSession().ReadingDone() > 0, 60000);
    w.CancelLoad();
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoading(), 60000);
    QCOMPARE(told, QStringList());
    QCOMPARE(int(w.Store().FrameCount), 0);
    QTest::qWait(500);
    QCOMPARE(StoredFrames(), before);
  }

  // The dialog offers the network's public address and takes another
  // instance's; what is not an http or https address keeps it from fetching.
  void networkPassDialogServer_data() {
    QTest::addColumn<QString>("typed");  // null: left as offered
    QTest::addColumn<bool>("fetches");
    QTest::addColumn<QString>("server");
    QTest::newRow("the public address, as offered") << QString() << true << QStringLiteral("https://network.satnogs.org");
    QTest::newRow("another instance") << QStringLiteral("https://network-dev.satnogs.org") << true
                                      << QStringLiteral("https://network-dev.satnogs.org");
    QTest::newRow("spaces around it") << QStringLiteral("  http://127.0.0.1:8080 ") << true << QStringLiteral("http://127.0.0.1:8080");
    QTest::newRow("no scheme") << QStringLiteral("network.satnogs.org") << false << QString();
    QTest::newRow("not http") << QStringLiteral("ftp://network.satnogs.org") << false << QString();
    QTest::newRow("empty") << QStringLiteral("") << false << QString();
  }
  void networkPassDialogServer() {
    QFETCH(QString, typed);
    QFETCH(bool, fetches);
    QFETCH(QString, server);
    NetworkPassDialog dialog(43017);
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("NetworkServer"));
    QVERIFY(field);
    if (!typed.isNull()) field->setText(typed);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->isEnabled(), fetches);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("NetworkProblem"))->text().isEmpty(), fetches);
    if (fetches) QCOMPARE(dialog.Request().server, server);
    // A server given before is offered again.
    NetworkPassDialog again(43017, QStringLiteral("http://127.0.0.1:9"));
    QCOMPARE(again.Request().server, QStringLiteral("http://127.0.0.1:9"));
  }

  // File > Network Pass: the span's observations fetched from a network of
  // the test's own, combined once per beacon and stored once; what could not
  // be fetched is told. Asked again, the audio comes from the cache and
  // nothing is stored twice.
  void networkPassCombined() {
    QTemporaryDir dir;
    Network network(dir.path());
    NetworkPassRequest request = PassRequest(network, dir.filePath("cache"));
    request.token = "SECRET123";
    request.timeoutMs = 1500;  // the hanging download is given up on soon
    const long long before = StoredFrames();
    for (int asked = 0; asked < 2; ++asked) {
      Form1 w;
      QStringList told;
      w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title << text; });
      w.SetNetworkPassAsker([&](QWidget*) { return std::optional(request); });
      network.paths.clear();
      w.findChild<QAction*>("MenuFileNetworkPass")->trigger();
      QVERIFY(w.IsLoading());
      // The server answers on this thread: the load is waited for with events going.
      QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoading(), 120000);
      QCOMPARE(told.value(0), QStringLiteral("Observations skipped"));
      QVERIFY2(told.value(1).contains("5 of the 7 observations were skipped") && told.value(1).contains("(Hanging) skipped"),
               qPrintable(told.value(1)));
      QCOMPARE(int(w.Store().FrameCount), 2);
      for (int n = 1; n <= 2; ++n) {
        const FrameRecord& frame = w.Store().Frames(n);
        QCOMPARE(QByteArray(frame.Fields.data(), 15), QByteArray::fromStdString(kNetworkFrames[static_cast<std::size_t>(n - 1)]));
        QVERIFY(frame.Heard && frame.Heard->Certain);
        QCOMPARE(frame.Heard->Stations, 2);
      }
      QTRY_COMPARE(StoredFrames(), before + 2);
      if (asked == 1) QVERIFY(!network.paths.contains("/audio/1.ogg") && !network.paths.contains("/audio/2.ogg"));
    }
    QVERIFY(!ReadAll(DatabaseFile()).contains("SECRET123"));
  }

  // Cancel ends a network pass whose server has stopped answering, at once,
  // and leaves nothing half downloaded in the cache.
  void networkPassCancelled() {
    QTemporaryDir dir;
    Network network(dir.path());
    NetworkPassRequest request = PassRequest(network, dir.filePath("cache"));
    request.timeoutMs = 600000;  // only Cancel can end the hanging download in time
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
    w.OpenNetworkPass(request);
    QTRY_VERIFY_WITH_TIMEOUT(network.paths.contains("/audio/hang.ogg"), 60000);
    w.CancelLoad();
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoading(), 10000);
    QCOMPARE(told, QStringList());
    QCOMPARE(int(w.Store().FrameCount), 0);
    QCOMPARE(w.findChild<QLineEdit*>("Text2")->text(), QString());  // no "#1 / 0": the window is empty
    for (const QString& name : QDir(dir.filePath("cache")).entryList(QDir::Files | QDir::Hidden))
      QVERIFY2(name.startsWith("satnogs_101_") || name.startsWith("satnogs_102_"), qPrintable(name));

    // A log opened while another network pass hangs ends that pass, and its
    // own load ends as a log's does: the same counter as in a window that
    // only opened the log, and nothing told of a network.
    const QString log = dir.filePath("no beacon.txt");
    WriteFile(log, "nothing heard\n");
    Form1 alone;
    alone.OpenLog(log);
    alone.WaitForLoad();
    w.OpenNetworkPass(request);
    QTRY_VERIFY_WITH_TIMEOUT(network.paths.count("/audio/hang.ogg") == 2, 60000);
    w.OpenLog(log);
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoading(), 10000);
    QCOMPARE(told, QStringList());
    QCOMPARE(w.findChild<QLineEdit*>("Text2")->text(), alone.findChild<QLineEdit*>("Text2")->text());
  }

  // A log and a recording together are refused, and nothing changes.
  void passRecordingsRefuseALog() {
    QTemporaryDir dir;
    const QString log = dir.filePath("pass.txt");
    WriteFile(log, Beacon(9));
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
    w.SetPassChooser([&](QWidget*) { return QStringList{log}; });
    w.findChild<QAction*>("MenuFileOpenPass")->trigger();
    QCOMPARE(told, QStringList{"Cannot open the recordings"});
    QVERIFY(!w.IsLoading());
    QCOMPARE(int(w.Store().FrameCount), 0);
  }

  // A text log named like a recording is read as the text it is.
  void logNamedLikeARecording() {
    QTemporaryDir dir;
    const QString log = dir.filePath("pass.wav");
    WriteFile(log, Beacon(9));
    Form1 w;
    w.OpenLog(log);
    w.WaitForLoad();
    QCOMPARE(int(w.Store().FrameCount), 1);
    QVERIFY(!w.Store().Frames(1).Heard);
    QVERIFY(QFileInfo::exists(dir.filePath("pass.info")));
  }

  // A file in the database's place that is no database, or a damaged one:
  // the window says frames are not kept and why, decodes as always, and the
  // file stays byte for byte as it was.
  void unusableDatabase_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a database") << QByteArray("my notes, not a database\n").repeated(200);
    QTest::newRow("damaged database") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x5a');
    QTest::newRow("one page of a real database overwritten") << DatabaseWithOnePageOverwritten();
  }
  void unusableDatabase() {
    QFETCH(QByteArray, content);
    QDir().mkpath(QFileInfo(DatabaseFile()).absolutePath());
    WriteFile(DatabaseFile(), content);
    {
      Form1 w;
      auto* state = w.findChild<QLabel*>("DatabaseState");
      QVERIFY(state->isVisibleTo(&w));
      QVERIFY2(state->toolTip().contains(DatabaseFile()), qPrintable(state->toolTip()));
      QVERIFY2(state->toolTip().contains("File > Station Database"), qPrintable(state->toolTip()));
      // The words stand clear of the window's edge.
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      const QImage line = w.statusBar()->grab().toImage();
      int rightmost = -1;
      for (int x = 0; x < line.width(); ++x) {
        for (int y = 0; y < line.height(); ++y) {
          const QColor c = line.pixelColor(x, y);
          if (c.red() > 150 && c.green() < 90 && c.blue() < 90) rightmost = x;
        }
      }
      QVERIFY(rightmost >= 0);
      QVERIFY2(line.width() - 1 - rightmost >= 6, qPrintable(QString("text ends %1 px from the edge").arg(line.width() - 1 - rightmost)));
      w.findChild<QPlainTextEdit*>("Text8")->setPlainText("9CB9B8B680D0842");
      QCOMPARE(w.Store().FrameCount, 1);
      QTemporaryDir dir;
      const QString log = dir.filePath("pass.txt");
      WriteFile(log, Beacon(5));
      w.OpenLog(log);
      w.WaitForLoad();
      QCOMPARE(w.Store().FrameCount, 1);
      w.StationSession().Archive()->WaitForLog();
      QVERIFY(state->isVisibleTo(&w));
      QCOMPARE(state->text(), QStringLiteral("Frames not kept"));
    }
    QCOMPARE(ReadAll(DatabaseFile()), content);
  }

  // A log archived from the command line and then opened in the window,
  // also as a copy under another name, is one source: its frames once.
  void logByTwoRoadsOneSource() {
    QTemporaryDir dir;
    const QString log = dir.filePath("clean-pass.txt"), copy = dir.filePath("copy of the pass.log");
    QVERIFY(QFile::copy(TIRVO_SAMPLES "/clean-pass.txt", log));
    QVERIFY(QFile::copy(log, copy));
    QProcess cli;
    cli.start(TIRVO_CLI_RUNNER, {"--decode", log, "--archive", "--database", DatabaseFile(), "--output", dir.filePath("out.csv")});
    QVERIFY(cli.waitForFinished(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QCOMPARE(StoredFrames(), 30LL);
    Form1 w;
    for (const QString& path : {log, copy}) {
      w.OpenLog(path);
      w.WaitForLoad();
      QCOMPARE(int(w.Store().FrameCount), 30);
      w.StationSession().Archive()->WaitForLog();
      QVERIFY(w.StationSession().DatabaseProblem().isEmpty());
    }
    QCOMPARE(StoredFrames(), 30LL);
    QCOMPARE(Sources(), 1LL);
  }

  // Another run holds the database longer than the window waits: frames
  // are not kept, and the window says so. Once it lets go, the next write
  // keeps what waited (the log and the heard frames) and the words go.
  void keptAgainOnceTheLockIsGone() {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.txt"), second = dir.filePath("second.txt");
    WriteFile(first, Beacon(1) + Beacon(2) + Beacon(3));
    WriteFile(second, Beacon(4) + Beacon(5));
    Form1 w;
    auto* state = w.findChild<QLabel*>("DatabaseState");
    QVERIFY(!state->isVisibleTo(&w));
    HeldLock lock(DatabaseFile());
    w.OpenLog(first);
    w.WaitForLoad();
    w.StationSession().Archive()->WaitForLog();  // the lock's wait runs out
    QVERIFY(state->isVisibleTo(&w));
    QVERIFY2(state->toolTip().contains("another run"), qPrintable(state->toolTip()));
    lock.Release();
    QCOMPARE(StoredFrames(), 0LL);
    w.OpenLog(second);
    w.WaitForLoad();
    w.StationSession().Archive()->WaitForLog();
    QCOMPARE(StoredFrames(), 5LL);
    QVERIFY(!state->isVisibleTo(&w));
    QVERIFY(w.StationSession().DatabaseProblem().isEmpty());
  }

  // The same for frames heard live: those that met the lock wait, and are
  // kept with the next one once the database can be written.
  void heardFramesWaitForTheLock() {
    QDir().mkpath(QFileInfo(DatabaseFile()).absolutePath());
    FrameArchive archive(DatabaseFile(), nullptr, 200);
    QVERIFY(archive.Ready());
    QSignalSpy failed(&archive, &FrameArchive::failed), recovered(&archive, &FrameArchive::recovered);
    auto heard = [](int n) {
      HeardBeacon b;
      b.frame = QByteArray::number(n % 16, 16).toUpper() + "CB9B8B680D0842";
      b.text = b.frame;
      b.time = ReceptionTime{1797156900 + n * 10, false, 0};
      b.place = n;
      return b;
    };
    {
      HeldLock lock(DatabaseFile());
      archive.AddHeard(SourceKind::kLiveAudio, "Monitor of Null Output", heard(1));
      archive.AddHeard(SourceKind::kLiveAudio, "Monitor of Null Output", heard(2));
      QTRY_COMPARE(failed.size(), 1);
      QVERIFY(!archive.Ready());
      QVERIFY(archive.Problem().contains("another run"));
    }
    QCOMPARE(StoredFrames(), 0LL);
    archive.AddHeard(SourceKind::kLiveAudio, "Monitor of Null Output", heard(3));
    QTRY_COMPARE(recovered.size(), 1);
    QCOMPARE(StoredFrames(), 3LL);
    QVERIFY(archive.Ready());
    QCOMPARE(failed.size(), 1);
  }

  // File > Station Database names a new file: it is made, the frames go
  // there from then on, "Frames not kept" goes, and the next start uses it.
  void stationDatabaseMakesANewFile() {
    QDir().mkpath(QFileInfo(DatabaseFile()).absolutePath());
    const QByteArray notes = QByteArray("my notes, not a database\n").repeated(200);
    WriteFile(DatabaseFile(), notes);
    QTemporaryDir dir;
    const QString chosen = dir.filePath("station-2027.sqlite");
    {
      Form1 w;
      QStringList told;
      w.SetMessenger([&](QWidget*, const QString& title, const QString&) { told << title; });
      w.SetDatabaseChooser([&](QWidget*) { return chosen; });
      QVERIFY(w.findChild<QLabel*>("DatabaseState")->isVisibleTo(&w));
      w.findChild<QAction*>("MenuFileStationDatabase")->trigger();
      QCOMPARE(told, QStringList());
      QVERIFY(QFileInfo::exists(chosen));
      QCOMPARE(w.StationSession().DatabasePath(), chosen);
      QVERIFY(!w.findChild<QLabel*>("DatabaseState")->isVisibleTo(&w));
      QTemporaryDir logs;
      const QString log = logs.filePath("pass.txt");
      WriteFile(log, Beacon(5) + Beacon(6));
      w.OpenLog(log);
      w.WaitForLoad();
      w.StationSession().Archive()->WaitForLog();
    }
    auto db = StationDatabase::Open(chosen.toStdString());
    QVERIFY(db.ok());
    QCOMPARE(db.value->FrameCount().value, 2LL);
    QCOMPARE(ReadAll(DatabaseFile()), notes);  // the other file is left as it was
    Form1 again;
    QCOMPARE(again.StationSession().DatabasePath(), chosen);
    QCOMPARE(again.DatabaseInUse(), chosen);
  }

  // A file that is no station database is refused with why: nothing changes,
  // the file stays byte for byte.
  void stationDatabaseRefusesOtherFiles() {
    QTemporaryDir dir;
    const QString other = dir.filePath("notes.sqlite");
    const QByteArray content = QByteArray("my notes, not a database\n").repeated(200);
    WriteFile(other, content);
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.SetDatabaseChooser([&](QWidget*) { return other; });
    const QString before = w.StationSession().DatabasePath();
    QVERIFY(!before.isEmpty());
    w.StationDatabaseCommand();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith("Database not changed: ") && told[0].contains(other), qPrintable(told[0]));
    QCOMPARE(w.StationSession().DatabasePath(), before);
    QCOMPARE(ReadAll(other), content);
    QCOMPARE(ChosenDatabasePath(), QString());
  }
};

QTEST_MAIN(TestWindowDatabase)
#include "test_window_database.moc"
