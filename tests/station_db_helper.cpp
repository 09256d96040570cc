// station_db_helper.cpp - A second run on the station database, for tests that need another process:
// claiming shared frames at the same time, being killed in the middle of an import, opening as another user.
//
//   station_db_helper claim DB WORKER        claims and marks shared until none is due; prints "SENT id" for each claim
//   station_db_helper import DB FILE         imports FILE in small batches; prints "COMMITTED n" as frames are kept
//   station_db_helper open DB                opens as an unprivileged user when run as root; prints what it found
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "station/frame_import.h"
#include "station/share_store.h"
#include "station/station_database.h"

using namespace tirvo;

namespace {

int Fail(const DbError& e) {
  std::printf("ERROR %d %s\n", static_cast<int>(e.problem), e.message.c_str());
  std::fflush(stdout);
  return 1;
}

int Claim(const std::string& path, const std::string& worker) {
  auto db = StationDatabase::Open(path, OpenOptions{20000, false});
  if (!db.ok()) return Fail(db.error);
  DatabaseShareQueue queue(*db.value, worker);
  for (;;) {
    const auto claim = queue.ClaimNextDue(static_cast<std::int64_t>(::time(nullptr)));
    if (!claim.ok()) return Fail(claim.error);
    if (!claim.value) break;
    // A claim is the moment of sending: every claim is printed, so that a
    // frame claimed twice shows up twice. Sending takes a moment, so that
    // the other run claims in between.
    std::printf("SENT %lld\n", static_cast<long long>(claim.value->id));
    ::usleep(1000);
    const auto shared = queue.MarkShared(claim.value->id);
    if (!shared.ok()) return Fail(shared.error);
  }
  std::fflush(stdout);
  return 0;
}

int Import(const std::string& path, const std::string& file) {
  auto db = StationDatabase::Open(path);
  if (!db.ok()) return Fail(db.error);
  ImportOptions options;
  options.batch = 500;
  StationDatabase& store = *db.value;
  long long last = -1;
  options.progress = [&](long long, long long) {
    // What this connection counts is what has been committed.
    const auto n = store.FrameCount();
    if (n.ok() && n.value != last) {
      std::printf("COMMITTED %lld\n", n.value);
      std::fflush(stdout);
      last = n.value;
    }
  };
  const auto report = ImportFrameFile(store, file, options);
  if (!report.ok()) return Fail(report.error);
  std::printf("DONE %lld\n", report.value.added);
  return 0;
}

int OpenAsUser(const std::string& path) {
  if (::geteuid() == 0) {
    // Root writes anything; a user's rights are what a read-only file means.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      std::printf("NOUSER\n");
      return 2;
    }
  }
  auto db = StationDatabase::Open(path);
  if (!db.ok()) return Fail(db.error);
  const auto count = db.value->FrameCount();
  if (!count.ok()) return Fail(count.error);
  const std::string frame = "9CB9B8B680D0842";
  const NewFrame f{frame, {}, 1000, false, 1, 0, std::nullopt};
  const auto added = db.value->AddFrames({SourceKind::kLog, "/x", ""}, std::span(&f, 1));
  std::printf("OPEN readonly=%d frames=%lld add=%d reason=%s\n", db.value->ReadOnly() ? 1 : 0, count.value,
              static_cast<int>(added.error.problem), db.value->ReadOnlyReason().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "claim") == 0) return Claim(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "import") == 0) return Import(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "open") == 0) return OpenAsUser(argv[2]);
  std::fprintf(stderr, "usage: station_db_helper claim DB WORKER | import DB FILE | open DB\n");
  return 2;
}
