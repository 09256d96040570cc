// file_lock.h - Telling another program that a file is in use: a lock the system lets go of
// when the file is closed, also when the program holding it is killed.
#pragma once

namespace tirvo::platform {

// Takes the lock of the file open on `fd` for that open file alone; false
// when another open of the file (this program's or another's) holds it.
// Only those who ask for the lock are kept out: reading and writing go on.
// It lasts until the last descriptor of this open is closed.
bool TryLockFile(int fd);

}  // namespace tirvo::platform
