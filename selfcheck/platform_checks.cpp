// platform_checks.cpp - Links, folders, locked and open files, names in any script, waits and
// interrupts, through the platform files' form for the system the self-check was built for.
#include "platform_checks.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "decoder/telemetry.h"
#include "input/info_header.h"
#include "input/log_file.h"
#include "platform/file_access.h"
#include "platform/interrupt.h"
#include "platform/replace_file.h"
#include "platform/utf8_path.h"
#include "platform/wait_input.h"

namespace tirvo::selfcheck {
namespace {

using platform::FileKind;
using platform::Placed;
using platform::Replace;

// Shared by all the checks: RunPlatformChecks sets it to zero and returns it, and a failed Check
// adds one. It is a plain int, so checks must stay on one thread.
int gFaults = 0;

// `detail` is read when the check is said, after `ok` was worked out from the same variables.
void Check(bool ok, const char* what, const std::string& said = {}) {
  // A copy, because the newlines are rewritten below and `said` is often the caller's own error
  // string.
  std::string detail = said;
  // Keeps each check on one line of output: "old text" with its line end is said as "old text\n",
  // with a visible backslash. The two characters put in hold no real newline, so searching again
  // from the same place comes to an end.
  for (std::size_t at = detail.find('\n'); at != std::string::npos; at = detail.find('\n', at)) detail.replace(at, 1, "\\n");
  std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  if (!ok) ++gFaults;
}

// Leaves gFaults alone, so a check that this system cannot run does not fail the whole self-check.
void Skip(const char* what, const char* why) { std::printf("skipped: %s: %s\n", what, why); }

// The whole content of the file at `path`, or "<unreadable: why>".
std::string Content(const std::string& path) {
  platform::FileFacts facts;
  std::string error;
  const int fd = platform::OpenRegularFile(path, facts, error);
  // Callers compare the result with the text they expect, so a file that cannot be opened fails
  // their check, and the reason shows wherever the content is also passed as the detail.
  if (fd < 0) return "<unreadable: " + error + ">";
  // One byte more than the size told, so that a file longer than its facts say comes back too long
  // and fails the comparison instead of passing as a matching prefix.
  std::string text(static_cast<std::size_t>(facts.size) + 1, '\0');
  const long long n = platform::ReadAt(fd, text.data(), text.size(), 0);
  platform::Close(fd);
  // A failed read gives a negative count, which becomes empty text here.
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Makes or replaces a file for a check to start from. The reason for a failure is dropped. Most
// callers ignore the result too and find out when they compare the content later.
bool Put(const std::string& path, std::string_view text) {
  std::string error;
  return platform::WriteFileBeside(path, text, Replace::kOver, error) == Placed::kDone;
}

// Asks with Links::kRefuse so that a link is told as a link and not as the file it leads to;
// MakeLink and LinkIsNeverFollowed depend on that.
FileKind KindAt(const std::string& path) {
  platform::FileFacts facts;
  std::string error;
  platform::LookAt(path, platform::Links::kRefuse, facts, error);
  return facts.kind;
}

// Names in the folder, to see that no temporary file is left behind.
std::size_t Entries(const std::string& folder) {
  // With an error code nothing is thrown: a folder that cannot be listed counts as 0, which fails
  // the callers' checks for exactly 1 or 2 names.
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(platform::PathOf(folder), ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  // create_directories returns false for a folder that is already there, so the second test makes
  // that case a success.
  return std::filesystem::create_directories(platform::PathOf(path), ec) || std::filesystem::is_directory(platform::PathOf(path), ec);
}

// Needs a `work` of its own: the count at the end allows just "a-folder", and a temporary file
// left by either refused write would make it 2.
void FolderIsRefused(const std::string& work) {
  MakeFolder(work);
  const std::string folder = work + "/a-folder";
  MakeFolder(folder);
  platform::FileFacts facts;
  std::string error;
  Check(platform::OpenRegularFile(folder, facts, error) < 0 && error == "It is a folder, not a file.", "a folder is no file to read",
        error);
  Check(!LogReader::Open(folder, error), "a folder is no log");
  const HeaderOutcome header = WriteInfoHeader(folder, work + "/pass.txt");
  Check(header.result == HeaderResult::kNotAFile && header.reason == "It is a folder.", "no header is written over a folder",
        header.reason);
  // The kind is looked at after the write, so the check also fails if the write reports failure
  // but has already removed or replaced the folder.
  Check(platform::WriteFileBeside(folder, "rows", Replace::kOver, error) == Placed::kFailed && KindAt(folder) == FileKind::kFolder,
        "a replace never takes a folder's place", error);
  Check(Entries(work) == 1, "nothing is left beside the folder");
}

void MissingFile(const std::string& work) {
  platform::FileFacts facts;
  std::string error;
  // Looking at a missing name succeeds and tells kMissing, while opening it below is an error. The
  // two calls answer differently on purpose.
  Check(platform::LookAt(work + "/nothing-here.txt", platform::Links::kRefuse, facts, error) && facts.kind == FileKind::kMissing,
        "a missing file is told as missing");
  // The words are compared exactly and outside any #ifdef, so Windows and POSIX must give the same
  // text.
  Check(platform::OpenRegularFile(work + "/nothing-here.txt", facts, error) < 0 && error == "No such file or directory",
        "a missing file cannot be opened, in the usual words", error);
}

// The steps build on each other: "second" must be refused for "first" to remain, and only then
// does kOver put "third" in its place.
void WriteBesideNeverOver(const std::string& work) {
  const std::string folder = work + "/beside";
  MakeFolder(folder);
  const std::string path = folder + "/rows.csv";
  std::string error;
  Check(platform::WriteFileBeside(path, "first\n", Replace::kNever, error) == Placed::kDone && Content(path) == "first\n",
        "a new file is written whole");
  Check(platform::WriteFileBeside(path, "second\n", Replace::kNever, error) == Placed::kNameTaken && Content(path) == "first\n",
        "a file is never replaced where the name must be free");
  Check(platform::WriteFileBeside(path, "third\n", Replace::kOver, error) == Placed::kDone && Content(path) == "third\n",
        "an earlier file is replaced");
  Check(Entries(folder) == 1, "no temporary file is left behind");
}

// A reader's open file is replaced on POSIX, and the reader goes on reading
// the file it opened. On Windows a file open in another program is never
// replaced, even one shared for deleting: the write fails as a whole and the
// file stays as it was until the reader closes it.
void ReplaceOverOpenFile(const std::string& work) {
  const std::string folder = work + "/open";
  MakeFolder(folder);
  const std::string path = folder + "/capture.txt";
  Put(path, "old text\n");
  platform::FileFacts facts;
  std::string error;
  // This descriptor stays open across the replacement below, standing in for another program that
  // is reading the file.
  const int reader = platform::OpenToRead(path, platform::Links::kRefuse, facts, error);
  Check(reader >= 0, "a file opens to read, shared with its writer", error);
  if (reader < 0) return;
  const Placed placed = platform::WriteFileBeside(path, "new text\n", Replace::kOver, error);
#ifdef _WIN32
  Check(placed == Placed::kFailed && Content(path) == "old text\n", "a file open in another program is not replaced", error);
#else
  Check(placed == Placed::kDone, "a file open to read is replaced", error);
  Check(Content(path) == "new text\n", "a new open reads the new file");
#endif
  // The buffer of 32 is larger than the 9 bytes of either text, so anything extra in the file
  // would show in the comparison.
  std::string old(32, '\0');
  const long long n = platform::ReadAt(reader, old.data(), old.size(), 0);
  old.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  Check(old == "old text\n", "the reader still reads the file it opened", old);
  // Must come before the last write: on Windows that write would fail while this descriptor is
  // open.
  platform::Close(reader);
  Check(Entries(folder) == 1, "no temporary file is left behind");
  Check(Put(path, "newer text\n") && Content(path) == "newer text\n", "once closed, the file is replaced");
}

// A followed output takes its place at once and then grows there: the
// temporary file is renamed while still open, and written on after.
void GrowingFileTakesItsPlace(const std::string& work) {
  const std::string folder = work + "/growing";
  MakeFolder(folder);
  const std::string path = folder + "/rows.csv";
  Put(path, "an earlier export\n");
  platform::TempFile temp;
  const bool made = temp.Create(path + ".") && temp.Write("header\n");
  Check(made, "a temporary file is made beside the target", temp.Error());
  if (!made) return;
  // Content opens the file anew while `temp` is still open, so what was written must already be
  // visible to other readers at this point.
  Check(temp.PlaceAs(path, Replace::kOver) == Placed::kDone && Content(path) == "header\n",
        "an open temporary file takes the target's place", temp.Error());
  Check(temp.Write("row 1\n") && temp.Sync() && Content(path) == "header\nrow 1\n", "it grows where it now is");
  Check(temp.Close() && Entries(folder) == 1, "nothing else is left in the folder");
  // Called after placing and closing on purpose: the check that follows shows that the clean-up
  // does not delete the file under its final name.
  temp.Discard();
  Check(Content(path) == "header\nrow 1\n", "a placed file is never removed");
}

#ifdef _WIN32
// Another program holds the file: with no sharing at all, or sharing
// reading and writing but not deleting (renaming over it).
void LockedFile(const std::string& work) {
  const std::string folder = work + "/locked";
  MakeFolder(folder);
  const std::string path = folder + "/notes.txt";
  Put(path, "kept\n");
  for (const auto& [share, what] : {std::pair<DWORD, const char*>{0, "shares nothing"},
                                    std::pair<DWORD, const char*>{FILE_SHARE_READ | FILE_SHARE_WRITE, "shares no deleting"}}) {
    // Opened with the system call itself, to choose the sharing mode exactly. Windows applies
    // sharing rules to each handle, so one held by this same process blocks like another
    // program's.
    const HANDLE held = ::CreateFileW(platform::PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(held != INVALID_HANDLE_VALUE, "another program opens the file", what);
    std::string error;
    const Placed placed = platform::WriteFileBeside(path, "replaced\n", Replace::kOver, error);
    std::string label = std::string("a file held by a program that ") + what + " is not replaced";
    Check(placed == Placed::kFailed, label.c_str(), error);
    // Only the handle that shares nothing must keep readers out; the other one allows reading, so
    // it is not asked about here.
    if (share == 0) {
      platform::FileFacts facts;
      const int fd = platform::OpenRegularFile(path, facts, error);
      Check(fd < 0, "a file held by a program that shares nothing cannot be read", error);
      if (fd >= 0) platform::Close(fd);
    }
    ::CloseHandle(held);
    label = std::string("the file a program that ") + what + " held is as it was";
    // Read only after the handle is closed: while a handle that shares nothing is held, Content
    // would return its "<unreadable: ...>" text instead.
    Check(Content(path) == "kept\n" && Entries(folder) == 1, label.c_str(), Content(path));
  }
}
#endif

bool MakeLink(const std::string& link, const std::string& target) {
#ifdef _WIN32
  ::CreateSymbolicLinkW(platform::PathOf(link).c_str(), platform::PathOf(target).c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
  if (::symlink(target.c_str(), link.c_str()) != 0) return false;
#endif
  // The link is looked for instead of trusting the call, as success may be reported with nothing
  // made. False sends the caller to Skip.
  return KindAt(link) == FileKind::kLink;
}

void LinkIsNeverFollowed(const std::string& work) {
  const std::string folder = work + "/links";
  MakeFolder(folder);
  const std::string target = folder + "/notes.txt";
  const std::string link = folder + "/pass.info";
  Put(target, "my notes\n");
  // The target is relative, so the system resolves it from the link's own folder, where notes.txt
  // lies.
  if (!MakeLink(link, "notes.txt")) {
    // Wine 8 makes none: CreateSymbolicLinkW reports success and makes nothing,
    // FSCTL_SET_REPARSE_POINT is not supported, and a Unix link shows as its target.
    Skip("links", "this system makes no link that it then shows as one (Wine makes none)");
    return;
  }
  platform::FileFacts facts;
  std::string error;
  const int refused = platform::OpenToRead(link, platform::Links::kRefuse, facts, error);
  Check(refused < 0, "a link is not opened where links are refused", error);
  if (refused >= 0) platform::Close(refused);
  const HeaderOutcome header = WriteInfoHeader(link, folder + "/pass.txt");
  Check(header.result == HeaderResult::kNotAFile && header.reason == "It is a symbolic link.", "no header is written through a link",
        header.reason);
  Check(KindAt(link) == FileKind::kLink && Content(target) == "my notes\n", "the link and the file it leads to are as they were");
  // Content goes through OpenRegularFile, which follows the link that OpenToRead with kRefuse
  // turned down above.
  Check(Content(link) == "my notes\n", "a log behind a link is read");
}

void UnicodeNames(const std::string& work) {
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the "b" and
  // "e" of "berflug" would become part of \x9c.
  const std::string folder = work + "/\xc3\x9c" "berflug";             // Überflug
  const std::string log = folder + "/pass-\xce\xa9-\xe3\x83\x91\xe3\x82\xb9.txt";  // pass-Ω-パス.txt
  MakeFolder(folder);
  Check(Put(log, "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n"), "a log is written under a name in three scripts");
  std::string error;
  auto reader = LogReader::Open(log, error);
  TelemetryStore store;
  // DecodeLog runs only if the log was opened. `error` holds the reason for a failed open, not for
  // a failed decode.
  const bool decoded = reader && DecodeLog(*reader, store).error.empty();
  Check(decoded, "the log is read back by that name", error);
  const HeaderOutcome header = WriteInfoHeader(InfoPathFor(log), log);
  // The header's name is spelled out instead of asked of InfoPathFor again, so a wrong name from
  // that function would be noticed.
  Check(header.result == HeaderResult::kWritten && Content(folder + "/pass-\xce\xa9-\xe3\x83\x91\xe3\x82\xb9.info") == InfoHeaderText(),
        "its header is written beside it", header.reason);
#ifdef _WIN32
  // Asks Windows directly with a wide name. Were names converted wrongly but the same way each
  // time, the reads and writes above would still agree with each other; this check would not.
  const DWORD attributes = ::GetFileAttributesW(
      (platform::PathOf(work).wstring() + L"\\\u00dcberflug\\pass-\u03a9-\u30d1\u30b9.txt").c_str());
  Check(attributes != INVALID_FILE_ATTRIBUTES, "the system knows the file by its UTF-16 name");
#endif
}

void InfoHeaderBesideLog(const std::string& work) {
  const std::string folder = work + "/header";
  MakeFolder(folder);
  const std::string log = folder + "/pass1.txt";
  const std::string info = InfoPathFor(log);
  Put(log, "9CB9B8B680D0842\n");
  Check(WriteInfoHeader(info, log).result == HeaderResult::kWritten && Content(info) == InfoHeaderText(), "a header is written");
  Check(WriteInfoHeader(info, log).result == HeaderResult::kWritten && Content(info) == InfoHeaderText(),
        "an earlier header is written again");
  // Puts foreign text where the header was. The step before showed that a header of the program's
  // own may be rewritten; this one must be left alone.
  Put(info, "my own notes\n");
  Check(WriteInfoHeader(info, log).result == HeaderResult::kKeptOtherFile && Content(info) == "my own notes\n",
        "a file of that name holding something else is kept");
  Check(WriteInfoHeader(log, log).result == HeaderResult::kIsTheLog && Content(log) == "9CB9B8B680D0842\n",
        "the log itself is never written over");
  // The two are pass1.txt and its header.
  Check(Entries(folder) == 2, "no temporary file is left behind");
}

// An anonymous pipe's two descriptors: reading, writing.
bool MakePipe(int ends[2]) {
#ifdef _WIN32
  return ::_pipe(ends, 4096, _O_BINARY) == 0;
#else
  return ::pipe(ends) == 0;
#endif
}

void WaitingForInput(const std::string& work) {
  int ends[2];
  if (!MakePipe(ends)) {
    Check(false, "a pipe is made");
    return;
  }
  // The writing end is still open here; once it is closed, the same empty pipe counts as ready, as
  // checked below.
  Check(platform::WaitForInput(ends[0], 50) == platform::Waited::kTimedOut, "an empty pipe times out");
  platform::WriteAll(ends[1], "x", 1);
  Check(platform::WaitForInput(ends[0], 1000) == platform::Waited::kReady, "a pipe with text is ready");
  char c = 0;
  Check(platform::ReadSome(ends[0], &c, 1) == 1 && c == 'x', "its text is read");
  platform::Close(ends[1]);
  Check(platform::WaitForInput(ends[0], 1000) == platform::Waited::kReady && platform::ReadSome(ends[0], &c, 1) == 0,
        "a pipe whose writer is gone is ready, and ends");
  platform::Close(ends[0]);

  Put(work + "/file.txt", "text");
  platform::FileFacts facts;
  std::string error;
  const int fd = platform::OpenRegularFile(work + "/file.txt", facts, error);
  Check(fd >= 0 && platform::WaitForInput(fd, 1000) == platform::Waited::kReady, "a regular file is always ready");
  if (fd >= 0) platform::Close(fd);

  const auto start = std::chrono::steady_clock::now();
  platform::Pause(50);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Only the lower bound is checked, with 10 ms to spare for coarse timers: 45 ms passes, 35 ms
  // fails. A busy machine may take longer without failing.
  Check(waited >= 40, "a pause waits", std::to_string(waited) + " ms");
}

void Interrupts() {
  // Must come before the interrupt is sent: without a handler, SIGINT or Ctrl+C would end the
  // self-check itself.
  platform::CatchInterrupts();
  Check(!platform::Interrupted(), "no interrupt before one comes");
#ifdef _WIN32
  // Ctrl+C goes to every program of a console: only a console of the
  // self-check's own, made while its output goes elsewhere, is safe to send
  // it to (Wine runs programs with none that takes it).
  if (platform::IsTerminal(stdout)) {
    Skip("Ctrl+C", "the output is a console that other programs share");
    return;
  }
  ::FreeConsole();
  // Group 0 means every process on the console, which is why a new console holding only this
  // program is made first.
  if (!::AllocConsole() || !::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    Skip("Ctrl+C", "no console of its own could be made to send it to");
    ::FreeConsole();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  platform::Pause(5000);  // ended by the interrupt
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Windows delivers the event on another thread, so the pause gives it time to arrive. Ending
  // under 4000 ms of the 5000 shows that the interrupt cut the pause short.
  Check(platform::Interrupted() && waited < 4000, "Ctrl+C is noted and ends a pause", std::to_string(waited) + " ms");
  int ends[2];
  if (MakePipe(ends)) {
    // The interrupt has not been cleared yet, and the pipe is empty with its writer open, so only
    // the noted Ctrl+C can end this wait early.
    Check(platform::WaitForInput(ends[0], 5000) == platform::Waited::kInterrupted, "a noted Ctrl+C ends a wait for input");
    platform::Close(ends[0]);
    platform::Close(ends[1]);
  }
  ::FreeConsole();
#else
  ::raise(SIGINT);
  // raise returns after the handler has run in this thread, so the flag can be read at once, with
  // no pause.
  Check(platform::Interrupted(), "SIGINT is noted instead of ending the process");
#endif
  platform::ClearInterrupt();
  Check(!platform::Interrupted(), "a noted interrupt is cleared");
}

}  // namespace

// Groups that count names work in subfolders of their own, so one group's files do not upset
// another's count. Interrupts comes last, as it changes how the whole process takes Ctrl+C and, on
// Windows, may give up its console.
int RunPlatformChecks(const std::string& workDir) {
  gFaults = 0;
  FolderIsRefused(workDir + "/folder");
  MissingFile(workDir);
  WriteBesideNeverOver(workDir);
  ReplaceOverOpenFile(workDir);
  GrowingFileTakesItsPlace(workDir);
#ifdef _WIN32
  LockedFile(workDir);
#else
  Skip("locked files", "POSIX has no mandatory locks: a held file is replaced like any other");
#endif
  LinkIsNeverFollowed(workDir);
  UnicodeNames(workDir);
  InfoHeaderBesideLog(workDir);
  WaitingForInput(workDir);
  Interrupts();
  return gFaults;
}

}  // namespace tirvo::selfcheck
