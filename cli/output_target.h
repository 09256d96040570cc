// output_target.h - Where rows go: standard output, a device or pipe as it is, or a regular file replaced only once complete.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace tirvo {

inline QString Reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

inline bool WriteAll(int fd, const char* data, std::size_t size) {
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

}  // namespace tirvo
