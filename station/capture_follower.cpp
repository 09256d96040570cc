// capture_follower.cpp - Incremental reading, truncation, replacement and deletion of a followed capture.
#include "capture_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tirvo {
namespace {

// How often the file is checked besides the watcher's word, in milliseconds.
constexpr int kPollMs = 500;
// Bytes read in one go; a large file is read over several turns of the event
// loop, so the window stays alive while it catches up.
constexpr std::size_t kReadPiece = 1 << 16;
constexpr int kPiecesPerTurn = 64;

}  // namespace

CaptureFollower::CaptureFollower(QObject* parent)
    : QObject(parent),
      clock_([] { return QDateTime::currentSecsSinceEpoch(); }),
      watcher_(new QFileSystemWatcher(this)),
      timer_(new QTimer(this)) {
  qRegisterMetaType<tirvo::ReceptionTime>();
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &CaptureFollower::Poll);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &CaptureFollower::Poll);
  connect(timer_, &QTimer::timeout, this, &CaptureFollower::Poll);
}

CaptureFollower::~CaptureFollower() { CloseFile(); }

QString CaptureFollower::Start(const QString& path) {
  Stop();
  const QString error = Open(path);
  if (!error.isEmpty()) return error;
  path_ = path;
  cutter_.Reset();
  state_ = FileState::kFollowing;
  watcher_->addPath(path);
  const QString folder = QFileInfo(path).absolutePath();
  if (!folder.isEmpty()) watcher_->addPath(folder);  // to see the file come back after a deletion
  sinceText_.start();
  timer_->start(kPollMs);
  // What the file holds now is read on the next turn of the event loop, so
  // that whoever started the session is ready for its beacons.
  QTimer::singleShot(0, this, &CaptureFollower::Poll);
  return {};
}

void CaptureFollower::Stop() {
  timer_->stop();
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  CloseFile();
  path_.clear();
}

QString CaptureFollower::Open(const QString& path) {
  // Without blocking: a named pipe would wait for a writer. Only a regular
  // file has the positions and sizes that following relies on.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? tr("It is a folder, not a file.") : tr("It is not a regular file.");
  }
  CloseFile();
  fd_ = fd;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  offset_ = 0;
  return {};
}

void CaptureFollower::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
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
  // What the open file holds: a file shorter than what was read was started
  // again by its decoder.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size < offset_) {
    ::lseek(fd_, 0, SEEK_SET);
    offset_ = 0;
    cutter_.Reset();
    emit restarted();
  }
  const bool more = ReadAvailable();

  // What the path names now: the same file, none, or another one.
  struct stat now {};
  if (::stat(QFile::encodeName(path_).constData(), &now) != 0) {
    SetState(FileState::kMissing);
  } else if (now.st_dev != dev_ || now.st_ino != ino_) {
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

  // A capture quiet for a while: a last beacon that is already a frame is shown.
  if (sinceText_.elapsed() >= quietMs_ && cutter_.PendingIsFrame()) {
    cutter_.EndPending([this](const CapturedBeacon& b) { Emit(b); });
  }
  polling_ = false;
  if (more) QTimer::singleShot(0, this, &CaptureFollower::Poll);
}

// Reads what was added since the last read, up to a limit per call; returns
// whether more may be waiting.
bool CaptureFollower::ReadAvailable() {
  std::vector<char> buffer(kReadPiece);
  for (int i = 0; i < kPiecesPerTurn; ++i) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset_ += n;
    sinceText_.restart();
    cutter_.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), clock_(),
                 [this](const CapturedBeacon& b) { Emit(b); });
    emit textArrived(offset_);
  }
  return true;
}

void CaptureFollower::Emit(const CapturedBeacon& beacon) {
  const ReceptionTime time = beacon.stamp ? *beacon.stamp : ReceptionTime{beacon.arrival, false, 0};
  emit beaconReceived(QByteArray(beacon.frame.data(), static_cast<qsizetype>(beacon.frame.size())),
                      QByteArray(beacon.text.data(), static_cast<qsizetype>(beacon.text.size())), time, beacon.line);
}

}  // namespace tirvo
