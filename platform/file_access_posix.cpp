// file_access_posix.cpp - Opening and telling files on POSIX: open() with O_NONBLOCK and O_NOFOLLOW, fstat, lstat.
#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tirvo::platform {
namespace {

// Tells what paths and descriptors are and wraps the read and write calls, leaving the cause of a
// fault in errno. Results of stat, lstat and fstat all go through Fill, so facts taken from a path
// and later from a descriptor can be compared by id. LastError reads errno afresh, so it has to
// come before any call that may change it.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISCHR(mode)) return FileKind::kDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISLNK(mode)) return FileKind::kLink;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

void Fill(const struct stat& st, FileFacts& facts) {
  facts.kind = KindOf(st.st_mode);
  facts.size = static_cast<long long>(st.st_size);
  // Inode numbers repeat across file systems, so the device is needed too.
  facts.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // Drops the type bits but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  facts.permissions = static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace

bool LookAt(const std::string& path, Links links, FileFacts& facts, std::string& error) {
  struct stat st {};
  const int got = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  facts = {};
  if (got == 0) {
    Fill(st, facts);
    return true;
  }
  // The reset facts already say kMissing. When following, a link whose target is gone ends here
  // too.
  if (errno == ENOENT) return true;
  error = std::strerror(errno);
  return false;
}

bool FactsOf(int fd, FileFacts& facts) {
  struct stat st {};
  facts = {};
  if (::fstat(fd, &st) != 0) return false;
  Fill(st, facts);
  return true;
}

int OpenToRead(const std::string& path, Links links, FileFacts& facts, std::string& error) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::kRefuse ? O_NOFOLLOW : 0));
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (!FactsOf(fd, facts)) {
    // Taken before the close, which may overwrite errno.
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int OpenExistingToWrite(const std::string& path, std::string& error) {
  // Without O_NONBLOCK, a named pipe with no reader makes this wait.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

long long ReadSome(int fd, char* data, std::size_t size) {
  const ssize_t n = ::read(fd, data, size);
  if (n < 0 && errno == EINTR) return kReadInterrupted;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kReadWouldBlock;
  return n;
}

long long ReadAt(int fd, char* data, std::size_t size, long long offset) {
  // Interruptions are retried here, so callers never get kReadInterrupted, but the count may still
  // be below size.
  for (;;) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool SeekTo(int fd, long long offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset; }

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The lowest number allowed is 3, so the copy never lands on a closed standard stream's 0, 1 or 2.
int Duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

bool Close(int fd) { return ::close(fd) == 0; }

void UseBinaryMode(int) {}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::string LastError() { return std::strerror(errno); }

}  // namespace tirvo::platform
