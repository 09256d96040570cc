// import_check.cpp - A file's first piece read as a recording, as text, as frames, as a log and as a capture.
#include "import_check.h"

#include <string>

#include "audio/sound_reader.h"
#include "input/content_kind.h"
#include "input/frame_stream.h"
#include "station/frame_file_parser.h"

namespace tirvo {

QString NotAFrameFile(const QString& name, const QString& argument, std::string_view head, bool wholeFile) {
  const audio::SoundFormat sound = audio::SniffSoundFormat(head.substr(0, 16));
  if (sound != audio::SoundFormat::kNone) {
    return QStringLiteral("%1 is a recording (%2), not a file of frames; its beacons are decoded and stored with "
                          "--decode %3 --archive")
        .arg(name, QLatin1String(audio::SoundFormatName(sound)), argument);
  }
  if (const std::string why = NotTextReason(KindOfContent(head, wholeFile)); !why.empty()) {
    return QStringLiteral("%1 is not a file of frames. %2").arg(name, QString::fromStdString(why));
  }
  // A file of frames gives frames from its first lines; a log or a capture
  // gives them only when read as one.
  long long frames = 0;
  FrameFileParser rows([&frames](const ParsedFrame&) { ++frames; });
  rows.Feed(head);
  if (wholeFile) rows.Finish();
  if (frames > 0) return {};
  for (const auto kind : {FrameStream::Kind::kLog, FrameStream::Kind::kCapture}) {
    long long beacons = 0;
    FrameStream stream(kind, [&beacons](const StreamFrame&) { ++beacons; });
    stream.Feed(head);
    if (wholeFile) stream.Finish();
    if (beacons == 0) continue;
    if (kind == FrameStream::Kind::kLog) {
      return QStringLiteral("%1 is a log of beacons, not a file of frames; its frames are decoded and stored with "
                            "--decode %2 --archive")
          .arg(name, argument);
    }
    return QStringLiteral("%1 is a CW decoder's capture, not a file of frames; its frames are decoded and stored "
                          "with --decode %2 --capture --archive")
        .arg(name, argument);
  }
  return {};
}

}  // namespace tirvo
