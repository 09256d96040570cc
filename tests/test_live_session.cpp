// test_live_session.cpp - Following a capture in the window: frames as they arrive, the
// navigator, many passes, times on screen and in the export, and what ends a session.
#include <QtTest>

#include <QAction>
#include <QStatusBar>
#include <sys/stat.h>
#include <cstdio>
#include <QCategoryAxis>
#include <QTimeZone>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>

#include "decoder/live_pass.h"
#include "station/capture_follower.h"
#include "ui/form1.h"
#include "ui/history_chart.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;
using tirvo::testing::Append;

namespace {

QByteArray Beacon(int first) {
  return "QZ9QXV TIRVO " + QByteArray::number(first % 256, 16).rightJustified(2, '0').toUpper() + " B9 B8 B6 80 D0 8 4 2  ";
}

struct Harness {
  Form1 w;
  QString chosen;
  QString save;
  QStringList messages;
  Harness() {
    w.SetFileChooser([this](QWidget*) { return chosen; });
    w.SetSaveChooser([this](QWidget*) { return save; });
    w.SetMessenger([this](QWidget*, const QString& title, const QString&) { messages << title; });
  }
  void Follow(const QString& path) {
    chosen = path;
    w.findChild<QAction*>("MenuFileFollow")->trigger();
  }
  QScrollBar* Navigator() { return w.findChild<QScrollBar*>("HScroll1"); }
  QString Counter() { return w.findChild<QLineEdit*>("Text2")->text(); }
  QPlainTextEdit* Area() { return w.findChild<QPlainTextEdit*>("Text8"); }
  double FirstField(int n) { return w.Store().Frames(n).Value(1) * 1000 / 16; }
};

}  // namespace

class TestLiveSession : public QObject {
  Q_OBJECT

 private slots:
  void framesArriveAndTheNavigatorFollows() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    // Stamped now: the beacons appended later take their arrival time, and a
    // stamp hours old would make them a new pass.
    const QByteArray now = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm").toLatin1();
    Append(capture, "RX (" + now + "Z): " + Beacon(1) + Beacon(2));
    Harness h;
    QCOMPARE(h.w.findChild<QAction*>("MenuFileFollow")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    h.Follow(capture);
    QVERIFY(h.w.IsFollowing());
    QVERIFY(h.w.findChild<QAction*>("MenuFileStopFollowing")->isEnabled());
    QCOMPARE(h.w.findChild<QLineEdit*>("Text7")->text(), capture);
    // A beacon ends once its words hold the frame's 15 characters.
    QTRY_COMPARE(h.Counter(), QString("#2 / 2"));
    QVERIFY(h.w.findChild<QLabel*>("FollowState")->text().startsWith("Following capture.txt"));
    Append(capture, Beacon(3));
    QTRY_COMPARE(h.Counter(), QString("#3 / 3"));  // the navigator went to the newest
    QCOMPARE(h.FirstField(3), 3.0);

    h.Navigator()->setValue(1);  // the user looks back
    Append(capture, Beacon(4) + "\n");
    QTRY_COMPARE(h.Counter(), QString("#1 / 4"));
    QCOMPARE(h.w.findChild<HistoryChart*>("MSChart1")->Series()->count(), 4);
    QVERIFY(!QFileInfo::exists(dir.filePath("capture.info")));  // no header for a capture
  }

  // A decoder that goes quiet right after a beacon's last character: the
  // frame is on screen once the capture has been quiet for a while, two
  // seconds at most after its text was written.
  void aQuietCaptureShowsItsLastBeacon() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "");
    Harness h;
    h.Follow(capture);
    QVERIFY(h.w.IsFollowing());
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    Append(capture, Beacon(0x5A).trimmed());
    QTRY_COMPARE_WITH_TIMEOUT(h.Counter(), QString("#1 / 1"), 3000);
    QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString("shown %1 ms after it was written").arg(clock.elapsed())));
    QCOMPARE(h.FirstField(1), double(0x5A));
  }

  // The counter, the values and the chart's points tell when each frame came,
  // and the export has it in its UTC column.
  void timesOnScreenAndInTheExport() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "RX (2026-12-13 10:15Z): " + Beacon(1) + Beacon(2) + "\n");
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), QString("#2 / 2"));
    QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->toolTip(), QString("Frame 2 received 2026-12-13T10:15Z, beacon 2 of its line"));
    QVERIFY(h.w.findChild<QLineEdit*>("Text1(6)")->toolTip().endsWith("Received 2026-12-13T10:15Z"));
    h.w.SelectChannel(6);
    h.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.w));
    auto* chart = h.w.findChild<HistoryChart*>("MSChart1");
    emit chart->Series()->hovered(QPointF(2, 4.12), true);
    QTRY_COMPARE(QToolTip::text(), QString("Frame 2, 10:15Z: 4.12 V"));

    h.save = dir.filePath("pass.csv");
    h.w.ExportCsvCommand();
    const QList<QByteArray> rows = ReadAll(h.save).split('\n');
    QVERIFY(rows[0].endsWith(",UTC\r"));
    QVERIFY(rows[2].endsWith(",2026-12-13T10:15Z\r"));
    // The capture itself is never an export's target.
    h.save = capture;
    h.w.ExportCsvCommand();
    QCOMPARE(h.messages, QStringList{"Not exported"});
  }

  // Beyond 100 frames the newest 100 are kept, numbered within the pass;
  // after a long quiet gap a new pass starts. New frames are never silently
  // left out. Each beacon has a line and a stamp of its own, a minute apart.
  void manyPasses_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("gapMinutes");  // between the two halves
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("firstField");
    QTest::newRow("130 frames in one pass") << 130 << 1 << "#130 / 130" << 31;
    QTest::newRow("a new pass after 90 minutes") << 40 << 90 << "#20 / 20" << 21;
  }
  void manyPasses() {
    QFETCH(int, frames);
    QFETCH(int, gapMinutes);
    QFETCH(QString, counter);
    QFETCH(int, firstField);
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    const QDateTime start(QDate(2026, 12, 13), QTime(10, 15), QTimeZone::utc());
    QByteArray text;
    for (int i = 1; i <= frames; ++i) {
      const int minute = i <= frames / 2 ? i : frames / 2 + gapMinutes + (i - frames / 2);
      text += "RX (" + start.addSecs(60 * minute).toString("yyyy-MM-dd HH:mm").toLatin1() + "Z): " + Beacon(i) + "\n";
    }
    Append(capture, text);
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), counter);
    QCOMPARE(h.FirstField(1), double(firstField));
    QCOMPARE(h.FirstField(h.w.Store().FrameCount), double(frames));
    if (frames > 100) {
      // The counter, its tooltip and the chart's frame axis tell the pass's own numbers.
      QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->toolTip().split('\n').last(),
               QString("130 frames in this pass; the newest 100 are shown (frames 31 to 130)"));
      QVERIFY(h.w.findChild<QLineEdit*>("Text2")->toolTip().startsWith("Frame 130 received"));
      const auto labels = h.w.findChild<HistoryChart*>("MSChart1")->FrameAxis()->categoriesLabels();
      QCOMPARE(labels.first(), QString("31"));
      QVERIFY(labels.contains("130"));
      h.Navigator()->setValue(1);
      QCOMPARE(h.Counter(), QString("#31 / 130"));
    }
  }

  void whatEndsASession_data() {
    QTest::addColumn<QString>("by");
    QTest::newRow("Stop Following") << "stop";
    QTest::newRow("typing") << "type";
    QTest::newRow("File > Open") << "open";
  }
  void whatEndsASession() {
    QFETCH(QString, by);
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, Beacon(1) + Beacon(2));
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), QString("#2 / 2"));
    if (by == "stop") h.w.findChild<QAction*>("MenuFileStopFollowing")->trigger();
    if (by == "type") QTest::keyClicks(h.Area(), "x");
    if (by == "open") {
      h.chosen = QString();
      h.w.OpenLogCommand();
    }
    QVERIFY(!h.w.IsFollowing());
    QVERIFY(!h.w.findChild<QAction*>("MenuFileStopFollowing")->isEnabled());
    QVERIFY(!h.w.findChild<QLabel*>("FollowState")->isVisible());
    const int before = h.w.Store().FrameCount;
    Append(capture, Beacon(3) + "\n");
    QTest::qWait(700);
    QCOMPARE(int(h.w.Store().FrameCount), before);
  }

  void deletedCaptureIsShown() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, Beacon(1) + "\n");
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), QString("#1 / 1"));
    // One frame is "1 frame".
    const QString state = h.w.findChild<QLabel*>("FollowState")->text();
    QVERIFY2(state.startsWith("Following capture.txt: 1 frame") && !state.contains("frames"), qPrintable(state));
    QVERIFY(QFile::remove(capture));
    QTRY_COMPARE(h.w.findChild<QLabel*>("FollowState")->text(), QString("capture.txt was deleted; waiting for it to come back"));
    QCOMPARE(h.w.Store().FrameCount, 1);  // what was received stays
  }

  // A capture that cannot be followed leaves the running session, its frames
  // and the text area as they were.
  void refusedFollowKeepsTheSession_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("missing file") << "missing";
  }
  void refusedFollowKeepsTheSession() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, Beacon(1) + "\n");
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), QString("#1 / 1"));
    const QString other = dir.filePath("other");
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(other).constData(), 0600), 0);
    if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("other"));
    h.Follow(other);
    QCOMPARE(h.messages, QStringList{"Cannot follow the capture"});
    QVERIFY(h.w.IsFollowing());
    QCOMPARE(h.w.findChild<QLineEdit*>("Text7")->text(), capture);
    Append(capture, Beacon(2) + "\n");
    QTRY_COMPARE(h.Counter(), QString("#2 / 2"));  // still following the first capture
  }

  // Beacons heard whose characters are no frame are counted in the status
  // line's tooltip, and neither shown nor charted.
  void garbledBeaconsAreCounted() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, Beacon(1) + "QZ9QXV TIRVO 9X B9 B8 B6 80 D0 8 4 2 QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 27 " + Beacon(2) + "\n");
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), QString("#2 / 2"));
    QCOMPARE(h.FirstField(2), 2.0);
    QVERIFY2(h.w.findChild<QLabel*>("FollowState")->toolTip().contains("2 garbled beacons"),
             qPrintable(h.w.findChild<QLabel*>("FollowState")->toolTip()));
  }

  // A note about an event (the capture replaced) goes after a while; the
  // state line tells what holds now.
  void eventNotesFade() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, Beacon(1) + "\n");
    Harness h;
    h.w.SetNoteMs(300);
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), QString("#1 / 1"));
    const QString next = dir.filePath("next.txt");
    Append(next, Beacon(7) + "\n");
    QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(capture).constData()) == 0);
    QTRY_VERIFY(h.w.statusBar()->currentMessage().contains("replaced by a new file"));
    QVERIFY(h.w.findChild<QLabel*>("FollowState")->text().startsWith("Following capture.txt"));
    QVERIFY(!h.w.findChild<QLabel*>("FollowState")->text().contains("replaced"));
    QTRY_COMPARE(h.w.statusBar()->currentMessage(), QString());
  }

  // A live session that has heard nothing yet looks like a window with no
  // frames: no counter, no values, no navigator, no chart; the first frame
  // heard brings them.
  void aSessionWithoutFramesShowsNone() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "");
    Harness h;
    h.Area()->setPlainText("9CB9B8B680D0842");  // a pass with a frame, shown until the session starts
    QCOMPARE(h.Counter(), QString("#1 / 1"));
    h.Follow(capture);
    QVERIFY(h.w.IsFollowing());
    QCOMPARE(h.Counter(), QString());
    QVERIFY(!h.Navigator()->isEnabled());
    for (int k = 1; k <= kChannelCount; ++k) {
      QCOMPARE(h.w.findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(k))->text(), QString());
    }
    QCOMPARE(h.w.findChild<HistoryChart*>("MSChart1")->Series()->count(), 0);
    QTest::qWait(300);  // the capture read for the first time gave nothing
    QCOMPARE(h.Counter(), QString());
    QCOMPARE(h.w.findChild<QLineEdit*>("Text1(1)")->text(), QString());
    Append(capture, Beacon(1) + "\n");
    QTRY_COMPARE(h.Counter(), QString("#1 / 1"));
    QVERIFY(h.Navigator()->isEnabled());
    QVERIFY(!h.w.findChild<QLineEdit*>("Text1(1)")->text().isEmpty());
    QCOMPARE(h.w.findChild<HistoryChart*>("MSChart1")->Series()->count(), 1);
  }

  void onlyFilesCanBeFollowed() {
    QTemporaryDir dir;
    Harness h;
    h.Area()->setPlainText("9CB9B8B680D0842");
    h.Follow(dir.path());
    QCOMPARE(h.messages, QStringList{"Cannot follow the capture"});
    QVERIFY(!h.w.IsFollowing());
    QCOMPARE(h.w.Store().FrameCount, 1);  // nothing changed
    QCOMPARE(h.Area()->toPlainText(), QString("9CB9B8B680D0842"));
  }
};

QTEST_MAIN(TestLiveSession)
#include "test_live_session.moc"
