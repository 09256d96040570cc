// history_window.cpp - Lays out the History window and forwards its commands to the station database.
#include "history_window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTimer>

#include "counted.h"
#include "decoder/display_text.h"
#include "history_import.h"
#include "history_plot.h"
#include "limits_table.h"
#include "passes_table.h"
#include "station/history_export.h"
#include "station/history_point.h"

namespace tirvo {
namespace {

// Joins the controls, the plot, the tables and the background import around one station database.
// Choosing a span sets the plot's view, and the tables are then read for that view. An empty db_
// means that the history cannot be shown, and methods that need the database return early on it.
// Imports write through a connection of their own; when one ends, ImportFinished() reads the view
// again. Dialogs and messages go through chooser_ and messenger_, which may be empty.
constexpr std::int64_t kMinuteMs = 60'000, kDayMs = 24 * 60 * kMinuteMs;

const TelemetryStore& Names() {
  // Filled once, on first use, and then read only for the channels' titles and units.
  static const TelemetryStore names = [] {
    TelemetryStore s;
    InitChannels(s);
    return s;
  }();
  return names;
}

QString Title(int k) { return QString::fromLatin1(ChartTitle(Names().Channels(k)).c_str()); }

QString KindText(SourceKind kind) {
  switch (kind) {
    case SourceKind::kLog:
      return HistoryWindow::tr("log");
    case SourceKind::kCapture:
      return HistoryWindow::tr("followed capture");
    case SourceKind::kRecording:
      return HistoryWindow::tr("recording");
    case SourceKind::kLiveAudio:
      return HistoryWindow::tr("live audio");
    case SourceKind::kCommandLine:
      return HistoryWindow::tr("command line");
    case SourceKind::kImport:
      return HistoryWindow::tr("import");
  }
  // Reached for a value outside the enumeration, which then shows as empty text.
  return {};
}

QString LevelText(LimitLevel level) {
  // Whatever is not red is called amber, so this suits only values known to be out of bounds.
  return level == LimitLevel::kRed ? HistoryWindow::tr("red") : HistoryWindow::tr("amber");
}

// Two names of one file (a link, another spelling), or the database's own companions.
bool IsDatabaseFile(const QString& path, const QString& database) {
  const QString target = QFileInfo(path).absoluteFilePath();
  // Resolves links, but is empty for a file that does not exist yet; the absolute path covers that
  // case.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // SQLite keeps its write-ahead log, shared memory and rollback journal beside the database under
  // these suffixes; writing over one of them could damage the stored data.
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
    const QFileInfo db(database + suffix);
    if (target == db.absoluteFilePath()) return true;
    // Without the check for empty, two files that both do not exist would compare as the same
    // file.
    if (!canonical.isEmpty() && canonical == db.canonicalFilePath()) return true;
  }
  return false;
}

// Returns an empty string when the dialog is cancelled, which the callers take as "do nothing".
QString DefaultChooser(QWidget* parent, bool save) {
  if (save) {
    return QFileDialog::getSaveFileName(parent, HistoryWindow::tr("Export History"), QString(),
                                        HistoryWindow::tr("CSV (*.csv);;JSON Lines (*.jsonl);;All Files (*)"));
  }
  return QFileDialog::getOpenFileName(
      parent, HistoryWindow::tr("Import Frames"), QString(),
      HistoryWindow::tr("Files of frames (*.csv *.jsonl *.txt);;All Files (*)"));
}

}  // namespace

HistoryWindow::HistoryWindow(const QString& databasePath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      path_(databasePath),
      chooser_(&DefaultChooser),
      messenger_([](QWidget* w, const QString& title, const QString& text) { QMessageBox::warning(w, title, text); }) {
  setObjectName("History");
  setWindowTitle(tr("History"));
  // An open History window does not keep the application running once its other windows are
  // closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Comes before the database is opened, because a failure there is shown in these controls.
  BuildControls();
  auto opened = StationDatabase::Open(path_.toStdString());
  if (!opened.ok()) {
    ShowProblem(QString::fromStdString(opened.error.message));
    return;
  }
  db_ = std::move(opened.value);
  if (const DbError damaged = db_->Check()) {
    // A damaged database is closed again, so that the window treats it like one that could not be
    // opened.
    db_.reset();
    ShowProblem(QString::fromStdString(damaged.message));
    return;
  }
  if (db_->ReadOnly()) {
    notice_->setText(tr("The database can only be read (%1): bounds cannot be stored and nothing can be imported.")
                         .arg(QString::fromStdString(db_->ReadOnlyReason())));
    import_->setEnabled(false);
  }
  // Has to come before ChannelChanged(), which takes the channel's bounds from the table.
  if (const auto limits = db_->Limits(); limits.ok()) {
    limits_ = limits.value;
    limitsTable_->SetLimits(limits_);
  }
  ChannelChanged();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::BuildControls() {
  resize(1100, 760);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  layout->addLayout(bar);

  channel_ = new QComboBox(this);
  channel_->setObjectName("HistoryChannel");
  // Channels count from 1 and are added in order, so channel k sits at index k - 1; SetChannel()
  // relies on that.
  for (int k = 1; k <= kChannelCount; ++k) channel_->addItem(QStringLiteral("%1  %2").arg(k).arg(Title(k)), k);
  auto* channelLabel = new QLabel(tr("&Channel:"), this);
  channelLabel->setBuddy(channel_);
  span_ = new QComboBox(this);
  span_->setObjectName("HistorySpan");
  // The entries must stay in the order of Span's values: the enumerator serves both as the item's
  // data and, here and in SetSpan(), as its index.
  span_->addItem(tr("Last pass"), static_cast<int>(Span::kLastPass));
  span_->addItem(tr("Day"), static_cast<int>(Span::kDay));
  span_->addItem(tr("Week"), static_cast<int>(Span::kWeek));
  span_->addItem(tr("Month"), static_cast<int>(Span::kMonth));
  span_->addItem(tr("Year"), static_cast<int>(Span::kYear));
  span_->addItem(tr("Everything"), static_cast<int>(Span::kEverything));
  span_->setCurrentIndex(static_cast<int>(Span::kEverything));
  auto* spanLabel = new QLabel(tr("&Span:"), this);
  spanLabel->setBuddy(span_);
  allChannels_ = new QCheckBox(tr("Export &all channels"), this);
  allChannels_->setObjectName("HistoryAllChannels");
  export_ = new QPushButton(tr("&Export\u2026"), this);
  export_->setObjectName("HistoryExport");
  export_->setToolTip(tr("Writes the frames of the span shown to CSV or JSON Lines, as the command line does"));
  import_ = new QPushButton(tr("&Import\u2026"), this);
  import_->setObjectName("HistoryImport");
  import_->setToolTip(tr("Adds a file of frames: the command line's CSV or JSON Lines, or SatNOGS DB's export"));
  bar->addWidget(channelLabel);
  bar->addWidget(channel_);
  bar->addSpacing(12);
  bar->addWidget(spanLabel);
  bar->addWidget(span_);
  bar->addStretch();
  bar->addWidget(allChannels_);
  bar->addWidget(export_);
  bar->addWidget(import_);

  problemLabel_ = new QLabel(this);
  problemLabel_->setObjectName("HistoryProblem");
  problemLabel_->setWordWrap(true);
  problemLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problemLabel_->setStyleSheet(QStringLiteral("color: #c00000;"));
  problemLabel_->hide();
  layout->addWidget(problemLabel_);
  notice_ = new QLabel(this);
  notice_->setObjectName("HistoryNotice");
  notice_->setWordWrap(true);
  layout->addWidget(notice_);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter, 1);
  plot_ = new HistoryPlot(splitter);
  plot_->setObjectName("HistoryPlot");
  plot_->setToolTip(tr("Wheel: zoom; drag: pan; double click: the whole span; click a point: open its frame"));
  auto* lower = new QWidget(splitter);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  auto* passesBox = new QVBoxLayout;
  passesBox->addWidget(new QLabel(tr("Passes (double click: show the pass)"), lower));
  passes_ = new PassesTable(lower);
  passes_->setObjectName("HistoryPasses");
  passesBox->addWidget(passes_);
  lowerLayout->addLayout(passesBox, 5);
  auto* limitsBox = new QVBoxLayout;
  limitsBox->addWidget(new QLabel(tr("Bounds (empty: none)"), lower));
  limitsTable_ = new LimitsTable(lower);
  limitsTable_->setObjectName("HistoryLimits");
  limitsBox->addWidget(limitsTable_, 2);
  limitsBox->addWidget(new QLabel(tr("Passes out of bounds"), lower));
  crossings_ = new QListWidget(lower);
  crossings_->setObjectName("HistoryCrossings");
  limitsBox->addWidget(crossings_, 1);
  lowerLayout->addLayout(limitsBox, 4);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);

  auto* progressRow = new QHBoxLayout;
  layout->addLayout(progressRow);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("HistoryImportProgress");
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName("HistoryImportCancel");
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(cancel_);
  progress_->hide();
  cancel_->hide();
  progressTimer_ = new QTimer(this);
  // The bar polls the import's counters ten times a second rather than being called from the
  // worker thread.
  progressTimer_->setInterval(100);
  // A child of this window, so closing down deletes it, which cancels a running import and waits
  // for its thread.
  importer_ = new HistoryImport(this);

  // Called from the plot's Reload(), so each zoom, pan and resize reads the database. A failed
  // read is told in the notice line.
  plot_->SetColumnSource([this](std::int64_t from, std::int64_t to, int width) {
    if (!db_) return std::vector<PixelColumn>{};
    auto columns = ReduceColumns(*db_, Channel(), from, to, width);
    if (!columns.ok()) notice_->setText(QString::fromStdString(columns.error.message));
    return columns.value;
  });
  plot_->SetPointText([this](const PixelColumn& c, double v) { return PointText(c, v); });
  connect(plot_, &HistoryPlot::columnClicked, this, &HistoryWindow::PointClicked);
  // Connected after the boxes are filled: adding the first entry changes the current index and
  // would call these slots while the window is half built.
  connect(channel_, &QComboBox::currentIndexChanged, this, &HistoryWindow::ChannelChanged);
  connect(span_, &QComboBox::currentIndexChanged, this, &HistoryWindow::ApplySpan);
  connect(passes_, &PassesTable::passChosen, this, [this](std::int64_t from, std::int64_t to) {
    // A twentieth of the pass on each side, but at least a minute: a pass of ten minutes gives 30
    // seconds, raised to one minute, and so a view of twelve.
    const std::int64_t pad = std::max<std::int64_t>(kMinuteMs, (to - from) / 20);
    // Changes the view and not the span, so a double click in the plot still returns to the span
    // chosen above.
    plot_->SetView(from - pad, to + pad);
  });
  connect(crossings_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // The times RefreshCrossings() stored with the item.
    const std::int64_t from = item->data(Qt::UserRole).toLongLong(), to = item->data(Qt::UserRole + 1).toLongLong();
    const std::int64_t pad = std::max<std::int64_t>(kMinuteMs, (to - from) / 20);
    plot_->SetView(from - pad, to + pad);
  });
  connect(limitsTable_, &LimitsTable::limitsEdited, this, &HistoryWindow::StoreLimits);
  connect(export_, &QPushButton::clicked, this, &HistoryWindow::ExportCommand);
  connect(import_, &QPushButton::clicked, this, &HistoryWindow::ImportCommand);
  connect(cancel_, &QPushButton::clicked, this, &HistoryWindow::CancelImport);
  connect(progressTimer_, &QTimer::timeout, this, &HistoryWindow::ShowImportProgress);
  connect(importer_, &HistoryImport::finished, this,
          [this](const QString& file, bool ok, const QString& message) { ImportFinished(file, ok, message); });
}

// The last step when the database cannot be used: explains why and disables everything that would
// need it. The window itself stays open with the message.
void HistoryWindow::ShowProblem(const QString& problem) {
  problem_ = problem;
  problemLabel_->setText(tr("The history cannot be shown: %1\n\nThe database file is \"%2\"; it was left exactly as it "
                            "is. The main window decodes as before, without the history.")
                             .arg(problem, path_));
  problemLabel_->show();
  for (QWidget* w : std::initializer_list<QWidget*>{channel_, span_, allChannels_, export_, import_, plot_, passes_,
                                                    limitsTable_, crossings_}) {
    w->setEnabled(false);
  }
}

int HistoryWindow::Channel() const { return channel_->currentData().toInt(); }

// Goes through the box, whose change signal then calls ChannelChanged(); choosing the channel
// already shown does nothing.
void HistoryWindow::SetChannel(int k) { channel_->setCurrentIndex(k - 1); }

// Like SetChannel(), this works through the box's signal, here to ApplySpan().
void HistoryWindow::SetSpan(Span span) { span_->setCurrentIndex(static_cast<int>(span)); }

QString HistoryWindow::Notice() const { return notice_->text(); }

void HistoryWindow::ChannelChanged() {
  const int k = Channel();
  std::optional<HistoryPlot::StateWords> words;
  // A channel that is not analog is drawn between the words for its states 0 and 1.
  if (!IsAnalogChannel(k)) words.emplace(QString::fromStdString(StateWord(k, 0)), QString::fromStdString(StateWord(k, 1)));
  std::optional<ChannelLimits> limits;
  if (IsAnalogChannel(k)) limits = limitsTable_->LimitsOf(k);
  // Bounds go first: this merely schedules a repaint, while SetChannel() reads the new columns, so
  // both are in place when the plot is painted.
  plot_->SetLimits(limits);
  plot_->SetChannel(QString::fromLatin1(Names().Channels(k).Unit.c_str()), words);
  // An end of 0 means that no span has been set yet. Later changes of channel keep the view, so
  // that channels can be compared over the same time.
  if (db_ && plot_->ViewTo() == 0) {
    ApplySpan();
  } else {
    RefreshTables();
  }
}

void HistoryWindow::Refresh() {
  if (!db_) return;
  // Read before ApplySpan(), which sets the view back to the whole span.
  const std::int64_t from = plot_->ViewFrom(), to = plot_->ViewTo();
  const bool zoomed = from != plot_->SpanFrom() || to != plot_->SpanTo();
  ApplySpan();
  // A view zoomed into stays where it was.
  if (zoomed) {
    plot_->SetView(from, to);
    // ApplySpan() filled the tables for the whole span; they are read again for the view put back.
    RefreshTables();
  }
}

void HistoryWindow::ApplySpan() {
  if (!db_) return;
  const auto times = db_->TimeSpan();
  if (!times.ok()) {
    notice_->setText(QString::fromStdString(times.error.message));
    return;
  }
  if (!times.value) {
    notice_->setText(tr("No frame with a reception time is stored yet: follow a capture, or import a file of frames."));
    // An empty day in 1970 gives the axes something to show. Its end is not 0, so ChannelChanged()
    // takes the span as set.
    plot_->SetSpan(0, kDayMs);
    RefreshTables();
    return;
  }
  const auto [first, last] = *times.value;
  std::int64_t from = first;
  switch (static_cast<Span>(span_->currentData().toInt())) {
    case Span::kLastPass: {
      // Looks for passes of the current channel in the seven days before the newest frame. If the
      // read fails or finds none, the span starts at the first frame, as for everything.
      const auto passes = Passes(*db_, Channel(), last - 7 * kDayMs, last);
      if (passes.ok() && !passes.value.empty()) from = passes.value.back().startMs;
      break;
    }
    case Span::kDay:
      // Counted back from the newest stored frame, not from the present, so an old recording still
      // fills the view.
      from = last - kDayMs;
      break;
    case Span::kWeek:
      from = last - 7 * kDayMs;
      break;
    case Span::kMonth:
      from = last - 30 * kDayMs;
      break;
    case Span::kYear:
      from = last - 365 * kDayMs;
      break;
    case Span::kEverything:
      break;
  }
  // With three days stored, "Month" starts at the first frame instead of showing 27 empty days.
  from = std::max(from, first);
  // A fiftieth on each side, at least a minute: a full week gets about 3.4 hours. A single frame
  // gets one minute each way, which is the shortest view the plot allows.
  const std::int64_t pad = std::max<std::int64_t>(kMinuteMs, (last - from) / 50);
  plot_->SetSpan(from - pad, last + pad);
  // After SetSpan(), because the tables take their times from the plot's view.
  RefreshTables();
}

void HistoryWindow::RefreshTables() {
  if (!db_) return;
  const auto passes = Passes(*db_, Channel(), plot_->ViewFrom(), plot_->ViewTo());
  // A failed read empties the table, so no passes of an earlier view are left standing.
  passes_->SetPasses(passes.ok() ? passes.value : std::vector<PassSummary>{});
  RefreshCrossings();
}

void HistoryWindow::RefreshCrossings() {
  crossings_->clear();
  if (!db_) return;
  // No channel is passed, which is why each row names its own.
  const auto crossings = PassesOutOfLimits(*db_, plot_->ViewFrom(), plot_->ViewTo());
  if (!crossings.ok()) {
    crossings_->addItem(QString::fromStdString(crossings.error.message));
    return;
  }
  for (const LimitCrossing& c : crossings.value) {
    // The end is shown without its first eleven characters, as many as a date such as 2024-01-31
    // and a space take.
    auto* item = new QListWidgetItem(tr("%1 to %2: %3 %4, %5 out, worst %6")
                                         .arg(UtcText(c.passStartMs), UtcText(c.passEndMs).mid(11), Title(c.channel),
                                              LevelText(c.level),
                                              Counted(c.framesOut, tr("%1 frame"), tr("%1 frames")),
                                              QString::fromStdString(FormatFixed2(c.worst))));
    // Kept with the item for the double click, which shows this pass in the plot.
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.passStartMs));
    item->setData(Qt::UserRole + 1, QVariant::fromValue<qlonglong>(c.passEndMs));
    item->setForeground(c.level == LimitLevel::kRed ? QColor(190, 0, 0) : QColor(170, 100, 0));
    crossings_->addItem(item);
  }
}

void HistoryWindow::StoreLimits(const ChannelLimits& limits) {
  if (!db_) return;
  // The database comes first: the plot and the list change only when the new bounds are stored.
  if (const DbError error = db_->SetLimits(limits)) {
    Tell(tr("Bounds not stored"), QString::fromStdString(error.message));
    // Puts the stored bounds back, so the table does not go on showing an edit that was refused.
    if (const auto stored = db_->Limits(); stored.ok()) limitsTable_->SetLimits(stored.value);
    return;
  }
  // Bounds of a channel not on display leave the plot alone; the list below is still read again,
  // as it is not tied to the channel shown.
  if (limits.channel == Channel()) plot_->SetLimits(limits);
  RefreshCrossings();
}

QString HistoryWindow::PointText(const PixelColumn& column, double value) {
  if (!db_) return {};
  // A column holds only a summary, so the frame itself is looked up by the column's times and the
  // value under the pointer. This happens while hovering.
  const auto found = NearestFrame(*db_, Channel(), column.firstMs, column.lastMs, value);
  // A failed lookup simply shows no text; a message box for each move of the pointer would be
  // unbearable.
  if (!found.ok() || !found.value) return {};
  const HistoryPoint& p = *found.value;
  const int k = Channel();
  QStringList lines;
  lines << tr("%1  %2").arg(UtcText(*p.frame.utcMs),
                            QString::fromLatin1(ValueWithUnit(Names().Channels(k), k, p.value).c_str()));
  lines << tr("Source: %1 %2").arg(KindText(p.kind), QString::fromStdString(p.sourcePath));
  lines << tr("Station: %1").arg(p.station.empty() ? tr("not given") : QString::fromStdString(p.station));
  if (p.frame.stations > 1) {
    // The names are separated by line breaks; if there are none, only the number of stations is
    // given.
    const QStringList names = QString::fromStdString(p.frame.heardBy).split(u'\n', Qt::SkipEmptyParts);
    lines << (names.isEmpty() ? tr("Combined from %1 stations' recordings").arg(p.frame.stations)
                              : tr("Combined from %1 stations' recordings: %2").arg(p.frame.stations).arg(names.join(QStringLiteral(", "))));
  }
  if (p.frame.audio && IsUncertain(p.frame.audio->confidence)) {
    lines << tr("Uncertain: heard with confidence %1, below the bar; it may be wrong, is left out of the pass's "
                "figures and is never shared")
                 .arg(p.frame.audio->confidence, 0, 'f', 3);
  }
  // The range is left out for a single frame, which has none, and for status channels, where it
  // would say little.
  if (column.frames > 1 && IsAnalogChannel(k)) {
    lines << tr("%1 frames in this column, from %2 to %3")
                 .arg(column.frames)
                 .arg(QString::fromStdString(FormatFixed2(column.min)), QString::fromStdString(FormatFixed2(column.max)));
  }
  // Uncertain frames are counted apart from column.frames, so this line can appear without the one
  // above.
  if (column.uncertain > 0) {
    lines << (column.uncertain == 1 ? tr("1 uncertain frame in this column, drawn hollow")
                                    : tr("%1 uncertain frames in this column, drawn hollow").arg(column.uncertain));
  }
  lines << tr("Click: open this frame in the main window");
  return lines.join(u'\n');
}

void HistoryWindow::PointClicked(const PixelColumn& column, double value) {
  if (!db_) return;
  // The same search as in PointText(), with the same arguments, so a click opens the frame that
  // the text described. Unlike there, a failure is told, because the user asked for something.
  const auto found = NearestFrame(*db_, Channel(), column.firstMs, column.lastMs, value);
  if (!found.ok()) {
    Tell(tr("Frame not opened"), QString::fromStdString(found.error.message));
    return;
  }
  // No frame found is not an error; the click just has no effect.
  if (!found.value) return;
  emit frameChosen(found.value->frame.sourceId, found.value->frame.id, Channel());
}

void HistoryWindow::ExportCommand() {
  if (!db_) return;
  QString path = chooser_ ? chooser_(this, true) : QString();
  if (path.isEmpty()) return;
  // The suffix also decides the format in ExportTo(), so a bare name becomes CSV.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  ExportTo(path);
}

bool HistoryWindow::ExportTo(const QString& path) {
  if (!db_) return false;
  const QFileInfo info(path);
  // Checked before the file is opened for writing, as are the link and file type checks below; a
  // refusal leaves the target untouched.
  if (IsDatabaseFile(path, path_)) {
    Tell(tr("Not exported"), tr("\"%1\" is the station database; it is left as it is. Choose another file.").arg(path));
    return false;
  }
  if (info.isSymLink()) {
    Tell(tr("Not exported"), tr("\"%1\" is a link; it is left as it is. Choose another file.").arg(path));
    return false;
  }
  if (info.exists() && !info.isFile()) {
    Tell(tr("Not exported"), tr("\"%1\" is not a regular file; it is left as it is.").arg(path));
    return false;
  }
  // Compared in lower case, so "DATA.JSONL" is written as JSON Lines. Any suffix other than these
  // two gives CSV.
  const QString suffix = info.suffix().toLower();
  const RowFormat format = suffix == QLatin1String("jsonl") || suffix == QLatin1String("json") ? RowFormat::kJsonLines
                                                                                               : RowFormat::kCsv;
  // 0 stands for all channels, which is free because channels count from 1.
  const int channel = allChannels_->isChecked() ? 0 : Channel();
  // Written to a temporary file that replaces the target only when complete.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    Tell(tr("Not exported"), tr("\"%1\" could not be written.\n\n%2").arg(path, file.errorString()));
    return false;
  }
  // Exports the view as zoomed or panned, not the whole span. Each piece is written as it comes,
  // and a short write counts as a failure.
  const auto written = WriteHistoryRows(*db_, plot_->ViewFrom(), plot_->ViewTo(), format, channel,
                                        [&file](std::string_view piece) {
                                          return file.write(piece.data(), static_cast<qint64>(piece.size())) ==
                                                 static_cast<qint64>(piece.size());
                                        });
  // The commit is reached only when all rows were written; otherwise the temporary file is dropped
  // and an existing target keeps its content.
  if (!written.ok() || !file.commit()) {
    file.cancelWriting();
    // The reason comes from the file if the rows were fine and the commit failed, otherwise from
    // the export.
    Tell(tr("Not exported"), tr("\"%1\" could not be written.\n\n%2")
                                 .arg(path, written.ok() ? file.errorString()
                                                         : QString::fromStdString(written.error.message)));
    return false;
  }
  notice_->setText(tr("Wrote %1 (%2) to \"%3\".")
                       .arg(Counted(written.value, tr("%1 frame"), tr("%1 frames")),
                            channel == 0 ? tr("all channels") : Title(channel), info.fileName()));
  return true;
}

void HistoryWindow::ImportCommand() {
  if (!db_) return;
  const QString file = chooser_ ? chooser_(this, false) : QString();
  if (!file.isEmpty()) StartImport(file);
}

bool HistoryWindow::StartImport(const QString& file) {
  // One import at a time; a second is refused quietly.
  if (!db_ || importer_->IsRunning()) return false;
  if (IsDatabaseFile(file, path_)) {
    Tell(tr("Not imported"), tr("\"%1\" is the station database itself.").arg(file));
    return false;
  }
  if (!importer_->Start(path_, file)) return false;
  import_->setEnabled(false);
  // Thousandths instead of bytes, because the bar takes int values and a large file's size would
  // not fit.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setFormat(tr("Importing %1: %p%").arg(QFileInfo(file).fileName()));
  progress_->show();
  cancel_->show();
  progressTimer_->start();
  return true;
}

bool HistoryWindow::IsImporting() const { return importer_->IsRunning(); }
// Only asks for the end and returns at once; the controls change when the import reports back
// through ImportFinished().
void HistoryWindow::CancelImport() { importer_->Cancel(); }
// On return ImportFinished() has run too, since the signal is emitted from within Wait() on this
// thread.
void HistoryWindow::WaitForImport() { importer_->Wait(); }

void HistoryWindow::ShowImportProgress() {
  const long long total = importer_->BytesTotal();
  // 3 MB read of 12 MB give 250, shown as 25%. The smaller of the two is used, so reading past the
  // expected size stops at 100%, and a total of 0 shows as no progress instead of dividing by
  // zero.
  progress_->setValue(total > 0 ? static_cast<int>(1000 * std::min(importer_->BytesRead(), total) / total) : 0);
}

void HistoryWindow::ImportFinished(const QString&, bool ok, const QString& message) {
  progressTimer_->stop();
  progress_->hide();
  cancel_->hide();
  import_->setEnabled(db_ && !db_->ReadOnly());
  // Done after a failure or a cancel as well, since frames stored before it are kept.
  Refresh();
  // After Refresh(), which may write to the same line and would cover the import's message.
  notice_->setText(message);
  if (!ok) Tell(tr("Import failed"), message);
}

void HistoryWindow::Tell(const QString& title, const QString& text) {
  // With no messenger set, the message is dropped; callers do not depend on an answer.
  if (messenger_) messenger_(this, title, text);
}

}  // namespace tirvo
