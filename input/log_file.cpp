// log_file.cpp - Log reading in chunks and the header file.
#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "line_splitter.h"

namespace tirvo {
namespace fs = std::filesystem;

namespace {

std::string Reason(int err) { return std::strerror(err); }

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string InfoPathFor(const std::string& logPath) {
  const fs::path path(logPath);
  const std::string name = path.filename().string();
  const std::string stem = name.substr(0, name.find('.'));
  return (path.parent_path() / (stem + ".info")).string();
}

std::string WriteInfoHeader(const std::string& infoPath, const std::string& logPath) {
  if (SameFile(infoPath, logPath)) return {};
  std::string content(kInfoTitleLine);
  content += "\r\n";
  content.append(kInfoTitleLine.size(), '=');
  content += "\r\n\r\n";

  const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Reason(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Reason(err);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Reason(errno);
  return {};
}

std::unique_ptr<LogReader> LogReader::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "It is a folder, not a file." : "It is not a regular file.";
    ::close(fd);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<LogReader>(new LogReader(fd, path));
}

LogReader::~LogReader() { ::close(fd_); }

std::string LogReader::ReadLines(const std::function<void(std::string_view)>& onLine) {
  std::vector<char> buffer(kReadChunkSize);
  LineSplitter splitter;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Reason(errno);
    }
    splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), onLine);
  }
  splitter.Finish(onLine);
  return {};
}

}  // namespace tirvo
