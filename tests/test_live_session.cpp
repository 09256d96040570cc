// test_live_session.cpp - Following a capture in the window: frames as they arrive, the
// navigator, many passes, times on screen and in the export, and what ends a session.
#include <QtTest>

#include <QAction>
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
    Append(capture, "RX (2026-12-13 10:15Z): " + Beacon(1) + Beacon(2));
    Harness h;
    QCOMPARE(h.w.findChild<QAction*>("MenuFileFollow")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    h.Follow(capture);
    QVERIFY(h.w.IsFollowing());
    QVERIFY(h.w.findChild<QAction*>("MenuFileStopFollowing")->isEnabled());
    QCOMPARE(h.w.findChild<QLineEdit*>("Text7")->text(), capture);
    QTRY_COMPARE(h.Counter(), QString("#1 / 1"));
    QVERIFY(h.w.findChild<QLabel*>("FollowState")->text().startsWith("Following capture.txt"));
    Append(capture, Beacon(3));
    QTRY_COMPARE(h.Counter(), QString("#2 / 2"));  // the navigator went to the newest
    QCOMPARE(h.FirstField(2), 2.0);

    h.Navigator()->setValue(1);  // the user looks back
    Append(capture, Beacon(4) + "\n");
    QTRY_COMPARE(h.Counter(), QString("#1 / 4"));
    QCOMPARE(h.w.findChild<HistoryChart*>("MSChart1")->Series()->count(), 4);
    QVERIFY(!QFileInfo::exists(dir.filePath("capture.info")));  // no header for a capture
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

  // Beyond 100 frames the newest 100 are kept; after a long quiet gap a new
  // pass starts. New frames are never silently left out.
  void manyPasses_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("gapAt");  // the stamp of the second line
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("firstField");
    QTest::newRow("130 frames in one pass") << 130 << "10:16" << "#100 / 100" << 31;
    QTest::newRow("a new pass after 90 minutes") << 40 << "11:45" << "#20 / 20" << 21;
  }
  void manyPasses() {
    QFETCH(int, frames);
    QFETCH(QString, gapAt);
    QFETCH(QString, counter);
    QFETCH(int, firstField);
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    QByteArray text = "RX (2026-12-13 10:15Z): ";
    for (int i = 1; i <= frames / 2; ++i) text += Beacon(i);
    text += "\nRX (2026-12-13 " + gapAt.toLatin1() + "Z): ";
    for (int i = frames / 2 + 1; i <= frames; ++i) text += Beacon(i);
    Append(capture, text + "\n");
    Harness h;
    h.Follow(capture);
    QTRY_COMPARE(h.Counter(), counter);
    QCOMPARE(h.FirstField(1), double(firstField));
    QCOMPARE(h.FirstField(h.w.Store().FrameCount), double(frames));
    if (frames > 100) {
      QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->toolTip().split('\n').last(),
               QString("130 frames in this pass; the newest 100 are shown"));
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
    QTRY_COMPARE(h.Counter(), QString("#1 / 1"));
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
    QVERIFY(QFile::remove(capture));
    QTRY_COMPARE(h.w.findChild<QLabel*>("FollowState")->text(), QString("capture.txt was deleted; waiting for it to come back"));
    QCOMPARE(h.w.Store().FrameCount, 1);  // what was received stays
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
