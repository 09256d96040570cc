// file_access.h - Opening files on descriptors: never waiting for a named pipe's writer, never
// following a link by surprise, and telling what a path or a descriptor is.
//
// Descriptors are the C library's on both systems (on Windows the CRT's, over a
// handle opened here), so libsndfile and the readers take them alike. Paths are
// UTF-8; on Windows they are turned into the system's UTF-16 names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tirvo::platform {

// What a path or a descriptor is.
// kDevice is a character device (a terminal, a console, /dev/null, NUL); kBlockDevice a disk's.
enum class FileKind { kMissing, kRegular, kFolder, kPipe, kDevice, kBlockDevice, kLink, kSocket, kOther };

// A file's identity on its volume: two names of one file have the same.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileFacts {
  FileKind kind = FileKind::kMissing;
  long long size = 0;        // in bytes, for a regular file
  FileId id;
  unsigned permissions = 0;  // POSIX permission bits; 0 on Windows
};

// Whether a link at the path is followed to what it leads to.
enum class Links { kFollow, kRefuse };

// What is at `path`: with Links::kRefuse a link is kLink, never what it leads
// to. Nothing there is kMissing and true; false with `error` in plain words
// when the path cannot be looked at.
bool LookAt(const std::string& path, Links links, FileFacts& facts, std::string& error);

// What an open descriptor is.
bool FactsOf(int fd, FileFacts& facts);

// Opens whatever `path` names to read, without waiting for a writer of a
// named pipe; with Links::kRefuse a link at `path` is refused. The type is
// told from the open descriptor, so nothing can be swapped in between.
// Reads then block as usual. Returns -1 with `error` in plain words.
int OpenToRead(const std::string& path, Links links, FileFacts& facts, std::string& error);

// Opens the regular file at `path` to read (a link is followed to it); a
// folder, a named pipe or a device is refused at once without waiting for a
// writer. Returns -1 with the reason ("It is a folder, not a file.", "It is
// not a regular file." or the system's).
int OpenRegularFile(const std::string& path, FileFacts& facts, std::string& error);

// Opens an existing file, device or named pipe to write to it as it is:
// never created, truncated or replaced. Returns -1 with `error`.
int OpenExistingToWrite(const std::string& path, std::string& error);

// What ReadSome gives when a signal broke the read before anything came.
inline constexpr long long kReadInterrupted = -2;
// What ReadSome gives when the descriptor was left non-blocking by whoever
// handed it over (a shell's standard input may be) and nothing is there yet.
inline constexpr long long kReadWouldBlock = -3;
// Reads up to `size` bytes at the descriptor's position: 0 at the end, -1 on
// a fault, kReadInterrupted when a signal broke the wait.
long long ReadSome(int fd, char* data, std::size_t size);
// Reads up to `size` bytes at `offset` without moving the descriptor's position.
long long ReadAt(int fd, char* data, std::size_t size, long long offset);
// Moves the descriptor's position to `offset` from the start.
bool SeekTo(int fd, long long offset);
// Writes all of `size` bytes; false on a fault.
bool WriteAll(int fd, const char* data, std::size_t size);
// A second descriptor for the same open file, not inherited by children.
int Duplicate(int fd);
bool Close(int fd);
// Bytes pass through the descriptor unchanged (Windows opens the standard
// streams in text mode, which would turn LF into CR LF).
void UseBinaryMode(int fd);
// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// The text of the last fault of the calls above.
std::string LastError();

}  // namespace tirvo::platform
