// capture_follower.cpp - Incremental reading, truncation, replacement and deletion of a followed capture.
#include "capture_follower.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace tirvo {
namespace {

// How often the file is checked besides the watcher's word, in milliseconds.
constexpr int kPollMs = 500;
// Bytes read in one go; a large file is read over several turns of the event
// loop, so the window stays alive while it catches up.
constexpr std::size_t kReadPiece = 1 << 16;
constexpr int kPiecesPerTurn = 64;
// The first bytes kept to tell a file written anew from its start; read
// again at every check, so kept small.
constexpr qsizetype kHeadKept = 4096;

}  // namespace

CaptureFollower::CaptureFollower(QObject* parent)
    : QObject(parent),
      clock_([] { return QDateTime::currentSecsSinceEpoch(); }),
      watcher_(new QFileSystemWatcher(this)),
      timer_(new QTimer(this)),
      quiet_(new QTimer(this)) {
  qRegisterMetaType<tirvo::ReceptionTime>();
  qRegisterMetaType<tirvo::FollowedBeacon>();
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &CaptureFollower::Poll);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &CaptureFollower::Poll);
  connect(timer_, &QTimer::timeout, this, &CaptureFollower::Poll);
  quiet_->setSingleShot(true);
  quiet_->setInterval(kQuietMs);
  connect(quiet_, &QTimer::timeout, this, &CaptureFollower::Quiet);
}

CaptureFollower::~CaptureFollower() { CloseFile(); }

QString CaptureFollower::Start(const QString& path) {
  Stop();
  const QString error = Open(path);
  if (!error.isEmpty()) return error;
  path_ = path;
  cutter_.Reset();
  garbled_ = 0;
  state_ = FileState::kFollowing;
  watcher_->addPath(path);
  const QString folder = QFileInfo(path).absolutePath();
  if (!folder.isEmpty()) watcher_->addPath(folder);  // to see the file come back after a deletion
  timer_->start(kPollMs);
  // What the file holds now is read on the next turn of the event loop, so
  // that whoever started the session is ready for its beacons.
  QTimer::singleShot(0, this, &CaptureFollower::Poll);
  return {};
}

void CaptureFollower::Stop() {
  timer_->stop();
  quiet_->stop();
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  CloseFile();
  path_.clear();
}

QString CaptureFollower::Open(const QString& path) {
  // Without blocking: a named pipe would wait for a writer. Only a regular
  // file has the positions and sizes that following relies on.
  platform::FileFacts facts;
  std::string error;
  const int fd = platform::OpenRegularFile(path.toStdString(), facts, error);
  if (fd < 0) {
    if (facts.kind == platform::FileKind::kFolder) return tr("It is a folder, not a file.");
    if (facts.kind != platform::FileKind::kMissing) return tr("It is not a regular file.");
    return QString::fromStdString(error);
  }
  CloseFile();
  fd_ = fd;
  id_ = facts.id;
  offset_ = 0;
  head_.clear();
  // What a file holds when first seen was written at times nobody knows.
  liveFrom_ = facts.size;
  return {};
}

void CaptureFollower::CloseFile() {
  if (fd_ >= 0) platform::Close(fd_);
  fd_ = -1;
}

void CaptureFollower::SetState(FileState state) {
  if (state == state_) return;
  state_ = state;
  emit fileStateChanged(state);
}

void CaptureFollower::Poll() {
  if (fd_ < 0 || polling_) return;
  polling_ = true;
  // What the open file holds: a file shorter than what was read, or one that
  // no longer starts with the bytes read, was started again by its decoder.
  platform::FileFacts open;
  if (platform::FactsOf(fd_, open) && (open.size < offset_ || StartedAgain())) Restart();
  const bool more = ReadAvailable();

  // What the path names now: the same file, none, or another one.
  platform::FileFacts now;
  std::string ignored;
  platform::LookAt(path_.toStdString(), platform::Links::kFollow, now, ignored);
  if (now.kind == platform::FileKind::kMissing) {
    SetState(FileState::kMissing);
  } else if (now.id != id_) {
    if (!more) {
      // The old file is read to its end; its last beacon ends with it.
      cutter_.Finish([this](const CapturedBeacon& b) { Emit(b); });
      if (Open(path_).isEmpty()) {
        cutter_.Reset();
        watcher_->addPath(path_);  // the watcher lost the old file with its name
        SetState(FileState::kReplaced);
        ReadAvailable();
      }
    }
  } else if (state_ == FileState::kMissing) {
    SetState(FileState::kFollowing);
  }
  polling_ = false;
  if (more) QTimer::singleShot(0, this, &CaptureFollower::Poll);
}

bool CaptureFollower::StartedAgain() {
  if (head_.isEmpty()) return false;
  QByteArray now(head_.size(), '\0');
  const long long n = platform::ReadAt(fd_, now.data(), static_cast<std::size_t>(now.size()), 0);
  return n >= 0 && (n < head_.size() || now != head_);
}

// The decoder wrote the file anew while it was followed: all of it is text
// that arrived now, and the session starts again.
void CaptureFollower::Restart() {
  platform::SeekTo(fd_, 0);
  offset_ = 0;
  liveFrom_ = 0;
  head_.clear();
  garbled_ = 0;
  cutter_.Reset();
  emit restarted();
}

// Reads what was added since the last read, up to a limit per call; returns
// whether more may be waiting.
bool CaptureFollower::ReadAvailable() {
  std::vector<char> buffer(kReadPiece);
  auto emitBeacon = [this](const CapturedBeacon& b) { Emit(b); };
  for (int i = 0; i < kPiecesPerTurn; ++i) {
    const long long n = platform::ReadSome(fd_, buffer.data(), buffer.size());
    if (n == platform::kReadInterrupted) continue;
    if (n <= 0) return false;
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    if (head_.size() < kHeadKept) head_.append(piece.data(), std::min<qsizetype>(kHeadKept - head_.size(), n));
    // The part that was there when the file was first seen, then the part that arrived since.
    const auto old = static_cast<std::size_t>(std::clamp<qint64>(liveFrom_ - offset_, 0, n));
    if (old > 0) cutter_.Feed(piece.substr(0, old), std::nullopt, emitBeacon);
    if (old < piece.size()) cutter_.Feed(piece.substr(old), clock_(), emitBeacon);
    offset_ += n;
    quiet_->start();
    emit textArrived(offset_);
  }
  return true;
}

// Nothing was read for kQuietMs: what the file holds now is read first, and
// only if it brought nothing does a beacon waiting for its end end here.
void CaptureFollower::Quiet() {
  if (fd_ < 0) return;
  Poll();
  if (quiet_->isActive() || fd_ < 0) return;
  cutter_.EndComplete([this](const CapturedBeacon& b) { Emit(b); });
}

void CaptureFollower::Emit(const CapturedBeacon& beacon) {
  FollowedBeacon out;
  out.frame = QByteArray(beacon.frame.data(), static_cast<qsizetype>(beacon.frame.size()));
  out.text = QByteArray(beacon.text.data(), static_cast<qsizetype>(beacon.text.size()));
  out.time = BeaconTime(beacon);
  out.line = beacon.line;
  out.garbled = beacon.garbled;
  if (out.garbled) ++garbled_;
  emit beaconReceived(out);
}

}  // namespace tirvo
