// test_open_log.cpp - File > Open: loading logs, the header file and every fault.
#include <QtTest>

#include <cmath>

#include <QFileDialog>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include "ui/form1.h"
#include "ui/history_chart.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;

namespace {
// One frame line as a station keys it: call, name, then six two-digit hex fields and three single
// digits. It carries no line ending, so each test appends the ending it is about.
const QByteArray kFrame = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";
// Three lines, each closed by CR LF: the title, a rule of 56 equals signs and an empty line. The
// tests compare it with the written file byte for byte.
const QByteArray kHeader = "TIRVO-2 CW Telemetry Decoder   by Open Beacon Tools 2026\r\n" + QByteArray(56, '=') + "\r\n\r\n";

// Frame line whose first field is n, so the frame's order can be read back.
QByteArray Numbered(int n) { return QByteArray::number(n % 256, 16).rightJustified(2, '0') + " B9 B8 B6 80 D0 8 4 2"; }

}  // namespace

// Drives File > Open through a real Form1 and checks what a load leaves behind in the store, the
// widgets, the messages and the header file on disk. Most tests write a log into a temporary
// folder, hand its path to a Harness that stands in for the Open dialog, then call OpenLogCommand
// and WaitForLoad before reading any result. The last two tests leave the chooser alone and
// operate the Qt file dialog itself. The folder is shared by the whole run, so tests keep apart by
// using their own file names or subfolders.
class TestOpenLog : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // The parent folders are made first, so a name may contain subfolders. An existing file of that
  // name is replaced, and the full path comes back ready for a Harness.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    tirvo::testing::WriteFile(path, bytes);
    return path;
  }

  // A window whose Open dialog answers `path` and whose messages are kept.
  struct Harness {
    Form1 w;
    QStringList messages;
    explicit Harness(const QString& path) {
      // The path is captured by copy because the chooser runs long after the constructor's
      // argument is gone. A null path plays the part of a cancelled dialog.
      w.SetFileChooser([path](QWidget*) { return path; });
      // Title and text are joined, so a test can search one string for a path or a reason wherever
      // it appears.
      w.SetMessenger([this](QWidget*, const QString& title, const QString& text) { messages << title + ": " + text; });
    }
    QString Counter() { return w.findChild<QLineEdit*>("Text2")->text(); }
    QPlainTextEdit* Area() { return w.findChild<QPlainTextEdit*>("Text8"); }
    int ChartRows() { return w.findChild<HistoryChart*>("MSChart1")->Series()->count(); }
    // Undoes the scaling of channel 1: the field 19 is 25, stored as 16 × 25 / 1000 = 0.4, and
    // comes back as 25. Frames are counted from 1.
    double FirstField(int n) { return w.Store().Frames(n).Value(1) * 1000 / 16; }
  };


 public:
  // Qt Test calls this before it creates the application. With native dialogs off, Qt draws the
  // file dialog itself, so realDialog can find it and operate it.
  static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

 private slots:
  void lineEndings_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("frames");
    QTest::newRow("CR LF") << kFrame + "\r\n" + kFrame + "\r\n" << 2;
    QTest::newRow("lone CR") << kFrame + "\r" + kFrame + "\r" << 2;
    QTest::newRow("lone LF") << kFrame + "\n" + kFrame + "\n" << 2;
    QTest::newRow("mixed") << kFrame + "\r\n" + kFrame + "\r" + kFrame + "\n" + kFrame << 4;
    QTest::newRow("last line without ending") << kFrame + "\r\n" + kFrame << 2;
    QTest::newRow("empty log") << QByteArray() << 0;
    // The explicit lengths keep the zero bytes, which would otherwise end the literals. Two frames
    // are expected although only one is written out: the closing run of 15 bytes is as long as a
    // frame's digits without spaces (6 × 2 + 3) and counts as one, while the four bytes before the
    // first CR LF do not.
    QTest::newRow("binary bytes around a frame")
        << QByteArray("\x00\xff\x01\x80\r\n", 6) + kFrame + "\r\n" + QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 15)
        << 2;
  }
  void lineEndings() {
    QFETCH(QByteArray, log);
    QFETCH(int, frames);
    Harness h(Write("endings.txt", log));
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(int(h.w.Store().FrameCount), frames);
    // The position stays at 1 even when nothing was loaded, so the empty log shows "#1 / 0".
    QCOMPARE(h.Counter(), QStringLiteral("#1 / %1").arg(frames));
    QVERIFY(h.w.findChild<QScrollBar*>("HScroll1")->isEnabled());
    QCOMPARE(h.messages, QStringList());
    // A null result means that no busy cursor is left on the application's stack after the load.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void headerWrittenBesideTheLog() {
    // Dots in both the folder and the file name pin down how the header's name is formed: the file
    // name is cut at its first dot, giving pass.info rather than pass.1.info, and the folder's dot
    // is left alone.
    const QString log = Write("logs.2012/pass.1.txt", kFrame + "\r\n");
    Write("logs.2012/pass.info", kHeader);  // an earlier load's header is rewritten
    Harness h(log);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(QString::fromStdString(h.w.Store().InfoFilePath), dir_.filePath("logs.2012/pass.info"));
    QCOMPARE(ReadAll(dir_.filePath("logs.2012/pass.info")), kHeader);
    QCOMPARE(h.w.findChild<QLineEdit*>("Text7")->text(), log);
    QCOMPARE(QString::fromStdString(h.w.Store().LogFileName), log);
    h.w.OpenLogCommand();  // a second load writes the same three lines
    h.w.WaitForLoad();
    QCOMPARE(ReadAll(dir_.filePath("logs.2012/pass.info")), kHeader);
  }

  // Here the header's path is the log's own path. The log must keep its bytes, both frames must
  // load, and no message may appear.
  void logNamedLikeItsHeaderStillLoads() {
    const QByteArray content = kFrame + "\r\n" + kFrame + "\r\n";
    const QString log = Write("named/pass.info", content);
    Harness h(log);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(ReadAll(log), content);
    QCOMPARE(h.w.Store().FrameCount, 2);
    QCOMPARE(h.messages, QStringList());
  }

  void framesInFileOrderAmongOtherLines() {
    QByteArray log = "station log, 2026-12-13\r\n";
    for (int i = 1; i <= 25; ++i) log += Numbered(i) + "\r\nQSB, copy uncertain\r\n\r\n";
    Harness h(Write("mixed.txt", log));
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(h.w.Store().FrameCount, 25);
    // Frame n must hold the number n, which fails if a line is skipped, doubled or moved. Numbers
    // 10 to 15 are written 0a to 0f, so lower-case digits are covered as well.
    for (int n = 1; n <= 25; ++n) QCOMPARE(h.FirstField(n), double(n));
    QCOMPARE(h.ChartRows(), 25);
  }

  void moreFramesThanTheStoreHolds() {
    QByteArray log;
    for (int i = 1; i <= 180; ++i) log += Numbered(i) + "\n";
    Harness h(Write("long.txt", log));
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(h.w.Store().FrameCount, 100);
    QCOMPARE(h.FirstField(100), 100.0);
    QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->toolTip(), QString("180 frame lines; the first 100 are shown"));
  }

  // A log that cannot be read: one message naming it, no header written,
  // and the data, the text area, the navigator and the chart as they were.
  void unreadableLog_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.txt" << "No such file or directory";
    // The folder's name ends in .txt, so the header path worked out below has the same form for
    // every row.
    QTest::newRow("folder") << "afolder.txt" << "folder";
    // Neither text nor a recording: refused before a line is read, with the way to decode raw samples.
    QTest::newRow("raw samples") << "samples.txt" << "It is neither text nor a recording";
    // The same file again: each row looks for one piece of text in the single message.
    QTest::newRow("raw samples, the hint") << "samples.txt" << "--audio-rate";
  }
  void unreadableLog() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir(dir_.path()).mkdir("afolder.txt");
    {
      // A second of a tone in noise as 16-bit samples at 8 kHz, as a sound card gives them.
      QByteArray samples;
      for (int i = 0; i < 8000; ++i) {
        // The tone is about 700 Hz, since 0.55 × 8000 / 2π ≈ 700. The remainder runs from 0 to 600
        // and so adds -300 to 300, repeatable on every run; the sum stays within ±3300 and fits 16
        // bits.
        const auto v = static_cast<qint16>(3000 * std::sin(i * 0.55) + (i * 7919 % 601) - 300);
        // Low byte first, two bytes a sample, 16000 bytes in all.
        samples.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
      }
      Write("samples.txt", samples);
    }
    const QString path = dir_.filePath(name);
    Harness h(path);
    h.Area()->setPlainText(QString::fromLatin1(kFrame + "\n" + kFrame + "\n" + kFrame));
    // Frame 2 is neither the first nor the last, so a navigator that was reset by the failed load
    // would show.
    h.w.findChild<QScrollBar*>("HScroll1")->setValue(2);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].contains(path));
    QVERIFY(h.messages[0].contains(reason));
    const QString info = path.left(path.lastIndexOf('.')) + ".info";
    QVERIFY(!QFile::exists(info));
    QCOMPARE(h.w.Store().FrameCount, 3);
    QCOMPARE(h.Area()->toPlainText().count('\n'), 2);
    QCOMPARE(h.Counter(), QString("#2 / 3"));
    QCOMPARE(h.ChartRows(), 3);
  }

  void headerThatCannotBeWritten() {
    const QString log = Write("blocked/pass1.txt", kFrame + "\r\n");
    // The folder makes writing the header fail while the log itself stays readable: the frame must
    // still load, with one message naming the header's path.
    QDir(dir_.path()).mkpath("blocked/pass1.info");  // a folder where the header would go
    Harness h(log);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(h.w.Store().FrameCount, 1);
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].contains(dir_.filePath("blocked/pass1.info")));
  }

  // A cancel leaves the frames, the text area and the counter alone, but it does empty the path
  // box Text7, even of text typed by hand.
  void cancelKeepsEverything() {
    Harness h{QString()};
    h.Area()->setPlainText(QString::fromLatin1(kFrame));
    h.w.findChild<QLineEdit*>("Text7")->setText("typed by the user");
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(h.w.findChild<QLineEdit*>("Text7")->text(), QString());
    QCOMPARE(h.w.Store().FrameCount, 1);
    QCOMPARE(h.Area()->toPlainText(), QString::fromLatin1(kFrame));
    QCOMPARE(h.Counter(), QString("#1 / 1"));
    QCOMPARE(h.messages, QStringList());
  }

  // The area's text is emptied (a pass of its own), then the log's frames are
  // shown; a CLS on the now empty area does not wipe them.
  void loadWhileTheAreaHoldsText() {
    Harness h(Write("five.txt", (Numbered(1) + "\n") + Numbered(2) + "\n" + Numbered(3) + "\n" + Numbered(4) + "\n" + Numbered(5)));
    h.Area()->setPlainText(QString::fromLatin1(kFrame));
    // Created after the text is set, so it counts just the change made by the load.
    QSignalSpy passes(h.Area(), &QPlainTextEdit::textChanged);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(passes.count(), 1);
    QCOMPARE(h.Area()->toPlainText(), QString());
    QCOMPARE(h.w.Store().FrameCount, 5);
    QCOMPARE(h.Counter(), QString("#1 / 5"));
    QTest::mouseClick(h.w.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QCOMPARE(h.w.Store().FrameCount, 5);
    QCOMPARE(h.ChartRows(), 5);
  }

  // The sample logs shipped for new users open as their names promise.
  void samples_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("frameLines");
    QTest::newRow("clean pass") << "clean-pass.txt" << 30 << 30;
    QTest::newRow("noisy pass") << "noisy-pass.txt" << 40 << 40;
    // The store keeps 100 frames while FrameLinesSeen goes on counting to 160.
    QTest::newRow("more than the store holds") << "long-pass.txt" << 100 << 160;
  }
  void samples() {
    QFETCH(QString, name);
    QFETCH(int, frames);
    QFETCH(int, frameLines);
    const QString copy = dir_.filePath("samples/" + name);  // the header file lands beside the copy
    QDir().mkpath(dir_.filePath("samples"));
    QVERIFY(QFile::copy(QStringLiteral(TIRVO_SAMPLES "/") + name, copy));
    Harness h(copy);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    QCOMPARE(int(h.w.Store().FrameCount), frames);
    QCOMPARE(h.w.Store().FrameLinesSeen, static_cast<long long>(frameLines));
  }

  // The real Open dialog, driven as a user would: the filters, then a file.
  void realDialog() {
    const QString log = Write("dialog/pass7.txt", kFrame + "\r\n" + kFrame + "\r\n");
    Form1 w;
    QStringList filters;
    QString selectedFilter;
    // Queued before the command, because OpenLogCommand blocks in the dialog's own event loop and
    // the timer fires inside that loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      filters = dialog->nameFilters();
      selectedFilter = dialog->selectedNameFilter();
      dialog->selectFile(log);
      // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
      // dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    w.OpenLogCommand();
    w.WaitForLoad();
    QCOMPARE(filters, (QStringList{"Log Files (Text Files (*.txt)", "All Files (*)"}));
    QCOMPARE(selectedFilter, QString("Log Files (Text Files (*.txt)"));
    QCOMPARE(w.Store().FrameCount, 2);
    QCOMPARE(ReadAll(dir_.filePath("dialog/pass7.info")), kHeader);
  }

  void realDialogCancelled() {
    Form1 w;
    // Closing a dialog rejects it, which the command must treat as no file chosen.
    QTimer::singleShot(0, [] {
      if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    w.OpenLogCommand();
    w.WaitForLoad();
    QCOMPARE(w.findChild<QLineEdit*>("Text7")->text(), QString());
    QCOMPARE(w.Store().FrameCount, 0);
  }
};

QTEST_MAIN(TestOpenLog)
#include "test_open_log.moc"
