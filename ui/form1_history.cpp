// form1_history.cpp - The main window's side of the history: View > History, and a stored frame opened from it.
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "form1.h"
#include "history_chart.h"
#include "history_window.h"
#include "session/session.h"
#include "session/stored_source.h"

namespace tirvo {

void Form1::HistoryCommand() {
  auto* history = findChild<HistoryWindow*>(QStringLiteral("History"), Qt::FindDirectChildrenOnly);
  if (!history) {
    // The session's database, also when it could not be opened, so that the
    // window tells what is wrong with it.
    history = new HistoryWindow(DatabaseInUse(), this);
    connect(history, &HistoryWindow::frameChosen, this, &Form1::OpenStoredFrame);
    connect(session_.get(), &Session::framesStored, history, [history] {
      if (history->isVisible()) history->Refresh();
    });
  }
  history->show();
  history->raise();
  history->activateWindow();
}

void Form1::OpenStoredFrame(std::int64_t sourceId, std::int64_t frameId, int channel) {
  const auto* history = findChild<HistoryWindow*>(QStringLiteral("History"), Qt::FindDirectChildrenOnly);
  const std::string database = (history ? history->DatabasePath() : DatabaseInUse()).toStdString();
  QString sourcePath;
  {
    OpenOptions options;
    options.readOnly = true;
    auto db = StationDatabase::Open(database, options);
    if (!db.ok()) {
      messenger_(this, tr("Frame not opened"), QString::fromStdString(db.error.message));
      return;
    }
    const auto source = db.value->Source(sourceId);
    if (!source.ok()) {
      messenger_(this, tr("Frame not opened"), QString::fromStdString(source.error.message));
      return;
    }
    sourcePath = QString::fromStdString(source.value.path);
  }
  StopFollowing();
  session_->EndSources();
  EmptyText8();
  auto stored = std::make_unique<StoredSource>(database, sourceId, frameId, sourcePath);
  const auto placement = stored->Result();
  text7_->setText(sourcePath);
  SetBusy(true);
  session_->StartBatch(std::move(stored));
  loadProgressTimer_->start(500);
  // After the pass's own ending (FinishLoad), the navigator goes to the chosen
  // frame. Only this pass's ending acts: one that was replaced was cancelled.
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(session_.get(), &Session::batchFinished, this,
                  [this, once, placement, sourcePath, channel](const QString& path, const BatchOutcome& outcome, double) {
                    disconnect(*once);
                    if (path != sourcePath || outcome.cancelled || placement->cancelled || placement->slot < 1) return;
                    // The channel the user was looking at in the history.
                    SelectChannel(std::clamp(channel, 1, static_cast<int>(kChannelCount)));
                    if (placement->passFrames > placement->last - placement->first + 1) {
                      chart_->SetNotice(tr("Frames %1 to %2 of this pass's %3 are shown, around the frame chosen in "
                                           "the history")
                                            .arg(placement->first)
                                            .arg(placement->last)
                                            .arg(placement->passFrames));
                    }
                    hscroll1_->setValue(placement->slot);
                    raise();
                    activateWindow();
                  });
}

}  // namespace tirvo
