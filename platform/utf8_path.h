// utf8_path.h - UTF-8 text as std::filesystem paths and back. A narrow string
// would be read in the ANSI code page on Windows; on POSIX both are the same bytes.
#pragma once

#include <filesystem>
#include <string>

namespace tirvo::platform {

inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace tirvo::platform
