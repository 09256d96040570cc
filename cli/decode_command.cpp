// decode_command.cpp - The decode loop: reading, following, writing rows, stopping on a signal.
#include "decode_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "archive_command.h"
#include "audio_decode.h"
#include "decode_archive.h"
#include "decode_finish.h"
#include "decoder/reception_time.h"
#include "decoder/telemetry.h"
#include "input/content_kind.h"
#include "input/frame_stream.h"
#include "output_target.h"
#include "network_decode.h"
#include "pass_decode.h"
#include "platform/file_access.h"
#include "platform/interrupt.h"
#include "platform/wait_input.h"
#include "recording_start.h"
#include "station/content_hash.h"
#include "station/frame_sharer.h"

namespace tirvo {
namespace {

constexpr std::size_t kReadPiece = kDecodeReadPiece;
// Rows are written in pieces of about this size unless following.
constexpr std::size_t kWritePiece = kRowWritePiece;
// How often a followed file is looked at again once it is read to its end.
constexpr int kFollowPollMs = 200;
// The first bytes kept of a followed file, to tell it written anew from its start.
constexpr std::size_t kHeadKept = 4096;
// A log with no frame is checked for a capture's beacons up to this much.
constexpr long long kCaptureLookLimit = 64LL << 20;

// Ctrl+C, a polite kill, a closed terminal or console end the run at once:
// reading stops, a request in flight is abandoned (its frame stays queued),
// and what was decoded is completed as if the input had ended there; a
// blocking read or wait returns at once (platform/interrupt.h).
bool Interrupted() { return platform::Interrupted(); }

}  // namespace

int RunDecode(const DecodeOptions& options, std::FILE* errors) {
  // Several recordings, or a folder of them, or the network's: heard together.
  if (options.network) return RunNetworkDecode(options, errors);
  if (IsPassDecode(options)) return RunPassDecode(options, errors);
  if (options.perStation) {
    Say(errors, QStringLiteral("--per-station is for several recordings, heard together"));
    return 2;
  }
  platform::ClearInterrupt();
  const bool fromStdin = options.input == QLatin1String("-");
  const QString inputName = fromStdin ? QStringLiteral("standard input") : options.input;
  int fd = 0;
  platform::FileFacts in;
  if (!fromStdin) {
    // Without blocking while opening (a named pipe waits for a writer
    // otherwise); reading then blocks as usual.
    std::string reason;
    fd = platform::OpenToRead(options.input.toStdString(), platform::Links::kFollow, in, reason);
    if (fd < 0) {
      Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(reason)));
      return 1;
    }
  } else {
    platform::UseBinaryMode(0);  // bytes as they come, also on Windows
  }
  if (!platform::FactsOf(fd, in) || in.kind == platform::FileKind::kFolder) {
    Say(errors, QStringLiteral("%1: %2").arg(inputName, in.kind == platform::FileKind::kFolder
                                                            ? QStringLiteral("Is a directory")
                                                            : QString::fromStdString(platform::LastError())));
    if (!fromStdin) platform::Close(fd);
    return 1;
  }
  struct FdCloser {
    int fd;
    bool owned;
    ~FdCloser() {
      if (owned) platform::Close(fd);
    }
  } closer{fd, !fromStdin};

  // The input is never written over, whatever name the output is given.
  if (!options.output.isEmpty()) {
    platform::FileFacts out;
    std::string ignored;
    if (platform::LookAt(options.output.toStdString(), platform::Links::kFollow, out, ignored) &&
        out.kind == platform::FileKind::kRegular && out.id == in.id) {
      Say(errors, QStringLiteral("%1: the output would write over the input").arg(options.output));
      return 2;
    }
  }
  // A recording is told by its content, never by its name.
  audio::SoundFormat sound = audio::SoundFormat::kNone;
  if (!options.audioRate && in.kind == platform::FileKind::kRegular) {
    char head[16];
    const long long got = platform::ReadAt(fd, head, sizeof head, 0);
    if (got > 0) sound = audio::SniffSoundFormat(std::string_view(head, static_cast<std::size_t>(got)));
  }
  const bool audioInput = options.audioRate || sound != audio::SoundFormat::kNone;
  // Neither text nor a recording (raw samples without --audio-rate, say):
  // refused before anything is written or stored. A pipe's first piece is
  // looked at as it comes.
  if (!audioInput && in.kind == platform::FileKind::kRegular) {
    std::string head(kContentSniffBytes, '\0');
    const long long got = platform::ReadAt(fd, head.data(), head.size(), 0);
    head.resize(static_cast<std::size_t>(std::max(0LL, got)));
    if (const std::string why = NotTextReason(KindOfContent(head, in.size <= got)); !why.empty()) {
      Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(why)));
      return 1;
    }
  }
  if (audioInput && options.capture) {
    Say(errors, QStringLiteral("%1 is a recording (%2); --capture is for text").arg(inputName, audio::SoundFormatName(sound)));
    return 2;
  }
  // The database is opened before anything is written: a fault changes nothing.
  std::unique_ptr<DecodeArchive> archive;
  if (options.archive) {
    // A file read whole is known by its bytes, whichever road brings it to
    // the database; one that grows while it is followed, and standard
    // input, by their names.
    const bool whole = !fromStdin && !options.follow && in.kind == platform::FileKind::kRegular;
    const FrameSource source{audioInput ? SourceKind::kRecording : SourceKind::kCommandLine,
                             fromStdin ? std::string("standard input")
                                       : QFileInfo(options.input).absoluteFilePath().toStdString(),
                             options.station.toStdString(), whole ? ContentHash(fd) : std::string()};
    archive = OpenDecodeArchive(options, source, errors);
    if (!archive) return 1;
  }
  platform::CatchInterrupts();
  Output output;
  if (const QString error = output.Open(options.output, options.follow); !error.isEmpty()) {
    Say(errors, QStringLiteral("%1: %2").arg(options.output, error));
    return 1;
  }

  // Sharing uses the same queue in the station database as the window: what
  // cannot be sent now waits for the next run, of either. Only the default
  // database takes over the queue files of earlier versions.
  long long uncertain = 0;
  bool sharingFailed = false;
  std::unique_ptr<FrameSharer> sharer = StartSharing(options, errors, sharingFailed);
  if (sharingFailed) {
    output.Discard();
    return 1;
  }

  const FrameRowWriter writer(options.format);
  std::string rows = writer.Header();
  rows.reserve(kWritePiece + 4096);
  long long number = 0;
  bool writeFailed = false;
  auto writeRows = [&] {
    if (!output.Write(rows)) writeFailed = true;
    rows.clear();
  };
  FrameStream stream(options.capture ? FrameStream::Kind::kCapture : FrameStream::Kind::kLog, [&](const StreamFrame& f) {
    writer.AppendRow(rows, ++number, f.frame, f.utc, f.line);
    if (archive) {
      archive->Add(f.frame, f.text, f.utc ? std::optional(UtcMsOf(*f.utc)) : std::nullopt, f.utc && f.utc->minuteOnly, f.line,
                   f.utc ? f.utc->placeInLine : 0, std::nullopt);
      if (options.follow || archive->Full()) archive->Flush();
    }
    if (sharer) {
      sharer->Offer(QByteArray(f.text.data(), static_cast<qsizetype>(f.text.size())),
                    f.utc ? std::optional<ReceptionTime>(*f.utc) : std::nullopt, options.submit->noradId);
    }
    if (options.follow) {  // each frame as it arrives
      writeRows();
      if (!output.Flush()) writeFailed = true;
    }
  });
  // A log that holds no frame is also cut as a capture, to tell whether
  // --capture was forgotten; only until the log's first frame.
  std::unique_ptr<FrameStream> asCapture;
  long long captureFrames = 0;
  if (!options.capture) {
    asCapture = std::make_unique<FrameStream>(FrameStream::Kind::kCapture, [&](const StreamFrame&) { ++captureFrames; });
  }
  if (options.follow) {
    writeRows();
    if (!output.Flush()) writeFailed = true;
  }

  if (audioInput) {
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
      output.Discard();
      return 1;
    }
    // A frame's time is the recording's start and its offset; without a
    // known start it has none.
    const RecordingStart recordingStart = StartOfRecording(options.input, options.startMs, ClockNowMs());
    const std::optional<std::int64_t> startMs = recordingStart.ms;
    AudioDecodeOptions how;
    how.rawFd = rawFd;
    how.progress = options.progress && platform::IsTerminal(errors) ? errors : nullptr;
    how.stop = [&] { return Interrupted() || writeFailed; };
    how.finishWhenStopped = options.follow;
    how.between = [&] {
      if (sharer) QCoreApplication::processEvents();  // requests go on while decoding
      if (rows.size() >= kWritePiece) writeRows();
    };
    const audio::ReadEnd end = DecodeAudio(*reader, how, [&](const audio::HeardBeacon& b) {
      // The beacon as a station would have typed it, cleaned as a typed line is.
      std::array<char, kFrameLength> cleaned{};
      if (!CleanToFrame(b.line, cleaned)) return;
      const std::string_view frame(cleaned.data(), cleaned.size());
      std::optional<ReceptionTime> utc;
      if (startMs) {
        const auto atMs = *startMs + static_cast<std::int64_t>(std::floor(b.startSeconds * 1000));
        utc = ReceptionTime{atMs / 1000 - (atMs % 1000 < 0 ? 1 : 0), false, 0};
      }
      const HeardDetails details{b.startSeconds, b.snrDb, b.wpm, b.toneHz, b.confidence, b.certain};
      writer.AppendRow(rows, ++number, frame, utc ? &*utc : nullptr, 0, &details);
      const auto offsetMs = static_cast<std::int64_t>(std::llround(b.startSeconds * 1000));
      if (archive) {
        archive->Add(frame, b.line, startMs ? std::optional(*startMs + offsetMs) : std::nullopt, false, offsetMs, 0,
                     AudioMeasures{b.snrDb, b.wpm, b.toneHz, b.confidence});
        if (options.follow || archive->Full()) archive->Flush();
      }
      if (sharer) {
        // An uncertain frame is never shared.
        if (b.certain) {
          sharer->Offer(QByteArray::fromStdString(b.line), utc, options.submit->noradId);
        } else {
          ++uncertain;
        }
      }
      if (options.follow) {  // each frame as it is heard
        writeRows();
        if (!output.Flush()) writeFailed = true;
      }
    });
    if (Interrupted() && !options.follow) {
      output.Discard();
      if (sharer) sharer->Abort();
      Say(errors, QStringLiteral("interrupted before the end of %1; nothing written").arg(inputName));
      return 130;
    }
    writeRows();
    if (!CommitOutput(output, options, writeFailed, errors)) return 1;
    int status = 0;
    if (!end.complete && !Interrupted()) {
      // The frames before the damage are written; where it stopped is told.
      Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(end.error)));
      status = 1;
    }
    // Said once, after the rows: without a time no frame is shared or placed in a span.
    if (!startMs && number > 0) Say(errors, recordingStart.untimed);
    if (archive && !FinishArchive(*archive, errors)) status = 1;
    if (uncertain > 0) {
      Say(errors, QStringLiteral("%1 uncertain frames were not shared").arg(uncertain));
    }
    const int sharing = sharer ? FinishSharing(*sharer, options.dryRun, errors) : 0;
    return status != 0 ? status : sharing;
  }

  std::vector<char> buffer(kReadPiece);
  long long offset = 0;
  // Text before this offset was already there; only following takes
  // arrival times at all, and a pipe's text arrives as it is read.
  const bool regular = in.kind == platform::FileKind::kRegular;
  long long liveFrom = !options.follow ? LLONG_MAX : regular ? in.size : 0;
  std::string head;
  // A followed capture quiet for a while ends a beacon that waits only for
  // the blank after its last character (FrameStream::Quiet).
  QElapsedTimer sinceText;
  bool quietTold = true;
  auto whenQuiet = [&] {
    if (quietTold || !sinceText.isValid() || sinceText.elapsed() < kQuietMs) return;
    quietTold = true;
    stream.Quiet();
  };
  while (!Interrupted() && !writeFailed) {
    if (options.follow) {
      // Wait for input without blocking past an interrupt.
      const platform::Waited ready = platform::WaitForInput(fd, kFollowPollMs);
      if (ready == platform::Waited::kFailed) break;
      if (sharer) QCoreApplication::processEvents();
      if (ready != platform::Waited::kReady && !regular) {
        whenQuiet();
        continue;
      }
    }
    const long long n = platform::ReadSome(fd, buffer.data(), buffer.size());
    if (n == platform::kReadInterrupted) continue;
    if (n < 0) {
      Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(platform::LastError())));
      output.Discard();
      return 1;
    }
    if (n == 0) {
      if (!options.follow || !regular) break;  // a pipe's end is the end
      // A regular file read to its end: wait for more; then, before reading
      // on, start again if it shrank or no longer starts with the bytes read
      // (truncated and written again, longer, while waiting).
      platform::Pause(kFollowPollMs);
      whenQuiet();
      platform::FileFacts now;
      std::string start(head.size(), '\0');
      if ((platform::FactsOf(fd, now) && now.size < offset) ||
          (!head.empty() && (platform::ReadAt(fd, start.data(), start.size(), 0) != static_cast<long long>(start.size()) || start != head))) {
        platform::SeekTo(fd, 0);
        offset = 0;
        liveFrom = 0;  // written anew while followed
        head.clear();
        stream.Restart();
      }
      continue;
    }
    if (sharer) QCoreApplication::processEvents();  // requests go on while reading
    offset += n;
    if (options.follow) {
      sinceText.start();
      quietTold = false;
    }
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    if (!regular && offset == n) {
      if (const std::string why = NotTextReason(KindOfContent(piece.substr(0, kContentSniffBytes), false)); !why.empty()) {
        output.Discard();
        if (sharer) sharer->Abort();
        Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(why)));
        return 1;
      }
    }
    if (options.follow && head.size() < kHeadKept) head.append(piece.substr(0, kHeadKept - head.size()));
    // Only text that arrives while followed takes its arrival time: what a
    // file already held when opened was written at times nobody knows.
    const auto old = static_cast<std::size_t>(std::clamp<long long>(liveFrom - (offset - n), 0, n));
    const qint64 arrival = QDateTime::currentSecsSinceEpoch();
    if (old > 0) stream.Feed(piece.substr(0, old));
    if (old < piece.size()) stream.Feed(piece.substr(old), arrival);
    if (asCapture) {
      if (number == 0 && offset <= kCaptureLookLimit) {
        asCapture->Feed(piece);
      } else {
        asCapture.reset();
      }
    }
    if (rows.size() >= kWritePiece) writeRows();
  }
  const bool interrupted = Interrupted();
  if (interrupted && !options.follow) {
    // Not read to its end: an output that is all or nothing stays nothing.
    output.Discard();
    if (sharer) sharer->Abort();
    Say(errors, QStringLiteral("interrupted before the end of %1; nothing written").arg(inputName));
    return 130;
  }
  stream.Finish();
  writeRows();
  if (!CommitOutput(output, options, writeFailed, errors)) return 1;
  if (options.capture && stream.Garbled() > 0) {
    Say(errors, QStringLiteral("%1 garbled beacons were no frames: their characters are not 15 hexadecimal digits")
                    .arg(stream.Garbled()));
  }
  if (asCapture && number == 0) {
    asCapture->Finish();
    if (captureFrames > 0) {
      Say(errors, QStringLiteral("no frame found, but %1 looks like a CW decoder's capture (%2 beacons within long lines "
                                 "or after stamps); try again with --capture")
                      .arg(inputName)
                      .arg(captureFrames));
    }
  }
  const bool archived = !archive || FinishArchive(*archive, errors);
  const int sharing = sharer ? FinishSharing(*sharer, options.dryRun, errors) : 0;
  return archived ? sharing : 1;
}

}  // namespace tirvo
