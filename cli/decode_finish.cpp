// decode_finish.cpp - The end of a decode: the frames stored, the frames shared, each said in one line.
#include "decode_finish.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "archive_command.h"
#include "decode_archive.h"
#include "platform/interrupt.h"
#include "station/frame_sharer.h"

namespace tirvo {

// Starts and ends what goes along with a decode: storing its frames in the station database,
// sharing them with a server, and putting the row output in place. OpenDecodeArchive and
// StartSharing make the objects that take frames; FinishArchive and FinishSharing are given those
// objects once the last frame is in, and report the totals. Every message goes through Say to the
// caller's `errors` stream, and failure comes back as null, false or an exit status.
void Say(std::FILE* errors, const QString& text) {
  std::fprintf(errors, "tirvo2-decoder: %s\n", text.toLocal8Bit().constData());
}

std::unique_ptr<DecodeArchive> OpenDecodeArchive(const DecodeOptions& options, FrameSource source, std::FILE* errors) {
  QString error;
  auto archive = DecodeArchive::Open(DatabasePath(options.database), std::move(source), error);
  if (!archive) {
    Say(errors, error);
    return nullptr;
  }
  // The notice keeps the bare stream pointer, so `errors` must stay open as long as the archive
  // can flush.
  archive->SetNotice([errors](const QString& text) { Say(errors, text); });
  return archive;
}

// Null has two meanings: with `failed` false sharing was not asked for, with `failed` true the
// database could not be used and the reason is already said.
std::unique_ptr<FrameSharer> StartSharing(const DecodeOptions& options, std::FILE* errors, bool& failed) {
  failed = false;
  if (!options.submit) return nullptr;
  // Only the default database takes over the queue files of earlier versions.
  auto sharer = options.database.isEmpty() ? std::make_unique<FrameSharer>()
                                           : std::make_unique<FrameSharer>(ShareDatabase{options.database, QString()});
  // A dry run goes on in spite of a database error.
  if (!options.dryRun && !sharer->DatabaseError().isEmpty()) {
    Say(errors, sharer->DatabaseError());
    failed = true;
    return nullptr;
  }
  if (options.dryRun) sharer->SetDryRun(errors);
  sharer->SetStation(*options.submit);
  return sharer;
}

// Runs the event loop until the sharer is idle or the user interrupts, and only then reads the
// counts. Returns 3 when the server refused frames, otherwise 0, even if frames still wait.
int FinishSharing(FrameSharer& sharer, bool dryRun, std::FILE* errors) {
  while (!sharer.Idle() && !platform::Interrupted()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (platform::Interrupted()) sharer.Abort();
  const ShareStatus status = sharer.Status();
  if (!dryRun) {
    // Frames queued, shared or refused by an earlier run are not this run's
    // to share again: said apart, never as "0 of 0".
    const int before = status.ownSharedBefore + status.ownWaitingBefore + status.ownRefusedBefore;
    QString text;
    // With 0 offered and 5 from before, all 5 shared, the text is "all 5 frames of this run were
    // shared before"; if 2 of them still wait, the last branch gives the three counts.
    if (status.offered > 0 || before == 0) {
      text = QStringLiteral("shared %1 of this run's %2 frames; %3 wait for a later run")
                 .arg(status.ownSent)
                 .arg(status.offered)
                 .arg(status.ownWaiting);
      if (before > 0) text += QStringLiteral("; %1 more were in the queue before").arg(before);
    } else if (status.ownSharedBefore == before) {
      text = before == 1 ? QStringLiteral("this run's one frame was shared before")
                         : QStringLiteral("all %1 frames of this run were shared before").arg(before);
    } else {
      text = QStringLiteral("no frame of this run was new to the queue: %1 were shared before, %2 still wait from an "
                            "earlier run, %3 were refused before")
                 .arg(status.ownSharedBefore)
                 .arg(status.ownWaitingBefore)
                 .arg(status.ownRefusedBefore);
    }
    // `sent` also counts frames of other runs: 12 sent with 9 of this run's adds "also shared 3
    // frames".
    if (status.sent > status.ownSent) text += QStringLiteral("; also shared %1 frames queued before").arg(status.sent - status.ownSent);
    if (status.waiting > status.ownWaiting) {
      text += QStringLiteral("; the queue holds %1 frames in all, %2 of them from other runs or the window")
                  .arg(status.waiting)
                  .arg(status.waiting - status.ownWaiting);
    }
    Say(errors, text);
  }
  if (status.noTime > 0) {
    Say(errors, QStringLiteral("%1 frames were not shared: their reception time is not known").arg(status.noTime));
  }
  if (status.badTime > 0) {
    Say(errors, QStringLiteral("%1 frames were not shared: their reception time is before 1957 or more than a day after "
                               "this computer's clock")
                    .arg(status.badTime));
  }
  if (status.dropped > 0) {
    Say(errors, QStringLiteral("the server refused %1 frames; they are kept with its replies in %2")
                    .arg(status.dropped)
                    .arg(sharer.RejectedLogPath()));
    return 3;
  }
  // An error with nothing left waiting is not mentioned.
  if (!status.lastError.isEmpty() && status.waiting > 0) Say(errors, status.lastError);
  return 0;
}

bool CommitOutput(Output& output, const DecodeOptions& options, bool writeFailed, std::FILE* errors) {
  // After a failed write Commit is not even tried, so incomplete rows are never committed.
  if (!writeFailed && output.Commit()) return true;
  Say(errors, QStringLiteral("%1: %2").arg(options.output.isEmpty() ? QStringLiteral("standard output") : options.output,
                                           output.Error()));
  output.Discard();
  return false;
}

// A fault that can pass is a failure here too: the waiting frames are held only in the archive's
// memory and are lost with it.
bool FinishArchive(DecodeArchive& archive, std::FILE* errors) {
  if (!archive.Flush()) {
    Say(errors, QStringLiteral("%1 (%2 new frames were stored before)").arg(archive.Error()).arg(archive.Added()));
    return false;
  }
  Say(errors, QStringLiteral("stored %1 new frames of %2 in %3").arg(archive.Added()).arg(archive.Given()).arg(archive.Path()));
  return true;
}

}  // namespace tirvo
