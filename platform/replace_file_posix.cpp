// replace_file_posix.cpp - Temporary files and atomic replacement on POSIX: mkostemp, fsync,
// rename, and renameat2(RENAME_NOREPLACE) with link() where the file system lacks it.
#include "replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "file_access.h"

namespace tirvo::platform {

unsigned NewFilePermissions() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The mask is read as octal and its bits are taken from 0666: a umask of 0022 gives 0644, 0077
    // gives 0600.
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(0666 & ~std::strtol(line.c_str() + 6, nullptr, 8));
  }
  return 0644;
}

TempFile::~TempFile() { Discard(); }

bool TempFile::Create(const std::string& prefix) {
  // An object used again first lets go of its earlier file, which is removed unless it was placed
  // or kept.
  Discard();
  std::string temp = prefix + "XXXXXX";
  // mkostemp writes the chosen letters into `temp` itself, so the name is known only after the
  // call.
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  path_ = temp;
  placed_ = false;
  return true;
}

int TempFile::GiveAwayDescriptor() {
  const int fd = fd_;
  // Close and Discard now leave the descriptor alone, but path_ stays, so an unplaced file is
  // still removed.
  fd_ = -1;
  return fd;
}

bool TempFile::SetPermissions(unsigned permissions) {
  if (::fchmod(fd_, static_cast<mode_t>(permissions)) == 0) return true;
  error_ = std::strerror(errno);
  return false;
}

bool TempFile::Write(std::string_view bytes) {
  if (WriteAll(fd_, bytes.data(), bytes.size())) return true;
  error_ = std::strerror(errno);
  return false;
}

bool TempFile::Sync() {
  if (::fsync(fd_) == 0) return true;
  error_ = std::strerror(errno);
  return false;
}

bool TempFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Cleared before the close, so that even after a fault no later call closes a number that may
  // already be reused.
  fd_ = -1;
  if (::close(fd) == 0) return true;
  error_ = std::strerror(errno);
  return false;
}

Placed TempFile::PlaceAs(const std::string& target, Replace how) {
  int renamed = how == Replace::kOver ? ::rename(path_.c_str(), target.c_str())
                                      : ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && how == Replace::kNever && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: link() never replaces either.
    renamed = ::link(path_.c_str(), target.c_str());
    if (renamed == 0) ::unlink(path_.c_str());
  }
  if (renamed != 0) {
    // Kept first, since strerror may change errno before it is compared below.
    const int err = errno;
    error_ = std::strerror(err);
    return err == EEXIST ? Placed::kNameTaken : Placed::kFailed;
  }
  // path_ names the target from here on; without this flag the destructor would unlink the
  // finished file.
  placed_ = true;
  path_ = target;
  return Placed::kDone;
}

void TempFile::Keep() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  placed_ = true;
}

void TempFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!placed_ && !path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Placed WriteFileBeside(const std::string& target, std::string_view bytes, Replace how, std::string& error) {
  const std::filesystem::path path(target);
  TempFile temp;
  // For "out/a.csv" the prefix is "out/.a.csv.": the same folder, as a rename cannot cross file
  // systems. The chain stops at the first fault, so Error() tells that step's reason, and the
  // destructor removes the file.
  if (!temp.Create((path.parent_path() / ("." + path.filename().string() + ".")).string()) ||
      !temp.SetPermissions(NewFilePermissions()) || !temp.Write(bytes) || !temp.Sync() || !temp.Close()) {
    error = temp.Error();
    return Placed::kFailed;
  }
  const Placed placed = temp.PlaceAs(target, how);
  // `error` is filled for kNameTaken too.
  if (placed != Placed::kDone) error = temp.Error();
  return placed;
}

}  // namespace tirvo::platform
