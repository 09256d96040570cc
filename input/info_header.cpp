// info_header.cpp - Writing the header file safely beside a log.
#include "info_header.h"

#include <filesystem>

#include "platform/file_access.h"
#include "platform/replace_file.h"
#include "platform/utf8_path.h"

namespace tirvo {
namespace fs = std::filesystem;

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(platform::PathOf(a), platform::PathOf(b), ec) && !ec;
}

// What a non-regular file is, for the user.
std::string KindOf(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::kLink: return "a symbolic link";
    case platform::FileKind::kFolder: return "a folder";
    case platform::FileKind::kPipe: return "a named pipe";
    case platform::FileKind::kDevice:
    case platform::FileKind::kBlockDevice: return "a device";
    case platform::FileKind::kSocket: return "a socket";
    default: return "not a regular file";
  }
}

// Whether the regular file at `path` holds exactly `text`. Opened without
// following a link and without blocking, and checked to be the file that
// was looked at, so nothing can be swapped in between.
bool HoldsExactly(const std::string& path, const platform::FileFacts& seen, const std::string& text) {
  if (seen.size != static_cast<long long>(text.size())) return false;
  platform::FileFacts facts;
  std::string ignored;
  const int fd = platform::OpenToRead(path, platform::Links::kRefuse, facts, ignored);
  if (fd < 0) return false;
  std::string content(text.size() + 1, '\0');
  long long got = -1;
  if (facts.kind == platform::FileKind::kRegular && facts.id == seen.id) got = platform::ReadAt(fd, content.data(), content.size(), 0);
  platform::Close(fd);
  return got == static_cast<long long>(text.size()) && content.compare(0, text.size(), text) == 0;
}

}  // namespace

std::string InfoHeaderText() {
  std::string content(kInfoTitleLine);
  content += "\r\n";
  content.append(kInfoTitleLine.size(), '=');
  content += "\r\n\r\n";
  return content;
}

std::string InfoPathFor(const std::string& logPath) {
  const fs::path path = platform::PathOf(logPath);
  const std::string name = platform::Utf8Of(path.filename());
  const std::string stem = name.substr(0, name.find('.'));
  return platform::Utf8Of(path.parent_path() / platform::PathOf(stem + ".info"));
}

HeaderOutcome WriteInfoHeader(const std::string& infoPath, const std::string& logPath) {
  if (SameFile(infoPath, logPath)) return {HeaderResult::kIsTheLog, {}};
  const std::string text = InfoHeaderText();

  platform::FileFacts facts;
  std::string error;
  if (!platform::LookAt(infoPath, platform::Links::kRefuse, facts, error)) return {HeaderResult::kFailed, error};
  const bool replacing = facts.kind != platform::FileKind::kMissing;
  if (replacing) {
    if (facts.kind != platform::FileKind::kRegular) return {HeaderResult::kNotAFile, "It is " + KindOf(facts.kind) + "."};
    if (!HoldsExactly(infoPath, facts, text)) {
      return {HeaderResult::kKeptOtherFile, "A file of that name already exists and holds something else."};
    }
  }

  // A temporary file in the same folder, renamed into place once complete:
  // a crash leaves either no header or a whole one, never half of one. Over
  // an earlier header a plain replace is right; where nothing was, the
  // rename must not replace whatever may have appeared there since.
  switch (platform::WriteFileBeside(infoPath, text, replacing ? platform::Replace::kOver : platform::Replace::kNever, error)) {
    case platform::Placed::kDone: return {HeaderResult::kWritten, {}};
    case platform::Placed::kNameTaken:
      return {HeaderResult::kKeptOtherFile, "A file of that name appeared while the header was written."};
    case platform::Placed::kFailed: break;
  }
  return {HeaderResult::kFailed, error};
}

}  // namespace tirvo
