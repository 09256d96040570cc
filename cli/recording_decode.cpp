// recording_decode.cpp - Each beacon heard in one recording cleaned as a typed line is, timed from the recording's start, and handed on.
#include "recording_decode.h"

#include <array>
#include <cmath>
#include <memory>

#include "audio/sound_reader.h"
#include "audio_decode.h"
#include "decode_finish.h"
#include "decode_sink.h"
#include "decoder/telemetry.h"
#include "platform/file_access.h"
#include "platform/interrupt.h"
#include "recording_start.h"

namespace tirvo {

int DecodeRecordingInto(DecodeSink& sink, const DecodeOptions& options, int fd, const QString& inputName, std::FILE* errors) {
  std::string error;
  std::unique_ptr<audio::SoundReader> reader;
  int rawFd = -1;
  if (options.audioRate) {
    rawFd = platform::Duplicate(fd);  // the reader closes its own copy
    if (rawFd >= 0) reader = audio::OpenRawFd(rawFd, *options.audioRate);
    error = platform::LastError();
  } else {
    reader = audio::OpenRecording(options.input.toStdString(), error);
  }
  if (!reader) {
    Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(error)));
    return sink.Discard();
  }
  // A frame's time is the recording's start and its offset; without a
  // known start it has none.
  const RecordingStart recordingStart = StartOfRecording(options.input, options.startMs, ClockNowMs());
  const std::optional<std::int64_t> startMs = recordingStart.ms;
  AudioDecodeOptions how;
  how.rawFd = rawFd;
  how.progress = options.progress && platform::IsTerminal(errors) ? errors : nullptr;
  how.stop = [&] { return platform::Interrupted() || sink.WriteFailed(); };
  how.finishWhenStopped = options.follow;
  how.between = [&] { sink.Between(); };
  const audio::ReadEnd end = DecodeAudio(*reader, how, [&](const audio::HeardBeacon& b) {
    // The beacon as a station would have typed it, cleaned as a typed line is.
    std::array<char, kFrameLength> cleaned{};
    if (!CleanToFrame(b.line, cleaned)) return;
    const HeardDetails details{b.startSeconds, b.snrDb, b.wpm, b.toneHz, b.confidence, b.certain};
    const auto offsetMs = static_cast<std::int64_t>(std::llround(b.startSeconds * 1000));
    DecodedFrame f;
    f.frame = std::string_view(cleaned.data(), cleaned.size());
    f.text = b.line;
    if (startMs) {
      // The instant stored is the one written, rounded down as the second
      // is: a beacon 0.99994 s in, written in the recording's first second
      // and stored rounded to the millisecond, was in its next in History.
      f.utcMs = *startMs + static_cast<std::int64_t>(std::floor(b.startSeconds * 1000));
      f.utc = ReceptionAtMs(*f.utcMs);
    }
    f.place = offsetMs;
    f.heard = &details;
    sink.Take(f);
  });
  if (platform::Interrupted() && !options.follow) return sink.Interrupted(inputName, errors);
  if (!sink.Commit(errors)) return 1;
  int status = 0;
  if (!end.complete && !platform::Interrupted()) {
    // The frames before the damage are written; where it stopped is told.
    Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(end.error)));
    status = 1;
  }
  // Said once, after the rows: without a time no frame is shared or placed in a span.
  if (!startMs && sink.Count() > 0) Say(errors, recordingStart.untimed);
  return sink.Close(status, errors);
}

}  // namespace tirvo
