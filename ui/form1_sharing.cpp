// form1_sharing.cpp - The main window's sharing: the station dialog, the sharer on a thread of
// its own, and the sharing state below the window.
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QThread>

#include "form1.h"
#include "station/frame_sharer.h"
#include "station_dialog.h"

namespace tirvo {

void Form1::StationCommand() {
  StationDialog dialog(station_, this);
  if (dialog.exec() == QDialog::Accepted) ApplyStation(dialog.Settings());
}

void Form1::ApplyStation(const StationSettings& station) {
  station.Save();
  station_ = station;
  if (station_.SharingOn()) {
    StartSharing();
  } else {
    StopSharing();
  }
}

// Requests, their replies and the queue's files are handled on a thread of
// their own, so that sharing never slows decoding or typing.
void Form1::StartSharing() {
  if (!sharer_) {
    shareThread_ = new QThread(this);
    shareThread_->setObjectName("Sharing");
    sharer_ = new FrameSharer();
    sharer_->moveToThread(shareThread_);
    connect(sharer_, &FrameSharer::statusChanged, this, &Form1::ShowShareStatus);  // queued: another thread
    shareThread_->start();
    shareState_->setText(tr("Sharing frames"));
    shareState_->show();
  }
  QMetaObject::invokeMethod(sharer_, [sharer = sharer_, station = station_] { sharer->SetStation(station); },
                            Qt::QueuedConnection);
}

void Form1::StopSharing() {
  if (!sharer_) return;
  // The sharer ends in its own thread; what waits stays in its queue on disk.
  QMetaObject::invokeMethod(sharer_, [sharer = sharer_] { delete sharer; }, Qt::BlockingQueuedConnection);
  sharer_ = nullptr;
  shareThread_->quit();
  shareThread_->wait();
  delete shareThread_;
  shareThread_ = nullptr;
  shareState_->hide();
}

void Form1::ShowShareStatus(const ShareStatus& status) {
  if (!sharer_) return;
  QString text = tr("Shared %1, %2 waiting").arg(status.sent).arg(status.waiting);
  if (status.dropped > 0) text += tr(", %1 refused").arg(status.dropped);
  if (!status.problem.isEmpty()) text += QStringLiteral(": ") + status.problem;
  shareState_->setText(text);
  shareState_->setToolTip(status.lastError.isEmpty() ? tr("Frames are shared with %1").arg(station_.serverUrl)
                                                     : status.lastError);
  shareState_->setStyleSheet(status.lastError.isEmpty() ? QString() : QStringLiteral("color: #c00000;"));
}

}  // namespace tirvo
