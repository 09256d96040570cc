// history_import.cpp - The background import and its report in plain words.
#include "history_import.h"

#include <QFile>
#include <QFileInfo>

#include "counted.h"
#include "station/frame_import.h"

namespace tirvo {

// Imports a file on a worker thread and reports back on the thread that owns the object. Start()
// hands the worker copies of both paths; the worker publishes its progress through atomics and
// leaves the outcome in plain members. It then queues Finish(), which joins the thread before it
// reads those members and emits `finished`. Wait() calls Finish() directly.
HistoryImport::HistoryImport(QObject* parent) : QObject(parent) {}

HistoryImport::~HistoryImport() {
  cancel_ = true;
  // Destroying a std::thread that is still joinable would end the program.
  if (thread_.joinable()) thread_.join();
}

bool HistoryImport::Start(const QString& databasePath, const QString& file) {
  // The thread stays joinable until Finish() joins it, so an import whose work is done but not yet
  // reported still counts as running.
  if (thread_.joinable()) return false;
  cancel_ = false;
  read_ = 0;
  // Gives the progress bar a total before the first progress call arrives.
  total_ = QFileInfo(file).size();
  file_ = file;
  thread_ = std::thread([this, db = databasePath.toStdString(), path = file.toStdString()] {
    // A connection of its own: a connection is used by one thread at a time.
    auto opened = StationDatabase::Open(db);
    if (!opened.ok()) {
      ok_ = false;
      message_ = QString::fromStdString(opened.error.message);
    } else {
      ImportOptions options;
      options.cancel = &cancel_;
      options.progress = [this](long long read, long long total) {
        read_ = read;
        total_ = total;
      };
      const auto result = ImportFrameFile(*opened.value, path, options);
      const ImportReport& r = result.value;
      frames_ = r.frames;
      added_ = r.added;
      ok_ = result.ok();
      const QString name = QFileInfo(file_).fileName();
      // "12 frames read, 3 of them new"; "1 frame read, new".
      const QString read = r.frames == 1 ? (r.added == 1 ? tr("1 frame read, new") : tr("1 frame read, stored before"))
                                         : tr("%1 frames read, %2 of them new").arg(r.frames).arg(r.added);
      if (!result.ok()) {
        message_ = tr("Importing \"%1\" failed after %2: %3")
                       .arg(name, Counted(r.added, tr("%1 new frame"), tr("%1 new frames")),
                            QString::fromStdString(result.error.message));
      } else if (r.cancelled) {
        message_ = tr("Import of \"%1\" cancelled: %2; they are kept.").arg(name, read);
      } else {
        message_ = tr("Imported \"%1\": %2.").arg(name, read);
        if (r.badLines > 0) message_ += Counted(r.badLines, tr(" %1 line could not be read."), tr(" %1 lines could not be read."));
      }
    }
    // Queued, because a thread cannot join itself: Finish() has to run on the object's own thread.
    QMetaObject::invokeMethod(this, &HistoryImport::Finish, Qt::QueuedConnection);
  });
  return true;
}

void HistoryImport::Wait() {
  if (thread_.joinable()) Finish();
}

void HistoryImport::Finish() {
  if (!thread_.joinable()) return;  // Wait() has told it already
  thread_.join();
  emit finished(file_, ok_, message_, frames_, added_);
}

}  // namespace tirvo
