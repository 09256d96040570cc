// test_history_window.cpp - The History window on real SQLite files: the View menu, pixel columns
// drawn with their spikes, passes apart, spans and zoom, hover and click, bounds, the passes
// table, export, import with progress and Cancel, and a database that cannot be used.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QChart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "decoder/display_text.h"
#include "station/history_columns.h"
#include "station/station_database.h"
#include "tools/synthetic_history.h"
#include "ui/form1.h"
#include "ui/history_chart.h"
#include "ui/history_plot.h"
#include "ui/history_window.h"
#include "ui/limits_table.h"
#include "ui/passes_table.h"

using namespace tirvo;

namespace {

// Drives HistoryWindow and Form1 as a user would, on SQLite files written just before. A typical
// test builds frames in Rows, stores them through a database that closes again, opens the window
// on that path with Show, and then checks the plot's columns, the pixels it painted, the tables or
// the hover text. Expected positions come from the plot's own view and scale, so they follow the
// layout and not fixed coordinates. NewPath gives separate files, so that frames, bounds or damage
// from one test cannot reach another. Bounds and counts are read back through a second connection
// to show that they are in the file.
constexpr std::int64_t kStart = 1797150900000;  // 2026-12-13T08:35Z
constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
// This path is only stored as the name of the frames' source. The tests look for it again in the
// hover text and in the main window's FramesSource.
const char* const kCapture = "/home/dl1abc/captures/fldigi.log";

// A frame whose battery voltage field (channel 6) reads `h`, and whose third
// status digit is `status` (channel 15, the heater, is its high bit).
std::string Frame(int h, int status = 2) {
  char text[16];
  // The masks hold the fields to two digits and one, so the text has exactly 15 characters and
  // fills the buffer with its ending zero. Frame(0xD0) gives 9CB9B8B680D0842.
  std::snprintf(text, sizeof text, "9CB9B8B680%02X84%X", h & 0xFF, status & 0xF);
  return text;
}

// Do not pass 0: a field of 00 is no reading, and there would be no value to take.
double Volts(int h) { return *AnalogValue(6, h); }

// The three lists run in parallel, one entry per frame, so frames should go in through Add.
// Nothing here sorts by time, and some tests add a late row with an earlier time on purpose.
struct Rows {
  std::vector<std::string> texts;
  std::vector<std::int64_t> times;
  std::vector<std::optional<double>> confidences;  // of frames heard by the audio decoder
  void Add(std::int64_t t, const std::string& frame, std::optional<double> confidence = std::nullopt) {
    texts.push_back(frame);
    times.push_back(t);
    confidences.push_back(confidence);
  }
  // The whole list goes in as one source. The NewFrame rows are made only now, when the texts no
  // longer grow and move in memory.
  void Store(StationDatabase& db, const std::string& path = kCapture, const std::string& station = "DL1ABC") {
    std::vector<NewFrame> rows(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      rows[i].frame = texts[i];
      rows[i].utcMs = times[i];
      rows[i].place = static_cast<std::int64_t>(i + 1);
      // Only a frame with a confidence gets audio measures. The other three numbers are the same
      // for all of them, since the tests vary the confidence alone.
      if (confidences[i]) rows[i].audio = AudioMeasures{12, 20, 800, *confidences[i]};
    }
    const auto added = db.AddFrames({SourceKind::kCapture, path, station}, rows);
    if (!added.ok()) qFatal("%s", added.error.message.c_str());
  }
};

std::unique_ptr<StationDatabase> OpenDb(const QString& path) {
  auto db = StationDatabase::Open(path.toStdString());
  // QVERIFY leaves a test with a plain return, which does not work in a function that returns a
  // value, so a failure here ends the run.
  if (!db.ok()) qFatal("%s", db.error.message.c_str());
  return std::move(db.value);
}

// The plot's picture and where things are in it.
struct Picture {
  QImage image;
  QRect area;
  // The rows are limited to the plot area, so 0 to 10000 means its full height. The column is not
  // limited, and the caller must keep it inside the image.
  bool Has(int x, int yFrom, int yTo, const QColor& colour) const {
    for (int y = std::max(area.top(), yFrom); y <= std::min(area.bottom(), yTo); ++y) {
      // The colour must match exactly. A pixel blended with the background at the edge of a line
      // does not count.
      if (image.pixelColor(x, y) == colour) return true;
    }
    return false;
  }
};

Picture Grab(HistoryPlot* plot) {
  // Widget coordinates are used directly as pixels of this image, which holds as long as the
  // screen's device pixel ratio is 1.
  QImage image = plot->grab().toImage();
  return {image, plot->PlotArea()};
}

int ColumnOf(const HistoryPlot* plot, std::int64_t t) {
  // A reducer with the plot's own view and width puts a time in the same column as the plot does.
  // Ask again after a zoom, a pan or a resize. Channel 6 serves for the heater test as well,
  // because only the time is looked up.
  return ColumnReducer(6, plot->ViewFrom(), plot->ViewTo(), plot->PlotArea().width()).ColumnOf(t);
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  // The event is handled before this returns, so a test can read the view or the hover text on the
  // next line. For a move, Qt expects no button as the cause and the held buttons in the last
  // argument.
  QApplication::sendEvent(w, &event);
}

QStringList CsvCells(const QByteArray& line) {
  // This splits at every comma and knows no quotes, so it suits only cells that contain no comma.
  // Trimming takes off the carriage return at the line's end.
  QStringList cells = QString::fromUtf8(line).trimmed().split(u',');
  return cells;
}

}  // namespace

class TestHistoryWindow : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  int files_ = 0;

  // The count also goes up for each data row of a test, so a row starts without the file of the
  // row before.
  QString NewPath() { return dir_.filePath(QStringLiteral("station-%1.sqlite").arg(++files_)); }

  static std::unique_ptr<HistoryWindow> Show(const QString& path, int channel = 6,
                                             HistoryWindow::Span span = HistoryWindow::Span::kEverything) {
    // The fixed size keeps the number of pixel columns about the same in every test. Messages go
    // to the test log, so none of them can wait for an answer. Channel and span are set after the
    // window is exposed, when the plot has its real width.
    auto w = std::make_unique<HistoryWindow>(path);
    w->resize(1000, 700);
    w->SetMessenger([](QWidget*, const QString& title, const QString& text) {
      qWarning("%s: %s", qPrintable(title), qPrintable(text));
    });
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) qFatal("window not shown");
    w->SetChannel(channel);
    w->SetSpan(span);
    return w;
  }

 private slots:
  void initTestCase() {
    // Test mode moves Qt's standard locations to places of their own, so a window opened without a
    // path of the test's choosing does not touch the user's files there.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir_.isValid());
  }

  void viewMenuOpensOneHistoryWindow() {
    Form1 form;
    form.show();
    // A shortcut reaches only the active window, so being visible is not enough before Ctrl+H is
    // sent.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QStringList menus;
    for (QAction* a : form.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, QStringList({"&File", "&View", "&Info"}));
    auto* history = form.findChild<QAction*>("MenuViewHistory");
    QVERIFY(history);
    QCOMPARE(history->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));

    QTest::keyClick(&form, Qt::Key_H, Qt::ControlModifier);
    QWidget* window = nullptr;
    // The search is part of the condition, so it is repeated until the window exists and is
    // visible.
    QTRY_VERIFY((window = form.findChild<QWidget*>("History")) && window->isVisible());
    QVERIFY(window->isWindow());
    QVERIFY(!window->isModal());
    window->hide();
    history->trigger();
    QVERIFY(window->isVisible());
    // Hiding the window and choosing the menu item again must bring back the same window, not add
    // a second one to the form.
    QCOMPARE(form.findChildren<HistoryWindow*>().size(), 1);
  }

  // Thousands of frames, many to a pixel column: a single frame far above or
  // below the rest is the extreme of its column and is painted there.
  void spikeIsDrawnInItsColumn_data() {
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("spike");
    QTest::newRow("high, in the middle") << 2500 << 0xFF;
    QTest::newRow("low, near the start") << 7 << 0x40;
    QTest::newRow("high, the last frame") << 4999 << 0xF0;
  }
  void spikeIsDrawnInItsColumn() {
    QFETCH(int, at);
    QFETCH(int, spike);
    const QString path = NewPath();
    Rows rows;
    // The frames are ten seconds apart, which keeps them in one pass of nearly 14 hours. Only the
    // chosen frame differs from 0xD0.
    for (int i = 0; i < 5000; ++i) rows.Add(kStart + i * 10 * kSecond, Frame(i == at ? spike : 0xD0));
    rows.Store(*OpenDb(path));
    auto w = Show(path);
    HistoryPlot* plot = w->Plot();
    QVERIFY(plot->PlotArea().width() < 5000);  // more frames than pixels
    const int c = ColumnOf(plot, rows.times[static_cast<std::size_t>(at)]);
    QVERIFY(c >= 0);
    const PixelColumn& column = plot->Columns()[static_cast<std::size_t>(c)];
    // The spike must share its column with ordinary frames. Alone in it, it would be the extreme
    // whatever the reduction did.
    QVERIFY(column.frames > 1);
    // A spike above 0xD0 has to be the column's greatest value and one below it the least: 0xFF is
    // looked for in max, 0x40 in min.
    QCOMPARE(spike > 0xD0 ? column.max : column.min, Volts(spike));
    const Picture picture = Grab(plot);
    const int y = static_cast<int>(std::lround(plot->YOf(Volts(spike))));
    // One pixel either way allows for rounding the value to a row.
    QVERIFY(picture.Has(picture.area.left() + c, y - 1, y + 1, HistoryPlot::LineColour()));
    // Nowhere else does the line reach that far out.
    const int other = c > 10 ? c - 10 : c + 10;
    // The column compared lies ten to the left, or ten to the right when the spike is too near the
    // left edge, as with frame 7.
    QVERIFY(!picture.Has(picture.area.left() + other, y - 1, y + 1, HistoryPlot::LineColour()));
  }

  // Two passes six hours apart: nothing is drawn in the gap between them.
  void noLineAcrossAPassGap_data() {
    QTest::addColumn<int>("channel");
    QTest::newRow("battery voltage") << 6;
    QTest::newRow("heater, as steps") << 15;
  }
  void noLineAcrossAPassGap() {
    QFETCH(int, channel);
    const QString path = NewPath();
    Rows rows;
    for (int i = 0; i < 10; ++i) rows.Add(kStart + i * kMinute, Frame(0xC0, 2));
    // The status digit goes from 2 to A, which switches the heater's bit on. Both channels
    // therefore differ between the passes, and a line joining them would have to cross the gap.
    for (int i = 0; i < 10; ++i) rows.Add(kStart + 6 * kHour + i * kMinute, Frame(0xE0, 0xA));
    rows.Store(*OpenDb(path));
    auto w = Show(path, channel);
    HistoryPlot* plot = w->Plot();
    const Picture picture = Grab(plot);
    const int firstEnd = ColumnOf(plot, rows.times[9]), secondStart = ColumnOf(plot, rows.times[10]);
    // The passes must be far apart in pixels too, or the loop below would look at next to nothing.
    // The gap is 351 of the 369 minutes in view.
    QVERIFY(secondStart - firstEnd > 100);
    QVERIFY(plot->Columns()[static_cast<std::size_t>(secondStart)].breakBefore);
    // Each pass is drawn...
    QVERIFY(picture.Has(picture.area.left() + firstEnd, 0, 10000, HistoryPlot::LineColour()));
    QVERIFY(picture.Has(picture.area.left() + secondStart, 0, 10000, HistoryPlot::LineColour()));
    // ...and no pixel between them.
    for (int c = firstEnd + 2; c < secondStart - 1; ++c) {
      // The loop leaves out the column right beside each pass, where the width of the pen may
      // still show.
      QVERIFY2(!picture.Has(picture.area.left() + c, 0, 10000, HistoryPlot::LineColour()), qPrintable(QString::number(c)));
    }
  }

  void spansShowTheirTime_data() {
    QTest::addColumn<int>("span");
    QTest::addColumn<qint64>("length");  // 0: the last pass
    QTest::newRow("last pass") << static_cast<int>(HistoryWindow::Span::kLastPass) << qint64(0);
    QTest::newRow("day") << static_cast<int>(HistoryWindow::Span::kDay) << qint64(kDay);
    QTest::newRow("week") << static_cast<int>(HistoryWindow::Span::kWeek) << qint64(7 * kDay);
    QTest::newRow("month") << static_cast<int>(HistoryWindow::Span::kMonth) << qint64(30 * kDay);
    QTest::newRow("year") << static_cast<int>(HistoryWindow::Span::kYear) << qint64(365 * kDay);
    QTest::newRow("everything") << static_cast<int>(HistoryWindow::Span::kEverything) << qint64(400 * kDay);
  }
  void spansShowTheirTime() {
    QFETCH(int, span);
    QFETCH(qint64, length);
    const QString path = NewPath();
    SyntheticPlan plan;
    plan.startMs = kStart;
    plan.days = 400;
    plan.passesPerDay = 2;
    plan.framesPerPass = 5;
    auto db = OpenDb(path);
    QVERIFY(AddSyntheticPasses(*db, plan).ok());
    // The true ends are taken from the database, since they depend on how the synthetic passes
    // fall within their days.
    const auto [first, last] = *db->TimeSpan().value;
    auto w = Show(path, 6, static_cast<HistoryWindow::Span>(span));
    const HistoryPlot* plot = w->Plot();
    const std::int64_t shown = plot->ViewTo() - plot->ViewFrom();
    QVERIFY(plot->ViewTo() >= last);
    if (length == 0) {
      // The last pass has no fixed length to compare with. The view must hold its four minutes and
      // stay under half an hour, so the pass before it cannot be in view.
      QVERIFY(plot->ViewFrom() <= last - 4 * kMinute);  // the pass's five frames, a minute apart
      QVERIFY(shown < 30 * kMinute);
    } else {
      // A span longer than the data is cut to the data. For everything, the 400 days become the
      // time from the first frame to the last, which is a little less.
      const std::int64_t expected = std::min<std::int64_t>(length, last - first);
      QVERIFY(plot->ViewFrom() <= last - expected);
      // The view may be up to a tenth longer than the span, as room at its edges: a day must show
      // less than 26.4 hours.
      QVERIFY(shown < expected * 11 / 10);
    }
  }

  // The wheel zooms around the pointer, dragging pans, a double click shows the span again.
  void zoomPanAndReset() {
    const QString path = NewPath();
    SyntheticPlan plan;
    plan.startMs = kStart;
    plan.days = 30;
    QVERIFY(AddSyntheticPasses(*OpenDb(path), plan).ok());
    auto w = Show(path);
    HistoryPlot* plot = w->Plot();
    const std::int64_t from = plot->ViewFrom(), to = plot->ViewTo();
    const QRect area = plot->PlotArea();
    // The pointer stands at a quarter of the width. In the middle, a zoom around the centre would
    // pass for a zoom around the pointer.
    const QPoint at(area.left() + area.width() / 4, area.center().y());
    const auto timeAt = [&] {
      return plot->ViewFrom() + (plot->ViewTo() - plot->ViewFrom()) * (at.x() - area.left()) / area.width();
    };
    const std::int64_t under = timeAt();
    for (int i = 0; i < 10; ++i) {
      // An angle of 120 is one notch of an ordinary wheel. Ten notches must shrink the view to
      // less than an eighth, so a notch has to take off about a fifth.
      QWheelEvent wheel(QPointF(at), plot->mapToGlobal(QPointF(at)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(plot, &wheel);
    }
    const std::int64_t zoomed = plot->ViewTo() - plot->ViewFrom();
    QVERIFY(zoomed < (to - from) / 8);
    // The time under the pointer may shift by no more than one pixel of the unzoomed view, with a
    // millisecond for the whole-number division.
    QVERIFY(std::llabs(timeAt() - under) < (to - from) / area.width() + 1);

    const std::int64_t before = plot->ViewFrom();
    SendMouse(plot, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(plot, QEvent::MouseMove, at + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(plot, QEvent::MouseButtonRelease, at + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    const std::int64_t moved = before - plot->ViewFrom();  // dragged right: earlier times come in
    // A drag of 100 pixels moves the view by 100 parts of its width in pixels. The tolerance is a
    // fiftieth of the view, but its length must stay exactly the same.
    QVERIFY(std::llabs(moved - zoomed * 100 / area.width()) < zoomed / 50);
    QCOMPARE(plot->ViewTo() - plot->ViewFrom(), zoomed);

    QTest::mouseDClick(plot, Qt::LeftButton, {}, at);
    // The reset has to restore the exact first view after both a zoom and a pan, so neither may
    // alter the span it goes back to.
    QCOMPARE(plot->ViewFrom(), from);
    QCOMPARE(plot->ViewTo(), to);
  }

  void hoverTellsTheFrame() {
    const QString path = NewPath();
    Rows rows;
    // Only the fifth frame differs, so its value and its time, 08:39, show that the hover text
    // belongs to the frame pointed at and not to a neighbour.
    for (int i = 0; i < 10; ++i) rows.Add(kStart + i * kMinute, Frame(i == 4 ? 0xF0 : 0xD0));
    rows.Store(*OpenDb(path), kCapture, "DL1ABC");
    auto w = Show(path);
    HistoryPlot* plot = w->Plot();
    const int c = ColumnOf(plot, rows.times[4]);
    const QPoint at(plot->PlotArea().left() + c, static_cast<int>(plot->YOf(Volts(0xF0))));
    SendMouse(plot, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const QString text = plot->HoverText();
    QVERIFY2(text.contains("2026-12-13 08:39:00Z"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(FormatFixed2(Volts(0xF0))) + " V"), qPrintable(text));
    QVERIFY2(text.contains(kCapture), qPrintable(text));
    QVERIFY2(text.contains("DL1ABC"), qPrintable(text));
  }

  // A click on a point reads that frame's pass back into the main window,
  // the navigator on it; a pass of more than 100 frames gives the 100 around it.
  void clickOpensTheFrameInTheMainWindow_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("notice");
    QTest::newRow("short pass") << 30 << 12 << 13 << QString();
    // Chosen counts from 0 and slot from 1, so 200 is the pass's frame 201. In the frames 152 to
    // 251 it stands at 201 - 152 + 1 = 50.
    QTest::newRow("long pass, middle") << 300 << 200 << 50 << QString("Frames 152 to 251 of this pass's 300");
    // Frame 296 has too few frames after it for a window centred on it, so the last 100 are taken,
    // 201 to 300, and it stands at 296 - 200 = 96.
    QTest::newRow("long pass, near its end") << 300 << 295 << 96 << QString("Frames 201 to 300 of this pass's 300");
  }
  void clickOpensTheFrameInTheMainWindow() {
    QFETCH(int, frames);
    QFETCH(int, chosen);
    QFETCH(int, slot);
    QFETCH(QString, notice);
    const QString path = NewPath();
    Rows other;  // an earlier pass of the same source, which must not be read
    for (int i = 0; i < 20; ++i) other.Add(kStart - 5 * kHour + i * kMinute, Frame(0xC0));
    Rows rows = other;
    // The chosen frame is the only one at 0xFF, so the click has one clear target and the main
    // window's reading shows which frame arrived.
    for (int i = 0; i < frames; ++i) rows.Add(kStart + i * 3 * kSecond, Frame(i == chosen ? 0xFF : 0xD0 + i % 3));
    rows.Store(*OpenDb(path));

    Form1 form;
    form.show();
    // The form is the parent and deletes the window. It must exist before HistoryCommand is
    // called, so that the form shows this one, with the test's database. The signal is connected
    // by hand because the form did not create it.
    auto* history = new HistoryWindow(path, &form);
    QObject::connect(history, &HistoryWindow::frameChosen, &form, &Form1::OpenStoredFrame);
    form.HistoryCommand();  // shows the window the form already has
    QVERIFY(QTest::qWaitForWindowExposed(history));
    history->resize(1000, 700);
    history->SetChannel(6);
    history->SetSpan(HistoryWindow::Span::kLastPass);
    HistoryPlot* plot = history->Plot();
    // The 20 frames of the earlier pass come first in the list, so the chosen one lies that many
    // places further on.
    const std::int64_t t = rows.times[static_cast<std::size_t>(other.times.size() + chosen)];
    const int c = ColumnOf(plot, t);
    QVERIFY(c >= 0);
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(plot->PlotArea().left() + c, static_cast<int>(plot->YOf(Volts(0xFF)))));

    auto* navigator = form.findChild<QScrollBar*>("HScroll1");
    // The pass may still be loading after the click, so the navigator is waited for. The checks
    // that follow rely on the load being finished.
    QTRY_COMPARE(navigator->value(), slot);
    QVERIFY(!form.IsLoading());
    QCOMPARE(form.Store().FrameCount, std::min(frames, 100));
    QCOMPARE(form.findChild<QLineEdit*>("Text1(6)")->text(), QString::fromStdString(FormatFixed2(Volts(0xFF))));
    // The main window shows the channel clicked, not its first one.
    QVERIFY(form.findChild<QRadioButton*>("Option1(6)")->isChecked());
    QCOMPARE(form.findChild<QGroupBox*>("Frame1")->title(), QString("Battery Voltage [V]"));
    QCOMPARE(form.findChild<QLineEdit*>("Text1(6)")->palette().color(QPalette::Base), QColor(255, 255, 192));
    QVERIFY(form.Store().Frames(slot).Received);
    // The received time is compared to the whole second, with any milliseconds dropped from the
    // stored one.
    QCOMPARE(UtcMsOf(*form.Store().Frames(slot).Received), t / 1000 * 1000);
    QCOMPARE(form.FramesSource(), QString(kCapture));
    const QString title = form.findChild<HistoryChart*>("MSChart1")->chart()->title();
    if (notice.isEmpty()) {
      // A pass that fits whole leaves the chart without a title. The notice is only for a pass
      // that had to be cut to 100 frames.
      QCOMPARE(title, QString());
    } else {
      QVERIFY2(title.startsWith(notice), qPrintable(title));
    }
  }

  // A bound typed into the table is stored in the database, the values beyond
  // it are drawn in its colour, and the pass is listed.
  void boundsAreStoredAndColoured_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("level");
    QTest::newRow("red high") << 3 << "4.5" << QColor(210, 30, 30) << "red";
    QTest::newRow("amber high, decimal comma") << 2 << "4,5" << QColor(230, 150, 0) << "amber";
    // This bound lies above the ordinary 0xD0 reading of 4.12 V, so both passes cross it. The two
    // high bounds are crossed by the single 0xFF frame alone.
    QTest::newRow("red low") << 0 << "4.2" << QColor(210, 30, 30) << "red";
  }
  void boundsAreStoredAndColoured() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QString, level);
    const QString path = NewPath();
    Rows rows;
    for (int i = 0; i < 10; ++i) rows.Add(kStart + i * kMinute, Frame(i == 4 ? 0xFF : 0xD0));
    for (int i = 0; i < 10; ++i) rows.Add(kStart + 3 * kHour + i * kMinute, Frame(0xD0));
    rows.Store(*OpenDb(path));
    auto w = Show(path);
    auto* table = w->findChild<LimitsTable*>("HistoryLimits");
    auto* crossings = w->findChild<QListWidget*>("HistoryCrossings");
    QCOMPARE(crossings->count(), 0);  // none by default
    // Rows count from 0, so row 5 is channel 6. Changing the item's text stands in for typing and
    // must store the bound at once, as the next step already reads it.
    table->item(5, column)->setText(text);  // channel 6's row

    const auto stored = OpenDb(path)->Limits().value;
    const ChannelLimits& limits = stored[5];
    const std::optional<double> bounds[] = {limits.redLow, limits.amberLow, limits.amberHigh, limits.redHigh};
    // The expected text gets a decimal point in place of a comma, so 4,5 has to be stored as 4.5.
    // A bound that was not stored turns into -1 and fails.
    QCOMPARE(bounds[column].value_or(-1), text.replace(',', '.').toDouble());

    HistoryPlot* plot = w->Plot();
    const Picture picture = Grab(plot);
    const bool high = column >= 2;
    // For a high bound the frame to look at is the fifth, at 0xFF. For the low one any frame will
    // do, and the first is taken.
    const int c = ColumnOf(plot, rows.times[high ? 4 : 0]);
    const int y = static_cast<int>(std::lround(plot->YOf(high ? Volts(0xFF) : Volts(0xD0))));
    QVERIFY(picture.Has(picture.area.left() + c, y - 3, y + 3, colour));
    QCOMPARE(crossings->count(), high ? 1 : 2);
    QVERIFY2(crossings->item(0)->text().startsWith("2026-12-13 08:35:00Z"), qPrintable(crossings->item(0)->text()));
    QVERIFY(crossings->item(0)->text().contains(level));
  }

  // A column whose frames lie on both sides of a bound: only the stretch of
  // its bar beyond the bound takes the bound's colour, the rest stays the line's.
  void onlyThePartBeyondABoundIsColoured_data() {
    QTest::addColumn<int>("column");  // of the bounds table: red low, amber low, amber high, red high
    QTest::addColumn<QColor>("colour");
    QTest::newRow("red high") << 3 << QColor(210, 30, 30);
    QTest::newRow("amber high") << 2 << QColor(230, 150, 0);
    QTest::newRow("red low") << 0 << QColor(210, 30, 30);
  }
  void onlyThePartBeyondABoundIsColoured() {
    QFETCH(int, column);
    QFETCH(QColor, colour);
    const bool high = column >= 2;
    const QString path = NewPath();
    Rows rows;
    for (int i = 0; i < 10; ++i) rows.Add(kStart + i * kMinute, Frame(0xC0));
    // A frame 50 ms after the fifth, far out, in the same pixel column.
    const int far = high ? 0xFF : 0x40;
    // This frame is added last though its time is earlier than that of five others, so the columns
    // must go by time and not by the order of storing.
    rows.Add(kStart + 4 * kMinute + 50, Frame(far));
    rows.Store(*OpenDb(path));
    auto w = Show(path);
    HistoryPlot* plot = w->Plot();
    const int c = ColumnOf(plot, kStart + 4 * kMinute);
    // Nine minutes over fewer than 1000 pixels give each column more than half a second, so 50 ms
    // normally stay within one. A column border could still fall between the two frames, hence the
    // check.
    QCOMPARE(ColumnOf(plot, kStart + 4 * kMinute + 50), c);
    const double inside = Volts(0xC0), outside = Volts(far);
    // The bound lies halfway between the two values. The points tested are then a quarter and
    // three quarters of the way along the bar, well away from its ends and from the change of
    // colour.
    const double bound = (inside + outside) / 2;
    w->findChild<LimitsTable*>("HistoryLimits")->item(5, column)->setText(QString::number(bound, 'f', 3));
    const Picture picture = Grab(plot);
    const int x = picture.area.left() + c;
    auto yOf = [plot](double v) { return static_cast<int>(std::lround(plot->YOf(v))); };
    // Between the frames' values and the bound: the line's colour, not the bound's.
    const int inY = yOf((inside + bound) / 2);
    QCOMPARE(picture.image.pixelColor(x, inY), HistoryPlot::LineColour());
    // Beyond the bound: the bound's colour.
    const int outY = yOf((bound + outside) / 2);
    QCOMPARE(picture.image.pixelColor(x, outY), colour);
  }

  // A frame heard below the confidence bar (a 0.76 one read a dip that was
  // not there) is a hollow ring off the line, out of the pass's figures and
  // its crossings, and named as uncertain when pointed at.
  void uncertainFramesAreApart() {
    const QString path = NewPath();
    Rows rows;
    for (int i = 0; i < 10; ++i) rows.Add(kStart + i * kMinute, Frame(0xD0), 0.9999);
    // The doubtful frame stands midway between two certain ones. Its column holds nothing else,
    // and a line wrongly drawn through it would have to dip to 0x40.
    rows.Add(kStart + 4 * kMinute + 30 * kSecond, Frame(0x40), 0.76);
    rows.Store(*OpenDb(path));
    auto w = Show(path);
    HistoryPlot* plot = w->Plot();
    const int c = ColumnOf(plot, kStart + 4 * kMinute + 30 * kSecond);
    QVERIFY(c != ColumnOf(plot, kStart + 4 * kMinute) && c != ColumnOf(plot, kStart + 5 * kMinute));
    const PixelColumn& column = plot->Columns()[static_cast<std::size_t>(c)];
    QCOMPARE(column.frames, 0LL);
    // A doubtful frame is counted and measured in fields of its own. The column's frames stay at
    // 0, so the line has nothing to draw here.
    QCOMPARE(column.uncertain, 1LL);
    QCOMPARE(column.uncertainMin, Volts(0x40));

    // Drawn: a ring, hollow, and no line down to it.
    const Picture picture = Grab(plot);
    const int x = picture.area.left() + c;
    const int y = static_cast<int>(std::lround(plot->YOf(Volts(0x40))));
    // White at the centre and the line's colour two to five pixels above it make a ring. A filled
    // dot would fail the first check, and a missing mark the second.
    QCOMPARE(picture.image.pixelColor(x, y), QColor(Qt::white));
    QVERIFY(picture.Has(x, y - 5, y - 2, HistoryPlot::LineColour()));
    const int between = static_cast<int>(std::lround(plot->YOf((Volts(0x40) + Volts(0xD0)) / 2)));
    QVERIFY(!picture.Has(x, between - 2, between + 2, HistoryPlot::LineColour()));

    // The pass's figures are those of its certain frames.
    auto* table = w->findChild<PassesTable*>("HistoryPasses");
    QCOMPARE(table->model()->rowCount(), 1);
    const QString two = QString::fromStdString(FormatFixed2(Volts(0xD0)));
    // Least, mean and greatest are all the 0xD0 value. If the 0x40 frame were counted, the least
    // and the mean would both drop.
    QCOMPARE(table->Text(0, 3), two);
    QCOMPARE(table->Text(0, 4), two);
    QCOMPARE(table->Text(0, 5), two);
    QVERIFY(table->model()->index(0, 3).data(Qt::ToolTipRole).toString().contains("1 uncertain frame"));

    // A bound the uncertain frame alone crosses lists no pass.
    const double bound = (Volts(0x40) + Volts(0xD0)) / 2;
    // The red low bound lies between the two values, so the doubtful frame is below it and the
    // certain ones are above.
    w->findChild<LimitsTable*>("HistoryLimits")->item(5, 0)->setText(QString::number(bound, 'f', 3));
    QCOMPARE(w->findChild<QListWidget*>("HistoryCrossings")->count(), 0);

    // Pointed at, it is named.
    SendMouse(plot, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::NoButton);
    const QString text = plot->HoverText();
    QVERIFY2(text.contains("Uncertain") && text.contains("0.760"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(FormatFixed2(Volts(0x40)))), qPrintable(text));
  }

  // A frame combined from several stations' recordings names them when pointed at.
  void combinedFrameNamesItsStations() {
    const QString path = NewPath();
    {
      // The braces close the database before the window opens the file. The frame's text is kept
      // in a variable of its own, so that it lasts until AddFrames has returned.
      auto db = OpenDb(path);
      const std::string frame = Frame(0xD0);
      NewFrame f;
      f.frame = frame;
      f.utcMs = kStart;
      f.place = 1;
      f.audio = AudioMeasures{-9, 20, 800, 0.9995};
      f.stations = 2;
      // The recordings are stored one to a line. The hover text must join them with commas, as the
      // check below expects.
      f.heardBy = "satnogs_101_2026-12-13T10-20-00.ogg\nsatnogs_102_2026-12-13T10-20-01.ogg";
      QVERIFY(db->AddFrames({SourceKind::kRecording, "/pass/a.ogg + /pass/b.ogg", "DL1ABC"}, std::span(&f, 1)).ok());
    }
    auto w = Show(path);
    HistoryPlot* plot = w->Plot();
    const int x = Grab(plot).area.left() + ColumnOf(plot, kStart);
    const int y = static_cast<int>(std::lround(plot->YOf(Volts(0xD0))));
    SendMouse(plot, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::NoButton);
    const QString text = plot->HoverText();
    QVERIFY2(text.contains("Combined from 2 stations' recordings: satnogs_101_2026-12-13T10-20-00.ogg, "
                           "satnogs_102_2026-12-13T10-20-01.ogg"),
             qPrintable(text));
  }

  // At the window's own size every column of the passes table, the whole
  // bounds table and the list of passes out of bounds are in view, without
  // scroll bars across; a month of passes scrolls down only.
  void everythingInViewAtTheDefaultSize() {
    const QString path = NewPath();
    Rows rows;
    for (int p = 0; p < 40; ++p) {
      for (int i = 0; i < 5; ++i) rows.Add(kStart + p * 3 * kHour + i * kMinute, Frame(i == 2 ? 0xFF : 0xD0));
    }
    rows.Store(*OpenDb(path));
    // The window is made directly, because Show would give it a size of 1000 by 700 and this test
    // is about its own.
    HistoryWindow w(path);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // One frame in each of the 40 passes is at 0xFF, beyond 4.5 V, so the list of crossings is as
    // long as the table of passes.
    w.findChild<LimitsTable*>("HistoryLimits")->item(5, 3)->setText("4.5");
    auto* passes = w.findChild<PassesTable*>("HistoryPasses");
    QVERIFY(!passes->horizontalScrollBar()->isVisible());
    // The right edge of the last column, Max, must lie within the visible part. A hidden scroll
    // bar alone would not show a column that was cut off.
    const int maxRight = passes->columnViewportPosition(5) + passes->columnWidth(5);
    QVERIFY2(maxRight <= passes->viewport()->width(), qPrintable(QString("Max ends at %1 of %2").arg(maxRight).arg(passes->viewport()->width())));
    QVERIFY(passes->columnWidth(5) >= passes->fontMetrics().horizontalAdvance("-0000.00"));
    auto* limits = w.findChild<LimitsTable*>("HistoryLimits");
    QVERIFY(!limits->verticalScrollBar()->isVisible());
    QVERIFY(!limits->horizontalScrollBar()->isVisible());
    auto* crossings = w.findChild<QListWidget*>("HistoryCrossings");
    QCOMPARE(crossings->count(), 40);
    QVERIFY(crossings->isVisible());
    QVERIFY(!crossings->horizontalScrollBar()->isVisible());
    // The third entry must end inside the list's visible part, so at least three passes can be
    // read without scrolling.
    QVERIFY2(crossings->visualItemRect(crossings->item(2)).bottom() <= crossings->viewport()->height(),
             qPrintable(QString("the list is %1 px high").arg(crossings->viewport()->height())));
    QLabel* title = nullptr;
    for (QLabel* label : w.findChildren<QLabel*>()) {
      // The label is looked up by its text and stays null if that is not found. Its height is
      // checked as well, since a crowded layout can squeeze a visible label flat.
      if (label->text() == "Passes out of bounds") title = label;
    }
    QVERIFY(title && title->isVisible());
    QVERIFY(title->height() >= title->fontMetrics().height());
  }

  void passesTableHoldsEachPass() {
    const QString path = NewPath();
    Rows rows;
    const int first[] = {0xC0, 0xD0, 0xE0};
    const int second[] = {0xB0, 0xB4};
    for (int i = 0; i < 3; ++i) rows.Add(kStart + i * kMinute, Frame(first[i]));
    // These two frames are 30 seconds apart, so the end of the second pass, 10:35:30, shows that
    // the table keeps seconds.
    for (int i = 0; i < 2; ++i) rows.Add(kStart + 2 * kHour + i * 30 * kSecond, Frame(second[i]));
    rows.Store(*OpenDb(path));
    auto w = Show(path);
    auto* table = w->findChild<PassesTable*>("HistoryPasses");
    QCOMPARE(table->model()->rowCount(), 2);
    auto cell = [table](int row, int column) { return table->Text(row, column); };
    auto two = [](double v) { return QString::fromStdString(FormatFixed2(v)); };
    QCOMPARE(cell(0, 0), QString("2026-12-13 08:35:00Z"));
    QCOMPARE(cell(0, 1), QString("2026-12-13 08:37:00Z"));
    QCOMPARE(cell(0, 2), QString("3"));
    QCOMPARE(cell(0, 3), two(Volts(0xC0)));
    // The mean is taken over the readings in volts and rounded only for display, after the
    // division.
    QCOMPARE(cell(0, 4), two((Volts(0xC0) + Volts(0xD0) + Volts(0xE0)) / 3));
    QCOMPARE(cell(0, 5), two(Volts(0xE0)));
    QCOMPARE(cell(1, 0), QString("2026-12-13 10:35:00Z"));
    QCOMPARE(cell(1, 1), QString("2026-12-13 10:35:30Z"));
    QCOMPARE(cell(1, 2), QString("2"));
    QCOMPARE(cell(1, 5), two(Volts(0xB4)));
  }

  // The export writes what the command line writes for the same frames (its
  // own expected output for the known pass), each with its time.
  void exportHasTheCommandLinesColumns_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("all");
    QTest::newRow("CSV, all channels") << "out.csv" << true;
    QTest::newRow("CSV, battery voltage") << "out.csv" << false;
    QTest::newRow("JSON Lines, all channels") << "out.jsonl" << true;
    QTest::newRow("JSON Lines, battery voltage") << "out.jsonl" << false;
  }
  void exportHasTheCommandLinesColumns() {
    QFETCH(QString, name);
    QFETCH(bool, all);
    const bool csv = name.endsWith(".csv");
    // The known pass's frames, each at its line, a minute apart.
    QFile log(TIRVO_TEST_DATA "/known-pass.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    std::vector<std::string> texts;
    std::vector<NewFrame> frames;
    for (int i = 0; i < lines.size(); ++i) {
      std::array<char, kFrameLength> f{};
      // Lines that do not give a frame are passed over, but i still counts them. The place
      // therefore stays the line number in the log, as in the expected output, while the time goes
      // by the number of frames found so far.
      if (!CleanToFrame(lines[i].trimmed().toStdString(), f)) continue;
      texts.emplace_back(f.data(), f.size());
      NewFrame n;
      n.utcMs = kStart + static_cast<std::int64_t>(frames.size()) * kMinute;
      n.place = i + 1;
      frames.push_back(n);
    }
    // The texts are assigned only when the list is complete, because a growing vector moves its
    // strings to another place.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i].frame = texts[i];
    const QString path = NewPath();
    QVERIFY(OpenDb(path)->AddFrames({SourceKind::kLog, "/logs/known-pass.txt", ""}, frames).ok());

    auto w = Show(path);
    w->findChild<QCheckBox*>("HistoryAllChannels")->setChecked(all);
    const QString out = dir_.filePath(name);
    QVERIFY(w->ExportTo(out));
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QList<QByteArray> got = written.readAll().split('\n');
    QFile expectedFile(QStringLiteral(TIRVO_TEST_DATA "/cli/known-pass.") + (csv ? "csv" : "jsonl"));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    QList<QByteArray> expected = expectedFile.readAll().split('\n');
    while (!got.isEmpty() && got.last().isEmpty()) got.removeLast();
    while (!expected.isEmpty() && expected.last().isEmpty()) expected.removeLast();
    QCOMPARE(got.size(), expected.size());
    // The count is also checked against the frames stored, so two files that lack the same rows
    // cannot agree by accident. CSV has one line more, its header.
    QCOMPARE(got.size(), static_cast<qsizetype>(frames.size()) + (csv ? 1 : 0));
    const QString title = "Battery Voltage [V]";
    if (csv) {
      const QStringList header = CsvCells(expected[0]);
      const QStringList gotHeader = CsvCells(got[0]);
      QStringList keptHeader = header;
      // Column 0 is Frame and the channels take the places 1 to kChannelCount. Exporting one
      // channel keeps Frame, that channel's title and everything from kChannelCount + 1 on.
      if (!all) keptHeader = QStringList{header[0], title} + header.mid(kChannelCount + 1);
      QCOMPARE(gotHeader, keptHeader);
      for (int r = 1; r < got.size(); ++r) {
        const QStringList want = CsvCells(expected[r]);
        const QStringList have = CsvCells(got[r]);
        for (int i = 0; i < gotHeader.size(); ++i) {
          // The expected cell is found by its column's name, since with a single channel the same
          // column has a different place in the two files.
          const QString cell = want[header.indexOf(gotHeader[i])];
          if (gotHeader[i] == "UTC") {
            // The time is the one column not taken from the expected file, as the test gave the
            // frames times of its own. Row 1 is the first after the header, hence r - 1.
            QCOMPARE(have[i], QDateTime::fromMSecsSinceEpoch(kStart + (r - 1) * kMinute, Qt::UTC)
                                  .toString("yyyy-MM-ddThh:mm:ssZ"));
          } else {
            QCOMPARE(have[i], cell);
          }
        }
      }
    } else {
      TelemetryStore names;
      InitChannels(names);
      QStringList others;
      for (int k = 1; k <= kChannelCount; ++k) {
        // These are the titles of the channels other than 6, which an export of the battery
        // voltage alone must leave out altogether.
        if (k != 6) others << QString::fromStdString(ChartTitle(names.Channels(k)));
      }
      for (int r = 0; r < got.size(); ++r) {
        const QJsonObject want = QJsonDocument::fromJson(expected[r]).object();
        const QJsonObject have = QJsonDocument::fromJson(got[r]).object();
        QVERIFY(want.contains(title));
        for (const QString& key : want.keys()) {
          if (!all && others.contains(key)) {
            QVERIFY2(!have.contains(key), qPrintable(key));
          } else if (key == "utc") {
            QCOMPARE(have.value(key).toString(), QDateTime::fromMSecsSinceEpoch(kStart + r * kMinute, Qt::UTC)
                                                     .toString("yyyy-MM-ddThh:mm:ssZ"));
          } else {
            QCOMPARE(have.value(key), want.value(key));
          }
        }
        // The loop goes through the expected keys only, so a key too many would slip by. Comparing
        // the number of keys catches it.
        QCOMPARE(have.size(), all ? want.size() : want.size() - others.size());
      }
    }
  }

  void exportNeverWritesOverTheDatabase() {
    const QString path = NewPath();
    Rows rows;
    rows.Add(kStart, Frame(0xD0));
    rows.Store(*OpenDb(path));
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The bytes are taken before the window opens the file, so the comparison at the end covers
    // both opening it and the refused export.
    const QByteArray bytes = before.readAll();
    before.close();
    auto w = Show(path);
    QString told;
    // This replaces the messenger set in Show, to catch the text the user would see.
    w->SetMessenger([&told](QWidget*, const QString&, const QString& text) { told = text; });
    QVERIFY(!w->ExportTo(path));
    QVERIFY(told.contains("station database"));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
  }

  // SatNOGS DB's export: imported once, a second time adds nothing, and the view shows the frames.
  void importOfASatnogsFileAddsEachFrameOnce() {
    const QString path = NewPath();
    const QString file = dir_.filePath("satnogs.txt");
    {
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly));
      for (int i = 0; i < 50; ++i) {
        // The values run from C0 to F1, so they keep two digits and the 50 frames differ in
        // characters as well as in time.
        const QByteArray heard = QByteArray("QZ9QXV TIRVO 9C B9 B8 B6 80 ") + QByteArray::number(0xC0 + i, 16).toUpper() + " 8 4 2";
        const QString stamp = QDateTime::fromMSecsSinceEpoch(kStart + i * kMinute, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
        out.write(stamp.toUtf8() + "|" + heard.toHex().toUpper() + "\n");
      }
    }
    auto w = Show(path);
    // Nothing has been stored at this path yet, so the window opens on an empty history, and the
    // frames drawn later can only come from the import.
    QVERIFY(std::all_of(w->Plot()->Columns().begin(), w->Plot()->Columns().end(),
                        [](const PixelColumn& c) { return c.frames == 0; }));
    QVERIFY(w->StartImport(file));
    // The notice and the columns are read only after the import has ended. Before that they may
    // still show the earlier state.
    w->WaitForImport();
    QVERIFY2(w->Notice().contains("50 frames read, 50 of them new"), qPrintable(w->Notice()));
    QCOMPARE(OpenDb(path)->FrameCount().value, 50);
    long long drawn = 0;
    for (const PixelColumn& c : w->Plot()->Columns()) drawn += c.frames;
    // The sum over the columns equals the number of frames only if none is missed and none is
    // counted in two columns.
    QCOMPARE(drawn, 50);

    QVERIFY(w->StartImport(file));
    w->WaitForImport();
    QVERIFY2(w->Notice().contains("50 frames read, 0 of them new"), qPrintable(w->Notice()));
    QCOMPARE(OpenDb(path)->FrameCount().value, 50);
  }

  // One frame is "1 frame", in the import's report and in the export's.
  void oneFrameIsOneFrame() {
    const QString path = NewPath();
    const QString file = dir_.filePath("one.txt");
    {
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly));
      const QByteArray heard("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2");
      const QString stamp = QDateTime::fromMSecsSinceEpoch(kStart, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
      out.write(stamp.toUtf8() + "|" + heard.toHex().toUpper() + "\n");
    }
    auto w = Show(path);
    QVERIFY(w->StartImport(file));
    w->WaitForImport();
    // The whole sentence is compared, as the singular also changes its end: a single frame is
    // called new or stored before, without a count.
    QCOMPARE(w->Notice(), QString("Imported \"one.txt\": 1 frame read, new."));
    QVERIFY(w->StartImport(file));
    w->WaitForImport();
    QCOMPARE(w->Notice(), QString("Imported \"one.txt\": 1 frame read, stored before."));
    QVERIFY(w->ExportTo(dir_.filePath("one.csv")));
    QCOMPARE(w->Notice(), QString("Wrote 1 frame (Battery Voltage [V]) to \"one.csv\"."));
  }

  // A large import shows its progress and stops at Cancel, keeping what was stored.
  void largeImportShowsProgressAndCancels() {
    const QString path = NewPath();
    const QString file = dir_.filePath("large.txt");
    // The file must be large enough for the import to be still running when Cancel is clicked, a
    // few lines after the start.
    const int lines = 200000;
    {
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly));
      const QByteArray hex = QByteArray("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2").toHex();
      QByteArray text;
      for (int i = 0; i < lines; ++i) {
        text += QDateTime::fromMSecsSinceEpoch(kStart + i * kSecond, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss").toUtf8();
        text += '|' + hex + '\n';
      }
      out.write(text);
    }
    auto w = Show(path);
    QVERIFY(w->StartImport(file));
    auto* progress = w->findChild<QProgressBar*>("HistoryImportProgress");
    auto* cancel = w->findChild<QPushButton*>("HistoryImportCancel");
    // StartImport has to return while the import goes on. If it waited for the end, there would be
    // no progress bar to see and nothing to cancel.
    QVERIFY(progress->isVisible());
    QVERIFY(progress->format().contains("large.txt"));
    QVERIFY(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    w->WaitForImport();
    QVERIFY2(w->Notice().contains("cancelled"), qPrintable(w->Notice()));
    QVERIFY(!progress->isVisible());
    const long long stored = OpenDb(path)->FrameCount().value;
    QVERIFY(stored < lines);
    // The number in the notice must be what is really in the file after the cancel, including
    // anything stored between the click and the stop.
    QVERIFY(w->Notice().contains(QStringLiteral("%1 of them new").arg(stored)));
  }

  // A database that cannot be used: the window says why and where the file
  // is, leaves it as it is, and the main window decodes as before.
  void unusableDatabaseIsToldAndTheMainWindowWorks_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("not a database") << "garbage" << "not";
    QTest::newRow("a newer version") << "newer" << "newer";
    QTest::newRow("damaged") << "damaged" << "damaged";
  }
  void unusableDatabaseIsToldAndTheMainWindowWorks() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const QString path = NewPath();
    if (kind == "garbage") {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(8192, 'x'));
    } else {
      {
        auto db = OpenDb(path);
        SyntheticPlan plan;
        plan.days = 60;
        QVERIFY(AddSyntheticPasses(*db, plan).ok());
        // The version number is raised in an otherwise sound database, so the window can object to
        // nothing but the version.
        if (kind == "newer") QCOMPARE(sqlite3_exec(db->Handle(), "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
      }
      if (kind == "damaged") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // With more than 64 KB, the 16 KB written from the middle stay inside the file. They
        // replace existing content and do not make the file longer.
        QVERIFY(f.size() > 64 * 1024);
        f.seek(f.size() / 2);
        f.write(QByteArray(16 * 1024, '\x55'));
      }
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The copy is taken after the file was spoiled. The last check compares with it, so the window
    // may neither repair nor replace the file.
    const QByteArray bytes = file.readAll();
    file.close();

    Form1 form;
    form.show();
    // The window has to be the form's child before HistoryCommand runs, so that the command shows
    // this one with the unusable file.
    auto* history = new HistoryWindow(path, &form);
    form.HistoryCommand();
    QVERIFY(!history->Problem().isEmpty());
    QVERIFY2(history->Problem().contains(says, Qt::CaseInsensitive), qPrintable(history->Problem()));
    auto* shown = history->findChild<QLabel*>("HistoryProblem");
    QVERIFY(shown->isVisible());
    QVERIFY(shown->text().contains(path));
    // Import stays disabled, as there is no usable database to take the frames.
    QVERIFY(!history->findChild<QPushButton*>("HistoryImport")->isEnabled());

    // The main window must decode without the history: one frame, whose D0 field reads 4.12 V.
    form.findChild<QPlainTextEdit*>("Text8")->setPlainText("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2");
    QCOMPARE(form.Store().FrameCount, 1);
    QCOMPARE(form.findChild<QLineEdit*>("Text1(6)")->text(), QString("4.12"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
  }
};

// These tests show real widgets, so they need the full application that QTEST_MAIN sets up.
QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
