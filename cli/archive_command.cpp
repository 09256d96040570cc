// archive_command.cpp - --import and --history: files of frames into the station database, and a span of it out as rows.
#include "archive_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "audio/beacon_decoder.h"
#include "decode_archive.h"
#include "decoder/reception_time.h"
#include "import_check.h"
#include "output_target.h"
#include "platform/file_access.h"
#include "station/frame_import.h"
#include "station/station_database.h"

namespace tirvo {
namespace {

constexpr std::size_t kWritePiece = 1 << 20;
// How much of a file to import is looked at before the database is opened.
constexpr std::size_t kImportLookBytes = 1 << 20;

void Say(std::FILE* errors, const QString& text) {
  std::fprintf(errors, "tirvo2-decoder: %s\n", text.toLocal8Bit().constData());
}

const char* FormatName(FrameFileFormat format) {
  switch (format) {
    case FrameFileFormat::kCsv:
      return "CSV";
    case FrameFileFormat::kJsonLines:
      return "JSON Lines";
    case FrameFileFormat::kSatnogs:
      return "SatNOGS DB export";
    case FrameFileFormat::kUnknown:
      break;
  }
  return "no known format";
}

// The same file by its identity on its volume (device and inode).
bool SameFile(const QString& a, const QString& b) {
  platform::FileFacts fa, fb;
  std::string ignored;
  return platform::LookAt(a.toStdString(), platform::Links::kFollow, fa, ignored) && fa.kind != platform::FileKind::kMissing &&
         platform::LookAt(b.toStdString(), platform::Links::kFollow, fb, ignored) && fb.kind != platform::FileKind::kMissing &&
         fa.id == fb.id;
}

}  // namespace

QString DatabasePath(const QString& given) {
  if (!given.isEmpty()) return given;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // A first run's data folder does not exist yet.
  QDir().mkpath(folder);
  return QDir(folder).filePath(QStringLiteral("station.sqlite"));
}

std::optional<std::int64_t> ParseSpanTime(const QString& text, bool end) {
  const auto time = ReadUtcText(text.toStdString());
  if (!time) return std::nullopt;
  if (!end) return time->ms;
  // The end of a span given to the day, the minute or the second includes all of it.
  switch (time->precision) {
    case UtcText::Precision::kDay:
      return time->ms + 86400000 - 1;
    case UtcText::Precision::kMinute:
      return time->ms + 59999;
    case UtcText::Precision::kSecond:
      return time->ms + 999;
    case UtcText::Precision::kFraction:
      break;
  }
  return time->ms;
}

int RunImport(const DatabaseCommand& command, std::FILE* errors) {
  const bool fromStdin = command.importFile == QLatin1String("-");
  const QString name = fromStdin ? QStringLiteral("standard input") : command.importFile;
  const QString path = DatabasePath(command.database);
  if (!fromStdin && SameFile(path, command.importFile)) {
    Say(errors, QStringLiteral("%1: the station database cannot be imported into itself").arg(command.importFile));
    return 2;
  }
  // A file that is no file of frames is refused before the database is
  // opened; what cannot be opened is told by the import itself.
  if (!fromStdin) {
    platform::FileFacts facts;
    std::string ignored;
    const int fd = platform::OpenToRead(command.importFile.toStdString(), platform::Links::kFollow, facts, ignored);
    if (fd >= 0) {
      std::string head;
      if (facts.kind == platform::FileKind::kRegular) {
        head.resize(kImportLookBytes);
        const long long got = platform::ReadAt(fd, head.data(), head.size(), 0);
        head.resize(static_cast<std::size_t>(std::max(0LL, got)));
      }
      platform::Close(fd);
      const QString refused = NotAFrameFile(name, command.importFile, head, facts.size <= static_cast<long long>(head.size()));
      if (facts.kind == platform::FileKind::kRegular && !refused.isEmpty()) {
        Say(errors, refused);
        return 1;
      }
    }
  }
  QString error;
  const auto db = OpenWritableDatabase(path, error);
  if (!db) {
    Say(errors, error);
    return 1;
  }
  ImportOptions options;
  options.station = command.station.toStdString();
  bool refused = false;
  DbResult<ImportReport> result;
  if (fromStdin) {
    // Standard input is looked at as it comes: its first piece tells what it is.
    const auto check = [&](std::string_view head) {
      const QString why = NotAFrameFile(name, command.importFile, head, false);
      refused = !why.isEmpty();
      return why.toStdString();
    };
    platform::UseBinaryMode(0);
    result = ImportFrameStream(*db, 0, "standard input", 0, options, check);
  } else {
    result = ImportFrameFile(*db, command.importFile.toStdString(), options);
  }
  const ImportReport& report = result.value;
  if (!result.ok()) {
    const QString why = QString::fromStdString(result.error.message);
    Say(errors, refused ? why : QStringLiteral("%1 (%2 new frames were stored before)").arg(why).arg(report.added));
    return 1;
  }
  // Nothing but lines that are no frames' rows: not a file of frames at all.
  if (report.frames == 0 && report.format == FrameFileFormat::kUnknown && report.badLines > 0) {
    Say(errors, QStringLiteral("%1 is not a file of frames: no line of it is a row of this program's CSV or JSON Lines "
                               "or of a SatNOGS DB export (timestamp|frame); nothing was imported")
                    .arg(name));
    return 1;
  }
  Say(errors, QStringLiteral("imported %1 frames (%2) from %3: %4 new, %5 stored before")
                  .arg(report.frames)
                  .arg(QLatin1String(FormatName(report.format)), name)
                  .arg(report.added)
                  .arg(report.frames - report.added));
  if (report.skipped > 0) {
    Say(errors, QStringLiteral("%1 rows carry no frame's characters (no Raw column or \"raw\" member) and were not imported")
                    .arg(report.skipped));
  }
  auto lineList = [](const std::vector<long long>& numbers, long long count) {
    QStringList lines;
    for (const long long n : numbers) lines << QString::number(n);
    return lines.join(QStringLiteral(", ")) + (count > static_cast<long long>(lines.size()) ? QStringLiteral(", ...") : QString());
  };
  if (report.implausibleTimes > 0) {
    Say(errors, QStringLiteral("%1 rows have a time before 1957 or more than a day after this computer's clock and were "
                               "not imported (lines %2)")
                    .arg(report.implausibleTimes)
                    .arg(lineList(report.firstImplausibleLines, report.implausibleTimes)));
  }
  if (const long long unreadable = report.badLines - report.implausibleTimes; unreadable > 0) {
    std::vector<long long> first;
    for (const long long n : report.firstBadLines) {
      if (std::find(report.firstImplausibleLines.begin(), report.firstImplausibleLines.end(), n) ==
          report.firstImplausibleLines.end()) {
        first.push_back(n);
      }
    }
    Say(errors, QStringLiteral("%1 lines could not be read (lines %2)").arg(unreadable).arg(lineList(first, unreadable)));
  }
  // Rows read, but not one frame among them: nothing of the file is kept.
  return report.frames == 0 && (report.badLines > 0 || report.skipped > 0) ? 1 : 0;
}

int RunHistory(const DatabaseCommand& command, std::FILE* errors) {
  const QString path = command.database.isEmpty()
                           ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("station.sqlite"))
                           : command.database;
  if (!command.output.isEmpty() && SameFile(path, command.output)) {
    Say(errors, QStringLiteral("%1: the output would write over the station database").arg(command.output));
    return 2;
  }
  // Read only: not even a schema is written, whatever the file is.
  OpenOptions readOnly;
  readOnly.readOnly = true;
  const auto opened = StationDatabase::Open(path.toStdString(), readOnly);
  if (!opened.ok()) {
    Say(errors, QString::fromStdString(opened.error.message));
    return 1;
  }
  StationDatabase& db = *opened.value;
  Output output;
  if (const QString error = output.Open(command.output, false); !error.isEmpty()) {
    Say(errors, QStringLiteral("%1: %2").arg(command.output, error));
    return 1;
  }
  const FrameRowWriter writer(command.format);
  std::string rows = writer.Header();
  bool writeFailed = false;
  long long number = 0;
  std::map<std::int64_t, SourceKind> kinds;
  DbError fault;
  const DbError read = db.ForEachFrame(
      command.fromMs.value_or(std::numeric_limits<std::int64_t>::min()),
      command.toMs.value_or(std::numeric_limits<std::int64_t>::max()),
      [&](const StoredFrame& f) {
        auto kind = kinds.find(f.sourceId);
        if (kind == kinds.end()) {
          const auto source = db.Source(f.sourceId);
          if (!source.ok()) {
            fault = source.error;
            return false;
          }
          kind = kinds.emplace(f.sourceId, source.value.kind).first;
        }
        // A recording's place is the beacon's start in milliseconds; any
        // other source's is its line.
        const bool recording = kind->second == SourceKind::kRecording || kind->second == SourceKind::kLiveAudio;
        const auto utc = ReceptionTimeOf(f);
        HeardDetails heard;
        if (f.audio) {
          heard = HeardDetails{recording ? static_cast<double>(f.place) / 1000 : 0, f.audio->snrDb, f.audio->wpm,
                               f.audio->toneHz, f.audio->confidence, f.audio->confidence >= audio::kCertainConfidence};
        }
        writer.AppendRow(rows, ++number, f.Frame(), utc ? &*utc : nullptr, recording ? 0 : f.place,
                         f.audio ? &heard : nullptr);
        if (rows.size() >= kWritePiece) {
          writeFailed = !output.Write(rows);
          rows.clear();
        }
        return !writeFailed;
      },
      true);
  if (!fault) fault = read;
  if (fault) {
    output.Discard();
    Say(errors, QString::fromStdString(fault.message));
    return 1;
  }
  if (writeFailed || !output.Write(rows) || !output.Commit()) {
    Say(errors, QStringLiteral("%1: %2").arg(command.output.isEmpty() ? QStringLiteral("standard output") : command.output,
                                             output.Error()));
    output.Discard();
    return 1;
  }
  // Frames may read back from a damaged file without a fault: what was read is
  // written, and the damage said, with a status that a script will notice.
  if (const DbError damaged = db.Check(); damaged.problem == DbProblem::kDamaged) {
    Say(errors, QStringLiteral("%1; the %2 frames that could be read are written")
                    .arg(QString::fromStdString(damaged.message).chopped(damaged.message.ends_with('.') ? 1 : 0))
                    .arg(number));
    return 1;
  }
  if (!command.fromMs && !command.toMs) {
    // Frames without a reception time belong to no span.
    const auto all = db.FrameCount();
    if (all.ok() && all.value > number) {
      Say(errors, QStringLiteral("%1 stored frames have no reception time and are in no span").arg(all.value - number));
    }
  }
  return 0;
}

}  // namespace tirvo
