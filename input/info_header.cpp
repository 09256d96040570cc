// info_header.cpp - Writing the header file safely beside a log.
#include "info_header.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tirvo {
namespace fs = std::filesystem;

namespace {

std::string Reason(int err) { return std::strerror(err); }

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// What a non-regular file is, for the user.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Whether the regular file at `path` holds exactly `text`. Opened without
// following a link and without blocking, and checked to be the file that
// was looked at, so nothing can be swapped in between.
bool HoldsExactly(const std::string& path, const struct stat& seen, const std::string& text) {
  if (seen.st_size != static_cast<off_t>(text.size())) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string content(text.size() + 1, '\0');
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == seen.st_ino && st.st_dev == seen.st_dev) {
    got = ::read(fd, content.data(), content.size());
  }
  ::close(fd);
  return got == static_cast<ssize_t>(text.size()) && content.compare(0, text.size(), text) == 0;
}

// The permissions a new file gets from the process's umask, read without
// changing it (umask() would change it for every thread for a moment).
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtol(line.c_str() + 6, nullptr, 8));
  }
  return 0644;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string InfoHeaderText() {
  std::string content(kInfoTitleLine);
  content += "\r\n";
  content.append(kInfoTitleLine.size(), '=');
  content += "\r\n\r\n";
  return content;
}

std::string InfoPathFor(const std::string& logPath) {
  const fs::path path(logPath);
  const std::string name = path.filename().string();
  const std::string stem = name.substr(0, name.find('.'));
  return (path.parent_path() / (stem + ".info")).string();
}

HeaderOutcome WriteInfoHeader(const std::string& infoPath, const std::string& logPath) {
  if (SameFile(infoPath, logPath)) return {HeaderResult::kIsTheLog, {}};
  const std::string text = InfoHeaderText();

  struct stat st {};
  bool replacing = false;
  if (::lstat(infoPath.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return {HeaderResult::kNotAFile, "It is " + KindOf(st.st_mode) + "."};
    if (!HoldsExactly(infoPath, st, text)) {
      return {HeaderResult::kKeptOtherFile, "A file of that name already exists and holds something else."};
    }
    replacing = true;
  } else if (errno != ENOENT) {
    return {HeaderResult::kFailed, Reason(errno)};
  }

  // A temporary file in the same folder, renamed into place once complete:
  // a crash leaves either no header or a whole one, never half of one.
  const fs::path target(infoPath);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {HeaderResult::kFailed, Reason(errno)};
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return HeaderOutcome{HeaderResult::kFailed, Reason(err)};
  };
  if (::fchmod(fd, NewFileMode()) != 0 || !WriteAll(fd, text) || ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return {HeaderResult::kFailed, Reason(err)};
  }

  // Over an earlier header a plain rename is right. Where nothing was, the
  // rename must not replace whatever may have appeared there since.
  int renamed = replacing ? ::rename(temp.c_str(), infoPath.c_str())
                          : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, infoPath.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && !replacing && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: link() never replaces either.
    renamed = ::link(temp.c_str(), infoPath.c_str());
    if (renamed == 0) ::unlink(temp.c_str());
  }
  if (renamed != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) return {HeaderResult::kKeptOtherFile, "A file of that name appeared while the header was written."};
    return {HeaderResult::kFailed, Reason(err)};
  }
  return {HeaderResult::kWritten, {}};
}

}  // namespace tirvo
