// form1_database.cpp - File > Station Database: choosing or making the file the window keeps its frames in.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>

#include "form1.h"
#include "history_window.h"
#include "session/frame_archive.h"
#include "session/session.h"
#include "station/station_database.h"

namespace tirvo {

QString Form1::DatabaseInUse() const {
  if (const FrameArchive* archive = session_->Archive()) return archive->Path();
  const QString chosen = ChosenDatabasePath();
  return chosen.isEmpty() ? QString::fromStdString(DefaultDatabasePath()) : chosen;
}

QString Form1::ChooseDatabaseFile(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent, tr("Station Database"));
  // A new name makes a new database; an existing database is opened as it
  // is, never replaced, so no question about overwriting is asked.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setLabelText(QFileDialog::Accept, tr("&Use"));
  const QString databases = tr("Station databases (*.sqlite *.db)");
  dialog.setNameFilters({databases, tr("All files (*)")});
  dialog.selectNameFilter(databases);
  dialog.setDefaultSuffix(QStringLiteral("sqlite"));
  if (!current.isEmpty()) {
    dialog.setDirectory(QFileInfo(current).absolutePath());
    dialog.selectFile(QFileInfo(current).fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void Form1::StationDatabaseCommand() {
  const QString path = databaseChooser_ ? databaseChooser_(this) : QString();
  if (!path.isEmpty()) UseDatabase(path);
}

bool Form1::UseDatabase(const QString& chosen) {
  const QString path = QFileInfo(chosen).absoluteFilePath();
  // Tried on its own first: a file that is no station database, or a damaged
  // one, is left as it is and the database in use stays.
  {
    auto opened = StationDatabase::Open(path.toStdString());
    DbError error = opened.error;
    if (opened.ok()) error = opened.value->Check();
    if (error) {
      messenger_(this, tr("Database not changed"),
                 tr("%1\n\nFrames are still kept in \"%2\".").arg(QString::fromStdString(error.message), DatabaseInUse()));
      return false;
    }
  }
  session_->OpenDatabase(path);
  SaveChosenDatabasePath(path == QString::fromStdString(DefaultDatabasePath()) ? QString() : path);
  if (const QString problem = session_->DatabaseProblem(); !problem.isEmpty()) {
    ShowDatabaseProblem(problem);
  } else {
    databaseState_->hide();
    databaseState_->setToolTip(QString());
  }
  // The History window shows the database in use: an open one is opened anew on it.
  if (auto* history = findChild<HistoryWindow*>(QStringLiteral("History"), Qt::FindDirectChildrenOnly)) {
    const bool shown = history->isVisible();
    delete history;
    if (shown) HistoryCommand();
  }
  Note(tr("Frames are kept in \"%1\".").arg(path));
  return true;
}

}  // namespace tirvo
