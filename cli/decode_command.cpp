// decode_command.cpp - A decode's input opened and told apart (text, a recording, several, the network), and sent down its road.
#include "decode_command.h"

#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "audio/sound_reader.h"
#include "decode_finish.h"
#include "decode_sink.h"
#include "input/content_kind.h"
#include "network_decode.h"
#include "pass_decode.h"
#include "platform/file_access.h"
#include "platform/interrupt.h"
#include "recording_decode.h"
#include "station/content_hash.h"
#include "text_decode.h"

namespace tirvo {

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
  // A file read whole is known by its bytes, whichever road brings it to the
  // database; one that grows while it is followed, and standard input, by
  // their names.
  std::optional<FrameSource> source;
  if (options.archive) {
    const bool whole = !fromStdin && !options.follow && in.kind == platform::FileKind::kRegular;
    source = FrameSource{audioInput ? SourceKind::kRecording : SourceKind::kCommandLine,
                         fromStdin ? std::string("standard input") : QFileInfo(options.input).absoluteFilePath().toStdString(),
                         options.station.toStdString(), whole ? ContentHash(fd) : std::string()};
  }
  platform::CatchInterrupts();
  int status = 0;
  const std::unique_ptr<DecodeSink> sink = DecodeSink::Open(options, source, FrameRowWriter(options.format), errors, status);
  if (!sink) return status;
  return audioInput ? DecodeRecordingInto(*sink, options, fd, inputName, errors)
                    : DecodeTextInto(*sink, options, fd, in, inputName, errors);
}

}  // namespace tirvo
