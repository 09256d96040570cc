// pass_decode.cpp - Recordings gathered, grouped into passes by their spans, heard station by station and combined.
#include "pass_decode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/pass_hearing.h"
#include "archive_command.h"
#include "audio_decode.h"
#include "decode_finish.h"
#include "decode_sink.h"
#include "decoder/reception_time.h"
#include "decoder/telemetry.h"
#include "platform/file_access.h"
#include "platform/interrupt.h"
#include "recording_start.h"
#include "station/content_hash.h"

namespace tirvo {
namespace {

// One station's recording.
struct Recording {
  QString path;  // as named, or within a folder named
  platform::FileId id{};
  long long size = 0;
  std::string hash;  // of its bytes, once it is wanted (HashOf)
  std::optional<std::int64_t> startMs;
  QString untimed;  // why it has no start
  double seconds = 0;
};

const std::string& HashOf(Recording& r) {
  if (r.hash.empty()) r.hash = ContentHashOfFile(r.path.toStdString());
  return r.hash;
}

// A sound file by its first bytes, never by its name.
bool IsRecording(const QString& path, platform::Links links, platform::FileFacts& facts, QString& error) {
  std::string reason;
  const int fd = platform::OpenToRead(path.toStdString(), links, facts, reason);
  if (fd < 0) {
    error = QString::fromStdString(reason);
    return false;
  }
  char head[16];
  const long long got = platform::FactsOf(fd, facts) && facts.kind == platform::FileKind::kRegular
                            ? platform::ReadAt(fd, head, sizeof head, 0)
                            : -1;
  platform::Close(fd);
  if (got <= 0) {
    error = facts.kind == platform::FileKind::kRegular ? QStringLiteral("empty") : QStringLiteral("not a regular file");
    return false;
  }
  if (audio::SniffSoundFormat(std::string_view(head, static_cast<std::size_t>(got))) == audio::SoundFormat::kNone) {
    error = QStringLiteral("not a recording (only recordings are combined)");
    return false;
  }
  return true;
}

// Every recording named, a folder's in name order; false (said) when one
// named cannot be read as a recording. Links and special files within a
// folder are passed over, as are files that are not recordings.
bool Gather(const DecodeOptions& options, std::vector<Recording>& out, std::vector<platform::FileId>& namedIds,
            std::FILE* errors) {
  QStringList named{options.input};
  named += options.moreInputs;
  for (const QString& path : named) {
    if (path == QLatin1String("-")) {
      Say(errors, QStringLiteral("standard input cannot be combined with other recordings"));
      return false;
    }
    platform::FileFacts facts;
    std::string reason;
    if (!platform::LookAt(path.toStdString(), platform::Links::kFollow, facts, reason) ||
        facts.kind == platform::FileKind::kMissing) {
      Say(errors, QStringLiteral("%1: %2").arg(path, reason.empty() ? QStringLiteral("No such file or directory")
                                                                    : QString::fromStdString(reason)));
      return false;
    }
    QStringList files;
    bool inFolder = facts.kind == platform::FileKind::kFolder;
    if (inFolder) {
      const QDir dir(path);
      for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) files << dir.filePath(name);
    } else {
      files << path;
    }
    int passedOver = 0, found = 0;
    for (const QString& file : files) {
      Recording r;
      r.path = file;
      platform::FileFacts f;
      QString why;
      if (!IsRecording(file, inFolder ? platform::Links::kRefuse : platform::Links::kFollow, f, why)) {
        if (!inFolder) {
          Say(errors, QStringLiteral("%1: %2").arg(file, why));
          return false;
        }
        ++passedOver;
        continue;
      }
      r.id = f.id;
      r.size = f.size;
      namedIds.push_back(f.id);
      // The same file named twice, or a copy of it, would count its
      // station's hearing twice and make the combination surer than it is.
      if (std::any_of(out.begin(), out.end(), [&](const Recording& o) { return o.id == r.id; })) continue;
      // A copy has the size of what it copies: only then are the bytes read.
      if (const auto same = std::find_if(out.begin(), out.end(),
                                         [&](Recording& o) { return o.size == r.size && !HashOf(r).empty() && HashOf(o) == HashOf(r); });
          same != out.end()) {
        Say(errors, QStringLiteral("%1 is the same recording as %2; it is heard once").arg(file, same->path));
        continue;
      }
      ++found;
      out.push_back(r);
    }
    if (inFolder && found == 0) {
      Say(errors, QStringLiteral("%1: no recording in this folder").arg(path));
      return false;
    }
    if (passedOver > 0) Say(errors, QStringLiteral("%1: %2 files that are not recordings were left out").arg(path).arg(passedOver));
  }
  return true;
}

// After a combined beacon's row, each station's own frame of it under the
// same number, as that station's decoder alone gave it: its own time, level
// and confidence, and its recording named. A hearing its decoder alone
// would not have reported (under the floor) has no row.
void AppendStationRows(DecodeSink& sink, long long number, const audio::CombinedBeacon& c, const std::vector<Recording>& recordings) {
  for (const audio::StationHearing& h : c.hearings) {
    const audio::HeardBeacon& b = h.beacon;
    std::array<char, kFrameLength> cleaned{};
    if (b.confidence < audio::kFloorConfidence || !CleanToFrame(b.line, cleaned)) continue;
    const Recording& r = recordings[static_cast<std::size_t>(h.station)];
    std::optional<ReceptionTime> utc;
    if (r.startMs) utc = ReceptionAtMs(h.startMs);
    const std::string name = r.path.toStdString();
    HeardDetails details{b.startSeconds, b.snrDb, b.wpm, b.toneHz, b.confidence, b.certain};
    details.stations = 1;
    details.bestSingleConfidence = b.confidence;
    details.recording = name;
    sink.AppendRow(number, std::string_view(cleaned.data(), cleaned.size()), utc ? &*utc : nullptr, details);
  }
}

// "2026-12-13 10:15:00" for a pass's start.
QString Utc(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

bool IsPassDecode(const DecodeOptions& options) {
  if (!options.moreInputs.isEmpty()) return true;
  platform::FileFacts facts;
  std::string ignored;
  return options.input != QLatin1String("-") &&
         platform::LookAt(options.input.toStdString(), platform::Links::kFollow, facts, ignored) &&
         facts.kind == platform::FileKind::kFolder;
}

int RunPassDecode(const DecodeOptions& options, std::FILE* errors) {
  platform::ClearInterrupt();
  if (options.follow || options.capture || options.audioRate) {
    Say(errors, QStringLiteral("--follow, --capture and --audio-rate take one input, not several recordings"));
    return 2;
  }
  std::vector<Recording> recordings;
  std::vector<platform::FileId> named;  // every recording named, copies heard once included
  if (!Gather(options, recordings, named, errors)) return 1;
  // No input is ever written over, whatever name the output is given.
  if (!options.output.isEmpty()) {
    platform::FileFacts out;
    std::string ignored;
    if (platform::LookAt(options.output.toStdString(), platform::Links::kFollow, out, ignored) &&
        out.kind == platform::FileKind::kRegular && std::find(named.begin(), named.end(), out.id) != named.end()) {
      Say(errors, QStringLiteral("%1: the output would write over one of the recordings").arg(options.output));
      return 2;
    }
  }
  const std::int64_t now = ClockNowMs();
  for (Recording& r : recordings) {
    const RecordingStart start = StartOfRecording(r.path, recordings.size() == 1 ? options.startMs : std::nullopt, now);
    r.startMs = start.ms;
    r.untimed = start.untimed;
    std::string error;
    const auto reader = audio::OpenRecording(r.path.toStdString(), error);
    if (!reader) {
      Say(errors, QStringLiteral("%1: %2").arg(r.path, QString::fromStdString(error)));
      return 1;
    }
    r.seconds = std::max(0.0, reader->Seconds());
  }
  // The recordings together are one source, known by their bytes; the
  // database is opened before anything is written, so a fault changes nothing.
  std::optional<FrameSource> source;
  if (options.archive) {
    std::vector<std::string> hashes;
    QStringList names;
    for (Recording& r : recordings) {
      hashes.push_back(HashOf(r));
      names << QFileInfo(r.path).absoluteFilePath();
    }
    std::sort(hashes.begin(), hashes.end());
    QCryptographicHash together(QCryptographicHash::Sha256);
    for (const std::string& h : hashes) together.addData(QByteArray::fromStdString(h + "\n"));
    source = FrameSource{SourceKind::kRecording, names.join(QStringLiteral(" + ")).toStdString(), options.station.toStdString(),
                         together.result().toHex().toStdString()};
  }
  platform::CatchInterrupts();
  int status = 0;
  const std::unique_ptr<DecodeSink> sink =
      DecodeSink::Open(options, source, FrameRowWriter(options.format, true, options.perStation), errors, status);
  if (!sink) return status;

  // Passes: the timed recordings whose spans overlap, chained; each untimed
  // one alone, after them (HearPasses).
  std::vector<audio::PassRecording> heard;
  double seconds = 0;
  for (const Recording& r : recordings) {
    heard.push_back({r.path.toStdString(), r.startMs, r.seconds});
    seconds += r.seconds;
  }
  ProgressLine progress(options.progress && platform::IsTerminal(errors) ? errors : nullptr,
                        recordings.size() > 1 ? QStringLiteral("%1 recordings: ").arg(recordings.size()).toStdString() : std::string());
  audio::PassHearingHooks hooks;
  hooks.stop = [&] { return platform::Interrupted() || sink->WriteFailed(); };
  double read = 0;
  hooks.progress = [&](double secondsRead) {
    read = secondsRead;
    progress.Show(read, seconds, false);
    sink->Between();
  };
  hooks.failed = [&](std::size_t index, const std::string& error) {
    // What was heard before the damage still counts.
    progress.End();
    Say(errors, QStringLiteral("%1: %2").arg(recordings[index].path, QString::fromStdString(error)));
    status = 1;
  };
  QStringList copies;  // said with their pass, once the progress line has ended
  hooks.copied = [&](std::size_t copy, std::size_t of) {
    copies << QStringLiteral("%1 is the same recording as %2 in another form; it is heard once")
                  .arg(recordings[copy].path, recordings[of].path);
  };
  audio::HearPasses(heard, hooks, [&](audio::HeardPass& pass) {
    progress.End();  // the line ended before what is said of the pass
    for (const QString& copy : copies) Say(errors, copy);
    copies.clear();
    int together = 0;
    for (const audio::CombinedBeacon& c : pass.beacons) {
      std::array<char, kFrameLength> cleaned{};
      if (!CleanToFrame(c.beacon.line, cleaned)) continue;
      HeardDetails details{c.beacon.startSeconds, c.beacon.snrDb, c.beacon.wpm, c.beacon.toneHz, c.beacon.confidence, c.beacon.certain};
      details.stations = c.stations;
      details.bestSingleConfidence = c.bestSingleConfidence;
      QStringList names;
      if (c.stations > 1)
        for (const audio::StationHearing& h : c.hearings) names << QFileInfo(recordings[static_cast<std::size_t>(h.station)].path).fileName();
      const std::string heardBy = names.join(QLatin1Char('\n')).toStdString();
      DecodedFrame f;
      f.frame = std::string_view(cleaned.data(), cleaned.size());
      f.text = c.beacon.line;
      if (pass.timed) {
        f.utc = ReceptionAtMs(c.startMs);
        f.utcMs = c.startMs;
      }
      f.place = static_cast<std::int64_t>(std::llround(c.beacon.startSeconds * 1000));
      f.heard = &details;
      f.combined = true;
      f.heardBy = heardBy;
      const long long number = sink->Take(f);
      if (options.perStation) AppendStationRows(*sink, number, c, recordings);
      if (c.stations > 1) ++together;
    }
    const Recording& first = recordings[pass.recordings.front()];
    if (pass.recordings.size() > 1) {
      Say(errors, QStringLiteral("the pass from %1 UTC: %2 recordings, %3 frames, %4 of them heard by more than one station")
                      .arg(Utc(*first.startMs))
                      .arg(pass.recordings.size())
                      .arg(pass.beacons.size())
                      .arg(together));
    } else if (!first.startMs && !pass.beacons.empty()) {
      Say(errors, QStringLiteral("%1 was decoded alone: %2").arg(first.path, first.untimed));
    }
    sink->Between();
  });
  if (platform::Interrupted()) return sink->Interrupted(QStringLiteral("the recordings"), errors);
  if (!sink->Commit(errors)) return 1;
  return sink->Close(status, errors);
}

}  // namespace tirvo
