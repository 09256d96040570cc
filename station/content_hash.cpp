// content_hash.cpp - Hashing a file's bytes in pieces.
#include "content_hash.h"

#include <QCryptographicHash>
#include <vector>

#include "platform/file_access.h"

namespace tirvo {

// Feeds a file's bytes to SHA-256 in pieces of at most 1 MiB, so memory use stays the same for a
// file of any size.
std::string ContentHash(int fd) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> piece(1 << 20);
  long long at = 0;
  for (;;) {
    const long long got = platform::ReadAt(fd, piece.data(), piece.size(), at);
    // A failed read drops the digest so far, so the hash of a half-read file is never returned as
    // the file's own.
    if (got < 0) return {};
    if (got == 0) break;
    hash.addData(QByteArrayView(piece.data(), static_cast<qsizetype>(got)));
    at += got;
  }
  return hash.result().toStdString();
}

std::string ContentHashOfFile(const std::string& path) {
  platform::FileFacts facts;
  std::string ignored;
  const int fd = platform::OpenRegularFile(path, facts, ignored);
  if (fd < 0) return {};
  std::string hash = ContentHash(fd);
  platform::Close(fd);
  return hash;
}

}  // namespace tirvo
