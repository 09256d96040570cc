// frame_archive.cpp - Storing logs' and live sources' frames in the station database.
#include "frame_archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <utility>

#include "input/log_file.h"
#include "station/content_hash.h"

namespace tirvo {
namespace {

// Frames of a log held before they are written in one transaction.
constexpr std::size_t kLogBatch = 20000;
// Frames heard while the database cannot be written wait for it, the
// newest this many (weeks of beacons).
constexpr std::size_t kLiveWaitLimit = 200000;

std::string Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath().toStdString(); }

// Nothing waits for a database that stays unusable (damaged, no database
// of this program).
bool Passing(DbProblem problem) { return PassingProblem(problem); }

}  // namespace

// Logs' passes into the database, one after another, with a connection of
// their own (WAL lets it write while the window's connection reads).
struct FrameArchive::Job {
  LogPassProgress progress;
  std::thread thread;
  ~Job() {
    progress.cancel = true;
    if (thread.joinable()) thread.join();
  }
};

FrameArchive::FrameArchive(const QString& path, QObject* parent, int busyTimeoutMs) : QObject(parent), path_(path) {
  options_.busyTimeoutMs = busyTimeoutMs;
  QDir().mkpath(QFileInfo(path).absolutePath());  // the user's data folder may not be there yet
  Open();
  announced_ = !problem_.isEmpty();
}

FrameArchive::~FrameArchive() {
  job_.reset();
  FlushLive();
}

void FrameArchive::Open() {
  db_.reset();
  auto opened = StationDatabase::Open(path_.toStdString(), options_);
  if (!opened.ok()) {
    problem_ = QString::fromStdString(opened.error.message);
    problemKind_ = opened.error.problem;
    return;
  }
  db_ = std::move(opened.value);
  if (db_->ReadOnly()) {
    problem_ = QString::fromStdString(db_->Refusal().message);
    problemKind_ = db_->Refusal().problem;
  } else {
    problem_.clear();
    problemKind_ = DbProblem::kNone;
  }
}

bool FrameArchive::Writable() {
  if (Ready()) return true;
  if (!Passing(problemKind_)) return false;
  // Opened again when it could not be opened to write; a connection that
  // met a lock or a full disk is tried as it is.
  if (!db_ || db_->ReadOnly()) Open();
  return db_ != nullptr && !db_->ReadOnly();
}

void FrameArchive::Fault(const DbError& error) {
  problem_ = QString::fromStdString(error.message);
  problemKind_ = error.problem;
  announced_ = true;
  emit failed(problem_);
}

void FrameArchive::Recovered() {
  problem_.clear();
  problemKind_ = DbProblem::kNone;
  if (announced_) {
    announced_ = false;
    emit recovered();
  }
}

void FrameArchive::ArchiveLog(const QString& path) {
  if (!Ready() && !Passing(problemKind_)) return;
  if (!logsWaiting_.contains(path)) logsWaiting_ << path;
  if (job_) return;  // stored once the pass under way ends
  if (!Writable()) return;  // waits for the next write
  StartLogs();
}

void FrameArchive::StartLogs() {
  QStringList paths;
  paths.swap(logsWaiting_);
  job_ = std::make_unique<Job>();
  Job* job = job_.get();
  const std::string dbPath = path_.toStdString();
  const OpenOptions options = options_;
  const std::string station = station_.toStdString();
  job->thread = std::thread([this, job, dbPath, options, station, paths] {
    DbError error;
    std::vector<std::pair<QString, long long>> done;
    QStringList unfinished = paths;
    auto opened = StationDatabase::Open(dbPath, options);
    if (!opened.ok()) error = opened.error;
    while (!error && !unfinished.isEmpty() && !job->progress.cancel) {
      const QString path = unfinished.front();
      // The log is known by its bytes: the same log archived from the
      // command line, or under another name, is the same source.
      const FrameSource source{SourceKind::kLog, Absolute(path), station, ContentHashOfFile(Absolute(path))};
      long long added = 0;
      std::string readError;
      std::unique_ptr<LogReader> reader = LogReader::Open(source.path, readError);
      if (reader) {
        std::vector<std::string> texts;  // the frames' characters, alive until written
        std::vector<NewFrame> batch;
        texts.reserve(kLogBatch);
        batch.reserve(kLogBatch);
        auto flush = [&] {
          if (batch.empty() || error) return;
          const auto result = opened.value->AddFrames(source, batch);
          added += result.value;
          if (!result.ok()) error = result.error;
          batch.clear();
          texts.clear();
        };
        ForEachLogFrame(
            *reader,
            [&](std::string_view frame, long long line) {
              texts.emplace_back(frame);
              NewFrame f;
              f.frame = texts.back();
              f.place = line;
              batch.push_back(f);
              if (batch.size() == kLogBatch) flush();
            },
            &job->progress);
        flush();
      }
      done.emplace_back(path, added);
      if (!error && !job->progress.cancel) unfinished.pop_front();
    }
    QMetaObject::invokeMethod(this, [this, job, done, unfinished, error] {
      if (job_.get() == job) job_.reset();
      for (const auto& [path, added] : done) emit stored(added, path);
      LogsDone(unfinished, error);
    }, Qt::QueuedConnection);
  });
}

void FrameArchive::LogsDone(const QStringList& unfinished, const DbError& error) {
  // A log not wholly stored is stored again at the next write: what was
  // committed of it adds nothing then.
  if (!error || Passing(error.problem)) {
    for (auto it = unfinished.crbegin(); it != unfinished.crend(); ++it) {
      if (!logsWaiting_.contains(*it)) logsWaiting_.prepend(*it);
    }
  }
  if (error) {
    Fault(error);
    return;
  }
  if (unfinished.isEmpty()) Recovered();
  if (!logsWaiting_.isEmpty() && !job_) StartLogs();
}

void FrameArchive::WaitForLog() {
  while (job_) {
    if (job_->thread.joinable()) job_->thread.join();
    QCoreApplication::sendPostedEvents(this);
  }
}

void FrameArchive::AddHeard(SourceKind kind, const QString& sourcePath, const HeardBeacon& beacon,
                            const std::string& content) {
  if (beacon.frame.size() != static_cast<qsizetype>(kFrameLength)) return;
  if (!Ready() && !Passing(problemKind_)) return;
  // The frames of one turn of the event loop (a capture read for the first
  // time brings many) go into one transaction.
  if (!flushDue_) {
    flushDue_ = true;
    QTimer::singleShot(0, this, &FrameArchive::FlushLive);
  }
  live_.push_back({kind, sourcePath, content, beacon});
  if (live_.size() > kLiveWaitLimit) live_.erase(live_.begin());
}

void FrameArchive::FlushLive() {
  flushDue_ = false;
  if (live_.empty() || !Writable()) return;
  std::vector<LiveFrame> frames;
  frames.swap(live_);
  long long added = 0;
  std::size_t from = 0;
  DbError error;
  while (from < frames.size()) {
    // One source at a time, in arrival order.
    std::size_t to = from;
    std::vector<NewFrame> batch;
    while (to < frames.size() && frames[to].source == frames[from].source && frames[to].kind == frames[from].kind &&
           frames[to].content == frames[from].content) {
      const HeardBeacon& b = frames[to].beacon;
      NewFrame f;
      f.frame = std::string_view(b.frame.constData(), static_cast<std::size_t>(b.frame.size()));
      f.heard = std::string_view(b.text.constData(), static_cast<std::size_t>(b.text.size()));
      if (b.time) {
        f.utcMs = b.utcMs ? *b.utcMs : UtcMsOf(*b.time);
        f.minuteOnly = b.time->minuteOnly;
        f.placeInLine = b.time->placeInLine;
      }
      f.place = b.place;
      if (b.measures) {
        f.audio = AudioMeasures{b.measures->SnrDb, b.measures->Wpm, b.measures->ToneHz, b.measures->Confidence};
        f.stations = b.measures->Stations;
      }
      f.heardBy = std::string_view(b.heardBy.constData(), static_cast<std::size_t>(b.heardBy.size()));
      batch.push_back(f);
      ++to;
    }
    // A file by its absolute path; a sound input by its own name, wherever the program was started.
    const std::string where =
        frames[from].kind == SourceKind::kLiveAudio ? frames[from].source.toStdString() : Absolute(frames[from].source);
    const FrameSource source{frames[from].kind, where, station_.toStdString(), frames[from].content};
    const auto result = db_->AddFrames(source, batch);
    added += result.value;
    if (!result.ok()) {
      error = result.error;
      break;
    }
    from = to;
  }
  emit stored(added, frames.front().source);
  if (error) {
    // What was not stored waits for the next write, before what came since.
    if (Passing(error.problem)) {
      frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(from));
      frames.insert(frames.end(), std::make_move_iterator(live_.begin()), std::make_move_iterator(live_.end()));
      live_.swap(frames);
    }
    Fault(error);
    return;
  }
  if (logsWaiting_.isEmpty() || job_) {
    if (!job_) Recovered();
  } else {
    StartLogs();
  }
}

}  // namespace tirvo
