// test_operator_tools.cpp - Keyboard, chart hover and click, value tooltips, drops and CSV export.
#include <QtTest>

#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QLineSeries>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>

#include "ui/form1.h"
#include "ui/history_chart.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;

namespace {
// The tests below know this line's decoded values, such as 4.12 V on channel 6 and -40.39 mA on
// channel 5.
constexpr const char* kWorkedLine = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";
// Opened through copies in a temporary folder, because a load writes its header file beside the
// log.
const QString kKnownLog = QStringLiteral(TIRVO_TEST_DATA "/known-pass.txt");

// A window whose dialogs answer fixed paths and whose messages are kept.
struct Harness {
  Form1 w;
  QStringList messages;
  // Counts how often the Open chooser was asked, which tells a load through the dialog from one
  // that goes around it.
  int opened = 0;
  Harness(const QString& open, const QString& save) {
    w.SetFileChooser([this, open](QWidget*) {
      ++opened;
      return open;
    });
    w.SetSaveChooser([save](QWidget*) { return save; });
    // Only the title is kept, so the expected lists hold titles and do not depend on a message's
    // wording.
    w.SetMessenger([this](QWidget*, const QString& title, const QString&) { messages << title; });
  }
  // The index is part of the object name, so box 5 is found as "Text1(5)".
  QLineEdit* Box(int k) { return w.findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(k)); }
  HistoryChart* Chart() { return w.findChild<HistoryChart*>("MSChart1"); }
  QScrollBar* Navigator() { return w.findChild<QScrollBar*>("HScroll1"); }
  QPlainTextEdit* Area() { return w.findChild<QPlainTextEdit*>("Text8"); }
};

// Takes the addresses the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls the handler by its method name, so this has to be a slot named open
  // that takes a QUrl.
  void open(const QUrl& url) { opened << url; }
};

// Sends a drop of `path` as a file URL to `target`.
void DropFile(QWidget* target, const QString& path) {
  // The events hold just a pointer to this object. sendEvent delivers before it returns, so a
  // local is enough.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // A drop follows an enter in a real drag, and the target gets its chance to accept the drag
  // here.
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}
}  // namespace

// Exercises what an operator does around the decoder: shortcuts, focus, chart hover and click,
// value boxes, dropped logs, CSV export and the Info window. Most tests fill the text area or load
// a copied log, act through a key, mouse, drop or chart signal, then read the widgets and the
// store. Harness replaces the Open and Save dialogs and collects message titles, so nothing waits
// for a person. Keyboard tests first wait for the window to become active, since focus and
// shortcuts depend on it.
class TestOperatorTools : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 public:
  // Set before the application exists, so that followDialog meets Qt's own file dialog and can
  // operate it.
  static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

 private slots:
  void shortcuts_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("open") << "MenuFileOpen" << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("exit") << "MenuFileExit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("info") << "MnuInfo" << QKeySequence(Qt::Key_F1);
  }
  void shortcuts() {
    QFETCH(QString, action);
    QFETCH(QKeySequence, keys);
    Form1 w;
    QCOMPARE(w.findChild<QAction*>(action)->shortcut(), keys);
  }

  void ctrlOOpensAndF1ShowsInfo() {
    // Both choosers answer as if cancelled, so Ctrl+O is seen through the counter and loads
    // nothing.
    Harness h{QString(), QString()};
    h.w.show();
    QVERIFY(QTest::qWaitForWindowActive(&h.w));
    QTest::keyClick(&h.w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(h.opened, 1);
    QTest::keyClick(&h.w, Qt::Key_F1);
    QWidget* info = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "Info" && top->isVisible()) info = top;
    QVERIFY(info);
    // Closed here so that it does not stay on screen during the tests that follow.
    info->close();
  }

  // Tab and Shift+Tab leave the text area as from any other control; no tab
  // is typed, so a live session or a log's frames stay.
  void tabMovesTheFocus_data() {
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab to CLS") << false;
    QTest::newRow("Shift+Tab to the counter") << true;
  }
  void tabMovesTheFocus() {
    QFETCH(bool, backwards);
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* area = w.findChild<QPlainTextEdit*>("Text8");
    // Fifteen digits without spaces make one frame. A typed tab would change this text, which the
    // comparison after the key press would show.
    area->setPlainText("9CB9B8B680D0842");
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(area->toPlainText(), QString("9CB9B8B680D0842"));
    QVERIFY(!area->hasFocus());
    QCOMPARE(QApplication::focusWidget()->objectName(), backwards ? QString("Text2") : QString("Command1"));
    QCOMPARE(w.Store().FrameCount, 1);
  }

  // File > Follow asks in a dialog titled for following, with a decoder's
  // usual capture names shown first.
  void followDialog() {
    QTemporaryDir dir;
    QStringList filters;
    QString title;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // A failed check inside the lambda leaves just the lambda; the test itself goes on after the
      // dialog returns.
      QVERIFY(dialog);
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      QCOMPARE(dialog->selectedNameFilter(), QString("Captures (*.log *.txt)"));
      dialog->setDirectory(dir.path());
      dialog->selectFile(dir.filePath("decoder.log"));
      // A file is already selected at this point, so the empty result below comes from the
      // rejection and not from a lack of choice.
      static_cast<QDialog*>(dialog)->reject();
    });
    QCOMPARE(Form1::ChooseCaptureFile(nullptr), QString());
    QCOMPARE(title, QString("Follow a Capture"));
    QCOMPARE(filters, QStringList({"Captures (*.log *.txt)", "All files (*)"}));
  }

  void arrowKeysMoveTheNavigator() {
    Harness h{QString(), QString()};
    // Four copies of the line give four frames with the navigator at 1, so two steps to the right
    // reach 3.
    h.Area()->setPlainText(QStringList(4, kWorkedLine).join('\n'));
    h.w.show();
    QVERIFY(QTest::qWaitForWindowActive(&h.w));
    h.Navigator()->setFocus();
    QTest::keyClick(h.Navigator(), Qt::Key_Right);
    QTest::keyClick(h.Navigator(), Qt::Key_Right);
    QCOMPARE(h.Navigator()->value(), 3);
    QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->text(), QString("#3 / 4"));
  }

  // The tooltip of a point names its frame and value with the unit, or the word.
  void hoverNamesFrameAndValue_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    QTest::newRow("analog with unit") << 6 << "Frame 2: 4.12 V";
    QTest::newRow("status word") << 13 << "Frame 2: CHANGE";
  }
  void hoverNamesFrameAndValue() {
    QFETCH(int, k);
    QFETCH(QString, text);
    Harness h{QString(), QString()};
    // The first line is a frame of its own, with six two-digit fields and three digits run
    // together. The worked line therefore becomes frame 2, and a tooltip that always named the
    // first frame would fail.
    h.Area()->setPlainText(QStringLiteral("01 00 00 00 00 00 000\n") + kWorkedLine);
    h.w.SelectChannel(k);
    h.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.w));
    // The series' signal is emitted directly, which spares the test from finding the point's
    // pixel. The x value is the frame number and the y value is the channel's value there.
    emit h.Chart()->Series()->hovered(QPointF(2, h.w.Store().Frames(2).Value(k)), true);
    QTRY_COMPARE(QToolTip::text(), text);
    emit h.Chart()->Series()->hovered(QPointF(2, 0), false);
    // The false state means the pointer has left the point, and the tooltip must go away with it.
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // The view's own tooltip comes up after a rest; over a point the point's
  // text stays, elsewhere the chart's own text shows.
  void pointTextStaysWhileThePointerRests() {
    Harness h{QString(), QString()};
    h.Area()->setPlainText(QStringLiteral("01 00 00 00 00 00 000\n") + kWorkedLine);
    h.w.SelectChannel(6);
    h.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.w));
    // Sends the event Qt itself sends once the pointer has rested on a widget, without the wait.
    auto rest = [&h] {
      QHelpEvent help(QEvent::ToolTip, QPoint(50, 50), h.Chart()->mapToGlobal(QPoint(50, 50)));
      QCoreApplication::sendEvent(h.Chart(), &help);
    };
    emit h.Chart()->Series()->hovered(QPointF(2, 4.12), true);
    // The resting event comes while the point is still hovered, so the chart must not replace the
    // point's text with its own.
    rest();
    QTRY_COMPARE(QToolTip::text(), QString("Frame 2: 4.12 V"));
    emit h.Chart()->Series()->hovered(QPointF(2, 4.12), false);
    rest();
    QTRY_COMPARE(QToolTip::text(), QString("graphical value"));
  }

  void clickingAPointMovesTheNavigator() {
    Harness h{QString(), QString()};
    h.Area()->setPlainText(QStringList(5, kWorkedLine).join('\n'));
    // An x of 3.2 must land on frame 3. The y value is channel 1 for the field 9C: 16 × 156 / 1000
    // = 2.496.
    emit h.Chart()->Series()->clicked(QPointF(3.2, 2.496));
    QCOMPARE(h.Navigator()->value(), 3);
    QCOMPARE(h.w.findChild<QLineEdit*>("Text2")->text(), QString("#3 / 5"));
  }

  void valueBoxesExplainAndAreNamed() {
    Harness h{QString(), QString()};
    // Typed key by key, so the boxes are also shown to keep up with text that grows one character
    // at a time.
    QTest::keyClicks(h.Area(), kWorkedLine);
    QCOMPARE(h.Box(5)->toolTip(), QString::fromUtf8("Field \"80\" = 0x80 = 128, x = 16 \u00d7 128 = 2048 \u2192 -40.39 mA"));
    // The six two-digit fields take positions 1 to 12, so the first single digit stands at 13. Hex
    // 8 has its highest bit set, which this channel shows as NORMAL.
    QCOMPARE(h.Box(7)->toolTip(), QString::fromUtf8("Digit \"8\" at position 13 = 0x8, bit 8 is 1 \u2192 NORMAL"));
    QCOMPARE(h.Box(5)->accessibleName(), QString("Battery Current"));
    QCOMPARE(h.Box(11)->accessibleName(), QString("SW Share"));
  }

  // A dropped log opens exactly as File > Open with that path, also when it
  // lands on the text area, whose text stays as it was.
  void droppedLogOpens_data() {
    QTest::addColumn<bool>("onTextArea");
    QTest::newRow("on the window") << false;
    QTest::newRow("on the text area") << true;
  }
  void droppedLogOpens() {
    QFETCH(bool, onTextArea);
    // The flag becomes 0 or 1 in the name. Each row needs its own file because QFile::copy does
    // not overwrite an existing one.
    const QString log = dir_.filePath(QStringLiteral("dropped-%1.txt").arg(onTextArea));
    QFile::copy(kKnownLog, log);
    Harness h{QString(), QString()};
    // A scroll area such as the text edit receives its drag and drop events on the viewport, so
    // that is where this drop has to go.
    DropFile(onTextArea ? h.Area()->viewport() : static_cast<QWidget*>(&h.w), log);
    h.w.WaitForLoad();
    QCOMPARE(h.w.Store().FrameCount, 4);
    QCOMPARE(h.w.findChild<QLineEdit*>("Text7")->text(), log);
    QCOMPARE(h.Area()->toPlainText(), QString());
    QVERIFY(QFile::exists(dir_.filePath(QStringLiteral("dropped-%1.info").arg(onTextArea))));
    // The path came with the drop, so the Open chooser must not have been asked.
    QCOMPARE(h.opened, 0);
  }

  void csvOfAKnownLog() {
    const QString csv = dir_.filePath("known.csv");
    const QString log = dir_.filePath("known-pass.txt");
    QFile::copy(kKnownLog, log);
    Harness h(log, csv);
    h.w.OpenLogCommand();
    h.w.WaitForLoad();
    h.w.ExportCsvCommand();
    QCOMPARE(h.messages, QStringList());
    // Compared byte for byte with the stored table, so separators, number formats and line endings
    // all count.
    QCOMPARE(ReadAll(csv), ReadAll(QStringLiteral(TIRVO_TEST_DATA "/known-pass.csv")));
  }

  // A typed name without an extension gets ".csv"; the window says what it
  // wrote without a dialog.
  void csvNameAndReport_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "report" << "report.csv";
    QTest::newRow("with .csv") << "report2.csv" << "report2.csv";
    QTest::newRow("another extension kept") << "report3.txt" << "report3.txt";
  }
  void csvNameAndReport() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    Harness h(QString(), dir_.filePath(typed));
    h.Area()->setPlainText(QStringList(3, kWorkedLine).join('\n'));
    h.w.ExportCsvCommand();
    QCOMPARE(h.messages, QStringList());
    QVERIFY(QFile::exists(dir_.filePath(written)));
    // Three frames give four line endings, one line more than the frames.
    QCOMPARE(ReadAll(dir_.filePath(written)).count("\r\n"), 4);
    // The status bar names the file without its folder, and with the extension that was added.
    QCOMPARE(h.w.statusBar()->currentMessage(), QStringLiteral("Wrote 3 frames to \"%1\".").arg(written));
  }

  void infoClosesOnEscapeAndOpensItsLinks() {
    Harness h{QString(), QString()};
    h.w.show();
    h.w.findChild<QAction*>("MnuInfo")->trigger();
    QWidget* info = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "Info") info = top;
    QVERIFY(info);
    QTRY_VERIFY(info->isVisible());

    UrlCatcher catcher;
    // The handlers take the addresses in place of the desktop, so no browser or mail program
    // starts during the test.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    QTest::mouseClick(info->findChild<QLabel*>("Label4"), Qt::LeftButton);
    QTest::mouseClick(info->findChild<QLabel*>("Label5"), Qt::LeftButton);
    // Removed while the catcher is still alive, as it is a local and the registration would
    // otherwise outlast it.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("mailto");
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl("https://obt.example.org/"), QUrl("mailto:obt@example.org")}));

    QTest::keyClick(info, Qt::Key_Escape);
    QVERIFY(!info->isVisible());
    // Escape closes the Info window alone; the main window has to stay open.
    QVERIFY(h.w.isVisible());
  }

  void csvRefusals() {
    const QString log = dir_.filePath("refuse.txt");
    QFile::copy(kKnownLog, log);
    const QByteArray before = ReadAll(log);
    {
      Harness h(QString(), dir_.filePath("none.csv"));
      h.w.ExportCsvCommand();  // no frame yet
      QCOMPARE(h.messages, QStringList{"Nothing to export"});
      QVERIFY(!QFile::exists(dir_.filePath("none.csv")));
    }
    {
      // The save chooser answers with the log that is open. The export must refuse, and the bytes
      // read beforehand show that the log was not overwritten.
      Harness h(log, log);
      h.w.OpenLogCommand();
      h.w.WaitForLoad();
      h.w.ExportCsvCommand();  // the loaded log itself
      QCOMPARE(h.messages, QStringList{"Not exported"});
      QCOMPARE(ReadAll(log), before);
    }
    {
      // Frames are loaded here, so the silence can come only from the cancelled save: a cancel is
      // not reported as a fault.
      Harness h(log, QString());
      h.w.OpenLogCommand();
      h.w.WaitForLoad();
      h.w.ExportCsvCommand();  // cancelled
      QCOMPARE(h.messages, QStringList());
    }
  }
};

QTEST_MAIN(TestOperatorTools)
#include "test_operator_tools.moc"
