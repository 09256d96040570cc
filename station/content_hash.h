// content_hash.h - A file known by its bytes: the hash that names a source in the station database.
#pragma once

#include <string>

namespace tirvo {

// The SHA-256 of every byte of the open file `fd`, read from its start
// without moving its position (32 bytes); empty when it cannot be read.
std::string ContentHash(int fd);

// The same for the regular file at `path` (a link is followed to it);
// empty for anything else, or when it cannot be read.
std::string ContentHashOfFile(const std::string& path);

}  // namespace tirvo
