// decode_sink.cpp - A decoded frame written as a row, kept in the station database and offered for sharing, in that order.
#include "decode_sink.h"

#include <QByteArray>
#include <QCoreApplication>

#include "decode_archive.h"
#include "decode_finish.h"
#include "input/decode_to_rows.h"
#include "station/frame_sharer.h"

namespace tirvo {

// Rows gather in rows_ and go to the output once a piece's worth waits or, when following, after
// each frame. A caller opens the sink, passes frames to Take and calls Between as it reads, then
// ends with Commit and Close, or with Discard, Abandon or Interrupted. Commit has to come before
// Close, which does not write the rows still waiting. A failed write stops nothing here:
// writeFailed_ remembers it for the caller to poll and for Commit to pass on. The options are held
// by reference and must outlive the sink.
DecodeSink::DecodeSink(const DecodeOptions& options, FrameRowWriter writer) : options_(options), writer_(std::move(writer)) {}

DecodeSink::~DecodeSink() = default;

std::unique_ptr<DecodeSink> DecodeSink::Open(const DecodeOptions& options, const std::optional<FrameSource>& source,
                                             FrameRowWriter writer, std::FILE* errors, int& status) {
  std::unique_ptr<DecodeSink> sink(new DecodeSink(options, std::move(writer)));
  // Set ahead, so that each early return below reports 1; it becomes 0 only once everything is
  // open.
  status = 1;
  if (options.archive && source) {
    sink->archive_ = OpenDecodeArchive(options, *source, errors);
    if (!sink->archive_) return nullptr;
  }
  if (const QString error = sink->output_.Open(options.output, options.follow); !error.isEmpty()) {
    Say(errors, QStringLiteral("%1: %2").arg(options.output, error));
    return nullptr;
  }
  // Sharing uses the same queue in the station database as the window: what
  // cannot be sent now waits for the next run, of either.
  bool sharingFailed = false;
  sink->sharer_ = StartSharing(options, errors, sharingFailed);
  if (sharingFailed) {
    sink->output_.Discard();
    return nullptr;
  }
  status = 0;
  sink->rows_ = sink->writer_.Header();
  // Between writes only after the size has reached kRowWritePiece, so the rows can run past it;
  // the extra room spares a reallocation then.
  sink->rows_.reserve(kRowWritePiece + 4096);
  // When following, the header goes out at once, and the flush puts a growing file in its place
  // before the first frame.
  if (options.follow) sink->WriteNow();
  return sink;
}

long long DecodeSink::Take(const DecodedFrame& f) {
  writer_.AppendRow(rows_, ++number_, f.frame, f.utc ? &*f.utc : nullptr, f.line, f.heard);
  if (archive_) {
    std::optional<AudioMeasures> measures;
    if (f.heard) measures = AudioMeasures{f.heard->snrDb, f.heard->wpm, f.heard->toneHz, f.heard->confidence};
    // Measures exist only when f.heard does, so the branch may dereference it; a combined frame
    // without them is stored as a plain one.
    if (f.combined && measures) {
      archive_->AddCombined(f.frame, f.text, f.utcMs, f.place, *measures, f.heard->stations, f.heardBy);
    } else {
      archive_->Add(f.frame, f.text, f.utcMs, f.minuteOnly, f.place, f.placeInLine, measures);
    }
    if (options_.follow || archive_->Full()) archive_->Flush();
  }
  if (sharer_) {
    // Text is shared as typed; a frame heard in audio only when certain.
    if (!f.heard || f.heard->certain) {
      sharer_->Offer(QByteArray(f.text.data(), static_cast<qsizetype>(f.text.size())), f.utc, options_.submit->noradId);
    } else {
      ++uncertain_;
    }
  }
  if (options_.follow) WriteNow();  // each frame as it arrives
  return number_;
}

void DecodeSink::AppendRow(long long number, std::string_view frame, const ReceptionTime* utc, const HeardDetails& heard) {
  writer_.AppendRow(rows_, number, frame, utc, 0, &heard);
}

void DecodeSink::Between() {
  if (sharer_) QCoreApplication::processEvents();  // requests go on while decoding
  if (rows_.size() >= kRowWritePiece) {
    if (!output_.Write(rows_)) writeFailed_ = true;
    // Emptied even after a failed write, so the same rows are not written twice.
    rows_.clear();
  }
}

void DecodeSink::WriteNow() {
  if (!output_.Write(rows_)) writeFailed_ = true;
  rows_.clear();
  if (!output_.Flush()) writeFailed_ = true;
}

int DecodeSink::Discard() {
  output_.Discard();
  return 1;
}

int DecodeSink::Abandon() {
  output_.Discard();
  if (sharer_) sharer_->Abort();
  return 1;
}

int DecodeSink::Interrupted(const QString& what, std::FILE* errors) {
  Abandon();
  Say(errors, QStringLiteral("interrupted before the end of %1; nothing written").arg(what));
  return 130;
}

bool DecodeSink::Commit(std::FILE* errors) {
  if (!output_.Write(rows_)) writeFailed_ = true;
  rows_.clear();
  return CommitOutput(output_, options_, writeFailed_, errors);
}

int DecodeSink::Close(int status, std::FILE* errors) {
  if (archive_ && !FinishArchive(*archive_, errors)) status = 1;
  if (uncertain_ > 0) Say(errors, QStringLiteral("%1 uncertain frames were not shared").arg(uncertain_));
  const int sharing = sharer_ ? FinishSharing(*sharer_, options_.dryRun, errors) : 0;
  // A fault outranks a refusal: status 1 with FinishSharing's 3 gives 1, and status 0 with 3 gives
  // 3.
  return status != 0 ? status : sharing;
}

}  // namespace tirvo
