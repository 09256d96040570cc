// form1_follow.cpp - The main window's view of a live session: following a CW decoder's capture.
#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include "counted.h"
#include "decoder/display_text.h"
#include "form1.h"
#include "session/capture_source.h"
#include "session/session.h"
#include "station/frame_sharer.h"

namespace tirvo {
namespace {
// How long the live indication stays lit after text arrived, in milliseconds.
constexpr int kLiveLitMs = 700;
}  // namespace

void Form1::ConnectSession() {
  connect(session_.get(), &Session::batchFinished, this, &Form1::FinishLoad);
  connect(session_.get(), &Session::sourceEnded, this, &Form1::SourceEnded);
  connect(session_.get(), &Session::liveFramesAdded, this, &Form1::RefreshLiveFrames);
  connect(session_.get(), &Session::liveRestarted, this, &Form1::RestartLivePass);
  connect(session_.get(), &Session::shareStatusChanged, this, &Form1::ShowShareStatus);
  connect(session_.get(), &Session::databaseFailed, this, &Form1::ShowDatabaseProblem);
  connect(session_.get(), &Session::databaseRecovered, databaseState_, &QLabel::hide);
  connect(followLiveTimer_, &QTimer::timeout, this, [this] { followLive_->setStyleSheet(QStringLiteral("color: #9a9a9a;")); });
}

void Form1::Note(const QString& text) { statusBar()->showMessage(text, noteMs_); }

bool Form1::IsFollowing() const { return session_->IsLive(); }

QString Form1::ChooseCaptureFile(QWidget* parent) {
  QFileDialog dialog(parent, tr("Follow a Capture"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::Accept, tr("&Follow"));
  const QString captures = tr("Captures (*.log *.txt)");
  dialog.setNameFilters({captures, tr("All files (*)")});
  dialog.selectNameFilter(captures);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void Form1::FollowCommand() {
  const QString path = captureChooser_ ? captureChooser_(this) : QString();
  if (!path.isEmpty()) StartFollowing(path);
}

void Form1::StartFollowing(const QString& path) {
  // The new capture is opened before anything ends: one that cannot be
  // followed leaves the load, the session and the frames as they were.
  auto source = std::make_unique<CaptureSource>(path);
  const QString error = source->Start();
  if (!error.isEmpty()) {
    messenger_(this, tr("Cannot follow the capture"), tr("The capture \"%1\" cannot be followed.\n\n%2").arg(path, error));
    return;
  }
  // A new session: the text area is emptied (a pass of its own), then the
  // store starts at frame 1 and grows as the capture brings frames. No
  // header file is written: the capture is the decoder's, not a log.
  session_->EndSources();
  InitChannels();
  text7_->setText(path);
  EmptyText8();
  LiveSource* live = source.get();
  connect(live, &LiveSource::stateChanged, this, &Form1::ShowLiveState);
  connect(live, &LiveSource::event, this, &Form1::Note);
  connect(live, &LiveSource::activity, this, [this] {
    followLive_->setStyleSheet(QStringLiteral("color: #1a9c2c;"));
    followLiveTimer_->start(kLiveLitMs);
  });
  session_->StartLive(std::move(source));
  stopFollowing_->setEnabled(true);
  // The capture's frames so far come on the next turn of the event loop.
  ShowNoFrames();
  statusBar()->clearMessage();
  followLive_->setText(QStringLiteral("\u25CF"));
  followLive_->setStyleSheet(QStringLiteral("color: #9a9a9a;"));
  followLive_->setToolTip(tr("Lights up as the decoder writes"));
  followLive_->show();
  followState_->show();
  ShowLiveState();
}

void Form1::StopFollowing() { session_->StopLive(); }

// Whatever filled the store stopped: a load's progress and a live session's
// indications go.
void Form1::SourceEnded() {
  if (!session_->IsReading()) {
    HideLoadProgress();
    SetBusy(false);
  }
  if (!session_->IsLive()) {
    stopFollowing_->setEnabled(false);
    followLive_->hide();
    followState_->hide();
    followLiveTimer_->stop();
    ShowStoreNotice();
  }
}

void Form1::RefreshLiveFrames(int rolled, bool newPass) {
  const TelemetryStore& store = session_->Store();
  // The navigator follows the newest frame unless the user moved it away;
  // otherwise the same frame stays in view as older ones give way.
  const bool atNewest = hscroll1_->value() >= hscroll1_->maximum();
  int position = std::max(1, hscroll1_->value() - rolled);
  if (newPass) position = 1;
  if (atNewest) position = store.FrameCount;
  hscroll1_->setEnabled(true);
  hscroll1_->setRange(1, std::max<int>(1, store.FrameCount));
  hscroll1_->setValue(position);
  // The slot under the navigator may hold another frame now: show it in any case.
  NavigatorChanged(hscroll1_->value());
  ShowStoreNotice();
  DrawChannelChart(std::max(1, selection_->checkedId()));
  ShowLiveState();
}

// The decoder started its capture again: so does the pass.
void Form1::RestartLivePass() {
  if (session_->Store().FrameCount == 0) {
    ShowNoFrames();
  } else {
    RefreshAfterPass();
  }
  ShowLiveState();
}

void Form1::ShowLiveState() {
  const LiveSource* live = session_->Live();
  if (!live) return;
  const TelemetryStore& store = session_->Store();
  QString text = live->StateText();
  if (!live->StateIsProblem() && store.FrameCount > 0) {
    const auto& last = store.Frames(store.FrameCount).Received;
    text += QStringLiteral(": ") + Counted(store.FrameLinesSeen, tr("%1 frame"), tr("%1 frames"));
    if (last) text += tr(", the last at %1").arg(QString::fromStdString(ShortUtc(*last)));
  }
  followState_->setText(text);
  followState_->setStyleSheet(live->StateIsProblem() ? QStringLiteral("color: #c00000;") : QString());
  // The line may be too narrow for the whole text: the tooltip has all of it.
  QString tip = text + QStringLiteral("\n") + tr("File: \"%1\"").arg(live->Path());
  if (session_->Garbled() > 0) {
    const long long garbled = session_->Garbled();
    tip += garbled == 1 ? tr("\n1 garbled beacon: heard, but its characters are no frame; not shown, never shared")
                        : tr("\n%1 garbled beacons: heard, but their characters are no frame; not shown, never shared")
                              .arg(garbled);
  }
  followState_->setToolTip(tip);
}

}  // namespace tirvo
