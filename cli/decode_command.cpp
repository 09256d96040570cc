// decode_command.cpp - The decode loop: reading, following, writing rows, stopping on a signal.
#include "decode_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "input/frame_stream.h"
#include "station/frame_sharer.h"

namespace tirvo {
namespace {

constexpr std::size_t kReadPiece = 1 << 16;
// Rows are written in pieces of about this size unless following.
constexpr std::size_t kWritePiece = 1 << 20;
// How often a followed file is looked at again once it is read to its end.
constexpr int kFollowPollMs = 200;
// The first bytes kept of a followed file, to tell it written anew from its start.
constexpr std::size_t kHeadKept = 4096;
// A log with no frame is checked for a capture's beacons up to this much.
constexpr long long kCaptureLookLimit = 64LL << 20;

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Ctrl+C, a polite kill or a closed terminal end the run at once: reading
// stops, a request in flight is abandoned (its frame stays queued), and
// what was decoded is completed as if the input had ended there. No
// SA_RESTART: a blocking read or wait returns at once.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

QString Reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void Say(std::FILE* errors, const QString& text) {
  std::fprintf(errors, "tirvo2-decoder: %s\n", text.toLocal8Bit().constData());
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Where rows go. Standard output, a character device, a named pipe or
// /dev/stdout are written to directly and never replaced. A regular file
// (or a new one) is written through a temporary file: renamed into place
// once complete, or, when following, at once with the header, and then
// grown row by row so that it can be watched as it grows.
class Output {
 public:
  // Opens the target; returns the reason when it cannot be written.
  QString Open(const QString& path, bool follow) {
    path_ = path;
    if (path.isEmpty()) return {};
    // The process's own descriptors by name: the same descriptor, never a
    // new open of whatever file it stands for.
    static const QRegularExpression ownFd(QStringLiteral("^/(dev/(stdout|stderr|fd/[0-9]+)|proc/self/fd/[0-9]+)$"));
    if (ownFd.match(path).hasMatch()) {
      const QString name = path.section('/', -1);
      const int which = name == QLatin1String("stdout") ? 1 : name == QLatin1String("stderr") ? 2 : name.toInt();
      fd_ = ::fcntl(which, F_DUPFD_CLOEXEC, 3);
      if (fd_ < 0) return Reason(errno);
      return {};
    }
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return QStringLiteral("Is a folder, not a file");
    if (exists && !S_ISREG(st.st_mode)) {
      if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) return QStringLiteral("Is neither a file, a character device nor a named pipe");
      // Written as it is, like a shell's redirection: never truncated, never replaced.
      fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return Reason(errno);
      return {};
    }
    if (!follow) {
      save_ = std::make_unique<QSaveFile>(path);
      if (!save_->open(QIODevice::WriteOnly)) return save_->errorString();
      return {};
    }
    // A link names the file it leads to, as QSaveFile does.
    const QString target = exists ? QFileInfo(path).canonicalFilePath() : QFileInfo(path).absoluteFilePath();
    QByteArray temp = QFile::encodeName(target + QStringLiteral(".XXXXXX"));
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return Reason(errno);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    growing_ = QFile::decodeName(temp);
    target_ = target;
    return {};
  }
  bool Write(const std::string& text) {
    if (text.empty()) return true;
    if (save_) return save_->write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    if (fd_ >= 0) return WriteAll(fd_, text.data(), text.size()) || (error_ = errno, false);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() || (error_ = errno, false);
  }
  // What is written so far is seen by whoever reads the output; a growing
  // file takes its place at the first call.
  bool Flush() {
    if (!growing_.isEmpty()) {
      if (::rename(QFile::encodeName(growing_).constData(), QFile::encodeName(target_).constData()) != 0) {
        error_ = errno;
        return false;
      }
      growing_.clear();
    }
    if (save_) return save_->flush();
    if (fd_ >= 0) return true;
    return std::fflush(stdout) == 0 || (error_ = errno, false);
  }
  bool Commit() {
    if (save_) return save_->commit();
    if (!Flush()) return false;
    if (fd_ >= 0) {
      const int fd = fd_;
      fd_ = -1;
      return ::close(fd) == 0 || (error_ = errno, false);
    }
    return true;
  }
  void Discard() {
    if (save_) save_->cancelWriting();
    if (!growing_.isEmpty()) ::unlink(QFile::encodeName(growing_).constData());
    growing_.clear();
  }
  QString Error() const { return save_ ? save_->errorString() : Reason(error_); }
  ~Output() {
    Discard();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  QString path_;
  std::unique_ptr<QSaveFile> save_;
  int fd_ = -1;
  QString growing_;  // the temporary file of a followed output, before it takes its place
  QString target_;
  int error_ = 0;
};

// Sends what is due, each frame tried once more at most, then says what
// became of this run's frames and of the queue; 3 when the server refused some.
int FinishSharing(FrameSharer& sharer, bool dryRun, std::FILE* errors) {
  while (!sharer.Idle() && !gInterrupted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (gInterrupted) sharer.Abort();
  const ShareStatus status = sharer.Status();
  if (!dryRun) {
    QString text = QStringLiteral("shared %1 of this run's %2 frames; %3 wait for a later run")
                       .arg(status.ownSent)
                       .arg(status.offered)
                       .arg(status.ownWaiting);
    if (status.sent > status.ownSent) text += QStringLiteral("; also shared %1 frames queued before").arg(status.sent - status.ownSent);
    if (status.waiting > status.ownWaiting) {
      text += QStringLiteral("; the queue holds %1 frames in all, %2 of them from other runs or the window")
                  .arg(status.waiting)
                  .arg(status.waiting - status.ownWaiting);
    }
    Say(errors, text);
  }
  if (status.noTime > 0) {
    Say(errors, QStringLiteral("%1 frames were not shared: their reception time is not known").arg(status.noTime));
  }
  if (status.dropped > 0) {
    Say(errors, QStringLiteral("the server refused %1 frames; they are kept with its replies in %2")
                    .arg(status.dropped)
                    .arg(sharer.RejectedLogPath()));
    return 3;
  }
  if (!status.lastError.isEmpty() && status.waiting > 0) Say(errors, status.lastError);
  return 0;
}

}  // namespace

void DecodeInMemory(std::string_view input, bool capture, RowFormat format,
                    const std::function<void(std::string_view)>& write) {
  const FrameRowWriter writer(format);
  std::string rows = writer.Header();
  rows.reserve(kWritePiece + 4096);
  long long number = 0;
  FrameStream stream(capture ? FrameStream::Kind::kCapture : FrameStream::Kind::kLog,
                     [&](const StreamFrame& f) { writer.AppendRow(rows, ++number, f.frame, f.utc, f.line); });
  for (std::size_t at = 0; at < input.size(); at += kReadPiece) {
    stream.Feed(input.substr(at, kReadPiece));
    if (rows.size() >= kWritePiece) {
      write(rows);
      rows.clear();
    }
  }
  stream.Finish();
  write(rows);
}

int RunDecode(const DecodeOptions& options, std::FILE* errors) {
  gInterrupted = 0;
  const bool fromStdin = options.input == QLatin1String("-");
  const QString inputName = fromStdin ? QStringLiteral("standard input") : options.input;
  int fd = 0;
  if (!fromStdin) {
    // Without blocking while opening (a named pipe waits for a writer
    // otherwise); reading then blocks as usual.
    fd = ::open(QFile::encodeName(options.input).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      Say(errors, QStringLiteral("%1: %2").arg(inputName, Reason(errno)));
      return 1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat in {};
  if (::fstat(fd, &in) != 0 || S_ISDIR(in.st_mode)) {
    Say(errors, QStringLiteral("%1: %2").arg(inputName, S_ISDIR(in.st_mode) ? QStringLiteral("Is a directory") : Reason(errno)));
    if (!fromStdin) ::close(fd);
    return 1;
  }
  struct FdCloser {
    int fd;
    bool owned;
    ~FdCloser() {
      if (owned) ::close(fd);
    }
  } closer{fd, !fromStdin};

  // The input is never written over, whatever name the output is given.
  if (!options.output.isEmpty()) {
    struct stat out {};
    if (::stat(QFile::encodeName(options.output).constData(), &out) == 0 && S_ISREG(out.st_mode) && out.st_dev == in.st_dev &&
        out.st_ino == in.st_ino) {
      Say(errors, QStringLiteral("%1: the output would write over the input").arg(options.output));
      return 2;
    }
  }
  CatchInterrupts();
  Output output;
  if (const QString error = output.Open(options.output, options.follow); !error.isEmpty()) {
    Say(errors, QStringLiteral("%1: %2").arg(options.output, error));
    return 1;
  }

  // Sharing uses the same queue on disk as the window: what cannot be sent
  // now waits for the next run, of either.
  std::unique_ptr<FrameSharer> sharer;
  if (options.submit) {
    sharer = std::make_unique<FrameSharer>();
    if (options.dryRun) sharer->SetDryRun(errors);
    sharer->SetStation(*options.submit);
  }

  const FrameRowWriter writer(options.format);
  std::string rows = writer.Header();
  rows.reserve(kWritePiece + 4096);
  long long number = 0;
  bool writeFailed = false;
  auto writeRows = [&] {
    if (!output.Write(rows)) writeFailed = true;
    rows.clear();
  };
  FrameStream stream(options.capture ? FrameStream::Kind::kCapture : FrameStream::Kind::kLog, [&](const StreamFrame& f) {
    writer.AppendRow(rows, ++number, f.frame, f.utc, f.line);
    if (sharer) {
      sharer->Offer(QByteArray(f.text.data(), static_cast<qsizetype>(f.text.size())),
                    f.utc ? std::optional<ReceptionTime>(*f.utc) : std::nullopt, options.submit->noradId);
    }
    if (options.follow) {  // each frame as it arrives
      writeRows();
      if (!output.Flush()) writeFailed = true;
    }
  });
  // A log that holds no frame is also cut as a capture, to tell whether
  // --capture was forgotten; only until the log's first frame.
  std::unique_ptr<FrameStream> asCapture;
  long long captureFrames = 0;
  if (!options.capture) {
    asCapture = std::make_unique<FrameStream>(FrameStream::Kind::kCapture, [&](const StreamFrame&) { ++captureFrames; });
  }
  if (options.follow) {
    writeRows();
    if (!output.Flush()) writeFailed = true;
  }

  std::vector<char> buffer(kReadPiece);
  long long offset = 0;
  // Text before this offset was already there; only following takes
  // arrival times at all, and a pipe's text arrives as it is read.
  long long liveFrom = !options.follow ? LLONG_MAX : S_ISREG(in.st_mode) ? static_cast<long long>(in.st_size) : 0;
  std::string head;
  while (!gInterrupted && !writeFailed) {
    if (options.follow) {
      // Wait for input without blocking past an interrupt.
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kFollowPollMs);
      if (ready < 0 && errno != EINTR) break;
      if (sharer) QCoreApplication::processEvents();
      if (ready <= 0 && !S_ISREG(in.st_mode)) continue;
    }
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Say(errors, QStringLiteral("%1: %2").arg(inputName, Reason(errno)));
      output.Discard();
      return 1;
    }
    if (n == 0) {
      if (!options.follow || !S_ISREG(in.st_mode)) break;  // a pipe's end is the end
      // A regular file read to its end: wait for more; then, before reading
      // on, start again if it shrank or no longer starts with the bytes read
      // (truncated and written again, longer, while waiting).
      ::poll(nullptr, 0, kFollowPollMs);
      struct stat now {};
      std::string start(head.size(), '\0');
      if ((::fstat(fd, &now) == 0 && now.st_size < offset) ||
          (!head.empty() && (::pread(fd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size()) || start != head))) {
        ::lseek(fd, 0, SEEK_SET);
        offset = 0;
        liveFrom = 0;  // written anew while followed
        head.clear();
        stream.Restart();
      }
      continue;
    }
    if (sharer) QCoreApplication::processEvents();  // requests go on while reading
    offset += n;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    if (options.follow && head.size() < kHeadKept) head.append(piece.substr(0, kHeadKept - head.size()));
    // Only text that arrives while followed takes its arrival time: what a
    // file already held when opened was written at times nobody knows.
    const auto old = static_cast<std::size_t>(std::clamp<long long>(liveFrom - (offset - n), 0, n));
    const qint64 arrival = QDateTime::currentSecsSinceEpoch();
    if (old > 0) stream.Feed(piece.substr(0, old));
    if (old < piece.size()) stream.Feed(piece.substr(old), arrival);
    if (asCapture) {
      if (number == 0 && offset <= kCaptureLookLimit) {
        asCapture->Feed(piece);
      } else {
        asCapture.reset();
      }
    }
    if (rows.size() >= kWritePiece) writeRows();
  }
  const bool interrupted = gInterrupted;
  if (interrupted && !options.follow) {
    // Not read to its end: an output that is all or nothing stays nothing.
    output.Discard();
    if (sharer) sharer->Abort();
    Say(errors, QStringLiteral("interrupted before the end of %1; nothing written").arg(inputName));
    return 130;
  }
  stream.Finish();
  writeRows();
  if (writeFailed || !output.Commit()) {
    Say(errors, QStringLiteral("%1: %2").arg(options.output.isEmpty() ? QStringLiteral("standard output") : options.output,
                                             output.Error()));
    output.Discard();
    return 1;
  }
  if (options.capture && stream.Garbled() > 0) {
    Say(errors, QStringLiteral("%1 garbled beacons were no frames: their characters are not 15 hexadecimal digits")
                    .arg(stream.Garbled()));
  }
  if (asCapture && number == 0) {
    asCapture->Finish();
    if (captureFrames > 0) {
      Say(errors, QStringLiteral("no frame found, but %1 looks like a CW decoder's capture (%2 beacons within long lines "
                                 "or after stamps); try again with --capture")
                      .arg(inputName)
                      .arg(captureFrames));
    }
  }
  return sharer ? FinishSharing(*sharer, options.dryRun, errors) : 0;
}

}  // namespace tirvo
