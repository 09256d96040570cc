// test_follow.cpp - Following a capture file: appends, truncation, replacement and deletion.
#include <QtTest>

#include <QTemporaryDir>
#include <sys/stat.h>

#include "station/capture_follower.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::Append;
using tirvo::testing::ReadAll;
using tirvo::testing::WriteFile;

namespace {
const QByteArray kBeacon = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2  ";

QByteArray Beacon(int first) {
  return "QZ9QXV TIRVO " + QByteArray::number(first, 16).rightJustified(2, '0').toUpper() + " B9 B8 B6 80 D0 8 4 2  ";
}

// The frames a spy has seen, as their first field.
QStringList Firsts(const QSignalSpy& spy) {
  QStringList out;
  for (const QList<QVariant>& args : spy) {
    const QByteArray frame = args.at(0).value<FollowedBeacon>().frame;
    if (!frame.isEmpty()) out << QString::fromLatin1(frame.left(2));
  }
  return out;
}

FollowedBeacon At(const QSignalSpy& spy, qsizetype i) { return spy.at(i).at(0).value<FollowedBeacon>(); }
}  // namespace

class TestFollow : public QObject {
  Q_OBJECT

 private slots:
  // What the file holds is decoded at once; every addition after it, and
  // nothing is read twice.
  void appends() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + Beacon(0x11));
    CaptureFollower follower;
    follower.SetClock([] { return std::int64_t{1797156945}; });  // 2026-12-13 10:15:45 UTC
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    QCOMPARE(follower.Start(path), QString());
    QCOMPARE(beacons.count(), 0);  // read on the next turn of the event loop
    QTRY_COMPARE(Firsts(beacons), (QStringList{"10", "11"}));  // each ended by the blank after its 15th character
    Append(path, Beacon(0x12).left(10));
    follower.Poll();
    QCOMPARE(Firsts(beacons), (QStringList{"10", "11"}));
    Append(path, Beacon(0x12).mid(10) + "\n");
    QTRY_COMPARE(Firsts(beacons), (QStringList{"10", "11", "12"}));  // the watcher or the timer, within a second
    // What was there is dated by its stamp; what arrived, by its arrival.
    QCOMPARE(QString::fromStdString(IsoUtc(*At(beacons, 1).time)), QString("2026-12-13T10:15Z"));
    QCOMPARE(At(beacons, 1).time->placeInLine, 2);
    QCOMPARE(QString::fromStdString(IsoUtc(*At(beacons, 2).time)), QString("2026-12-13T10:15:45Z"));
    QCOMPARE(At(beacons, 2).line, 1);
    QCOMPARE(follower.BytesRead(), QFileInfo(path).size());
  }

  // Without a stamp, the time is the clock's when the beacon's text arrived.
  void clockTimeWithoutStamps() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, "");
    CaptureFollower follower;
    std::int64_t now = 1797156932;  // 2026-12-13 10:15:32 UTC
    follower.SetClock([&now] { return now; });
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    follower.Start(path);
    QTest::qWait(50);
    Append(path, Beacon(0x20).trimmed());
    QTRY_VERIFY(follower.BytesRead() > 0);
    QTest::qWait(100);
    QCOMPARE(beacons.count(), 0);  // its last word may still go on
    now += 5;  // the blank after it comes later; the time is when its last character arrived
    Append(path, " ");
    QTRY_COMPARE(Firsts(beacons), QStringList{"20"});
    QCOMPARE(QString::fromStdString(IsoUtc(*At(beacons, 0).time)), QString("2026-12-13T10:15:32Z"));
  }

  // Text already in the file when it is followed (a restart, an old
  // capture) is never given the clock's time: without a stamp close before
  // it, it has none; a garbled beacon is counted and is no frame.
  void textAlreadyThere() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, Beacon(0x21) + "\nRX (2026-12-13 10:15Z): " + Beacon(0x22) + "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 G\n");
    CaptureFollower follower;
    follower.SetClock([] { return std::int64_t{1797156932}; });
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    follower.Start(path);
    QTRY_COMPARE(beacons.count(), 3);
    QVERIFY(!At(beacons, 0).time);
    QCOMPARE(QString::fromStdString(IsoUtc(*At(beacons, 1).time)), QString("2026-12-13T10:15Z"));
    QVERIFY(At(beacons, 2).garbled);
    QVERIFY(At(beacons, 2).frame.isEmpty());
    QCOMPARE(follower.Garbled(), 1);
    QCOMPARE(Firsts(beacons), (QStringList{"21", "22"}));
  }

  // Followed as it came, then again after a restart: a stamped beacon has
  // the same time both ways (so it is never shared twice under two times);
  // an unstamped one has its arrival the first time and none the second.
  void followedAgain() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, "");
    QList<std::optional<ReceptionTime>> live, again;
    {
      CaptureFollower follower;
      follower.SetClock([] { return std::int64_t{1797156945}; });
      QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
      follower.Start(path);
      QTest::qWait(50);
      Append(path, "RX (2026-12-13 10:15Z): " + Beacon(0x50) + "\n" + Beacon(0x51) + "\n");
      QTRY_COMPARE(beacons.count(), 2);
      for (qsizetype i = 0; i < 2; ++i) live << At(beacons, i).time;
    }
    CaptureFollower follower;
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    follower.Start(path);
    QTRY_COMPARE(beacons.count(), 2);
    for (qsizetype i = 0; i < 2; ++i) again << At(beacons, i).time;
    QCOMPARE(QString::fromStdString(IsoUtc(*live[0])), QString("2026-12-13T10:15Z"));
    QCOMPARE(again[0], live[0]);
    QCOMPARE(QString::fromStdString(IsoUtc(*live[1])), QString("2026-12-13T10:15:45Z"));
    QVERIFY(!again[1]);
  }

  // Written piece by piece with quiet gaps, noise between beacons: the same
  // frames as the finished file decoded at once.
  void followedAsDecoded() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, "");
    CaptureFollower follower;
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    follower.Start(path);
    const QList<QByteArray> pieces{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2", " B B RXNNO", " TEE QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4",
                                   " 2", "3 E _Z9QXV TIRVO 9E B9 B8", " B6 80 D0 8 4 2 QZ9", "QXV TIRVO 9F B9 B8 B6 80 D0 8 4 2\n"};
    for (const QByteArray& piece : pieces) {
      Append(path, piece);
      QTest::qWait(150);  // a pause in the decoder's writing
    }
    QTRY_COMPARE(follower.BytesRead(), QFileInfo(path).size());
    QStringList whole;
    CaptureCutter cutter;
    auto keep = [&whole](const CapturedBeacon& b) {
      if (!b.frame.empty()) whole << QString::fromLatin1(b.frame.data(), 2);
    };
    cutter.Feed(ReadAll(path).toStdString(), std::nullopt, keep);
    cutter.Finish(keep);
    QCOMPARE(whole, (QStringList{"9C", "9E", "9F"}));  // "...8 4" " 2" "3": garbled
    QCOMPARE(Firsts(beacons), whole);
  }

  // A decoder that goes quiet right after a beacon's last character never
  // writes the blank that would end it: once the file has been quiet for a
  // while (two seconds at most, never under one) the beacon is delivered,
  // timed by its arrival, and only once, whatever comes after. A beacon
  // still short of its characters waits for them.
  void quietEndsTheLastBeacon_data() {
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QStringList>("firsts");
    QTest::newRow("a beacon with nothing after it") << Beacon(0x60).trimmed() << QStringList{"60"};
    QTest::newRow("the second on its line") << Beacon(0x61) + Beacon(0x62).trimmed() << QStringList{"61", "62"};
    QTest::newRow("after a stamp") << "RX (2026-12-13 10:15Z): " + Beacon(0x63).trimmed() << QStringList{"63"};
    QTest::newRow("short of its characters") << Beacon(0x64).left(30) << QStringList{};
  }
  void quietEndsTheLastBeacon() {
    QFETCH(QByteArray, written);
    QFETCH(QStringList, firsts);
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, "");
    CaptureFollower follower;
    std::int64_t now = 1797156932;  // 2026-12-13 10:15:32 UTC
    follower.SetClock([&now] { return now; });
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    QElapsedTimer clock;
    qint64 lastAt = -1;
    connect(&follower, &CaptureFollower::beaconReceived, this, [&] { lastAt = clock.elapsed(); });
    QCOMPARE(follower.Start(path), QString());
    QTest::qWait(50);
    clock.start();
    Append(path, written);
    QTRY_COMPARE_WITH_TIMEOUT(follower.BytesRead(), QFileInfo(path).size(), 1000);
    now += 5;  // the clock when the quiet ends
    if (firsts.isEmpty()) {
      QTest::qWait(2500);
      QCOMPARE(beacons.count(), 0);
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(Firsts(beacons), firsts, 3000);
    QVERIFY2(lastAt >= 1000 && lastAt <= 2000, qPrintable(QString("delivered %1 ms after it was written").arg(lastAt)));
    // Timed by the arrival of its last character, not by the quiet's end.
    QCOMPARE(At(beacons, beacons.count() - 1).time->unixSeconds, written.startsWith("RX") ? 1797156900 : 1797156932);
    // The blank that ends it, come late, and a line's end add nothing.
    Append(path, "  \n");
    QTest::qWait(1500);
    QCOMPARE(Firsts(beacons), firsts);
    QCOMPARE(beacons.count(), firsts.size());
  }

  void changesOfTheFile_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("state");
    QTest::newRow("truncated and written again") << "truncate" << QStringList{"30", "31", "40"} << 1 << int(CaptureFollower::FileState::kFollowing);
    QTest::newRow("truncated and written longer in one step") << "rewrite longer" << QStringList{"30", "31", "40", "41", "42"} << 1
                                                              << int(CaptureFollower::FileState::kFollowing);
    QTest::newRow("replaced by a rename") << "replace" << QStringList{"30", "31", "40"} << 0 << int(CaptureFollower::FileState::kReplaced);
    QTest::newRow("deleted") << "delete" << QStringList{"30", "31"} << 0 << int(CaptureFollower::FileState::kMissing);
    QTest::newRow("deleted, then written anew") << "recreate" << QStringList{"30", "31", "40"} << 0 << int(CaptureFollower::FileState::kReplaced);
  }
  void changesOfTheFile() {
    QFETCH(QString, change);
    QFETCH(QStringList, frames);
    QFETCH(int, restarts);
    QFETCH(int, state);
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, Beacon(0x30) + Beacon(0x31));
    CaptureFollower follower;
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    QSignalSpy restarted(&follower, &CaptureFollower::restarted);
    QCOMPARE(follower.Start(path), QString());
    QTRY_COMPARE(Firsts(beacons), (QStringList{"30", "31"}));
    if (change == "truncate") {
      WriteFile(path, Beacon(0x40) + "\n");
    } else if (change == "rewrite longer") {
      // Truncated and written again in one step, longer than before: only
      // the content tells the new start.
      WriteFile(path, Beacon(0x40) + Beacon(0x41) + Beacon(0x42) + "\n");
    } else if (change == "replace") {
      Append(dir.filePath("new.txt"), Beacon(0x40) + "\n");
      QVERIFY(::rename(QFile::encodeName(dir.filePath("new.txt")), QFile::encodeName(path)) == 0);
    } else {
      QVERIFY(QFile::remove(path));
      if (change == "recreate") {
        QTRY_COMPARE(int(follower.State()), int(CaptureFollower::FileState::kMissing));
        Append(path, Beacon(0x40) + "\n");
      }
    }
    QTRY_COMPARE(int(follower.State()), state);
    QTRY_COMPARE(Firsts(beacons), frames);
    QCOMPARE(restarted.count(), restarts);
  }

  void onlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("named pipe") << "fifo";
  }
  void onlyRegularFiles() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("capture");
    if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("capture"));
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    CaptureFollower follower;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!follower.Start(path).isEmpty());
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!follower.IsFollowing());
  }
};

QTEST_GUILESS_MAIN(TestFollow)
#include "test_follow.moc"
