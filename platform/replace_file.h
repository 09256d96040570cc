// replace_file.h - Writing beside a file through a temporary file that takes the file's name
// only when complete, in one atomic step: a crash leaves the old file or the new one, never
// half of one.
#pragma once

#include <string>
#include <string_view>

namespace tirvo::platform {

// Whether the new file may take the place of a file of its name.
enum class Replace {
  kOver,   // an earlier file of the name is replaced (never a folder)
  kNever,  // the name must be free; whatever took it stays as it is
};

enum class Placed { kDone, kNameTaken, kFailed };

// The permission bits a new file gets from the process's umask, read without
// changing it (umask() would change it for every thread for a moment); 0 on Windows.
unsigned NewFilePermissions();

// A new file under a temporary name, written and then renamed into place.
// Discarded (closed and removed) unless placed.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a new, empty file named `prefix` and six random characters, open
  // to write and read, never over an existing file; it belongs to no other
  // program (on Windows others may read it, and it may be renamed while
  // open). False with the reason in Error().
  bool Create(const std::string& prefix);
  const std::string& Path() const { return path_; }
  // The descriptor, -1 once closed or given away.
  int Descriptor() const { return fd_; }
  // The descriptor is someone else's to close from now on (libsndfile's).
  int GiveAwayDescriptor();

  // Gives the file these POSIX permission bits (nothing on Windows).
  bool SetPermissions(unsigned permissions);
  bool Write(std::string_view bytes);
  // To the disk, before it takes the name.
  bool Sync();
  bool Close();

  // Renames the file to `target` in one step, open or closed (on Windows
  // also with MOVEFILE_WRITE_THROUGH). With Replace::kNever nothing that
  // took the name is replaced: kNameTaken. On a fault the file keeps its
  // temporary name.
  Placed PlaceAs(const std::string& target, Replace how);
  // Closes and removes the file unless it was placed.
  void Discard();
  // Closes the file and leaves it under its temporary name for good.
  void Keep();
  // The reason of the last fault, in plain words.
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool placed_ = false;
  std::string error_;
};

// Writes `bytes` to a temporary file in `target`'s folder (named "." and the
// target's name and six random characters), makes it reach the disk with the
// permissions of a new file, and renames it to `target` as `how` says.
// `error` holds the reason of kFailed.
Placed WriteFileBeside(const std::string& target, std::string_view bytes, Replace how, std::string& error);

}  // namespace tirvo::platform
