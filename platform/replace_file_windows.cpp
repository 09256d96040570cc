// replace_file_windows.cpp - Temporary files and atomic replacement on Windows: CreateFileW
// with CREATE_NEW, FlushFileBuffers, and MoveFileExW with MOVEFILE_WRITE_THROUGH (and
// MOVEFILE_REPLACE_EXISTING where an earlier file may be replaced).
#include <fcntl.h>
#include <io.h>

#include <random>

#include "file_access.h"
#include "replace_file.h"
#include "windows_text.h"

namespace tirvo::platform {

unsigned NewFilePermissions() { return 0; }

TempFile::~TempFile() { Discard(); }

bool TempFile::Create(const std::string& prefix) {
  Discard();
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::minstd_rand random(static_cast<unsigned>(::GetTickCount64() ^ (::GetCurrentProcessId() << 16) ^
                                                reinterpret_cast<std::uintptr_t>(this)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    // CREATE_NEW never opens what is there; sharing delete lets the file be
    // renamed into place while it is still open.
    const HANDLE h = ::CreateFileW(Widen(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      error_ = ErrorText(code);
      return false;
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd_ < 0) {
      ::CloseHandle(h);
      ::DeleteFileW(Widen(name).c_str());
      error_ = "Too many open files";
      return false;
    }
    ::_setmode(fd_, _O_BINARY);
    path_ = name;
    placed_ = false;
    return true;
  }
  error_ = ErrorText(ERROR_FILE_EXISTS);
  return false;
}

int TempFile::GiveAwayDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool TempFile::SetPermissions(unsigned) { return true; }

bool TempFile::Write(std::string_view bytes) {
  if (WriteAll(fd_, bytes.data(), bytes.size())) return true;
  error_ = LastError();
  return false;
}

bool TempFile::Sync() {
  if (::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)))) return true;
  error_ = ErrorText(::GetLastError());
  return false;
}

bool TempFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) == 0) return true;
  error_ = LastError();
  return false;
}

Placed TempFile::PlaceAs(const std::string& target, Replace how) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken;
  // with it, a folder is still never replaced, and a file another program
  // holds open without sharing delete stays as it is.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (how == Replace::kOver ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(Widen(path_).c_str(), Widen(target).c_str(), flags)) {
    const DWORD code = ::GetLastError();
    error_ = ErrorText(code);
    const bool taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    return taken && how == Replace::kNever ? Placed::kNameTaken : Placed::kFailed;
  }
  placed_ = true;
  path_ = target;
  return Placed::kDone;
}

void TempFile::Keep() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  placed_ = true;
}

void TempFile::Discard() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  if (!placed_ && !path_.empty()) ::DeleteFileW(Widen(path_).c_str());
  path_.clear();
}

Placed WriteFileBeside(const std::string& target, std::string_view bytes, Replace how, std::string& error) {
  // The folder part ends at the last separator of either kind.
  const std::size_t cut = target.find_last_of("/\\");
  const std::size_t nameAt = cut == std::string::npos ? 0 : cut + 1;
  const std::string prefix = target.substr(0, nameAt) + "." + target.substr(nameAt) + ".";
  TempFile temp;
  if (!temp.Create(prefix) || !temp.Write(bytes) || !temp.Sync() || !temp.Close()) {
    error = temp.Error();
    return Placed::kFailed;
  }
  const Placed placed = temp.PlaceAs(target, how);
  if (placed != Placed::kDone) error = temp.Error();
  return placed;
}

}  // namespace tirvo::platform
