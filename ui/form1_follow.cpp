// form1_follow.cpp - The main window's live session: following a CW decoder's capture.
#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include "background_load.h"
#include "decoder/display_text.h"
#include "decoder/live_pass.h"
#include "form1.h"
#include "station/capture_follower.h"
#include "station/frame_sharer.h"

namespace tirvo {
namespace {
// How long the live indication stays lit after text arrived, in milliseconds.
constexpr int kLiveLitMs = 700;
}  // namespace

void Form1::ConnectFollower() {
  follower_ = new CaptureFollower(this);
  connect(follower_, &CaptureFollower::beaconReceived, this,
          [this](const QByteArray& frame, const QByteArray& text, const ReceptionTime& time, qint64) {
            AddFollowedBeacon(frame, text, time);
          });
  connect(follower_, &CaptureFollower::restarted, this, &Form1::RestartFollowedSession);
  connect(follower_, &CaptureFollower::fileStateChanged, this, &Form1::ShowFollowState);
  connect(follower_, &CaptureFollower::textArrived, this, [this] {
    followLive_->setStyleSheet(QStringLiteral("color: #1a9c2c;"));
    followLiveTimer_->start(kLiveLitMs);
  });
  connect(followLiveTimer_, &QTimer::timeout, this, [this] { followLive_->setStyleSheet(QStringLiteral("color: #9a9a9a;")); });
}

bool Form1::IsFollowing() const { return following_; }

void Form1::FollowCommand() {
  const QString path = chooser_ ? chooser_(this) : QString();
  if (!path.isEmpty()) StartFollowing(path);
}

void Form1::StartFollowing(const QString& path) {
  DiscardLoad();
  StopFollowing();
  const QString error = follower_->Start(path);
  if (!error.isEmpty()) {
    messenger_(this, tr("Cannot follow the capture"), tr("The capture \"%1\" cannot be followed.\n\n%2").arg(path, error));
    return;
  }
  // A new session: the text area is emptied (a pass of its own), then the
  // store starts at frame 1 and grows as the capture brings frames. No
  // header file is written: the capture is the decoder's, not a log.
  InitChannels();
  text7_->setText(path);
  EmptyText8();
  BeginPass(store_);
  framesSource_ = path;
  readLogs_.insert(QFileInfo(path).canonicalFilePath());
  following_ = true;
  stopFollowing_->setEnabled(true);
  RefreshAfterPass();
  statusBar()->clearMessage();
  followLive_->setText(QStringLiteral("\u25CF"));
  followLive_->setStyleSheet(QStringLiteral("color: #9a9a9a;"));
  followLive_->setToolTip(tr("Lights up as the decoder writes"));
  followLive_->show();
  followState_->show();
  ShowFollowState();
}

void Form1::StopFollowing() {
  if (!following_) return;
  following_ = false;
  follower_->Stop();
  stopFollowing_->setEnabled(false);
  followLive_->hide();
  followState_->hide();
  followLiveTimer_->stop();
  ShowStoreNotice();
}

void Form1::AddFollowedBeacon(const QByteArray& frame, const QByteArray& text, const ReceptionTime& time) {
  if (!following_) return;
  // A received frame with its time goes to the database while sharing is on.
  if (sharer_ && !frame.isEmpty()) {
    const int norad = station_.noradId;
    QMetaObject::invokeMethod(sharer_, [sharer = sharer_, text, time, norad] { sharer->Offer(text, time, norad); },
                              Qt::QueuedConnection);
  }
  // The navigator follows the newest frame unless the user moved it away.
  // Frames that arrive together (a capture read for the first time) are
  // shown by one refresh, on the next turn of the event loop.
  if (!followRefreshPending_) {
    followAtNewest_ = store_.FrameCount == 0 || hscroll1_->value() >= store_.FrameCount;
    followRolled_ = 0;
    followNewPass_ = false;
  }
  const LiveResult result =
      AddLiveFrame(store_, std::string_view(frame.constData(), static_cast<std::size_t>(frame.size())), time);
  if (result == LiveResult::kNoFrame) return;
  if (result == LiveResult::kRolled) ++followRolled_;
  if (result == LiveResult::kNewPass) followNewPass_ = true;
  if (!followRefreshPending_) {
    followRefreshPending_ = true;
    QTimer::singleShot(0, this, &Form1::RefreshFollowedFrames);
  }
}

void Form1::RefreshFollowedFrames() {
  followRefreshPending_ = false;
  if (!following_) return;
  int position = std::max(1, hscroll1_->value() - followRolled_);  // the same frame stays in view
  if (followNewPass_) position = 1;
  if (followAtNewest_) position = store_.FrameCount;
  hscroll1_->setEnabled(true);
  hscroll1_->setRange(1, std::max<int>(1, store_.FrameCount));
  hscroll1_->setValue(position);
  // The slot under the navigator may hold another frame now: show it in any case.
  NavigatorChanged(hscroll1_->value());
  ShowStoreNotice();
  DrawChannelChart(std::max(1, selection_->checkedId()));
  ShowFollowState();
}

// The decoder started its capture again: so does the session.
void Form1::RestartFollowedSession() {
  BeginPass(store_);
  RefreshAfterPass();
  statusBar()->showMessage(tr("The capture started again from its beginning."));
  ShowFollowState();
}

void Form1::ShowFollowState() {
  if (!following_) return;
  const QString name = QFileInfo(follower_->Path()).fileName();
  QString text;
  switch (follower_->State()) {
    case CaptureFollower::FileState::kFollowing:
    case CaptureFollower::FileState::kReplaced:
      text = follower_->State() == CaptureFollower::FileState::kReplaced
                 ? tr("Following %1 (replaced by a new file)").arg(name)
                 : tr("Following %1").arg(name);
      if (store_.FrameCount > 0) {
        const auto& last = store_.Frames(store_.FrameCount).Received;
        text += tr(": %1 frames").arg(store_.FrameLinesSeen);
        if (last) text += tr(", the last at %1").arg(QString::fromStdString(ShortUtc(*last)));
      }
      followState_->setStyleSheet(QString());
      break;
    case CaptureFollower::FileState::kMissing:
      text = tr("%1 was deleted; waiting for it to come back").arg(name);
      followState_->setStyleSheet(QStringLiteral("color: #c00000;"));
      break;
  }
  followState_->setText(text);
}

}  // namespace tirvo
