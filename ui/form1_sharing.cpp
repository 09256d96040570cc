// form1_sharing.cpp - The main window's view of the station: its dialog, the sharing state and the database's state.
#include <QLabel>
#include <QStatusBar>

#include "form1.h"
#include "session/session.h"
#include "station/frame_sharer.h"
#include "station_dialog.h"

namespace tirvo {

void Form1::StationCommand() {
  StationDialog dialog(session_->Station(), this);
  if (dialog.exec() == QDialog::Accepted) ApplyStation(dialog.Settings());
}

void Form1::ApplyStation(const StationSettings& station) {
  station.Save();
  session_->SetStation(station);
  if (session_->IsSharing()) {
    if (shareState_->isHidden()) shareState_->setText(tr("Sharing frames"));
    shareState_->show();
  } else {
    shareState_->hide();
  }
}

const StationSettings& Form1::Station() const { return session_->Station(); }

bool Form1::IsSharing() const { return session_->IsSharing(); }

void Form1::ShowShareStatus(const ShareStatus& status) {
  if (!session_->IsSharing()) return;
  QString text = tr("Shared %1, %2 waiting").arg(status.sent).arg(status.waiting);
  if (status.dropped > 0) text += tr(", %1 refused").arg(status.dropped);
  // The problem is the one that holds now: it goes with the next success.
  if (!status.problem.isEmpty()) text += QStringLiteral(": ") + status.problem;
  shareState_->setText(text);
  // The line may be too narrow for the whole text: the tooltip has all of it.
  shareState_->setToolTip(text + QStringLiteral("\n") +
                          (status.lastError.isEmpty() ? tr("Frames are shared with %1").arg(session_->Station().serverUrl)
                                                      : status.lastError));
  shareState_->setStyleSheet(status.lastError.isEmpty() ? QString() : QStringLiteral("color: #c00000;"));
}

// The database could not be opened or written: frames are not kept, the
// rest works; the tooltip says why and where the file is, which is left as it is.
void Form1::ShowDatabaseProblem(const QString& message) {
  databaseState_->setText(tr("Frames not kept"));
  databaseState_->setToolTip(message + tr("\n\nFile > Station Database\u2026 chooses another file or makes a new one."));
  databaseState_->show();
}

}  // namespace tirvo
