// form1.cpp - Layout, event wiring and the display routines of the main window.
#include "form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <optional>

#include "decoder/display_text.h"
#include "decoder/frames_csv.h"
#include "history_chart.h"
#include "info.h"
#include "input/log_file.h"
#include "network_pass_dialog.h"
#include "session/session.h"
#include "station/station_database.h"
#include "twips.h"

namespace tirvo {
namespace {

// Client area below the menu bar, in twips.
constexpr int kClientWidth = 11670;
constexpr int kClientHeight = 9195;

const QColor kHighlight(255, 255, 192);
const QColor kPlain(255, 255, 255);
const QColor kTextAreaBackground(240, 240, 240);
const QColor kWarning(192, 0, 0);

// One column of channel rows inside a group box, in twips.
struct RowColumn {
  bool inTelemetryGroup;
  int optionLeft, labelLeft, labelWidth, textLeft, textWidth;
  std::array<int, 6> channels;  // top row first
};

constexpr int kFirstRowTop = 360;
constexpr int kRowStep = 240;
constexpr int kOptionSize = 255, kLabelHeight = 255, kTextHeight = 285;
constexpr int kUnitLeft = 3360, kUnitWidth = 375;

constexpr std::array<RowColumn, 3> kRowColumns{{
    {true, 240, 600, 1815, 2520, 735, {1, 2, 3, 4, 5, 6}},
    {false, 240, 600, 1695, 2400, 1215, {7, 8, 9, 10, 12, 13}},
    {false, 3840, 4200, 1695, 6000, 1215, {14, 15, 16, 17, 18, 11}},
}};

QString Indexed(const char* name, int k) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(k); }

// Sets one colour of a widget's palette. A new palette restyles the widget,
// so nothing is set when the colour is already there: this runs on every pass.
void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& color) {
  if (w->palette().color(role) == color) return;
  QPalette p = w->palette();
  p.setColor(role, color);
  w->setPalette(p);
}

void SetBase(QWidget* w, const QColor& color) { SetColour(w, QPalette::Base, color); }

QString FromDecoderText(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QByteArray ToDecoderText(const QString& text) {
  // Qt's own conversion is fast and gives one "?" per UTF-16 unit beyond
  // Latin-1. Only a text holding a "?" can hold a surrogate pair turned into
  // two, or a paragraph or line separator (the area's own line breaks); that
  // text is converted again, one character at a time.
  QByteArray out = text.toLatin1();
  if (!out.contains('?')) return out;
  char* d = out.data();
  const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* const end = p + text.size();
  for (; p != end; ++p) {
    const char16_t u = *p;
    if (u < 256) {
      *d++ = static_cast<char>(u);
    } else if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator) {
      *d++ = '\n';  // a line break in the area
    } else {
      // A surrogate pair is one character, so one "?".
      if (QChar::isHighSurrogate(u) && p + 1 != end && QChar::isLowSurrogate(p[1])) ++p;
      *d++ = '?';
    }
  }
  out.truncate(d - out.data());
  return out;
}

Form1::Form1(QWidget* parent)
    : QMainWindow(parent),
      session_(std::make_unique<Session>()),
      chooser_(&Form1::ChooseLogFile),
      passChooser_(&Form1::ChoosePassRecordings),
      networkPassAsker_([this](QWidget* parent) { return NetworkPassDialog::Ask(parent, networkNorad_ ? networkNorad_ : Station().noradId, networkServer_); }),
      saveChooser_(&Form1::ChooseCsvFile),
      captureChooser_(&Form1::ChooseCaptureFile),
      databaseChooser_([this](QWidget* parent) { return ChooseDatabaseFile(parent, DatabaseInUse()); }),
      messenger_([](QWidget* w, const QString& title, const QString& text) {
        QMessageBox::warning(w, title, text);
      }) {
  setObjectName("Form1");
  setWindowTitle(QStringLiteral("TIRVO-2 CW Beacon Telemetry Decoder  [%1]").arg(Info::kMakerTag));
  setWindowIcon(Info::ProgramIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  BuildMenus();
  BuildControls();
  ConnectSession();
  // Every frame received is kept in the station database: the file chosen
  // with File > Station Database, else the default one in the data folder.
  // Without one the window works all the same.
  session_->OpenDatabase(DatabaseInUse());
  if (!session_->DatabaseProblem().isEmpty()) ShowDatabaseProblem(session_->DatabaseProblem());
  // The station's details of earlier runs: sharing goes on where it was on.
  session_->SetStation(StationSettings::Load());
  if (session_->IsSharing()) {
    shareState_->setText(tr("Sharing frames"));
    shareState_->show();
  }
  // The window's load: the channel table and the names on the labels.
  InitChannels();
}

Form1::~Form1() {
  // Cancels a load and waits for its thread, stops following and sharing.
  session_->disconnect(this);
  session_.reset();
  SetBusy(false);
}

TelemetryStore& Form1::Store() { return session_->Store(); }

void Form1::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName("MnuFile");
  QAction* open = file->addAction(tr("&Open"), this, &Form1::OpenLogCommand);
  open->setObjectName("MenuFileOpen");
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* openPass = file->addAction(tr("Open &Pass Recordings\u2026"), this, &Form1::OpenPassCommand);
  openPass->setObjectName("MenuFileOpenPass");
  openPass->setToolTip(tr("Several stations' recordings of a pass, each beacon heard once from all of them"));
  QAction* networkPass = file->addAction(tr("&Network Pass\u2026"), this, &Form1::NetworkPassCommand);
  networkPass->setObjectName("MenuFileNetworkPass");
  networkPass->setToolTip(tr("Every SatNOGS network observation of a span, downloaded and combined"));
  QAction* follow = file->addAction(tr("&Follow\u2026"), this, &Form1::FollowCommand);
  follow->setObjectName("MenuFileFollow");
  follow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  stopFollowing_ = file->addAction(tr("&Stop Following"), this, &Form1::StopFollowing);
  stopFollowing_->setObjectName("MenuFileStopFollowing");
  stopFollowing_->setEnabled(false);
  AddListenActions(file);
  QAction* exportCsv = file->addAction(tr("&Export CSV\u2026"), this, &Form1::ExportCsvCommand);
  exportCsv->setObjectName("MenuFileExportCsv");
  QAction* station = file->addAction(tr("S&tation\u2026"), this, &Form1::StationCommand);
  station->setObjectName("MenuFileStation");
  QAction* database = file->addAction(tr("Station &Database\u2026"), this, &Form1::StationDatabaseCommand);
  database->setObjectName("MenuFileStationDatabase");
  file->addSeparator();
  QAction* exit = file->addAction(tr("E&xit"), this, [] { QCoreApplication::exit(0); });
  exit->setObjectName("MenuFileExit");
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->setObjectName("MnuView");
  QAction* history = view->addAction(tr("&History"), this, &Form1::HistoryCommand);
  history->setObjectName("MenuViewHistory");
  history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  AddReceiverAction(view);
  QAction* info = menuBar()->addAction(tr("&Info"), this, [this] {
    if (!info_) info_ = std::make_unique<Info>();
    info_->show();
    info_->raise();
    info_->activateWindow();
  });
  info->setObjectName("MnuInfo");
  info->setShortcut(QKeySequence(Qt::Key_F1));
}

void Form1::BuildControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(TwipsToPixels(kClientWidth), TwipsToPixels(kClientHeight));
  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  text8_ = new QPlainTextEdit(client);
  text8_->setObjectName("Text8");
  text8_->setGeometry(TwipsRect(120, 120, 11415, 1815));
  text8_->setFont(MonoFont(9));
  text8_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab and Shift+Tab move to the next and previous control, as in a
  // multi-line text box of the desktop: a tab would end a live session or
  // replace a log's frames, and keyboard users would be trapped in the area.
  text8_->setTabChangesFocus(true);
  SetBase(text8_, kTextAreaBackground);
  connect(text8_, &QPlainTextEdit::textChanged, this, &Form1::DecodeTextArea);

  text8_->setAccessibleName(tr("Beacon lines"));
  // Shown only while the area is empty; it is no text, so it runs no pass.
  text8_->setPlaceholderText(tr("Paste or type beacon lines here, or open a log with File > Open (Ctrl+O)"));
  text8_->viewport()->installEventFilter(this);  // a log dropped on the text area opens like File > Open

  command1_ = new QPushButton(QStringLiteral("CLS"), client);
  command1_->setObjectName("Command1");
  command1_->setGeometry(TwipsRect(10800, 1680, 495, 255));
  command1_->setFont(SansFont(7));
  connect(command1_, &QPushButton::clicked, this, &Form1::EmptyText8);

  frame2_ = new QGroupBox(tr("Telemetry"), client);
  frame2_->setObjectName("Frame2");
  frame2_->setGeometry(TwipsRect(120, 2040, 3855, 2055));
  frame3_ = new QGroupBox(tr("Status"), client);
  frame3_->setObjectName("Frame3");
  frame3_->setGeometry(TwipsRect(4080, 2040, 7455, 2055));
  frame1_ = new QGroupBox(client);
  frame1_->setObjectName("Frame1");
  frame1_->setGeometry(TwipsRect(120, 4200, 11415, 4455));
  // Only the captions take the bold face; the rows inside keep the window's font.
  for (auto [box, points] : {std::pair{frame2_, 8.25}, std::pair{frame3_, 8.25}, std::pair{frame1_, 9.75}}) {
    box->setFont(SansFont(points, true));
  }

  // One exclusive set across both groups: a single selected channel.
  selection_ = new QButtonGroup(this);
  selection_->setExclusive(true);
  const QFont rowFont = SansFont(8.25);
  for (const RowColumn& column : kRowColumns) {
    QGroupBox* box = column.inTelemetryGroup ? frame2_ : frame3_;
    for (int row = 0; row < 6; ++row) {
      const int k = column.channels[static_cast<std::size_t>(row)];
      const int top = kFirstRowTop + kRowStep * row;
      auto* option = new QRadioButton(box);
      option->setObjectName(Indexed("Option1", k));
      option->setGeometry(TwipsRect(column.optionLeft, top, kOptionSize, kOptionSize));
      selection_->addButton(option, k);
      auto* label = new QLabel(box);
      label->setObjectName(Indexed("Label1", k));
      label->setFont(rowFont);
      label->setGeometry(TwipsRect(column.labelLeft, top, column.labelWidth, kLabelHeight));
      auto* value = new QLineEdit(box);
      value->setObjectName(Indexed("Text1", k));
      value->setFont(rowFont);
      value->setReadOnly(true);
      value->setGeometry(TwipsRect(column.textLeft, top, column.textWidth, kTextHeight));
      option1_[static_cast<std::size_t>(k)] = option;
      label1_[static_cast<std::size_t>(k)] = label;
      text1_[static_cast<std::size_t>(k)] = value;
      if (column.inTelemetryGroup) {
        auto* unit = new QLabel(box);
        unit->setObjectName(Indexed("Label2", k));
        unit->setFont(rowFont);
        unit->setGeometry(TwipsRect(kUnitLeft, top, kUnitWidth, kLabelHeight));
        label2_[static_cast<std::size_t>(k)] = unit;
      }
    }
  }
  option1_[1]->setChecked(true);
  connect(selection_, &QButtonGroup::idClicked, this, &Form1::SelectChannel);

  chart_ = new HistoryChart(frame1_);
  chart_->setObjectName("MSChart1");
  chart_->setGeometry(TwipsRect(120, 240, 11175, 4095));
  chart_->setToolTip(tr("graphical value"));
  chart_->setFont(rowFont);
  chart_->SetPointText([this](int frame) { return PointText(frame); });
  connect(chart_, &HistoryChart::frameClicked, this, [this](int frame) {
    if (hscroll1_->isEnabled()) hscroll1_->setValue(frame);
  });

  const QColor buttonFace = palette().color(QPalette::Button);
  text7_ = new QLineEdit(client);
  text7_->setObjectName("Text7");
  text7_->setGeometry(TwipsRect(120, 8760, 9255, 255));
  text7_->setFrame(false);
  text7_->setFont(rowFont);
  SetBase(text7_, buttonFace);

  text2_ = new QLineEdit(client);
  text2_->setObjectName("Text2");
  text2_->setGeometry(TwipsRect(9480, 8760, 735, 285));
  text2_->setReadOnly(true);
  text2_->setFrame(false);
  text2_->setFont(rowFont);
  SetBase(text2_, buttonFace);

  hscroll1_ = new QScrollBar(Qt::Horizontal, client);
  hscroll1_->setObjectName("HScroll1");
  hscroll1_->setGeometry(TwipsRect(10320, 8760, 1215, 375));
  hscroll1_->setRange(1, 1);
  hscroll1_->setValue(1);
  hscroll1_->setSingleStep(1);
  hscroll1_->setPageStep(10);
  hscroll1_->setEnabled(false);
  hscroll1_->setFocusPolicy(Qt::StrongFocus);  // the arrow keys move it once it has the focus
  hscroll1_->installEventFilter(this);
  hscroll1_->setAccessibleName(tr("Frame navigator"));
  text2_->setAccessibleName(tr("Frame counter"));
  text7_->setAccessibleName(tr("Log file"));
  connect(hscroll1_, &QScrollBar::valueChanged, this, &Form1::NavigatorChanged);

  // Tab order: the text area, CLS, the selected channel, the navigator, the file name.
  setTabOrder(text8_, command1_);
  setTabOrder(command1_, option1_[1]);
  for (int k = 1; k < kChannelCount; ++k) setTabOrder(option1_[static_cast<std::size_t>(k)], option1_[static_cast<std::size_t>(k + 1)]);
  setTabOrder(option1_[kChannelCount], hscroll1_);
  setTabOrder(hscroll1_, text7_);
  setAcceptDrops(true);

  // The CLS button lies over the text area's lower right corner.
  command1_->raise();

  BuildStatusBar();
}

// Below the client area: what the program does in the background (a load, a
// followed capture) and short notes that need no dialog.
void Form1::BuildStatusBar() {
  statusBar()->setSizeGripEnabled(false);
  // A note longer than the line is cut: its whole text is in the tooltip.
  connect(statusBar(), &QStatusBar::messageChanged, statusBar(), &QWidget::setToolTip);
  followLive_ = new QLabel(this);
  followLive_->setObjectName("FollowLive");
  followState_ = new QLabel(this);
  followState_->setObjectName("FollowState");
  statusBar()->addPermanentWidget(followLive_);
  statusBar()->addPermanentWidget(followState_);
  followLive_->hide();
  followState_->hide();
  followLiveTimer_ = new QTimer(this);
  followLiveTimer_->setSingleShot(true);
  shareState_ = new QLabel(this);
  shareState_->setObjectName("ShareState");
  statusBar()->addPermanentWidget(shareState_);
  shareState_->hide();
  databaseState_ = new QLabel(this);
  databaseState_->setObjectName("DatabaseState");
  // Kept off the window's edge: it is the last thing on the line.
  databaseState_->setStyleSheet(QStringLiteral("color: #c00000; padding-left: 4px; padding-right: 8px;"));
  statusBar()->addPermanentWidget(databaseState_);
  databaseState_->hide();

  loadProgress_ = new QProgressBar(this);
  loadProgress_->setObjectName("LoadProgress");
  loadProgress_->setMaximumWidth(TwipsToPixels(4500));
  loadCancel_ = new QPushButton(tr("Cancel"), this);
  loadCancel_->setObjectName("LoadCancel");
  connect(loadCancel_, &QPushButton::clicked, this, &Form1::CancelLoad);
  // Esc stops a load as the Cancel button does, wherever the focus is.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] {
    if (session_->IsReading()) CancelLoad();
  });
  escape->setObjectName("LoadCancelKey");
  statusBar()->addPermanentWidget(loadProgress_);
  statusBar()->addPermanentWidget(loadCancel_);
  loadProgress_->hide();
  loadCancel_->hide();
  loadProgressTimer_ = new QTimer(this);
  loadProgressTimer_->setObjectName("LoadProgressTimer");
  connect(loadProgressTimer_, &QTimer::timeout, this, &Form1::ShowLoadProgress);
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (centred_) return;
  centred_ = true;
  FitToScreen();
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// A screen smaller than the window (a small laptop, a large scale factor)
// gets the client area in a scroll area, so that every control, the
// navigator and the status line stay reachable. Where the window fits,
// nothing changes.
void Form1::FitToScreen() {
  const QScreen* screen = this->screen();
  if (!screen || qobject_cast<QScrollArea*>(centralWidget())) return;
  const QSize decorations = frameGeometry().size() - geometry().size();
  const QSize room = screen->availableGeometry().size() - decorations;
  const QSize want = sizeHint();
  if (want.width() <= room.width() && want.height() <= room.height()) return;
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ClientScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(takeCentralWidget());
  setCentralWidget(scroll);
  layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
  // A scroll bar takes room across the other direction.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize size = want;
  if (want.height() > room.height()) size.rwidth() += bar;
  if (want.width() > room.width()) size.rheight() += bar;
  setFixedSize(size.boundedTo(room));
}

void Form1::InitChannels() {
  tirvo::InitChannels(session_->Store());
  for (int k = 1; k <= kChannelCount; ++k) {
    const QString name = FromDecoderText(session_->Store().Channels(k).Label);
    label1_[static_cast<std::size_t>(k)]->setText(name);
    // A screen reader reads each value under its channel's name.
    text1_[static_cast<std::size_t>(k)]->setAccessibleName(name);
    option1_[static_cast<std::size_t>(k)]->setAccessibleName(name);
  }
}

void Form1::DecodeTextArea() {
  // Typing, pasting or CLS during a load or a followed capture: the new pass
  // replaces their frames.
  // The raw text keeps every character as typed (a no-break space stays one);
  // its paragraph and line separators are the area's line breaks.
  QString raw = text8_->document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
  const QByteArray text = ToDecoderText(raw);
  session_->DecodeText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  RefreshAfterPass();
}

// Emptying the text area is a change, and so a pass, only when it held text:
// a "CLS" on an empty area must not wipe the frames of a loaded log.
void Form1::EmptyText8() {
  if (!text8_->document()->isEmpty()) text8_->clear();
}

void Form1::RefreshAfterPass() {
  hscroll1_->setEnabled(true);
  SetBusy(false);
  text2_->setText(Counter(hscroll1_->value()));
  // Lowering the maximum below the position moves it down and runs the
  // navigator change at once; the minimum stays 1 even with no frame.
  hscroll1_->setRange(1, std::max<int>(1, session_->Store().FrameCount));
  const int position = hscroll1_->value();
  if (position >= 1) ShowFrame(position);
  ShowStoreNotice();
  option1_[1]->setChecked(true);
  SelectChannel(1);
}

void Form1::ShowNoFrames() {
  SetBusy(false);
  hscroll1_->setRange(1, 1);
  hscroll1_->setValue(1);
  hscroll1_->setEnabled(false);
  text2_->clear();
  for (int k = 1; k <= kChannelCount; ++k) {
    text1_[static_cast<std::size_t>(k)]->clear();
    text1_[static_cast<std::size_t>(k)]->setToolTip(QString());
    if (k < kFirstStatusChannel) label2_[static_cast<std::size_t>(k)]->clear();
  }
  chart_->Clear();
  ShowStoreNotice();
  option1_[1]->setChecked(true);
  SelectChannel(1);
}

// When a pass met more frame lines than the store keeps, the counter turns to
// the warning colour and the chart says how many were left out.
void Form1::ShowStoreNotice() {
  const QString notice = StoreNotice();
  SetColour(text2_, QPalette::Text, notice.isEmpty() ? palette().color(QPalette::WindowText) : kWarning);
  UpdateCounterToolTip();
  chart_->SetNotice(notice);
}

// A log keeps its first 100 frames; a followed capture its newest 100.
QString Form1::StoreNotice() const {
  const TelemetryStore& store = session_->Store();
  if (store.FrameLinesSeen <= store.FrameCount) return {};
  if (session_->HoldsLivePass()) {
    return tr("%1 frames in this pass; the newest %2 are shown (frames %3 to %4)")
        .arg(store.FrameLinesSeen)
        .arg(store.FrameCount)
        .arg(session_->FirstShownNumber())
        .arg(session_->FrameNumber(store.FrameCount));
  }
  return tr("%1 frame lines; the first %2 are shown").arg(store.FrameLinesSeen).arg(store.FrameCount);
}

QString Form1::Counter(int position) const {
  const TelemetryStore& store = session_->Store();
  QString text = QString::fromStdString(CounterText(position, store.FrameCount));
  // A live pass is numbered from its first frame, however many gave way since.
  if (session_->HoldsLivePass() && position >= 1) {
    text = QStringLiteral("#%1 / %2").arg(session_->FrameNumber(position)).arg(store.FrameLinesSeen);
  }
  // A frame heard below the confidence bar is marked where the eye is.
  if (position >= 1 && position <= store.FrameCount) {
    const auto& heard = store.Frames(position).Heard;
    if (heard && !heard->Certain) text += QStringLiteral(" ?");
  }
  return text;
}

void Form1::UpdateCounterToolTip() {
  QStringList lines;
  const int position = hscroll1_->value();
  if (position >= 1 && position <= session_->Store().FrameCount) {
    if (const auto& received = session_->Store().Frames(position).Received) {
      QString line = tr("Frame %1 received %2").arg(session_->FrameNumber(position)).arg(QString::fromStdString(IsoUtc(*received)));
      // A stamp gives the minute; the beacon's place in its line tells frames of one minute apart.
      if (received->minuteOnly && received->placeInLine > 0) line += tr(", beacon %1 of its line").arg(received->placeInLine);
      lines << line;
    }
  }
  if (position >= 1 && position <= session_->Store().FrameCount) {
    if (const auto& heard = session_->Store().Frames(position).Heard) {
      lines << tr("Heard %1 s into the audio: SNR %2 dB, %3 WPM, tone %4 Hz, confidence %5")
                   .arg(heard->OffsetSeconds, 0, 'f', 1)
                   .arg(heard->SnrDb, 0, 'f', 1)
                   .arg(heard->Wpm, 0, 'f', 1)
                   .arg(heard->ToneHz, 0, 'f', 0)
                   .arg(heard->Confidence, 0, 'f', 3);
      if (heard->Stations > 1) {
        lines << tr("Combined from %1 stations' recordings; the best of them alone had confidence %2")
                     .arg(heard->Stations)
                     .arg(heard->BestSingle, 0, 'f', 3);
      }
      if (!heard->Certain) lines << tr("Uncertain: below the confidence bar; it may not be exact and is never shared");
    }
  }
  const QString notice = StoreNotice();
  if (!notice.isEmpty()) lines << notice;
  text2_->setToolTip(lines.join('\n'));
}

void Form1::NavigatorChanged(int position) {
  text2_->setText(Counter(position));
  if (position > 0) ShowFrame(position);
  UpdateCounterToolTip();
}

void Form1::ShowFrame(int f) {
  const FrameRecord& frame = session_->Store().Frames(f);
  for (int k = 1; k <= kChannelCount; ++k) {
    const double value = frame.Value(k);
    QLineEdit* box = text1_[static_cast<std::size_t>(k)];
    if (IsAnalogChannel(k)) {
      box->setText(QString::fromStdString(FormatFixed2(value)));
      label2_[static_cast<std::size_t>(k)]->setText(FromDecoderText(session_->Store().Channels(k).Unit));
    } else {
      box->setText(QString::fromStdString(StateWord(k, value)));
    }
    QString explanation = QString::fromStdString(ValueExplanation(frame, session_->Store().Channels(k), k));
    if (frame.Received && f <= session_->Store().FrameCount) {
      explanation += tr("\nReceived %1").arg(QString::fromStdString(IsoUtc(*frame.Received)));
    }
    box->setToolTip(explanation);
  }
}

void Form1::SelectChannel(int k) {
  for (int i = 1; i <= kChannelCount; ++i) SetBase(text1_[static_cast<std::size_t>(i)], kPlain);
  SetBase(text1_[static_cast<std::size_t>(k)], kHighlight);
  // Checking k in the exclusive set clears every other channel, in either
  // group, without raising a click.
  option1_[static_cast<std::size_t>(k)]->setChecked(true);
  DrawChannelChart(k);
}

void Form1::DrawChannelChart(int k) {
  frame1_->setTitle(FromDecoderText(ChartTitle(session_->Store().Channels(k))));
  const int rows = session_->Store().FrameCount;
  if (rows <= 0) return;  // the chart keeps what it showed before
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(rows));
  for (int i = 1; i <= rows; ++i) values.push_back(session_->Store().Frames(i).Value(k));
  std::optional<HistoryChart::StateWords> words;
  if (!IsAnalogChannel(k)) {
    words.emplace(QString::fromStdString(StateWord(k, 0)), QString::fromStdString(StateWord(k, 1)));
  }
  chart_->SetRows(values, FromDecoderText(session_->Store().Channels(k).Unit), words, session_->FirstShownNumber());
}

// "Frame 12: 4.12 V" for an analog channel, "Frame 12: NORMAL" for a status one.
QString Form1::PointText(int frame) const {
  if (frame < 1 || frame > session_->Store().FrameCount) return {};
  const int k = selection_->checkedId();
  if (k < 1) return {};
  const FrameRecord& record = session_->Store().Frames(frame);
  const QString shown = FromDecoderText(ValueWithUnit(session_->Store().Channels(k), k, record.Value(k)));
  if (record.Received) {
    return tr("Frame %1, %2: %3").arg(session_->FrameNumber(frame)).arg(QString::fromStdString(ShortUtc(*record.Received)), shown);
  }
  return tr("Frame %1: %2").arg(session_->FrameNumber(frame)).arg(shown);
}

void Form1::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// Qt's scroll bar takes the focus but ignores the keys; the navigator
// follows the arrow keys, Home, End and the page keys.
static std::optional<QAbstractSlider::SliderAction> NavigatorAction(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down:
      return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp:
      return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown:
      return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_Home:
      return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End:
      return QAbstractSlider::SliderToMaximum;
  }
  return std::nullopt;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == hscroll1_ && event->type() == QEvent::KeyPress) {
    if (const auto action = NavigatorAction(static_cast<QKeyEvent*>(event)->key())) {
      hscroll1_->triggerAction(*action);
      return true;
    }
  }
  if (HandleFileDrop(watched, event)) return true;
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace tirvo
