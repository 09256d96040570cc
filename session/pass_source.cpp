// pass_source.cpp - Recordings of a pass decoded one station after another, then combined beacon by beacon into the store.
#include "pass_source.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "audio/pass_hearing.h"
#include "audio/sound_reader.h"
#include "audio/start_time.h"
#include "decoder/reception_time.h"
#include "recording_source.h"

namespace tirvo {

// Checks the recordings, hears them together and stores each beacon once. Open takes the paths in
// order and gives up at the first it cannot read. Run hands the recordings on in the order of
// recordings_, so the indices that come back from the hearing find the file names there.
// Recordings are told apart by their bytes, not their names: the same hashes drop copies in Open
// and make up ContentKey. Each Run empties heard_ and fills it again for Heard.
std::unique_ptr<PassSource> PassSource::Open(const QStringList& paths, QString& error) {
  std::vector<Recording> recordings;
  for (const QString& path : paths) {
    if (!RecordingSource::IsRecording(path)) {
      error = QStringLiteral("\"%1\" is not a recording: only recordings are combined.").arg(path);
      return nullptr;
    }
    std::string reason;
    const auto reader = audio::OpenRecording(path.toStdString(), reason);
    if (!reader) {
      error = QStringLiteral("\"%1\": %2").arg(path, QString::fromStdString(reason));
      return nullptr;
    }
    Recording r;
    r.path = path;
    // A negative length counts as zero, or it would take time away from the others in Size.
    r.seconds = std::max(0.0, reader->Seconds());
    // A copy heard twice would make the combination surer than it is.
    r.hash = ContentHashOfFile(path.toStdString());
    // The first path with these bytes stays and later ones are passed over without an error, so
    // Paths() can be shorter than the list given.
    if (std::any_of(recordings.begin(), recordings.end(), [&](const Recording& o) { return o.hash == r.hash; })) continue;
    // Only a stamp in the name dates a recording, as for one alone.
    if (const auto start = audio::StartFromFileName(QFileInfo(path).fileName().toStdString());
        start && ImplausibleReception(*start * 1000, ClockNowMs()).empty()) {
      r.startMs = *start * 1000;
    }
    recordings.push_back(std::move(r));
  }
  // Reached only when no path was given, since a copy is dropped only after its first is kept.
  // Path() needs at least one entry.
  if (recordings.empty()) {
    error = QStringLiteral("No recording was chosen.");
    return nullptr;
  }
  return std::unique_ptr<PassSource>(new PassSource(std::move(recordings)));
}

PassSource::PassSource(std::vector<Recording> recordings) : recordings_(std::move(recordings)) {
  for (const Recording& r : recordings_) paths_ << r.path;
}

std::string PassSource::ContentKey() const {
  std::vector<std::string> hashes;
  for (const Recording& r : recordings_) hashes.push_back(r.hash);
  // Sorted, so that the same files chosen in another order give the same key.
  std::sort(hashes.begin(), hashes.end());
  QCryptographicHash together(QCryptographicHash::Sha256);
  for (const std::string& h : hashes) together.addData(QByteArray::fromStdString(h + "\n"));
  return together.result().toHex().toStdString();
}

QString PassSource::StoredPath() const {
  QStringList names;
  for (const QString& p : paths_) names << QFileInfo(p).absoluteFilePath();
  return names.join(QStringLiteral(" + "));
}

long long PassSource::Size() const {
  double seconds = 0;
  for (const Recording& r : recordings_) seconds += r.seconds;
  // Rounded once, after the sum: two recordings of 1.0004 s make 2001 ms, where rounding each
  // first would make 2000.
  return static_cast<long long>(std::llround(seconds * 1000));
}

BatchOutcome PassSource::Run(TelemetryStore& store, LogPassProgress& progress) {
  BeginPass(store);
  heard_.clear();
  BatchOutcome outcome;
  std::vector<audio::PassRecording> recordings;
  for (const Recording& r : recordings_) recordings.push_back({r.path.toStdString(), r.startMs, r.seconds});
  audio::PassHearingHooks hooks;
  hooks.stop = [&] { return progress.cancel.load(std::memory_order_relaxed); };
  hooks.progress = [&](double secondsRead) {
    progress.bytesRead.store(static_cast<long long>(secondsRead * 1000), std::memory_order_relaxed);
  };
  hooks.failed = [&](std::size_t index, const std::string& reason) {
    // One message is kept: a later failure replaces an earlier one.
    outcome.error = QStringLiteral("%1: %2").arg(QFileInfo(recordings_[index].path).fileName(), QString::fromStdString(reason));
  };
  const bool whole = audio::HearPasses(recordings, hooks, [&](audio::HeardPass& pass) {
    for (const audio::CombinedBeacon& c : pass.beacons) {
      const audio::HeardBeacon& b = c.beacon;
      HeardMeasures measures{b.startSeconds, b.snrDb, b.wpm, b.toneHz, b.confidence, b.certain, c.stations, c.bestSingleConfidence};
      std::optional<ReceptionTime> time;
      // Without a timed pass c.startMs is not used, and the beacon is stored with neither a
      // reception time nor an instant.
      if (pass.timed) time = ReceptionAtMs(c.startMs);
      auto heard = StoreHeard(store, b, measures, time, pass.timed ? std::optional<qint64>(c.startMs) : std::nullopt);
      // The line gave no frame, so the beacon is left out of heard_ too.
      if (!heard) continue;
      if (c.stations > 1) {
        QStringList names;
        // A hearing's station is an index into recordings_. The names are joined one to a line,
        // and a beacon from a single station gets no list.
        for (const audio::StationHearing& h : c.hearings) names << QFileInfo(recordings_[static_cast<std::size_t>(h.station)].path).fileName();
        heard->heardBy = names.join(QLatin1Char('\n')).toUtf8();
      }
      heard_.push_back(std::move(*heard));
    }
  });
  // Beacons stored before a stop remain in the store and in heard_.
  outcome.cancelled = !whole;
  return outcome;
}

}  // namespace tirvo
