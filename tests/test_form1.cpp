// test_form1.cpp - The main window driven as a user drives it, widgets found by name.
#include <QtTest>

#include <QScrollArea>

#include <QButtonGroup>
#include <QCategoryAxis>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QValueAxis>

#include "ui/form1.h"
#include "ui/history_chart.h"

using namespace tirvo;

namespace {
// Drives a real Form1 through its widgets: text goes into Text8, and the outcome is read back from
// the value boxes, counter, navigator, chart and Store(). A change of the text runs a decoding
// pass over the whole area, which recounts the frames, selects channel 1 and refreshes the
// display; the navigator then picks the frame shown and the radio buttons the channel charted.
// Tests build their own window, so values kept in the slots carry over from pass to pass within a
// test but not between tests.
constexpr const char* kWorkedLine = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";

// `count` frame lines whose first field is the frame's own number.
QString NumberedFrames(int count, const char* rest = "B9B8B680D0842") {
  // The number is written as two hexadecimal digits and `rest` supplies the other 13 characters,
  // making 15 once the call sign and blanks are cleaned away. Frame 10 starts with 0a, in lower
  // case, which the decoder accepts. Numbers wrap at 256, so up to 255 frames have distinct first
  // fields.
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("QZ9QXV %1 %2").arg(i % 256, 2, 16, QChar('0')).arg(rest);
  return lines.join('\n');
}

// The text channel 1 should show for a numbered frame: frame 7 gives 16 × 7 / 1000 = 0.112, shown
// as 0.11. Since 16 × n is even, the third decimal is never a 5, so this simple formatting cannot
// differ from the window's in how it rounds a half.
QString FirstValue(int frame) { return QString::number(16.0 * (frame % 256) / 1000, 'f', 2); }
}  // namespace

// Widgets are looked up by object name, with the channel number k, 1 to 18, in parentheses for the
// indexed ones. Renaming a widget in the window therefore breaks these tests even if its behaviour
// is unchanged.
class TestForm1 : public QObject {
  Q_OBJECT

  template <class T>
  static T* Find(Form1& w, const QString& name) {
    T* widget = w.findChild<T*>(name);
    // A wrong name or type aborts the run with the name in the message, so callers can use the
    // result without a null check.
    if (!widget) qFatal("no widget %s", qPrintable(name));
    return widget;
  }
  static QString Value(Form1& w, int k) { return Find<QLineEdit>(w, QStringLiteral("Text1(%1)").arg(k))->text(); }
  static QString Counter(Form1& w) { return Find<QLineEdit>(w, "Text2")->text(); }
  static QPlainTextEdit* Area(Form1& w) { return Find<QPlainTextEdit>(w, "Text8"); }
  static QScrollBar* Navigator(Form1& w) { return Find<QScrollBar>(w, "HScroll1"); }
  static HistoryChart* Chart(Form1& w) { return Find<HistoryChart>(w, "MSChart1"); }

 private slots:
  void startsWithNamesAndNoFrame() {
    Form1 w;
    QCOMPARE(w.objectName(), QString("Form1"));
    QCOMPARE(Find<QLabel>(w, "Label1(1)")->text(), QString("Voltage reference"));
    QCOMPARE(Find<QLabel>(w, "Label1(18)")->text(), QString("Kill SW-COM"));
    QVERIFY(!Navigator(w)->isEnabled());
    QCOMPARE(Navigator(w)->minimum(), 1);
    // Before the first pass the counter and values are blank. That differs from a pass that finds
    // no frame, which shows "#1 / 0" and zero values.
    QCOMPARE(Counter(w), QString());
    QCOMPARE(Value(w, 1), QString());
    QCOMPARE(Find<QGroupBox>(w, "Frame1")->title(), QString());
    QVERIFY(Find<QRadioButton>(w, "Option1(1)")->isChecked());
    QCOMPARE(w.windowTitle(), QString("TIRVO-2 CW Beacon Telemetry Decoder  [OBT]"));
  }

  // The layout tables through one conversion: 15 twips to a pixel.
  void layout_data() {
    // Positions are relative to the parent widget, so those of widgets inside a group box count
    // from that box. As an example of the scale, the text area's width of 761 pixels is 11415
    // twips.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("text area") << "Text8" << QRect(8, 8, 761, 121);
    // Its right edge, 688 + 81 = 769, lines up with that of the text area, 8 + 761.
    QTest::newRow("navigator") << "HScroll1" << QRect(688, 584, 81, 25);
    QTest::newRow("first analog value") << "Text1(1)" << QRect(168, 24, 49, 19);
    QTest::newRow("unit of battery voltage") << "Label2(6)" << QRect(224, 104, 25, 17);
    QTest::newRow("channel 11 at the foot of the right column") << "Text1(11)" << QRect(400, 104, 81, 19);
    QTest::newRow("channel 12 in the left column") << "Option1(12)" << QRect(16, 88, 17, 17);
    QTest::newRow("chart") << "MSChart1" << QRect(8, 16, 745, 273);
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    Form1 w;
    QCOMPARE(Find<QWidget>(w, name)->geometry(), geometry);
    QCOMPARE(w.centralWidget()->size(), QSize(778, 613));
  }

  // Where the window fits its screen it is shown as laid out, with no scroll area.
  void fitsWithoutScrolling() {
    // Needs a screen large enough for the whole window; on a smaller one the condition tested here
    // does not hold.
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.findChild<QScrollArea*>("ClientScroll"));
    QCOMPARE(w.centralWidget()->size(), QSize(778, 613));
  }

  // Typing: no frame at 14 cleaned characters, one at 15, none again at 16.
  void typedLine() {
    Form1 w;
    // Keystrokes change the text one at a time, so passes run on the unfinished line as well. The
    // lower-case letters are decoded like capitals.
    QTest::keyClicks(Area(w), "qz9qxv tirvo 9c b9 b8 b6 80 d0 8 4");
    QCOMPARE(w.Store().FrameCount, 0);
    QCOMPARE(Counter(w), QString("#1 / 0"));
    QTest::keyClicks(Area(w), " 2");
    QCOMPARE(w.Store().FrameCount, 1);
    QCOMPARE(Counter(w), QString("#1 / 1"));
    // Channels 1 to 6 of the worked line. The first is 0x9C = 156, and 16 × 156 / 1000 = 2.496,
    // shown as 2.50.
    const QStringList shown{"2.50", "13.96", "8.49", "2.62", "-40.39", "4.12"};
    for (int k = 1; k <= 6; ++k) QCOMPARE(Value(w, k), shown[k - 1]);
    QCOMPARE(Find<QLabel>(w, "Label2(5)")->text(), QString("mA"));
    QCOMPARE(Value(w, 7), QString("NORMAL"));
    QCOMPARE(Value(w, 8), QString("ABNORMAL"));
    QCOMPARE(Value(w, 12), QString("NORMAL"));
    QCOMPARE(Value(w, 17), QString("OFF"));
    QCOMPARE(Value(w, 16), QString("NORMAL"));
    // A sixteenth character makes the line no frame at all; it is not cut down to its first 15.
    QTest::keyClicks(Area(w), "1");
    QCOMPARE(w.Store().FrameCount, 0);
    QCOMPARE(Counter(w), QString("#1 / 0"));
  }

  // Whatever line breaks the pasted text carries, a line is what the area shows.
  void pastedLines_data() {
    QTest::addColumn<QString>("separator");
    QTest::newRow("CR LF") << "\r\n";
    QTest::newRow("LF") << "\n";
    QTest::newRow("CR") << "\r";
  }
  void pastedLines() {
    QFETCH(QString, separator);
    Form1 w;
    // One insertion has to cause one pass however many lines it brings, so the spy counts the text
    // changes.
    QSignalSpy passes(Area(w), &QPlainTextEdit::textChanged);
    // Four lines, one of them not a frame: the frames close up into slots 1 to 3 with no gap.
    Area(w)->insertPlainText(QStringList{kWorkedLine, "not a frame", kWorkedLine, kWorkedLine}.join(separator));
    QCOMPARE(passes.count(), 1);
    QCOMPARE(w.Store().FrameCount, 3);
    QCOMPARE(Navigator(w)->maximum(), 3);
    QVERIFY(Navigator(w)->isEnabled());
    QVERIFY(Find<QRadioButton>(w, "Option1(1)")->isChecked());
    QCOMPARE(Chart(w)->Series()->count(), 3);
    QCOMPARE(Find<QGroupBox>(w, "Frame1")->title(), QString("Voltage reference [V]"));
  }

  // Characters beyond Latin-1 count as one character each, as the area shows them.
  void nonLatin1Characters_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("frames");
    QTest::newRow("euro sign is one character") << QString::fromUtf8("9CB9B8B680D084\u20ac") << 1;
    // An emoji takes two UTF-16 units in a QString. Counting units would give 14 + 2 = 16 and lose
    // the frame; counting characters gives 15.
    QTest::newRow("emoji is one character") << QString::fromUtf8("9CB9B8B680D084\U0001F600") << 1;
    QTest::newRow("Latin-1 letter is not upper-cased into a call sign") << QString::fromUtf8("9CB9B8B680D08\u00e9\u00e9") << 1;
    // 14 + 2 = 16 characters, one too many for a frame.
    QTest::newRow("two emoji are two characters") << QString::fromUtf8("9CB9B8B680D084\U0001F600\U0001F600") << 0;
  }
  void nonLatin1Characters() {
    QFETCH(QString, line);
    QFETCH(int, frames);
    Form1 w;
    Area(w)->setPlainText(line);
    QCOMPARE(int(w.Store().FrameCount), frames);
  }

  // 7 of 20, then 30 frames keeps 7; then 5 frames moves to 5.
  void navigatorFollowsPasses() {
    Form1 w;
    Area(w)->setPlainText(NumberedFrames(20));
    Navigator(w)->setValue(7);
    QCOMPARE(Counter(w), QString("#7 / 20"));
    QCOMPARE(Value(w, 1), FirstValue(7));
    // Frame 7 has the same first field in both passes, so channel 1 cannot show whether the
    // display was refreshed. The last digit F can: it turns channel 15 ON, where the default
    // ending 2 leaves it OFF.
    Area(w)->setPlainText(NumberedFrames(30, "000000000000F"));
    QCOMPARE(Navigator(w)->value(), 7);
    QCOMPARE(Counter(w), QString("#7 / 30"));
    QCOMPARE(Value(w, 1), FirstValue(7));
    QCOMPARE(Value(w, 15), QString("ON"));
    // Frame 7 no longer exists, so the navigator drops to the new maximum and the values shown
    // must follow it.
    Area(w)->setPlainText(NumberedFrames(5));
    QCOMPARE(Navigator(w)->value(), 5);
    QCOMPARE(Counter(w), QString("#5 / 5"));
    QCOMPARE(Value(w, 1), FirstValue(5));
    QCOMPARE(Value(w, 15), QString("OFF"));
  }

  // No frame: the navigator stays at 1 (never 0) and slot 1 is shown.
  void passWithoutFrames() {
    Form1 w;
    Area(w)->setPlainText("no frame here");
    QCOMPARE(Counter(w), QString("#1 / 0"));
    QVERIFY(Navigator(w)->isEnabled());
    QCOMPARE(Navigator(w)->minimum(), 1);
    QCOMPARE(Navigator(w)->maximum(), 1);
    // Slot 1 is shown although no frame filled it, so its values are zeros. The status words below
    // are what 0 means for their channels: ABNORMAL for 7, NORMAL for 16 and ON for 17.
    QCOMPARE(Value(w, 1), QString("0.00"));
    QCOMPARE(Value(w, 7), QString("ABNORMAL"));
    QCOMPARE(Value(w, 16), QString("NORMAL"));
    QCOMPARE(Value(w, 17), QString("ON"));
    Area(w)->setPlainText(NumberedFrames(25));
    QCOMPARE(Counter(w), QString("#1 / 25"));
    QCOMPARE(Value(w, 1), FirstValue(1));
  }

  // A zero field keeps the value an earlier pass left in the slot.
  void valuesKeptFromAnEarlierPass() {
    Form1 w;
    Area(w)->setPlainText(kWorkedLine);
    // Field 1 is 01, so channel 1 becomes 0.016, shown as 0.02. Field 2 is 00 and leaves 13.96 in
    // place. Status bits are not kept that way: channel 7 goes from NORMAL to ABNORMAL.
    Area(w)->setPlainText("01 00 00 00 00 00 000");
    QCOMPARE(Value(w, 1), QString("0.02"));
    QCOMPARE(Value(w, 2), QString("13.96"));
    QCOMPARE(Value(w, 7), QString("ABNORMAL"));
  }

  // The button causes a pass by way of the text change, so clicking it on an area that is already
  // empty runs none.
  void clsEmptiesTheAreaAndRunsAPass() {
    Form1 w;
    Area(w)->setPlainText(kWorkedLine);
    QTest::mouseClick(Find<QPushButton>(w, "Command1"), Qt::LeftButton);
    QCOMPARE(Area(w)->toPlainText(), QString());
    QCOMPARE(w.Store().FrameCount, 0);
    QCOMPARE(Counter(w), QString("#1 / 0"));
    // Created after the first click, so it counts the second one alone.
    QSignalSpy passes(Area(w), &QPlainTextEdit::textChanged);
    QTest::mouseClick(Find<QPushButton>(w, "Command1"), Qt::LeftButton);
    QCOMPARE(passes.count(), 0);
  }

  // Qt makes radio buttons exclusive among siblings, which does not cover buttons in two group
  // boxes. The clicks go from channel 14 to 3 to show that the old choice is cleared in both the
  // button and the highlight.
  void selectionIsSingleAcrossBothGroups() {
    Form1 w;
    Area(w)->setPlainText(NumberedFrames(4));
    // The background colour of a channel's value box: pale yellow for the selected channel, white
    // for the others.
    auto base = [&w](int k) { return Find<QLineEdit>(w, QStringLiteral("Text1(%1)").arg(k))->palette().color(QPalette::Base); };
    QCOMPARE(base(1), QColor(255, 255, 192));
    QTest::mouseClick(Find<QRadioButton>(w, "Option1(14)"), Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(base(14), QColor(255, 255, 192));
    for (int k = 1; k <= 18; ++k) {
      if (k != 14) QCOMPARE(base(k), QColor(255, 255, 255));
      QCOMPARE(Find<QRadioButton>(w, QStringLiteral("Option1(%1)").arg(k))->isChecked(), k == 14);
    }
    QCOMPARE(Find<QGroupBox>(w, "Frame1")->title(), QString("Reserve Command"));
    QTest::mouseClick(Find<QRadioButton>(w, "Option1(3)"), Qt::LeftButton, {}, QPoint(8, 8));
    QVERIFY(!Find<QRadioButton>(w, "Option1(14)")->isChecked());
    QCOMPARE(base(14), QColor(255, 255, 255));
    QCOMPARE(Find<QGroupBox>(w, "Frame1")->title(), QString("Battery bottom temp [C]"));
    // A new pass selects channel 1 again.
    Area(w)->setPlainText(NumberedFrames(2));
    QVERIFY(Find<QRadioButton>(w, "Option1(1)")->isChecked());
    QVERIFY(!Find<QRadioButton>(w, "Option1(3)")->isChecked());
  }

  // No pass has run here, so a selection has nothing to chart and must not fill the blank value
  // boxes with zeros.
  void selectingWithoutFramesChangesOnlyTitleAndHighlight() {
    Form1 w;
    QTest::mouseClick(Find<QRadioButton>(w, "Option1(5)"), Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(Find<QGroupBox>(w, "Frame1")->title(), QString("Battery Current [mA]"));
    QCOMPARE(Chart(w)->Series()->count(), 0);
    QCOMPARE(Value(w, 5), QString());
  }

  // Rows 1..FrameCount with their values; labels are frame numbers at their
  // own frame, thinned at a full store so that none is elided.
  void chartRows_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("3 frames, every frame labelled") << 3 << QStringList{"1", "2", "3"};
    // Frame 1 keeps its label although it is not a multiple of ten, which makes eleven labels in
    // all.
    QTest::newRow("100 frames, every tenth") << 100
        << QStringList{"1", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"};
  }
  void chartRows() {
    QFETCH(int, frames);
    QFETCH(QStringList, labels);
    Form1 w;
    // A first pass with 10 frames makes sure the next one replaces the chart's points: with 3
    // frames, 3 points must remain, not 10 or 13.
    Area(w)->setPlainText(NumberedFrames(10));
    Area(w)->setPlainText(NumberedFrames(frames));
    const QList<QPointF> points = Chart(w)->Series()->points();
    QCOMPARE(points.size(), frames);
    // The chart plots the unrounded value: frame 1 is at 0.016, although its value box shows 0.02.
    for (int i = 1; i <= frames; ++i) QCOMPARE(points[i - 1], QPointF(i, 16.0 * (i % 256) / 1000));
    QCategoryAxis* axis = Chart(w)->FrameAxis();
    QCOMPARE(axis->categoriesLabels(), labels);
    // A category's end value is where it stops on the axis, so label "20" has to end at 20 to
    // belong to frame 20.
    for (const QString& label : labels) QCOMPARE(axis->endValue(label), label.toDouble());
    QCOMPARE(Chart(w)->ValueAxis()->titleText(), QString("V"));
  }

  // Channel 7 is bit 8 of the digit at position 13, so the two lines give 1 and then 0. The zero
  // must be plotted as a state, not skipped as a missing reading.
  void statusChannelChartsZeroAndOne() {
    Form1 w;
    Area(w)->setPlainText(QStringLiteral("000000000000800\n000000000000000"));
    QTest::mouseClick(Find<QRadioButton>(w, "Option1(7)"), Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(Chart(w)->Series()->points(), (QList<QPointF>{{1, 1}, {2, 0}}));
    // The axis reads the channel's words at 0 and 1, with room around them.
    auto* axis = qobject_cast<QCategoryAxis*>(Chart(w)->ValueAxis());
    // The cast gives null if the axis has no categories, so this has to pass before the labels are
    // read.
    QVERIFY(axis);
    QCOMPARE(axis->categoriesLabels(), (QStringList{"ABNORMAL", "NORMAL"}));
    QCOMPARE(axis->endValue("ABNORMAL"), 0.0);
    QCOMPARE(axis->endValue("NORMAL"), 1.0);
    QVERIFY(axis->min() < 0 && axis->max() > 1);
    // Back on an analog channel, the axis is numeric with the unit.
    QTest::mouseClick(Find<QRadioButton>(w, "Option1(6)"), Qt::LeftButton, {}, QPoint(8, 8));
    QVERIFY(qobject_cast<QValueAxis*>(Chart(w)->ValueAxis()));
    QCOMPARE(Chart(w)->ValueAxis()->titleText(), QString("V"));
  }

  // Frame lines beyond the 100 slots are still counted, and the notice needs that total. It
  // appears in three places: the counter's tooltip, its red text and the chart title.
  void storeFullNotice() {
    Form1 w;
    Area(w)->setPlainText(NumberedFrames(250));
    QCOMPARE(w.Store().FrameCount, 100);
    QLineEdit* counter = Find<QLineEdit>(w, "Text2");
    QCOMPARE(counter->toolTip(), QString("250 frame lines; the first 100 are shown"));
    QCOMPARE(counter->palette().color(QPalette::Text), QColor(192, 0, 0));
    QCOMPARE(Chart(w)->chart()->title(), QString("250 frame lines; the first 100 are shown"));
    QCOMPARE(Chart(w)->Series()->count(), 100);
    // Exactly 100 frames fill the store without leaving one out, so this is the largest pass with
    // no notice, and it has to clear the earlier one.
    Area(w)->setPlainText(NumberedFrames(100));
    QCOMPARE(counter->toolTip(), QString());
    QCOMPARE(Chart(w)->chart()->title(), QString());
    QVERIFY(counter->palette().color(QPalette::Text) != QColor(192, 0, 0));
  }

  void infoWindow() {
    Form1 w;
    QAction* info = w.findChild<QAction*>("MnuInfo");
    QVERIFY(info);
    info->trigger();
    QWidget* window = nullptr;
    // Info is a top-level window, so it is searched for among the application's windows and not
    // under the main one.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "Info") window = top;
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Info"));
    QCOMPARE(window->findChild<QLabel*>("Label1")->text(), QString("TIRVO-2 CW Telemetry Decoder"));
    QCOMPARE(window->findChild<QLabel*>("Label2")->text(), QString("Version 0.1 BETA    (April 18, 2012)"));
    QCOMPARE(window->findChild<QLabel*>("Label6")->text(), QString("Homepage:"));
    QCOMPARE(window->findChild<QLabel*>("Label7")->text(), QString("e-mail:"));
    QCOMPARE(window->findChild<QLabel*>("Label1")->palette().color(QPalette::WindowText), QColor(0, 64, 0));
    QCOMPARE(window->findChild<QLabel*>("Label4")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // A null pixmap would mean that the picture could not be loaded.
    QVERIFY(!window->findChild<QLabel*>("Image1")->pixmap().isNull());
    // Modeless: the main window still takes input.
    QVERIFY(!window->isModal());
    QTest::keyClicks(Area(w), "9CB9B8B680D0842");
    QCOMPARE(w.Store().FrameCount, 1);
  }

  // Info is a window of its own: closing the main window leaves the program
  // running until Info closes too. Runs the event loop, so it comes last.
  void infoOutlivesTheMainWindow() {
    // Created on the heap so that it can be closed inside the event loop and deleted after the
    // loop has ended.
    auto* w = new Form1;
    w->show();
    w->findChild<QAction*>("MnuInfo")->trigger();
    QWidget* info = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "Info" && top->isVisible()) info = top;
    QVERIFY(info);
    bool runningAfterMainClosed = false;
    // Runs once the event loop has started. Qt ends the loop when the last visible window closes,
    // so the main window's closing must not be enough while Info is open.
    QTimer::singleShot(0, w, [w] { w->close(); });
    QTimer::singleShot(100, info, [&] {
      // If closing the main window had ended the program, exec() would return before these 100 ms
      // are up and the flag would stay false.
      runningAfterMainClosed = true;
      info->close();
    });
    // A time limit: if the loop does not end by itself within ten seconds, it exits with 2, and
    // the comparison with 0 fails where the test would otherwise hang.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(runningAfterMainClosed);
    delete w;
  }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
