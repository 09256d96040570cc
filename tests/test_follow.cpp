// test_follow.cpp - Following a capture file: appends, truncation, replacement and deletion.
#include <QtTest>

#include <QTemporaryDir>
#include <sys/stat.h>

#include "station/capture_follower.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::Append;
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
    const QByteArray frame = args.at(0).toByteArray();
    if (!frame.isEmpty()) out << QString::fromLatin1(frame.left(2));
  }
  return out;
}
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
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    QCOMPARE(follower.Start(path), QString());
    QCOMPARE(beacons.count(), 0);  // read on the next turn of the event loop
    QTRY_COMPARE(Firsts(beacons), QStringList{"10"});  // the second is still open
    Append(path, Beacon(0x12).left(10));
    follower.Poll();
    QCOMPARE(Firsts(beacons), (QStringList{"10", "11"}));
    Append(path, Beacon(0x12).mid(10) + "\n");
    QTRY_COMPARE(Firsts(beacons), (QStringList{"10", "11", "12"}));  // the watcher or the timer, within a second
    const ReceptionTime time = beacons.at(2).at(2).value<ReceptionTime>();
    QCOMPARE(QString::fromStdString(IsoUtc(time)), QString("2026-12-13T10:15Z"));
    QCOMPARE(time.placeInLine, 3);
    QCOMPARE(follower.BytesRead(), QFileInfo(path).size());
  }

  // Without a stamp, the time is the clock's when the beacon's text arrived.
  void clockTimeWithoutStamps() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Append(path, Beacon(0x20));
    CaptureFollower follower;
    std::int64_t now = 1797156932;  // 2026-12-13 10:15:32 UTC
    follower.SetClock([&now] { return now; });
    follower.SetQuietMs(200);
    QSignalSpy beacons(&follower, &CaptureFollower::beaconReceived);
    follower.Start(path);
    QTRY_VERIFY(follower.BytesRead() > 0);
    now += 5;  // the quiet end comes later; the time is when the text arrived
    // A quiet end: the last beacon is shown once it is exactly a frame.
    QTRY_COMPARE(Firsts(beacons), QStringList{"20"});
    QCOMPARE(QString::fromStdString(IsoUtc(beacons.at(0).at(2).value<ReceptionTime>())), QString("2026-12-13T10:15:32Z"));
  }

  void changesOfTheFile_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("state");
    QTest::newRow("truncated and written again") << "truncate" << QStringList{"30", "40"} << 1 << int(CaptureFollower::FileState::kFollowing);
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
    QTRY_COMPARE(Firsts(beacons), QStringList{"30"});
    if (change == "truncate") {
      WriteFile(path, Beacon(0x40) + "\n");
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
