// decode_command.cpp - The decode loop: reading, following, writing rows, stopping on a signal.
#include "decode_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "input/frame_stream.h"
#include "station/frame_sharer.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tirvo {
namespace {

constexpr std::size_t kReadPiece = 1 << 16;
// Rows are written in pieces of about this size unless following.
constexpr std::size_t kWritePiece = 1 << 20;
// How often a followed file is looked at again once it is read to its end.
constexpr int kFollowPollMs = 200;

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Following ends on Ctrl+C or a polite kill, as tail -f does; the output is
// then completed as if the input had ended there.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

QString Reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void Say(std::FILE* errors, const QString& text) {
  std::fprintf(errors, "tirvo2-decoder: %s\n", text.toLocal8Bit().constData());
}

// Where rows go: standard output, or a file written through a temporary file
// that replaces the target only when complete.
class Output {
 public:
  explicit Output(const QString& path) : file_(path.isEmpty() ? nullptr : new QSaveFile(path)) {}
  ~Output() { delete file_; }
  bool Open() { return !file_ || file_->open(QIODevice::WriteOnly); }
  QString Error() const { return file_ ? file_->errorString() : Reason(errno); }
  bool Write(const std::string& text) {
    if (text.empty()) return true;
    if (file_) return file_->write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  }
  bool Flush() { return file_ ? file_->flush() : std::fflush(stdout) == 0; }
  bool Commit() { return file_ ? file_->commit() : std::fflush(stdout) == 0; }
  void Discard() {
    if (file_) file_->cancelWriting();
  }

 private:
  QSaveFile* file_;
};

// Sends what is due, each frame tried once more at most, then says what
// became of the frames; 3 when the server refused some.
int FinishSharing(FrameSharer& sharer, bool dryRun, std::FILE* errors) {
  while (!sharer.Idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  const ShareStatus status = sharer.Status();
  if (!dryRun) {
    Say(errors, QStringLiteral("shared %1 frames; %2 wait for a later run").arg(status.sent).arg(status.waiting));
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
    if (::stat(QFile::encodeName(options.output).constData(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
      Say(errors, QStringLiteral("%1: the output would write over the input").arg(options.output));
      return 2;
    }
  }
  Output output(options.output);
  if (!output.Open()) {
    Say(errors, QStringLiteral("%1: %2").arg(options.output, output.Error()));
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
  if (options.follow) {
    writeRows();
    output.Flush();
    CatchInterrupts();
  }

  std::vector<char> buffer(kReadPiece);
  long long offset = 0;
  // Text before this offset was already there; only following takes
  // arrival times at all, and a pipe's text arrives as it is read.
  long long liveFrom = !options.follow ? LLONG_MAX : S_ISREG(in.st_mode) ? static_cast<long long>(in.st_size) : 0;
  qint64 quietSince = QDateTime::currentMSecsSinceEpoch();
  for (;;) {
    if (gInterrupted) break;
    if (options.follow) {
      // Wait for input without blocking past an interrupt or a quiet end.
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kFollowPollMs);
      if (ready < 0 && errno != EINTR) break;
      if (sharer) QCoreApplication::processEvents();
      if (ready <= 0 && !S_ISREG(in.st_mode)) {
        continue;
      }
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
      // A regular file read to its end: wait for more, start again if it shrank.
      struct stat now {};
      if (::fstat(fd, &now) == 0 && now.st_size < offset) {
        ::lseek(fd, 0, SEEK_SET);
        offset = 0;
        liveFrom = 0;  // written anew while followed
        stream.Restart();
      }
      ::poll(nullptr, 0, kFollowPollMs);
      continue;
    }
    if (sharer) QCoreApplication::processEvents();  // requests go on while reading
    offset += n;
    quietSince = QDateTime::currentMSecsSinceEpoch();
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    // Only text that arrives while followed takes its arrival time: what a
    // file already held when opened was written at times nobody knows.
    const auto old = static_cast<std::size_t>(std::clamp<long long>(liveFrom - (offset - n), 0, n));
    if (old > 0) stream.Feed(piece.substr(0, old));
    if (old < piece.size()) stream.Feed(piece.substr(old), quietSince / 1000);
    if (rows.size() >= kWritePiece) writeRows();
    if (writeFailed) break;
  }
  stream.Finish();
  writeRows();
  if (writeFailed || !output.Commit()) {
    Say(errors, QStringLiteral("%1: %2").arg(options.output.isEmpty() ? QStringLiteral("standard output") : options.output,
                                             output.Error()));
    output.Discard();
    return 1;
  }
  return sharer ? FinishSharing(*sharer, options.dryRun, errors) : 0;
}

}  // namespace tirvo
