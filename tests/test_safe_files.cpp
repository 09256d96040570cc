// test_safe_files.cpp - Nothing the user has is lost and the window never waits: export
// guards, the header file's neighbours, special files, background loading, exact text.
#include <QtTest>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "input/info_header.h"
#include "ui/form1.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;

namespace {
const QByteArray kFrame = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";

// A window whose Open dialog answers the next path of a list, whose Save
// dialog answers `save`, and whose messages are kept.
struct Harness {
  Form1 w;
  QStringList opens;
  QString save;
  QStringList messages;
  Harness() {
    w.SetFileChooser([this](QWidget*) { return opens.isEmpty() ? QString() : opens.takeFirst(); });
    w.SetSaveChooser([this](QWidget*) { return save; });
    w.SetMessenger([this](QWidget*, const QString& title, const QString& text) { messages << title + ": " + text; });
  }
  void Open(const QString& path) {
    opens << path;
    w.OpenLogCommand();
    w.WaitForLoad();
  }
  QString Text7() { return w.findChild<QLineEdit*>("Text7")->text(); }
  QPlainTextEdit* Area() { return w.findChild<QPlainTextEdit*>("Text8"); }
};
}  // namespace

class TestSafeFiles : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    tirvo::testing::WriteFile(path, bytes);
    return path;
  }

  // A log of `lines` frame lines, large enough to take a while to read.
  QString BigLog(const QString& name, int lines) {
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(lines) * (kFrame.size() + 2));
    for (int i = 0; i < lines; ++i) bytes += kFrame + "\r\n";
    return Write(name, bytes);
  }

 private slots:
  // Load pass1.txt, then do something that changes the file name, then try to
  // export over pass1.txt: it is always refused and the log stays whole.
  void exportNeverOverwritesTheLog_data() {
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("text7");
    QTest::newRow("nothing since") << "" << "pass1";
    QTest::newRow("cancelled Open") << "cancel" << "";
    QTest::newRow("failed Open") << "missing" << "pass1";
    QTest::newRow("another log opened") << "other" << "other";
    QTest::newRow("area typed after") << "type" << "pass1";
  }
  void exportNeverOverwritesTheLog() {
    QFETCH(QString, then);
    QFETCH(QString, text7);
    const QByteArray content = kFrame + "\r\n" + kFrame + "\r\n";
    const QString log = Write("pass1.txt", content);
    const QString other = Write("other.txt", kFrame + "\r\n");
    Harness h;
    h.Open(log);
    if (then == "cancel") h.Open(QString());
    if (then == "missing") h.Open(dir_.filePath("missing.txt"));
    if (then == "other") h.Open(other);
    if (then == "type") h.Area()->setPlainText(QString::fromLatin1(kFrame));
    const QString shown = text7 == "pass1" ? log : text7 == "other" ? other : QString();
    QCOMPARE(h.Text7(), shown);

    h.messages.clear();
    h.save = log;
    h.w.ExportCsvCommand();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].startsWith("Not exported"));
    QCOMPARE(ReadAll(log), content);
    // Another spelling of the same file is the same file.
    h.messages.clear();
    h.save = dir_.path() + "/./pass1.txt";
    h.w.ExportCsvCommand();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(ReadAll(log), content);
  }

  // What already sits at the header's path is never destroyed, and a named
  // pipe there does not stop the window: the log loads, the user is told once.
  void headerNeighbours_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("told");
    QTest::newRow("nothing") << "none" << false;
    QTest::newRow("an earlier header") << "header" << false;
    QTest::newRow("the user's notes") << "notes" << true;
    QTest::newRow("a symbolic link") << "link" << true;
    QTest::newRow("a named pipe") << "fifo" << true;
    QTest::newRow("a folder") << "folder" << true;
  }
  void headerNeighbours() {
    QFETCH(QString, kind);
    QFETCH(bool, told);
    QTemporaryDir dir;
    const QString log = dir.filePath("pass3.txt");
    const QString info = dir.filePath("pass3.info");
    const QString notes = dir.filePath("notes");
    const QByteArray header = QByteArray::fromStdString(InfoHeaderText());
    for (auto [path, bytes] : {std::pair{log, kFrame + "\r\n"}, std::pair{notes, QByteArray("rig: IC-9700, 30 deg\n")}}) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    if (kind == "header" || kind == "notes") {
      QFile f(info);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(kind == "header" ? header : ReadAll(notes));
    }
    if (kind == "link") QVERIFY(QFile::link(notes, info));
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(info).constData(), 0600), 0);
    if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("pass3.info"));

    Harness h;
    QElapsedTimer clock;
    clock.start();
    h.Open(log);
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(h.w.Store().FrameCount, 1);
    QCOMPARE(h.messages.size(), told ? 1 : 0);
    if (told) QVERIFY(h.messages[0].contains(info));
    QCOMPARE(ReadAll(notes), QByteArray("rig: IC-9700, 30 deg\n"));
    if (kind == "none" || kind == "header") QCOMPARE(ReadAll(info), header);
    if (kind == "notes") QCOMPARE(ReadAll(info), QByteArray("rig: IC-9700, 30 deg\n"));
    if (kind == "link") QVERIFY(QFileInfo(info).isSymLink());
  }

  // Anything but a regular file is refused at once with the usual message,
  // and nothing on screen changes.
  void specialFilesAsTheLog_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("device") << "/dev/zero";
    QTest::newRow("folder") << "folder";
  }
  void specialFilesAsTheLog() {
    QFETCH(QString, path);
    QTemporaryDir dir;
    if (path == "fifo") {
      path = dir.filePath("pass.txt");
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (path == "folder") {
      path = dir.filePath("logs.txt");
      QVERIFY(QDir(dir.path()).mkdir("logs.txt"));
    }
    const QString log = Write("before.txt", kFrame + "\r\n" + kFrame + "\r\n");
    Harness h;
    h.Open(log);
    QElapsedTimer clock;
    clock.start();
    h.Open(path);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].startsWith("Cannot open the log"));
    QCOMPARE(h.w.Store().FrameCount, 2);
    QCOMPARE(h.Text7(), log);  // the file the frames came from
    QCOMPARE(h.w.FramesSource(), log);
  }

  // A long file name is shortened in the bar, so that its words stay on one line.
  void progressTextOnOneLine() {
    Harness h;
    const QString log = BigLog("satnogs_12345678_2026-12-13T10-15-00_a-rather-long-observation-name-here.txt", 2000000);
    h.opens << log;
    h.w.show();
    h.w.OpenLogCommand();
    QVERIFY(h.w.IsLoading());
    // The bar comes once a log has been read for half a second; this machine
    // may read the whole log sooner, so the half second is made to pass now.
    h.w.findChild<QTimer*>("LoadProgressTimer")->start(0);
    auto* bar = h.w.findChild<QProgressBar*>("LoadProgress");
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() || !h.w.IsLoading(), 30000);
    QVERIFY2(bar->isVisible(), "the log was read before the bar could come");
    const QString text = bar->text();
    QVERIFY2(text.startsWith("Reading satnogs_") && text.contains(QChar(0x2026)), qPrintable(text));
    QVERIFY2(bar->fontMetrics().horizontalAdvance(text) < bar->maximumWidth(), qPrintable(text));
    QCOMPARE(bar->toolTip(), log);
    h.w.CancelLoad();
    QTRY_VERIFY(!h.w.IsLoading());
  }

  // Cancel, or Esc wherever the focus is, ends the pass with the frames read so far and says so.
  void cancelPartWay_data() {
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc") << true;
  }
  void cancelPartWay() {
    QFETCH(bool, byEsc);
    Harness h;
    h.Area()->setPlainText(QString::fromLatin1(kFrame + "\n" + kFrame + "\n" + kFrame));
    const QString log = BigLog("big.txt", 3000000);  // about 115 MB
    h.opens << log;
    h.w.OpenLogCommand();
    QVERIFY(h.w.IsLoading());
    // The area was emptied (its own pass) before the log is read.
    QCOMPARE(h.Area()->toPlainText(), QString());
    if (byEsc) {
      h.w.show();
      QVERIFY(QTest::qWaitForWindowActive(&h.w));
      h.Area()->setFocus();
      QTest::keyClick(h.Area(), Qt::Key_Escape);
    } else {
      h.w.findChild<QPushButton*>("LoadCancel")->click();
    }
    QTRY_VERIFY(!h.w.IsLoading());
    QVERIFY(!h.w.findChild<QProgressBar*>("LoadProgress")->isVisible());
    QVERIFY(h.w.Store().FrameLinesSeen < 3000000);
    QVERIFY(h.w.statusBar()->currentMessage().startsWith("Loading stopped at"));
    QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->text(),
             QStringLiteral("#1 / %1").arg(std::min<long long>(h.w.Store().FrameLinesSeen, 100)));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(h.w.FramesSource(), log);
  }

  // While a large log loads, the window's event loop goes on running.
  void windowLivesDuringALoad() {
    Harness h;
    h.Area()->setPlainText(QString::fromLatin1(kFrame + "\n" + kFrame + "\n" + kFrame));
    QScrollBar* navigator = h.w.findChild<QScrollBar*>("HScroll1");
    h.w.LoadLogFile(BigLog("big3.txt", 6000000));  // about 230 MB; LoadLogFile keeps the area's frames
    QVERIFY(h.w.IsLoading());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(!h.w.IsLoading(), 30000);
    QVERIFY2(ticks > 3, "the event loop did not run during the load");
    QCOMPARE(h.w.Store().FrameLinesSeen, 6000000LL);
    QCOMPARE(navigator->maximum(), 100);
    QVERIFY(h.w.statusBar()->currentMessage().isEmpty());
  }

  // Typing, a second Open or closing the window during a load: the load gives
  // way first, and only one pass ever runs over the store.
  void interruptedLoad_data() {
    QTest::addColumn<QString>("by");
    QTest::newRow("typing") << "type";
    QTest::newRow("a second Open") << "open";
    QTest::newRow("closing the window") << "close";
  }
  void interruptedLoad() {
    QFETCH(QString, by);
    const QString big = BigLog("big2.txt", 2000000);
    const QString small = Write("small.txt", kFrame + "\r\n" + kFrame + "\r\n" + kFrame + "\r\n" + kFrame + "\r\n");
    Harness h;
    h.opens << big;
    h.w.OpenLogCommand();
    QVERIFY(h.w.IsLoading());
    if (by == "type") {
      QTest::keyClicks(h.Area(), "9CB9B8B680D0842");
      QVERIFY(!h.w.IsLoading());
      QCOMPARE(h.w.Store().FrameCount, 1);
      QCOMPARE(h.w.FramesSource(), QString());
    } else if (by == "open") {
      h.Open(small);
      QCOMPARE(h.w.Store().FrameCount, 4);
      QCOMPARE(h.w.Store().FrameLinesSeen, 4LL);
      QCOMPARE(h.w.FramesSource(), small);
    } else {
      h.w.show();
      h.w.close();
      QVERIFY(!h.w.IsLoading());
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // A finished signal of the abandoned load, if queued, changes nothing.
    const int frames = h.w.Store().FrameCount;
    QTest::qWait(50);
    QCOMPARE(h.w.Store().FrameCount, frames);
  }

  // A no-break space is a character like any other, in the area as in a log;
  // the area's paragraph and line separators are line breaks.
  void areaReadsEveryCharacter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("frames");
    QTest::newRow("frame and no-break space") << QString::fromUtf8("9CB9B8B680D0842\u00a0") << 0;
    QTest::newRow("no-break space inside") << QString::fromUtf8("9CB9B8B680D08\u00a042") << 0;
    QTest::newRow("line separator") << QString::fromUtf8("9CB9B8B680D0842\u20289CB9B8B680D0842") << 2;
    QTest::newRow("paragraph separator") << QString::fromUtf8("9CB9B8B680D0842\u20299CB9B8B680D0842") << 2;
    QTest::newRow("plain frame") << QString("9CB9B8B680D0842") << 1;
  }
  void areaReadsEveryCharacter() {
    QFETCH(QString, text);
    QFETCH(int, frames);
    Harness h;
    h.Area()->setPlainText(text);
    QCOMPARE(int(h.w.Store().FrameCount), frames);
    // The same characters in a log, as Latin-1 bytes, give the same frames.
    QByteArray bytes = text.toLatin1();
    bytes.replace('?', '\n');
    h.Open(Write("nbsp.txt", bytes));
    QCOMPARE(int(h.w.Store().FrameCount), frames);
  }

  void placeholderIsNoText() {
    Harness h;
    QVERIFY(h.Area()->placeholderText().contains("File > Open"));
    QCOMPARE(h.Area()->toPlainText(), QString());
    QCOMPARE(h.w.Store().FrameCount, 0);
    QVERIFY(!h.w.findChild<QScrollBar*>("HScroll1")->isEnabled());  // no pass has run
  }
};

QTEST_MAIN(TestSafeFiles)
#include "test_safe_files.moc"
