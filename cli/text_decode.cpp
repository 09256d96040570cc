// text_decode.cpp - The read-or-follow loop over text: pieces cut into beacons, a file written anew started again, a quiet capture's last beacon ended.
#include "text_decode.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode_finish.h"
#include "decode_sink.h"
#include "input/content_kind.h"
#include "input/decode_to_rows.h"
#include "input/frame_stream.h"
#include "platform/interrupt.h"
#include "platform/wait_input.h"

namespace tirvo {
namespace {

// How often a followed file is looked at again once it is read to its end.
constexpr int kFollowPollMs = 200;
// The first bytes kept of a followed file, to tell it written anew from its start.
constexpr std::size_t kHeadKept = 4096;
// A log with no frame is checked for a capture's beacons up to this much.
constexpr long long kCaptureLookLimit = 64LL << 20;

}  // namespace

int DecodeTextInto(DecodeSink& sink, const DecodeOptions& options, int fd, const platform::FileFacts& in,
                   const QString& inputName, std::FILE* errors) {
  FrameStream stream(options.capture ? FrameStream::Kind::kCapture : FrameStream::Kind::kLog, [&](const StreamFrame& f) {
    DecodedFrame d;
    d.frame = f.frame;
    d.text = f.text;
    if (f.utc) {
      d.utc = *f.utc;
      d.utcMs = UtcMsOf(*f.utc);
      d.minuteOnly = f.utc->minuteOnly;
      d.placeInLine = f.utc->placeInLine;
    }
    d.place = f.line;
    d.line = f.line;
    sink.Take(d);
  });
  // A log that holds no frame is also cut as a capture, to tell whether
  // --capture was forgotten; only until the log's first frame.
  std::unique_ptr<FrameStream> asCapture;
  long long captureFrames = 0;
  if (!options.capture) {
    asCapture = std::make_unique<FrameStream>(FrameStream::Kind::kCapture, [&](const StreamFrame&) { ++captureFrames; });
  }

  std::vector<char> buffer(kDecodeReadPiece);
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
  while (!platform::Interrupted() && !sink.WriteFailed()) {
    if (options.follow) {
      // Wait for input without blocking past an interrupt.
      const platform::Waited ready = platform::WaitForInput(fd, kFollowPollMs);
      if (ready == platform::Waited::kFailed) break;
      sink.Between();
      if (ready != platform::Waited::kReady && !regular) {
        whenQuiet();
        continue;
      }
    }
    const long long n = platform::ReadSome(fd, buffer.data(), buffer.size());
    if (n == platform::kReadInterrupted) continue;
    if (n < 0) {
      Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(platform::LastError())));
      return sink.Discard();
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
    offset += n;
    if (options.follow) {
      sinceText.start();
      quietTold = false;
    }
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    if (!regular && offset == n) {
      if (const std::string why = NotTextReason(KindOfContent(piece.substr(0, kContentSniffBytes), false)); !why.empty()) {
        Say(errors, QStringLiteral("%1: %2").arg(inputName, QString::fromStdString(why)));
        return sink.Abandon();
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
      if (sink.Count() == 0 && offset <= kCaptureLookLimit) {
        asCapture->Feed(piece);
      } else {
        asCapture.reset();
      }
    }
    sink.Between();  // requests go on while reading
  }
  if (platform::Interrupted() && !options.follow) {
    // Not read to its end: an output that is all or nothing stays nothing.
    return sink.Interrupted(inputName, errors);
  }
  stream.Finish();
  if (!sink.Commit(errors)) return 1;
  if (options.capture && stream.Garbled() > 0) {
    Say(errors, QStringLiteral("%1 garbled beacons were no frames: their characters are not 15 hexadecimal digits")
                    .arg(stream.Garbled()));
  }
  if (asCapture && sink.Count() == 0) {
    asCapture->Finish();
    if (captureFrames > 0) {
      Say(errors, QStringLiteral("no frame found, but %1 looks like a CW decoder's capture (%2 beacons within long lines "
                                 "or after stamps); try again with --capture")
                      .arg(inputName)
                      .arg(captureFrames));
    }
  }
  return sink.Close(0, errors);
}

}  // namespace tirvo
