// file_access_windows.cpp - Opening and telling files on Windows: CreateFileW with
// FILE_FLAG_OPEN_REPARSE_POINT, GetFileType and GetFileInformationByHandle, handles
// turned into the C library's descriptors.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_access.h"
#include "windows_text.h"

namespace tirvo::platform {
namespace {

thread_local std::string gLastError;

std::string Fault(DWORD code) { return gLastError = ErrorText(code); }

// Every open shares reading, writing and deleting: a capture's decoder goes
// on writing, renaming or deleting the file while it is read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link of any kind (symbolic link, junction, mount point) is a reparse point
// whose tag names another place.
bool IsLinkHandle(HANDLE h, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool FactsOfHandle(HANDLE h, FileFacts& facts) {
  facts = {};
  switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE: facts.kind = FileKind::kPipe; return true;
    case FILE_TYPE_CHAR: facts.kind = FileKind::kDevice; return true;
    case FILE_TYPE_DISK: break;
    default: facts.kind = FileKind::kOther; return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  facts.kind = IsLinkHandle(h, info.dwFileAttributes)                    ? FileKind::kLink
               : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
                                                                         : FileKind::kRegular;
  facts.size = static_cast<long long>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  facts.id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// Opens `path` with `access`; a folder opens too (to be told apart), and a
// link is opened itself, never what it leads to, unless followed.
HANDLE OpenHandle(const std::string& path, DWORD access, Links links) {
  const std::wstring name = Widen(path);
  if (name.empty()) {
    ::SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return ::CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The C library's descriptor for a handle, in binary mode; the handle is
// closed when the descriptor cannot be made.
int Descriptor(HANDLE h, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    ::CloseHandle(h);
    gLastError = "Too many open files";
    return -1;
  }
  ::_setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace

bool LookAt(const std::string& path, Links links, FileFacts& facts, std::string& error) {
  facts = {};
  // FILE_READ_ATTRIBUTES only: no sharing rule of another opener stands in the way.
  const HANDLE h = OpenHandle(path, FILE_READ_ATTRIBUTES, links);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = Fault(code);
    return false;
  }
  const bool ok = FactsOfHandle(h, facts);
  if (!ok) error = Fault(::GetLastError());
  ::CloseHandle(h);
  return ok;
}

bool FactsOf(int fd, FileFacts& facts) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    facts = {};
    return false;
  }
  return FactsOfHandle(h, facts);
}

int OpenToRead(const std::string& path, Links links, FileFacts& facts, std::string& error) {
  // A named pipe opens at once or not at all: CreateFileW never waits for its server.
  const HANDLE h = OpenHandle(path, GENERIC_READ, links);
  if (h == INVALID_HANDLE_VALUE) {
    error = Fault(::GetLastError());
    return -1;
  }
  if (!FactsOfHandle(h, facts)) {
    error = Fault(::GetLastError());
    ::CloseHandle(h);
    return -1;
  }
  if (links == Links::kRefuse && facts.kind == FileKind::kLink) {
    error = Fault(ERROR_CANT_RESOLVE_FILENAME);
    ::CloseHandle(h);
    return -1;
  }
  const int fd = Descriptor(h, _O_RDONLY);
  if (fd < 0) error = gLastError;
  return fd;
}

int OpenExistingToWrite(const std::string& path, std::string& error) {
  const std::wstring name = Widen(path);
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = Fault(::GetLastError());
    return -1;
  }
  const int fd = Descriptor(h, 0);
  if (fd < 0) error = gLastError;
  return fd;
}

long long ReadSome(int fd, char* data, std::size_t size) {
  const int n = ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  if (n < 0) gLastError = std::strerror(errno);
  return n;
}

long long ReadAt(int fd, char* data, std::size_t size, long long offset) {
  // ReadFile at an offset moves a synchronous handle's position: it is put back.
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  LARGE_INTEGER here{}, zero{};
  if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const BOOL ok = ::ReadFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got, &at);
  const DWORD code = ::GetLastError();
  ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  if (!ok && code != ERROR_HANDLE_EOF) {
    Fault(code);
    return -1;
  }
  return ok ? static_cast<long long>(got) : 0;
}

bool SeekTo(int fd, long long offset) { return ::_lseeki64(fd, offset, SEEK_SET) == offset; }

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const int n = ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
    if (n <= 0) {
      gLastError = std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int Duplicate(int fd) { return ::_dup(fd); }

bool Close(int fd) { return ::_close(fd) == 0; }

void UseBinaryMode(int fd) { ::_setmode(fd, _O_BINARY); }

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

std::string LastError() { return gLastError.empty() ? std::string(std::strerror(errno)) : gLastError; }

}  // namespace tirvo::platform
