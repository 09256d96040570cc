// frame_archive.cpp - Storing logs' and live sources' frames in the station database.
#include "frame_archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "input/log_file.h"

namespace tirvo {
namespace {

// Frames of a log held before they are written in one transaction.
constexpr std::size_t kLogBatch = 20000;

std::string Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath().toStdString(); }

}  // namespace

// A log's pass into the database, with its own connection (WAL lets it write
// while the window's connection reads).
struct FrameArchive::Job {
  LogPassProgress progress;
  std::thread thread;
  ~Job() {
    progress.cancel = true;
    if (thread.joinable()) thread.join();
  }
};

FrameArchive::FrameArchive(const QString& path, QObject* parent) : QObject(parent), path_(path) {
  QDir().mkpath(QFileInfo(path).absolutePath());  // the user's data folder may not be there yet
  auto opened = StationDatabase::Open(path.toStdString());
  if (!opened.ok()) {
    problem_ = QString::fromStdString(opened.error.message);
    return;
  }
  db_ = std::move(opened.value);
  if (db_->ReadOnly()) problem_ = QString::fromStdString(db_->ReadOnlyReason());
}

FrameArchive::~FrameArchive() {
  job_.reset();
  FlushLive();
}

void FrameArchive::ArchiveLog(const QString& path) {
  if (!Ready()) return;
  job_.reset();  // one pass at a time: what the last one committed stays
  job_ = std::make_unique<Job>();
  Job* job = job_.get();
  const std::string dbPath = path_.toStdString();
  const FrameSource source{SourceKind::kLog, Absolute(path), station_.toStdString()};
  job->thread = std::thread([this, job, dbPath, source, path] {
    QString error;
    long long added = 0;
    auto opened = StationDatabase::Open(dbPath);
    std::string readError;
    std::unique_ptr<LogReader> reader = LogReader::Open(source.path, readError);
    if (!opened.ok()) {
      error = QString::fromStdString(opened.error.message);
    } else if (reader) {
      std::vector<std::string> texts;  // the frames' characters, alive until written
      std::vector<NewFrame> batch;
      texts.reserve(kLogBatch);
      batch.reserve(kLogBatch);
      auto flush = [&] {
        if (batch.empty() || !error.isEmpty()) return;
        const auto result = opened.value->AddFrames(source, batch);
        added += result.value;
        if (!result.ok()) error = QString::fromStdString(result.error.message);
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
    QMetaObject::invokeMethod(this, [this, job, added, error, path] {
      if (job_.get() == job) job_.reset();
      if (!error.isEmpty()) emit failed(error);
      emit stored(added, path);
    }, Qt::QueuedConnection);
  });
}

void FrameArchive::WaitForLog() {
  if (job_ && job_->thread.joinable()) job_->thread.join();
  QCoreApplication::sendPostedEvents(this);
}

void FrameArchive::AddHeard(SourceKind kind, const QString& sourcePath, const HeardBeacon& beacon) {
  if (!Ready() || beacon.frame.size() != static_cast<qsizetype>(kFrameLength)) return;
  // The frames of one turn of the event loop (a capture read for the first
  // time brings many) go into one transaction.
  if (live_.empty()) QTimer::singleShot(0, this, &FrameArchive::FlushLive);
  live_.push_back({kind, sourcePath, beacon});
}

void FrameArchive::FlushLive() {
  if (live_.empty() || !db_) return;
  std::vector<LiveFrame> frames;
  frames.swap(live_);
  long long added = 0;
  std::size_t from = 0;
  while (from < frames.size()) {
    // One source at a time, in arrival order.
    std::size_t to = from;
    std::vector<NewFrame> batch;
    while (to < frames.size() && frames[to].source == frames[from].source && frames[to].kind == frames[from].kind) {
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
      if (b.measures) f.audio = AudioMeasures{b.measures->SnrDb, b.measures->Wpm, b.measures->ToneHz, b.measures->Confidence};
      batch.push_back(f);
      ++to;
    }
    // A file by its absolute path; a sound input by its own name, wherever the program was started.
    const std::string where =
        frames[from].kind == SourceKind::kLiveAudio ? frames[from].source.toStdString() : Absolute(frames[from].source);
    const FrameSource source{frames[from].kind, where, station_.toStdString()};
    const auto result = db_->AddFrames(source, batch);
    added += result.value;
    if (!result.ok()) {
      emit failed(QString::fromStdString(result.error.message));
      break;
    }
    from = to;
  }
  emit stored(added, frames.front().source);
}

}  // namespace tirvo
