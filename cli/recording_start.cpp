// recording_start.cpp - A recording's start from the option or the file name, and the word said when there is none.
#include "recording_start.h"

#include <QFileInfo>
#include <string>

#include "audio/start_time.h"
#include "decoder/reception_time.h"

namespace tirvo {

RecordingStart StartOfRecording(const QString& input, std::optional<std::int64_t> given, std::int64_t nowMs) {
  RecordingStart start;
  if (given) {
    start.ms = given;
    return start;
  }
  const bool fromStdin = input == QLatin1String("-");
  const QString name = fromStdin ? QString() : QFileInfo(input).fileName();
  const QString how = QStringLiteral("give the recording's start with --start, such as --start 2026-12-13T10:15:00Z");
  if (fromStdin) {
    start.untimed = QStringLiteral("the frames of standard input have no time: %1").arg(how);
    return start;
  }
  // A frame's time is never the file's modification time: it says when the
  // file was written or copied, not when the beacon was heard.
  if (const auto stamp = audio::StartFromFileName(name.toStdString())) {
    const std::string why = ImplausibleReception(*stamp * 1000, nowMs);
    if (why.empty()) {
      start.ms = *stamp * 1000;
      return start;
    }
    start.untimed = QStringLiteral("the frames of %1 have no time: the stamp in its name (%2) is %3; %4")
                        .arg(name, QString::fromStdString(IsoUtc(ReceptionTime{*stamp, false, 0})),
                             QString::fromStdString(why), how);
    return start;
  }
  start.untimed = QStringLiteral("the frames of %1 have no time: %2, or name the file with its start in UTC such as "
                                 "pass_2026-12-13T10-15-00.wav")
                      .arg(name, how);
  return start;
}

}  // namespace tirvo
