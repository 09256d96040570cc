// form1_files.cpp - The main window's file commands: opening logs (also by drop), loading them
// in the background with progress and cancel, and the CSV export.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <utility>

#include "decoder/frames_csv.h"
#include "form1.h"
#include "session/log_source.h"
#include "session/network_pass_source.h"
#include "session/pass_source.h"
#include "session/recording_source.h"
#include "session/session.h"

namespace tirvo {
namespace {

// A load that lasts longer than this shows its progress and a Cancel button.
constexpr int kProgressDelayMs = 500;
constexpr int kProgressStepMs = 100;

QString Decoded(const std::string& text) { return QString::fromStdString(text); }  // paths are UTF-8

// A local file dragged over the window, or over its text area, can be dropped.
QString DroppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return {};
  const QUrl url = mime->urls().constFirst();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QFileInfo fa(a), fb(b);
  if (fa == fb) return true;
  // Two names of one file (a link, "..", another spelling): compare what they lead to.
  const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
  return !ca.isEmpty() && ca == cb;
}

}  // namespace

QString Form1::ChooseLogFile(QWidget* parent) {
  QFileDialog dialog(parent, tr("Open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // the user may also type a name
  // On this platform "*.*" would hide names without a dot; "*" shows every file.
  const QString logFilter = QStringLiteral("Log Files (Text Files (*.txt)");
  dialog.setNameFilters({logFilter, QStringLiteral("All Files (*)")});
  dialog.selectNameFilter(logFilter);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void Form1::OpenLogCommand() { OpenLog(chooser_ ? chooser_(this) : QString()); }

void Form1::OpenLog(const QString& path) {
  StopFollowing();
  Store().LogFileName = path.toStdString();
  InitChannels();
  text7_->setText(path);
  if (!path.isEmpty()) LoadLogFile(path);
}

bool Form1::IsLoading() const { return session_->IsReading(); }
QString Form1::FramesSource() const { return session_->FramesSource(); }

void Form1::LoadLogFile(const QString& path) {
  // A recording is told by its content, whatever its name: its beacons are
  // heard by the program's own decoder. No header file is written for it.
  if (RecordingSource::IsRecording(path)) {
    LoadRecording(path);
    return;
  }
  // The log is checked before anything is written or changed: a log that
  // cannot be read leaves the header file, the frames and the window alone,
  // and the file name box goes back to the file the frames came from.
  QString openError;
  std::unique_ptr<LogSource> log = LogSource::Open(path, openError);
  if (!log) {
    text7_->setText(session_->FramesSource());
    messenger_(this, tr("Cannot open the log"), tr("The log \"%1\" cannot be opened.\n\n%2").arg(path, openError));
    return;
  }
  // One pass over the store at a time: a load still running gives way.
  session_->EndSources();
  Store().InfoFilePath = InfoPathFor(path.toStdString());
  loadHeader_ = log->WriteHeader(Store().InfoFilePath);
  BeginPass(Store());
  EmptyText8();
  SetBusy(true);
  session_->StartBatch(std::move(log));
  loadProgressTimer_->start(kProgressDelayMs);
}

void Form1::LoadRecording(const QString& path) {
  QString openError;
  std::unique_ptr<RecordingSource> recording = RecordingSource::Open(path, openError);
  if (!recording) {
    text7_->setText(session_->FramesSource());
    messenger_(this, tr("Cannot open the recording"),
               tr("The recording \"%1\" cannot be opened.\n\n%2").arg(path, openError));
    return;
  }
  session_->EndSources();
  BeginPass(Store());
  EmptyText8();
  SetBusy(true);
  session_->StartBatch(std::move(recording));
  loadProgressTimer_->start(kProgressDelayMs);
}

QStringList Form1::ChoosePassRecordings(QWidget* parent) {
  QFileDialog dialog(parent, tr("Open Pass Recordings"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  const QString sound = tr("Recordings (*.ogg *.wav *.flac *.mp3 *.opus)");
  dialog.setNameFilters({sound, tr("All Files (*)")});
  dialog.selectNameFilter(sound);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void Form1::OpenPassCommand() { OpenPass(passChooser_ ? passChooser_(this) : QStringList()); }

void Form1::OpenPass(const QStringList& paths) {
  if (paths.isEmpty()) return;
  QString openError;
  std::unique_ptr<PassSource> pass = PassSource::Open(paths, openError);
  if (!pass) {
    messenger_(this, tr("Cannot open the recordings"), tr("The recordings cannot be opened together.\n\n%1").arg(openError));
    return;
  }
  StopFollowing();
  session_->EndSources();
  Store().LogFileName = paths.constFirst().toStdString();
  InitChannels();
  text7_->setText(paths.size() == 1 ? paths.constFirst() : tr("%1 and %n more", "", static_cast<int>(paths.size() - 1)).arg(paths.constFirst()));
  BeginPass(Store());
  EmptyText8();
  SetBusy(true);
  session_->StartBatch(std::move(pass));
  loadProgressTimer_->start(kProgressDelayMs);
}

void Form1::NetworkPassCommand() {
  if (!networkPassAsker_) return;
  if (const std::optional<NetworkPassRequest> request = networkPassAsker_(this)) OpenNetworkPass(*request);
}

void Form1::OpenNetworkPass(NetworkPassRequest request) {
  if (request.cacheFolder.isEmpty()) {
    request.cacheFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("satnogs"));
  }
  networkNorad_ = request.noradId;
  networkServer_ = request.server;
  auto source = std::make_unique<NetworkPassSource>(std::move(request));
  StopFollowing();
  session_->EndSources();
  Store().LogFileName = source->Path().toStdString();
  InitChannels();
  text7_->setText(source->Path());
  BeginPass(Store());
  EmptyText8();
  SetBusy(true);
  networkLoad_ = source->Path();
  session_->StartBatch(std::move(source));
  loadProgressTimer_->start(kProgressDelayMs);
}

void Form1::WaitForLoad() { session_->WaitForReading(); }

void Form1::CancelLoad() { session_->CancelReading(); }

void Form1::FinishLoad(const QString& path, const BatchOutcome& outcome, double fraction) {
  // A network pass given up for another load never finished: only its own end is a network pass's.
  const bool network = !networkLoad_.isEmpty() && std::exchange(networkLoad_, QString()) == path;
  // Audio that gave no frame leaves the window as empty as it is before
  // anything is opened; a log's pass shows its first slot, as it always has.
  if (Store().FrameCount == 0 && (network || RecordingSource::IsRecording(path))) {
    ShowNoFrames();
  } else {
    RefreshAfterPass();
  }
  if (outcome.cancelled) {
    Note(tr("Loading stopped at %1% of \"%2\": the frames read so far are shown.")
             .arg(static_cast<int>(100 * fraction))
             .arg(QFileInfo(path).fileName()));
  } else {
    statusBar()->clearMessage();
  }
  switch (loadHeader_.result) {
    case HeaderResult::kWritten:
    case HeaderResult::kIsTheLog:
      break;
    case HeaderResult::kKeptOtherFile:
    case HeaderResult::kNotAFile:
      messenger_(this, tr("Header file not written"),
                 tr("The log was loaded. Its header file was not written, because \"%1\" is already there and "
                    "was left as it is.\n\n%2")
                     .arg(Decoded(Store().InfoFilePath), QString::fromStdString(loadHeader_.reason)));
      break;
    case HeaderResult::kFailed:
      messenger_(this, tr("Header file not written"),
                 tr("The log was loaded, but its header file \"%1\" could not be written.\n\n%2")
                     .arg(Decoded(Store().InfoFilePath), QString::fromLocal8Bit(loadHeader_.reason)));
      break;
  }
  loadHeader_ = {};
  if (network) {
    if (!outcome.error.isEmpty() && Store().FrameCount == 0) {
      messenger_(this, tr("Network pass not decoded"), tr("Nothing could be decoded of \"%1\".\n\n%2").arg(path, outcome.error));
    } else if (!outcome.error.isEmpty()) {
      messenger_(this, tr("Network pass not decoded to its end"),
                 tr("The observations of \"%1\" could not all be decoded; the frames heard are shown.\n\n%2").arg(path, outcome.error));
    } else if (!outcome.note.isEmpty()) {
      messenger_(this, tr("Observations skipped"), tr("The frames of the other observations are shown.\n\n%1").arg(outcome.note));
    }
  } else if (!outcome.error.isEmpty() && RecordingSource::IsRecording(path)) {
    messenger_(this, tr("Recording not read to its end"),
               tr("Reading \"%1\" stopped part-way; the frames heard up to that point are shown.\n\n%2")
                   .arg(path, outcome.error));
  } else if (!outcome.error.isEmpty()) {
    messenger_(this, tr("Log not read to its end"),
               tr("Reading \"%1\" failed part-way; the frames decoded up to that point are shown.\n\n%2")
                   .arg(path, outcome.error));
  }
}

void Form1::ShowLoadProgress() {
  if (!session_->IsReading()) return;
  if (!loadProgress_->isVisible()) {
    loadProgress_->show();
    loadCancel_->show();
    loadProgressTimer_->start(kProgressStepMs);
  }
  // In KiB, so that any size fits the bar's int range.
  const long long size = session_->ReadingSize();
  loadProgress_->setRange(0, static_cast<int>(std::max(1LL, size / 1024)));
  loadProgress_->setValue(static_cast<int>(std::min(session_->ReadingDone(), size) / 1024));
  // One line in the bar: a long name is shortened in its middle, and is whole in the tooltip.
  const QString name = QFileInfo(session_->ReadingPath()).fileName();
  const QString full = tr("Reading %1: %p%");
  const QFontMetrics metrics = loadProgress_->fontMetrics();
  const int room = loadProgress_->maximumWidth() - 2 * metrics.averageCharWidth() -
                   metrics.horizontalAdvance(QString(full).replace(QStringLiteral("%1"), QString()).replace(QStringLiteral("%p"), QStringLiteral("100")));
  loadProgress_->setFormat(full.arg(metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0))));
  loadProgress_->setToolTip(session_->ReadingPath());
}

void Form1::HideLoadProgress() {
  loadProgressTimer_->stop();
  loadProgress_->hide();
  loadCancel_->hide();
}

void Form1::closeEvent(QCloseEvent* event) {
  session_->EndSources();
  QMainWindow::closeEvent(event);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  OpenLog(path);
}

// The text area would insert a dropped file's address as text; a file
// opens as a log instead. Dropped text still goes into the area.
bool Form1::HandleFileDrop(QObject* watched, QEvent* event) {
  if (watched != text8_->viewport()) return false;
  if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop) {
    return false;
  }
  auto* drop = static_cast<QDropEvent*>(event);
  if (DroppedFile(drop->mimeData()).isEmpty()) return false;
  if (event->type() == QEvent::Drop) {
    dropEvent(drop);
  } else {
    drop->acceptProposedAction();
  }
  return true;
}

QString Form1::ChooseCsvFile(QWidget* parent) {
  return QFileDialog::getSaveFileName(parent, tr("Export CSV"), QString(), tr("CSV Files (*.csv);;All Files (*)"));
}

void Form1::ExportCsvCommand() {
  if (Store().FrameCount <= 0) {
    messenger_(this, tr("Nothing to export"),
               tr("There are no frames to export yet. Paste beacon lines or open a log first."));
    return;
  }
  QString path = saveChooser_ ? saveChooser_(this) : QString();
  if (path.isEmpty()) return;
  // A typed name without an extension gets the one the file is written in.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  // The log the frames on screen came from is never written over, whatever
  // File > Open did since (a cancelled or failed Open changes the file name),
  // and neither is any other log read in this session.
  if (SameFile(path, session_->FramesSource())) {
    messenger_(this, tr("Not exported"),
               tr("\"%1\" is the log the frames came from; it is left as it is. Choose another file.").arg(path));
    return;
  }
  if (session_->WasRead(path)) {
    messenger_(this, tr("Not exported"),
               tr("\"%1\" is a log opened in this session; it is left as it is. Choose another file.").arg(path));
    return;
  }
  // Written to a temporary file that replaces the target only when complete,
  // so a failure never leaves a half-written or emptied file behind.
  QSaveFile file(path);
  const std::string csv = FramesCsv(Store());
  if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
      !file.commit()) {
    messenger_(this, tr("Not exported"), tr("\"%1\" could not be written.\n\n%2").arg(path, file.errorString()));
    return;
  }
  const QString frames = Store().FrameCount == 1 ? tr("1 frame") : tr("%1 frames").arg(Store().FrameCount);
  Note(tr("Wrote %1 to \"%2\".").arg(frames, QFileInfo(path).fileName()));
}

}  // namespace tirvo
