// file_access.cpp - What both systems' forms of the file calls share: the one check that a file is a regular file.
#include "file_access.h"

namespace tirvo::platform {

int OpenRegularFile(const std::string& path, FileFacts& facts, std::string& error) {
  const int fd = OpenToRead(path, Links::kFollow, facts, error);
  if (fd < 0) return -1;
  if (facts.kind != FileKind::kRegular) {
    error = facts.kind == FileKind::kFolder ? "It is a folder, not a file." : "It is not a regular file.";
    Close(fd);
    return -1;
  }
  error.clear();
  return fd;
}

}  // namespace tirvo::platform
