// output_target.h - Where rows go: standard output, a device or pipe as it is, or a regular file replaced only once complete.
#pragma once

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_access.h"
#include "platform/replace_file.h"

namespace tirvo {

inline QString Reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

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
    if (path.isEmpty()) {
      platform::UseBinaryMode(1);  // rows end in LF on every system
      return {};
    }
    // The process's own descriptors by name: the same descriptor, never a
    // new open of whatever file it stands for.
    static const QRegularExpression ownFd(QStringLiteral("^/(dev/(stdout|stderr|fd/[0-9]+)|proc/self/fd/[0-9]+)$"));
    if (ownFd.match(path).hasMatch()) {
      const QString name = path.section('/', -1);
      const int which = name == QLatin1String("stdout") ? 1 : name == QLatin1String("stderr") ? 2 : name.toInt();
      fd_ = platform::Duplicate(which);
      if (fd_ < 0) return QString::fromStdString(platform::LastError());
      return {};
    }
    platform::FileFacts st;
    std::string reason;
    platform::LookAt(path.toStdString(), platform::Links::kFollow, st, reason);
    const bool exists = st.kind != platform::FileKind::kMissing;
    if (st.kind == platform::FileKind::kFolder) return QStringLiteral("Is a folder, not a file");
    if (exists && st.kind != platform::FileKind::kRegular) {
      if (st.kind != platform::FileKind::kDevice && st.kind != platform::FileKind::kPipe) {
        return QStringLiteral("Is neither a file, a character device nor a named pipe");
      }
      // Written as it is, like a shell's redirection: never truncated, never replaced.
      fd_ = platform::OpenExistingToWrite(path.toStdString(), reason);
      if (fd_ < 0) return QString::fromStdString(reason);
      return {};
    }
    if (!follow) {
      save_ = std::make_unique<QSaveFile>(path);
      if (!save_->open(QIODevice::WriteOnly)) return save_->errorString();
      return {};
    }
    // A link names the file it leads to, as QSaveFile does.
    const QString target = exists ? QFileInfo(path).canonicalFilePath() : QFileInfo(path).absoluteFilePath();
    growing_ = std::make_unique<platform::TempFile>();
    if (!growing_->Create((target + QStringLiteral(".")).toStdString())) return QString::fromStdString(growing_->Error());
    growing_->SetPermissions(exists ? st.permissions : platform::NewFilePermissions());
    target_ = target;
    return {};
  }
  bool Write(const std::string& text) {
    if (text.empty()) return true;
    if (save_) return save_->write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    if (growing_) return growing_->Write(text) || (error_ = QString::fromStdString(growing_->Error()), false);
    if (fd_ >= 0) return platform::WriteAll(fd_, text.data(), text.size()) || (error_ = QString::fromStdString(platform::LastError()), false);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() || (error_ = Reason(errno), false);
  }
  // What is written so far is seen by whoever reads the output; a growing
  // file takes its place at the first call.
  bool Flush() {
    if (growing_ && !placed_) {
      if (growing_->PlaceAs(target_.toStdString(), platform::Replace::kOver) != platform::Placed::kDone) {
        error_ = QString::fromStdString(growing_->Error());
        return false;
      }
      placed_ = true;
    }
    if (save_) return save_->flush();
    if (growing_ || fd_ >= 0) return true;
    return std::fflush(stdout) == 0 || (error_ = Reason(errno), false);
  }
  bool Commit() {
    if (save_) return save_->commit();
    if (!Flush()) return false;
    if (growing_) return growing_->Close() || (error_ = QString::fromStdString(growing_->Error()), false);
    if (fd_ >= 0) {
      const int fd = fd_;
      fd_ = -1;
      return platform::Close(fd) || (error_ = QString::fromStdString(platform::LastError()), false);
    }
    return true;
  }
  // What is not yet in place is removed; a followed file already in place stays.
  void Discard() {
    if (save_) save_->cancelWriting();
    if (growing_ && !placed_) growing_->Discard();
  }
  QString Error() const { return save_ ? save_->errorString() : error_; }
  ~Output() {
    Discard();
    if (fd_ >= 0) platform::Close(fd_);
  }

 private:
  QString path_;
  std::unique_ptr<QSaveFile> save_;
  int fd_ = -1;
  // The temporary file of a followed output, which takes its place at the
  // first flush and then grows there.
  std::unique_ptr<platform::TempFile> growing_;
  bool placed_ = false;
  QString target_;
  QString error_;
};

}  // namespace tirvo
