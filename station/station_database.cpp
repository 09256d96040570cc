// station_database.cpp - Opening the station database safely, storing frames in batches, reading them back.
#include "station_database.h"


#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "database_schema.h"
#include "packed_frame.h"
#include "platform/file_access.h"
#include "platform/utf8_path.h"

namespace tirvo {
namespace {

// Opens the SQLite file of the station and moves frames in and out of it. Open looks at the path,
// connects, reads the header, checks the pages before the first write, turns on write-ahead
// logging, updates the tables and prepares the statements for storing. AddFrames then finds the
// source's and station's ids and hands each batch to InsertBatch between Begin and Commit. A
// connection marked read-only answers Begin with the refusal it keeps, and Rollback empties the
// cached ids. The readers use statements of their own, the ForEach ones passing rows to a
// callback, and ErrorOf turns SQLite's codes into messages.
constexpr std::string_view kKindNames[] = {"log", "capture", "recording", "live-audio", "command-line", "import"};

// A statement that finalizes itself.
struct Statement {
  // Null until Prepare succeeds, which finalizing accepts. Prepare is meant for one call per
  // object, since a second would lose the first statement.
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
  int Prepare(sqlite3* db, std::string_view sql) {
    return sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  }
};

// NULL and an empty value both give an empty string. The text is copied, so it outlives the row.
std::string ColumnText(sqlite3_stmt* s, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// SQLite reads NULL as 0.0, so the type is asked first to keep "no value" apart from a real zero.
std::optional<double> ColumnReal(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(s, i);
}

void BindReal(sqlite3_stmt* s, int i, const std::optional<double>& v) {
  if (v) {
    sqlite3_bind_double(s, i, *v);
  } else {
    sqlite3_bind_null(s, i);
  }
}

// A path in an SQLite URI: only what the URI syntax gives a meaning to is escaped.
std::string UriOf(const std::string& path) {
  // An unescaped '?' would begin the parameters and '#' would end the path, so the wrong file
  // would be opened. "a#b?.sqlite" becomes "file:a%23b%3F.sqlite"; '%' itself becomes "%25", or it
  // would be read as the start of an escape.
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// Tells problems that may be gone at a later try from those that lie in the file itself, such as
// damage, a foreign or newer database, or a path that is no file. An unclassified error counts as
// passing.
bool PassingProblem(DbProblem problem) {
  return problem == DbProblem::kLocked || problem == DbProblem::kFull || problem == DbProblem::kReadOnly ||
         problem == DbProblem::kCannotOpen || problem == DbProblem::kOther;
}

// The enum's value is the index, so kKindNames must keep the enum's order. These names are stored
// in the source table: a renamed kind would no longer be recognized in old rows.
std::string_view SourceKindName(SourceKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<SourceKind> SourceKindOf(std::string_view name) {
  // The 6 is the number of names in the table and must grow with it.
  for (int i = 0; i < 6; ++i)
    if (kKindNames[i] == name) return static_cast<SourceKind>(i);
  return std::nullopt;
}

// A frame without a time gives nullopt. Plain division would round toward zero and put times
// before 1970 a second late: -1 gives -((1 + 999) / 1000) = -1 and -1001 gives -2, while 1999
// gives 1.
std::optional<ReceptionTime> ReceptionTimeOf(const StoredFrame& frame) {
  if (!frame.utcMs) return std::nullopt;
  ReceptionTime time;
  // Whole seconds, rounded down also before 1970.
  time.unixSeconds = *frame.utcMs >= 0 ? *frame.utcMs / 1000 : -((-*frame.utcMs + 999) / 1000);
  time.minuteOnly = frame.minuteOnly;
  time.placeInLine = frame.placeInLine;
  return time;
}

// Qt builds this folder from the application's names, so they must be set before the call. The
// folder is not made here but when the database is opened.
std::string DefaultDatabasePath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return (folder + QStringLiteral("/station.sqlite")).toStdString();
}

// Takes ownership of the handle, which the destructor closes.
StationDatabase::StationDatabase(sqlite3* db, std::string path, const OpenOptions& options)
    : db_(db), path_(std::move(path)), options_(options) {}

// The statements go before the connection: sqlite3_close_v2 would otherwise keep it open until the
// last of them is finalized. On a read-only connection they are null, which is allowed.
StationDatabase::~StationDatabase() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(timedAtPlace_);
  sqlite3_finalize(sameBeacon_);
  sqlite3_close_v2(db_);
}

// The three success codes give an empty error, so callers can pass the last code of a loop without
// testing it first.
DbError StationDatabase::ErrorOf(int rc, std::string_view doing) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return {};
  const std::string where = "The station database " + Quoted(path_);
  // SQLite keeps only the message of the latest call on the connection, so this must run straight
  // after the failure, before a rollback or any other statement.
  const std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  const std::string what = std::string(doing);
  // The low byte is the primary code. Connections are opened with extended codes, so a busy
  // snapshot arrives as 517, which is 2 * 256 + 5, and must still match SQLITE_BUSY, 5.
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
      return {DbProblem::kDamaged, where + " is damaged (" + detail + ") while " + what +
                                       ". It is left as it is; keep a copy, and \"sqlite3 FILE .recover\" can save "
                                       "what is still readable into a new file."};
    case SQLITE_NOTADB:
      return {DbProblem::kNotDatabase, where + " is not a database file (" + detail +
                                           "). It is left as it is; choose another file for the database."};
    case SQLITE_FULL:
      return {DbProblem::kFull, where + " could not grow while " + what +
                                    ": the disk is full. Nothing of this step was stored; what was stored before is kept."};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    {
      char wait[32];
      // Shows the configured wait in seconds: 2500 ms gives "2.5".
      std::snprintf(wait, sizeof wait, "%.1f", options_.busyTimeoutMs / 1000.0);
      return {DbProblem::kLocked, where + " is held by another run of the program (or another program) that did not "
                                          "let go within " + wait + " s, while " + what + ". Try again when it is done."};
    }
    case SQLITE_READONLY:
      return {DbProblem::kReadOnly,
              where + " can only be read (" + detail + "); nothing can be stored while " + what + "."};
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return {DbProblem::kCannotOpen, where + " cannot be opened (" + detail + ")."};
    default:
      return {DbProblem::kOther, where + ": " + detail + " while " + what + "."};
  }
}

// What the file is, read before anything is written to it.
struct FileHeader {
  // The application id, the schema version and the number of tables, indexes and the like. All
  // three are 0 in a new or empty file.
  int appId = 0, version = 0, objects = 0;
};

namespace {

// SQLite opens files lazily, so this is the first real read: a file that is no database, or a log
// that cannot be used, shows up here and not in OpenWith. One SELECT takes the three values from
// the same state of the file. Success is returned as SQLITE_OK, not SQLITE_ROW.
int ReadHeader(sqlite3* h, FileHeader& out) {
  Statement s;
  int rc = s.Prepare(h,
                     "SELECT (SELECT application_id FROM pragma_application_id), "
                     "(SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)");
  if (rc == SQLITE_OK) rc = sqlite3_step(s.stmt);
  if (rc == SQLITE_ROW) {
    out = {sqlite3_column_int(s.stmt, 0), sqlite3_column_int(s.stmt, 1), sqlite3_column_int(s.stmt, 2)};
    return SQLITE_OK;
  }
  return rc;
}

int OpenWith(const std::string& name, int flags, sqlite3*& db) {
  db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite mostly gives a handle even when opening failed, and it has to be closed. Callers then
    // have no connection to ask and take the text from the code alone.
    sqlite3_close_v2(db);
    db = nullptr;
  }
  return rc;
}

// Only a regular file is ever opened: an empty name (SQLite would make a
// temporary database that vanishes at the end), a link that leads to a
// folder, a pipe or a device is refused before SQLite touches it. A new
// file's folder is made.
DbError RefuseWhatIsNoFile(const std::string& path, const OpenOptions& options, const std::string& where, bool& exists) {
  if (path.empty()) return {DbProblem::kCannotOpen, "No file was given for the station database."};
  platform::FileFacts st;
  std::string ignoredReason;
  // Links are followed, so the kind is that of the target: a link to a regular file is accepted.
  platform::LookAt(path, platform::Links::kFollow, st, ignoredReason);
  exists = st.kind != platform::FileKind::kMissing;
  if (exists && st.kind != platform::FileKind::kRegular) {
    return {DbProblem::kNotAFile, where + " is not a regular file (" +
                                      (st.kind == platform::FileKind::kFolder ? "a folder" : "a pipe, socket or device") +
                                      "); choose a file for the database."};
  }
  if (!exists) {
    // Opening for reading never makes a file.
    if (options.readOnly) return {DbProblem::kCannotOpen, where + " does not exist."};
    std::error_code ignored;
    const auto parent = platform::PathOf(path).parent_path();
    // A failure is passed over here because the open that follows fails too and reports it. A bare
    // file name has no parent folder to make.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  }
  return {};
}

// A file this version cannot use as it is: a newer version's, or another
// program's SQLite database.
DbError RefuseHeader(const FileHeader& header, const std::string& where) {
  // The version number means something only under this program's application id, so another
  // program's high version falls to the next test.
  if (header.version > kDatabaseVersion && (header.appId == kDatabaseApplicationId)) {
    return {DbProblem::kNewerVersion,
            where + " was written by a newer version of the program (database version " + std::to_string(header.version) +
                "; this version knows up to " + std::to_string(kDatabaseVersion) +
                "). It is left unchanged; use the newer version, or another file."};
  }
  // An id of 0 with no tables and version 0 is an empty file and may be used. An id of 0 with
  // three tables, or with version 5, belongs to someone else. A lower version under the right id
  // passes, for Open to bring up to date.
  if (header.appId != kDatabaseApplicationId && (header.appId != 0 || header.objects > 0 || header.version != 0)) {
    return {DbProblem::kForeign, where + " is an SQLite database of another program. It is left as it is; "
                                         "choose another file for the station database."};
  }
  return {};
}

}  // namespace

// Tries to open for writing, then for reading, then as unchangeable, and hands back the header
// read on the way. Losing the right to write is no error here: the connection is marked read-only
// with the reason.
DbResult<std::unique_ptr<StationDatabase>> StationDatabase::Connect(const std::string& path, const OpenOptions& options,
                                                                    bool exists, FileHeader& header) {
  DbResult<std::unique_ptr<StationDatabase>> result;
  const std::string where = "The station database " + Quoted(path);
  sqlite3* raw = nullptr;
  // When only reading is wanted, the preset error skips the attempt to write and leads straight to
  // the second open.
  int rc = options.readOnly ? SQLITE_CANTOPEN : OpenWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, raw);
  std::string readOnlyReason;
  // Only an existing file gets the second try, since an open for reading cannot create one.
  if (rc != SQLITE_OK && exists) {
    rc = OpenWith(path, SQLITE_OPEN_READONLY, raw);
    readOnlyReason = options.readOnly ? "opened for reading only" : "the file or its folder cannot be written";
  }
  if (rc != SQLITE_OK) {
    result.error = {DbProblem::kCannotOpen, where + " cannot be opened (" + sqlite3_errstr(rc) + ")."};
    return result;
  }
  // From here the object owns the handle, so every return below closes it or passes it on.
  std::unique_ptr<StationDatabase> db(new StationDatabase(raw, path, options));
  // Set before the header is read, so that even this first read waits for a lock instead of
  // failing at once.
  sqlite3_busy_timeout(raw, options.busyTimeoutMs);
  // SQLite may open a write-protected file for reading only and still report success, so the
  // handle itself is asked.
  if (readOnlyReason.empty() && sqlite3_db_readonly(raw, "main") == 1) readOnlyReason = "the file cannot be written";
  rc = ReadHeader(raw, header);
  if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) {
    // A database in WAL mode on a disk that cannot be written: the shared
    // memory file cannot be made, but nobody can change the file either, so
    // it is read as unchangeable.
    db.reset();
    // "immutable" makes SQLite skip locks and the shared memory file. It is a URI parameter, hence
    // the escaped path.
    rc = OpenWith(UriOf(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, raw);
    if (rc != SQLITE_OK) {
      result.error = {DbProblem::kCannotOpen, where + " cannot be opened (" + sqlite3_errstr(rc) + ")."};
      return result;
    }
    db.reset(new StationDatabase(raw, path, options));
    // A reason found earlier is kept, as it is the more exact one.
    if (readOnlyReason.empty()) readOnlyReason = "the disk cannot be written";
    rc = ReadHeader(raw, header);
  }
  if (rc != SQLITE_OK) {
    result.error = db->ErrorOf(rc, "reading its header");
    return result;
  }
  if (!readOnlyReason.empty()) {
    db->BecomeReadOnly(readOnlyReason, {DbProblem::kReadOnly, where + " can only be read (" + readOnlyReason +
                                                               "); nothing can be stored."});
  }
  result.value = std::move(db);
  return result;
}

// Goes through Open again with readOnly set, which returns before the page check and the
// write-ahead log, so this cannot repeat itself. The general "opened for reading only" is then
// replaced by the real reason and refusal. Callers drop their own connection first.
DbResult<std::unique_ptr<StationDatabase>> StationDatabase::ReopenReadOnly(const std::string& path, const OpenOptions& options,
                                                                           const std::string& reason, const DbError& refusal) {
  OpenOptions readOnly = options;
  readOnly.readOnly = true;
  auto again = Open(path, readOnly);
  if (again.ok()) again.value->BecomeReadOnly(reason, refusal);
  return again;
}

int StationDatabase::TurnOnWal() {
  // Two runs that switch a new file at once each hold a read lock and want
  // the write lock; SQLite answers one of them "busy" at once, without its
  // busy wait, because waiting could never end. That one waits here instead,
  // for as long as any other lock is waited for, and tries again.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs);
  for (;;) {
    Statement s;
    int rc = s.Prepare(db_, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) rc = sqlite3_step(s.stmt);
    const int primary = rc & 0xFF;
    // The clock is looked at after the try, so there is one attempt even with a timeout of 0.
    // Errors other than a lock are returned at once, as waiting would not help.
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= giveUp) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Takes the write lock first and decides afterwards, from a header read under that lock. The
// tables and the version number commit together, so a crash leaves the old state or the new one.
DbError StationDatabase::BringUpToDate() {
  // A new file gets its tables; a file of an earlier version the changes
  // since, in the same transaction as the version that says so.
  const std::string where = "The station database " + Quoted(path_);
  if (DbError e = Begin()) return e;
  // Another run may have made or changed the schema while this one waited.
  FileHeader again;
  int rc = ReadHeader(db_, again);
  // Both must be zero: tables without a version are another program's, and the next test refuses
  // them.
  const bool create = rc == SQLITE_OK && again.version == 0 && again.objects == 0;
  if (rc == SQLITE_OK && !create && again.appId != kDatabaseApplicationId) {
    Rollback();
    return {DbProblem::kForeign, where + " became an SQLite database of another program while it was "
                                         "being opened. It is left as it is."};
  }
  // The steps build on each other: a new file runs all three scripts, a file at version 1 the
  // second and third. If another run has finished the work meanwhile, no script runs and the
  // commit is empty.
  const int from = create ? 0 : again.version;
  if (rc == SQLITE_OK && from < 1) rc = sqlite3_exec(db_, kSchemaVersion1, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && from < 2) rc = sqlite3_exec(db_, kSchemaVersion2, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && from < 3) rc = sqlite3_exec(db_, kSchemaVersion3, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && from < kDatabaseVersion) {
    const std::string pragmas = "PRAGMA application_id=" + std::to_string(kDatabaseApplicationId) +
                                "; PRAGMA user_version=" + std::to_string(kDatabaseVersion);
    rc = sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    const DbError e = ErrorOf(rc, create ? "creating its tables" : "bringing its tables up to date");
    Rollback();
    return e;
  }
  return Commit();
}

// Each step depends on the one before: nothing is written until the header and the pages have been
// looked at, and the statements are prepared only once the tables exist. On failure the value is
// null and the connection closed.
DbResult<std::unique_ptr<StationDatabase>> StationDatabase::Open(const std::string& path, const OpenOptions& options) {
  DbResult<std::unique_ptr<StationDatabase>> result;
  const std::string where = "The station database " + Quoted(path);
  bool exists = false;
  if (DbError e = RefuseWhatIsNoFile(path, options, where, exists)) {
    result.error = e;
    return result;
  }
  FileHeader header;
  result = Connect(path, options, exists, header);
  if (!result.ok()) return result;
  // A reference into the result, so resetting it also empties what is returned.
  std::unique_ptr<StationDatabase>& db = result.value;
  if (DbError e = RefuseHeader(header, where)) {
    db.reset();
    result.error = e;
    return result;
  }
  const bool fresh = header.version == 0;
  // A read-only connection stops here, without a page check or prepared insert statements. That
  // works because AddFrames refuses before it would use them.
  if (db->readOnly_) {
    // An empty file has no tables to read, and none can be made, so opening it is an error.
    if (fresh) {
      result.error = {DbProblem::kReadOnly, where + " is empty and cannot be written (" + db->readOnlyReason_ + ")."};
      db.reset();
    }
    return result;
  }

  // A damaged file is never written: what SQLite wrote to it could spread
  // the damage. Its pages are checked before the first write; a file that
  // fails the check, or cannot be read through, is opened again for reading
  // only, so that what is still whole can be read.
  if (!fresh) {
    const DbError damage = db->Check();
    // A lock says nothing about the pages, so the file is neither called damaged nor opened for
    // reading; the caller can try again.
    if (damage.problem == DbProblem::kLocked) {
      db.reset();
      result.error = damage;
      return result;
    }
    if (damage) {
      db.reset();
      // The finding itself becomes the refusal, so a later attempt to store is told about the
      // damage and not just that the file is read-only.
      auto again = ReopenReadOnly(path, options,
                                  damage.problem == DbProblem::kDamaged ? "it is damaged" : "it cannot be read through", damage);
      // The reopened object has checked nothing itself. With the finding handed over, its Check
      // answers at once and does not read the whole file again.
      if (again.ok()) again.value->checked_ = damage;
      return again;
    }
  }

  // WAL: readers never wait for the writer, and one run's import does not
  // stop another run's history. synchronous=NORMAL in WAL mode: a commit is
  // in the operating system's hands when it returns, so killing the program
  // at any moment loses nothing committed; only a power cut can lose the
  // last commits, never the file's consistency.
  if (const int rc = db->TurnOnWal(); rc != SQLITE_ROW) {
    const int primary = rc & 0xFF;
    // Only for a file that has content: a fresh one would give nothing to read.
    if (!fresh && (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM)) {
      // The file can be written but its folder cannot (the log beside it
      // cannot be made): it is read as it is.
      db.reset();
      return ReopenReadOnly(path, options, "its folder cannot be written",
                            {DbProblem::kReadOnly, where + " can only be read (its folder cannot be written); nothing can be stored."});
    }
    // The message needs the connection, so it is built before the reset.
    result.error = db->ErrorOf(rc, "turning on its write-ahead log");
    db.reset();
    return result;
  }
  DbError e;
  // This setting belongs to the connection, not to the file, so it is made at each opening.
  if (const int rc = sqlite3_exec(db->db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    e = db->ErrorOf(rc, "setting how it writes");
  } else if (header.version < kDatabaseVersion) {
    e = db->BringUpToDate();
  }
  // The statements name tables and columns that BringUpToDate may just have made, so this comes
  // last.
  if (!e) e = db->Prepare();
  if (e) {
    db.reset();
    result.error = e;
  }
  return result;
}

// Prepares the insert and the two searches for duplicates once, for as long as the connection
// lives; InsertBatch binds them anew for each frame.
DbError StationDatabase::Prepare() {
  // InsertBatch binds the fifteen values by number, so the order here and there must change
  // together. OR IGNORE drops a frame that breaks a uniqueness rule of the table instead of ending
  // the batch.
  const char* sql =
      "INSERT OR IGNORE INTO frame (chars, chars_other, utc_ms, minute_only, source_id, place, place_in_line, "
      "station_id, heard, snr_db, wpm, tone_hz, confidence, stations, heard_by) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  // The persistent flag tells SQLite that the statement will be kept long, so that it does not tie
  // up the small fast memory meant for short-lived ones.
  if (DbError e = ErrorOf(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr),
                         "preparing to store frames")) {
    return e;
  }
  // A line read without its stamp's place in the line (0) is the beacon
  // stored from that line with one.
  const char* timed =
      "SELECT 1 FROM frame WHERE source_id = ?1 AND place = ?2 AND utc_ms IS NOT NULL "
      "AND (place_in_line = ?3 OR ?3 = 0) AND chars = ?4 AND chars_other = ?5 LIMIT 1";
  if (DbError e = ErrorOf(sqlite3_prepare_v3(db_, timed, -1, SQLITE_PREPARE_PERSISTENT, &timedAtPlace_, nullptr),
                          "preparing to store frames")) {
    return e;
  }
  // What a stored time stands for: a stamp's minute all of it, any other
  // time the second from it. It overlaps the new frame's [?5, ?6); ?1 and
  // ?2 bound the search on the time index.
  const char* same =
      "SELECT 1 FROM frame WHERE utc_ms IS NOT NULL AND utc_ms BETWEEN ?1 AND ?2 AND chars = ?3 AND chars_other = ?4 "
      "AND utc_ms + (CASE WHEN minute_only THEN 60000 ELSE 1000 END) > ?5 LIMIT 1";
  return ErrorOf(sqlite3_prepare_v3(db_, same, -1, SQLITE_PREPARE_PERSISTENT, &sameBeacon_, nullptr),
                 "preparing to store frames");
}

// Marks only this object; the SQLite connection stays as it was opened. Nothing here takes the
// mark back.
void StationDatabase::BecomeReadOnly(const std::string& reason, DbError refusal) {
  readOnly_ = true;
  readOnlyReason_ = reason;
  refusal_ = std::move(refusal);
}

// IMMEDIATE takes the write lock at the start, so the busy wait happens here and not at the first
// write, after reads that could be out of date by then. Transactions do not nest: each successful
// Begin needs one Commit or Rollback before the next.
DbError StationDatabase::Begin() {
  if (readOnly_) return refusal_;
  return ErrorOf(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "starting a change");
}

DbError StationDatabase::Commit() {
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  // A failed COMMIT can leave the transaction open, for instance when the file is busy. The
  // rollback closes it, so after this method none is open, whatever it returned.
  if (rc != SQLITE_OK) {
    const DbError e = ErrorOf(rc, "completing a change");
    Rollback();
    return e;
  }
  return {};
}

void StationDatabase::Rollback() {
  // After some errors, such as a full disk, SQLite has already rolled back by itself, and a second
  // ROLLBACK would be an error. Autocommit being off shows that a transaction is still open.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // An id made in the transaction undone is gone: they are read again when needed.
  sources_.clear();
  stations_.clear();
}

// Finds the source's id, or makes the source. It looks in the cache, then in the table without a
// write lock, and takes the lock only when something has to be written.
DbResult<std::int64_t> StationDatabase::SourceId(const FrameSource& source) {
  DbResult<std::int64_t> result;
  if (readOnly_) {
    result.error = refusal_;
    return result;
  }
  // The cache key holds kind, path and content together, so one file under two names has two
  // entries that lead to the same id.
  const auto key = std::make_tuple(static_cast<int>(source.kind), source.path, source.content);
  if (auto it = sources_.find(key); it != sources_.end()) {
    result.value = it->second;
    return result;
  }
  const std::string kind(SourceKindName(source.kind));
  const bool byContent = !source.content.empty();
  // Fills two places in a row, `first` for the kind and the next for the path, which fits both the
  // lookup and the inserts.
  auto bindName = [&](sqlite3_stmt* s, int first) {
    sqlite3_bind_text(s, first, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, first + 1, source.path.data(), static_cast<int>(source.path.size()), SQLITE_TRANSIENT);
  };
  auto bindContent = [&](sqlite3_stmt* s, int at) {
    sqlite3_bind_blob(s, at, source.content.data(), static_cast<int>(source.content.size()), SQLITE_TRANSIENT);
  };
  // A file is the source of its bytes, under whatever name it came; one
  // without them by its kind and name.
  auto find = [&](bool content) -> int {
    // Leaves the id in result.value as a side effect and returns the SQLite code: ROW for found,
    // DONE for not there, anything else an error.
    Statement s;
    int rc = content ? s.Prepare(db_, "SELECT id FROM source WHERE content_sha256 = ?")
                     : s.Prepare(db_, "SELECT id FROM source WHERE kind = ? AND path = ? AND content_sha256 IS NULL");
    if (rc != SQLITE_OK) return rc;
    if (content) {
      bindContent(s.stmt, 1);
    } else {
      bindName(s.stmt, 1);
    }
    rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_ROW) result.value = sqlite3_column_int64(s.stmt, 0);
    return rc;
  };
  int rc = find(byContent);
  if (rc == SQLITE_ROW) {
    sources_[key] = result.value;
    return result;
  }
  if (rc != SQLITE_DONE) {
    result.error = ErrorOf(rc, "looking up a source");
    return result;
  }
  // Autocommit on means that the caller has no transaction open, so this call makes its own.
  // Otherwise it joins the caller's and leaves commit and rollback to it.
  const bool outer = sqlite3_get_autocommit(db_) != 0;
  if (outer) {
    if ((result.error = Begin())) return result;
  }
  if (byContent) {
    // The file stored by its name before its bytes were known (by an
    // earlier version, or while it grew) is this file.
    rc = find(false);
    // The row keeps its id and gains the content, so the frames already stored under the name stay
    // with it and no second source appears.
    if (rc == SQLITE_ROW) {
      Statement s;
      rc = s.Prepare(db_, "UPDATE source SET content_sha256 = ? WHERE id = ?");
      if (rc == SQLITE_OK) {
        bindContent(s.stmt, 1);
        sqlite3_bind_int64(s.stmt, 2, result.value);
        rc = sqlite3_step(s.stmt);
      }
    } else if (rc == SQLITE_DONE) {
      Statement s;
      // Another run may have stored the same source between the first lookup and the write lock;
      // OR IGNORE lets that row stand.
      rc = s.Prepare(db_, "INSERT OR IGNORE INTO source (kind, path, content_sha256) VALUES (?, ?, ?)");
      if (rc == SQLITE_OK) {
        bindName(s.stmt, 1);
        bindContent(s.stmt, 3);
        rc = sqlite3_step(s.stmt);
      }
    }
  } else {
    Statement s;
    rc = s.Prepare(db_, "INSERT OR IGNORE INTO source (kind, path) VALUES (?, ?)");
    if (rc == SQLITE_OK) {
      bindName(s.stmt, 1);
      rc = sqlite3_step(s.stmt);
    }
  }
  // Searches again instead of asking for the last inserted id, which would be wrong when the
  // insert was ignored.
  if (rc == SQLITE_DONE) rc = find(byContent);
  if (rc != SQLITE_ROW) {
    result.error = ErrorOf(rc, "recording a source");
    if (outer) Rollback();
    return result;
  }
  if (outer) {
    if ((result.error = Commit())) return result;
  }
  // Remembered only after the commit when the transaction is this call's own. In a caller's
  // transaction it may still be undone, and then Rollback empties the cache.
  sources_[key] = result.value;
  return result;
}

// Opens no transaction of its own: AddFrames calls it inside the first batch's, so the station is
// undone along with the frames.
DbResult<std::int64_t> StationDatabase::StationId(const std::string& call) {
  DbResult<std::int64_t> result;
  if (auto it = stations_.find(call); it != stations_.end()) {
    result.value = it->second;
    return result;
  }
  Statement insert, find;
  // Insert first, then look up: whether the call sign is new or known, the SELECT gives its id,
  // with no need to tell the two apart.
  int rc = insert.Prepare(db_, "INSERT OR IGNORE INTO station (call_sign) VALUES (?)");
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(insert.stmt, 1, call.data(), static_cast<int>(call.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(insert.stmt);
  }
  if (rc == SQLITE_DONE) rc = find.Prepare(db_, "SELECT id FROM station WHERE call_sign = ?");
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(find.stmt, 1, call.data(), static_cast<int>(call.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(find.stmt);
  }
  if (rc != SQLITE_ROW) {
    result.error = ErrorOf(rc, "recording the station");
    return result;
  }
  result.value = sqlite3_column_int64(find.stmt, 0);
  stations_[call] = result.value;
  return result;
}

// Each batch is a transaction of its own. When one fails, the earlier ones stay stored and the
// result carries both the error and the number they added.
DbResult<long long> StationDatabase::AddFrames(const FrameSource& source, std::span<const NewFrame> frames,
                                               std::size_t batch) {
  DbResult<long long> result;
  // Returns before SourceId, so a source without frames leaves no row.
  if (frames.empty()) return result;
  if (readOnly_) {
    result.error = refusal_;
    return result;
  }
  // 0 means everything in one transaction. It has to be replaced, as the loop would otherwise
  // never advance.
  if (batch == 0) batch = frames.size();
  const auto sourceId = SourceId(source);
  if (!sourceId.ok()) {
    result.error = sourceId.error;
    return result;
  }
  std::int64_t stationId = 0;
  for (std::size_t at = 0; at < frames.size(); at += batch) {
    // The last part takes what is left: 2500 frames in batches of 1000 go in as 1000, 1000 and
    // 500.
    const auto part = frames.subspan(at, std::min(batch, frames.size() - at));
    if ((result.error = Begin())) return result;
    // 0 means "not looked up yet", so later batches reuse the id the first one committed.
    if (!source.station.empty() && stationId == 0) {
      // Within the first batch's transaction: a frame is never stored
      // without its station, nor a station without its frames.
      const auto id = StationId(source.station);
      if (!id.ok()) {
        Rollback();
        result.error = id.error;
        return result;
      }
      stationId = id.value;
    }
    long long added = 0;
    // A log's frames never have a time: only other sources can have stored
    // a beacon with its arrival time that comes again without one (a file
    // known by its bytes may have come by another road before).
    const bool mayBeTimed = source.kind != SourceKind::kLog || !source.content.empty();
    if ((result.error = InsertBatch(sourceId.value, stationId, part, mayBeTimed, added))) {
      Rollback();
      // Damage found while writing: nothing more is written to the file.
      if (result.error.problem == DbProblem::kDamaged) BecomeReadOnly("it is damaged", result.error);
      return result;
    }
    if ((result.error = Commit())) return result;
    // Added only after the commit, so frames that were rolled back are never counted.
    result.value += added;
  }
  return result;
}

// Needs an open transaction and the statements from Prepare. Before each insert it looks for the
// same beacon stored with a better or overlapping time, which a uniqueness rule on exact values
// could not find.
DbError StationDatabase::InsertBatch(std::int64_t sourceId, std::int64_t stationId, std::span<const NewFrame> frames,
                                     bool mayBeTimed, long long& added) {
  // Gives an empty blob an address. With a null pointer SQLite would bind NULL, and "chars_other =
  // ?" would then match no row, so duplicates would slip through.
  static const char kEmpty = 0;
  sqlite3_stmt* s = insert_;
  for (const NewFrame& f : frames) {
    // A frame that is no frame (not 15 characters) is not stored.
    if (f.frame.size() != kFrameLength) continue;
    const PackedFrame packed = PackFrame(f.frame);
    // A frame without a time is passed over when the same source already has it at the same place
    // with one; otherwise a second reading would store the beacon twice.
    if (!f.utcMs && mayBeTimed) {
      sqlite3_stmt* q = timedAtPlace_;
      sqlite3_bind_int64(q, 1, sourceId);
      sqlite3_bind_int64(q, 2, f.place);
      sqlite3_bind_int(q, 3, f.placeInLine);
      sqlite3_bind_int64(q, 4, packed.packed);
      sqlite3_bind_blob(q, 5, packed.other.empty() ? &kEmpty : packed.other.data(), static_cast<int>(packed.other.size()),
                        SQLITE_TRANSIENT);
      const int found = sqlite3_step(q);
      // Reset before the result is looked at, so that every way out leaves the statement ready for
      // new values and holding no open read.
      sqlite3_reset(q);
      if (found == SQLITE_ROW) continue;
      if (found != SQLITE_DONE) return ErrorOf(found, "storing frames");
    }
    if (f.utcMs) {
      // The same beacon timed to another resolution: [from, to) is what
      // this frame's time stands for.
      const std::int64_t from = *f.utcMs;
      // A time with minutes only stands for 60000 ms, any other for 1000 ms.
      const std::int64_t to = *f.utcMs + (f.minuteOnly ? 60000 : 1000);
      sqlite3_stmt* q = sameBeacon_;
      // A stored time covers at most a minute, so one that starts 60000 ms or more before `from`
      // cannot reach it. For a new frame at 30000, the range is -29999 to 30999. A minute stamp at
      // 0 covers up to 60000 and so is the same beacon; a time at 29000 covers only up to 30000
      // and is not.
      sqlite3_bind_int64(q, 1, from - 60000 + 1);
      sqlite3_bind_int64(q, 2, to - 1);
      sqlite3_bind_int64(q, 3, packed.packed);
      sqlite3_bind_blob(q, 4, packed.other.empty() ? &kEmpty : packed.other.data(), static_cast<int>(packed.other.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(q, 5, from);
      const int found = sqlite3_step(q);
      sqlite3_reset(q);
      if (found == SQLITE_ROW) continue;
      if (found != SQLITE_DONE) return ErrorOf(found, "storing frames");
    }
    sqlite3_bind_int64(s, 1, packed.packed);
    if (packed.other.empty()) {
      sqlite3_bind_blob(s, 2, &kEmpty, 0, SQLITE_STATIC);
    } else {
      // Copied, because `packed` lives only for this turn of the loop.
      sqlite3_bind_blob(s, 2, packed.other.data(), static_cast<int>(packed.other.size()), SQLITE_TRANSIENT);
    }
    if (f.utcMs) {
      sqlite3_bind_int64(s, 3, *f.utcMs);
    } else {
      sqlite3_bind_null(s, 3);
    }
    // The minute mark is stored only with a time; without one it would say nothing.
    sqlite3_bind_int(s, 4, f.utcMs && f.minuteOnly ? 1 : 0);
    sqlite3_bind_int64(s, 5, sourceId);
    sqlite3_bind_int64(s, 6, f.place);
    sqlite3_bind_int(s, 7, f.placeInLine);
    if (stationId) {
      sqlite3_bind_int64(s, 8, stationId);
    } else {
      sqlite3_bind_null(s, 8);
    }
    if (f.heard.empty()) {
      sqlite3_bind_null(s, 9);
    } else {
      // Not copied: the caller's frame outlives the step that reads it.
      sqlite3_bind_blob(s, 9, f.heard.data(), static_cast<int>(f.heard.size()), SQLITE_STATIC);
    }
    const std::optional<AudioMeasures>& a = f.audio;
    // A frame without measures gets four NULLs. ReadFrame takes a NULL in this first one as the
    // sign that there are none.
    BindReal(s, 10, a ? std::optional(a->snrDb) : std::nullopt);
    BindReal(s, 11, a ? std::optional(a->wpm) : std::nullopt);
    BindReal(s, 12, a ? std::optional(a->toneHz) : std::nullopt);
    BindReal(s, 13, a ? std::optional(a->confidence) : std::nullopt);
    // Only a count above one is stored. 0 and 1 both become NULL and are read back as 0, and the
    // list of who heard it is kept only along with such a count.
    if (f.stations > 1) {
      sqlite3_bind_int(s, 14, f.stations);
    } else {
      sqlite3_bind_null(s, 14);
    }
    if (f.stations > 1 && !f.heardBy.empty()) {
      sqlite3_bind_text(s, 15, f.heardBy.data(), static_cast<int>(f.heardBy.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(s, 15);
    }
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return ErrorOf(rc, "storing frames");
    // An ignored duplicate changes 0 rows, so only frames that are really new are counted.
    added += sqlite3_changes(db_);
  }
  return {};
}

namespace {
// ReadFrame goes by position: these are columns 0 to 7, and the detail columns, which begin with
// their own comma, follow as 8 to 14.
constexpr const char* kFrameColumns = "id, chars, chars_other, utc_ms, minute_only, place, place_in_line, source_id";
constexpr const char* kDetailColumns = ", heard, snr_db, wpm, tone_hz, confidence, stations, heard_by";

// Reads a row of kFrameColumns (and kDetailColumns); false for a row whose
// characters are damaged.
bool ReadFrame(sqlite3_stmt* s, bool details, StoredFrame& f) {
  f.id = sqlite3_column_int64(s, 0);
  f.packed = sqlite3_column_int64(s, 1);
  const auto* other = static_cast<const char*>(sqlite3_column_blob(s, 2));
  const std::string_view otherText(other ? other : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
  // Done before the rest, since the view points into the row and a frame that cannot be unpacked
  // is not worth filling in.
  if (!UnpackFrame(f.packed, otherText, f.frame)) return false;
  if (sqlite3_column_type(s, 3) == SQLITE_NULL) {
    f.utcMs.reset();
  } else {
    f.utcMs = sqlite3_column_int64(s, 3);
  }
  f.minuteOnly = sqlite3_column_int(s, 4) != 0;
  f.place = sqlite3_column_int64(s, 5);
  f.placeInLine = sqlite3_column_int(s, 6);
  f.sourceId = sqlite3_column_int64(s, 7);
  if (details) {
    f.heard = ColumnText(s, 8);
    if (sqlite3_column_type(s, 9) == SQLITE_NULL) {
      f.audio.reset();
    } else {
      f.audio = AudioMeasures{ColumnReal(s, 9).value_or(0), ColumnReal(s, 10).value_or(0), ColumnReal(s, 11).value_or(0),
                              ColumnReal(s, 12).value_or(0)};
    }
    // NULL becomes 0, which stands for "not more than one, or not known".
    f.stations = sqlite3_column_type(s, 13) == SQLITE_NULL ? 0 : sqlite3_column_int(s, 13);
    f.heardBy = ColumnText(s, 14);
  }
  return true;
}
}  // namespace

// Both ends of the range are included, and frames without a time are left out. Ordering by the
// characters as well gives frames of the same time a fixed order.
DbError StationDatabase::ForEachFrame(std::int64_t fromMs, std::int64_t toMs,
                                      const std::function<bool(const StoredFrame&)>& each, bool details) {
  const std::string sql = std::string("SELECT ") + kFrameColumns + (details ? kDetailColumns : "") +
                          " FROM frame WHERE utc_ms IS NOT NULL AND utc_ms BETWEEN ? AND ? "
                          "ORDER BY utc_ms, chars, chars_other";
  Statement s;
  int rc = s.Prepare(db_, sql);
  if (rc != SQLITE_OK) return ErrorOf(rc, "reading frames");
  sqlite3_bind_int64(s.stmt, 1, fromMs);
  sqlite3_bind_int64(s.stmt, 2, toMs);
  StoredFrame f;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    // A damaged row is passed over, so that the others can still be read.
    if (!ReadFrame(s.stmt, details, f)) continue;
    // The callback ends the reading by returning false, which is no error. The frame is
    // overwritten by the next row, so a callback that keeps it must copy it.
    if (!each(f)) return {};
  }
  return ErrorOf(rc, "reading frames");
}

// Unlike the reading by time, this includes frames without one. It follows their place in the
// source and always reads the details.
DbError StationDatabase::ForEachFrameOfSource(std::int64_t sourceId, const std::function<bool(const StoredFrame&)>& each) {
  const std::string sql = std::string("SELECT ") + kFrameColumns + kDetailColumns +
                          " FROM frame WHERE source_id = ? ORDER BY place, place_in_line, utc_ms";
  Statement s;
  int rc = s.Prepare(db_, sql);
  if (rc != SQLITE_OK) return ErrorOf(rc, "reading a source's frames");
  sqlite3_bind_int64(s.stmt, 1, sourceId);
  StoredFrame f;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    if (!ReadFrame(s.stmt, true, f)) continue;
    if (!each(f)) return {};
  }
  return ErrorOf(rc, "reading a source's frames");
}

// A lighter way for many rows: the packed number is handed on as stored, without unpacking it or
// filling a StoredFrame.
DbError StationDatabase::ForEachTimeAndFrame(
    std::int64_t fromMs, std::int64_t toMs,
    const std::function<bool(std::int64_t utcMs, std::int64_t packed, std::string_view other,
                             std::optional<double> confidence)>& each) {
  Statement s;
  int rc = s.Prepare(db_,
                     "SELECT utc_ms, chars, chars_other, confidence FROM frame WHERE utc_ms IS NOT NULL AND utc_ms BETWEEN ? AND ? "
                     "ORDER BY utc_ms, chars, chars_other");
  if (rc != SQLITE_OK) return ErrorOf(rc, "reading frames");
  sqlite3_bind_int64(s.stmt, 1, fromMs);
  sqlite3_bind_int64(s.stmt, 2, toMs);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    const std::int64_t packed = sqlite3_column_int64(s.stmt, 1);
    std::string_view other;
    // The other characters are fetched only for a frame that did not fit the packed number; for
    // the rest the view is empty. It points into the current row and is valid only during the
    // callback.
    if (packed == kUnpackedFrame) {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(s.stmt, 2));
      other = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 2)));
    }
    std::optional<double> confidence;
    if (sqlite3_column_type(s.stmt, 3) != SQLITE_NULL) confidence = sqlite3_column_double(s.stmt, 3);
    if (!each(sqlite3_column_int64(s.stmt, 0), packed, other, confidence)) return {};
  }
  return ErrorOf(rc, "reading frames");
}

DbResult<std::optional<std::pair<std::int64_t, std::int64_t>>> StationDatabase::TimeSpan() {
  DbResult<std::optional<std::pair<std::int64_t, std::int64_t>>> result;
  Statement s;
  int rc = s.Prepare(db_, "SELECT min(utc_ms), max(utc_ms) FROM frame WHERE utc_ms IS NOT NULL");
  if (rc == SQLITE_OK) rc = sqlite3_step(s.stmt);
  // Over no rows the aggregates still give one row, of NULLs, so the type decides whether there is
  // a span.
  if (rc == SQLITE_ROW && sqlite3_column_type(s.stmt, 0) != SQLITE_NULL) {
    result.value = std::make_pair(sqlite3_column_int64(s.stmt, 0), sqlite3_column_int64(s.stmt, 1));
  }
  result.error = ErrorOf(rc, "reading the span of times");
  return result;
}

// Counts all stored frames, including those without a time that ForEachFrame leaves out.
DbResult<long long> StationDatabase::FrameCount() {
  DbResult<long long> result;
  Statement s;
  int rc = s.Prepare(db_, "SELECT count(*) FROM frame");
  if (rc == SQLITE_OK) rc = sqlite3_step(s.stmt);
  if (rc == SQLITE_ROW) result.value = sqlite3_column_int64(s.stmt, 0);
  result.error = ErrorOf(rc, "counting frames");
  return result;
}

DbResult<SourceInfo> StationDatabase::Source(std::int64_t id) {
  DbResult<SourceInfo> result;
  Statement s;
  int rc = s.Prepare(db_, "SELECT kind, path FROM source WHERE id = ?");
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.stmt, 1, id);
    rc = sqlite3_step(s.stmt);
  }
  if (rc == SQLITE_ROW) {
    result.value.id = id;
    // A kind name that is not in the table of names is read as a log.
    result.value.kind = SourceKindOf(ColumnText(s.stmt, 0)).value_or(SourceKind::kLog);
    result.value.path = ColumnText(s.stmt, 1);
    return result;
  }
  // ErrorOf takes "no row" as success, so a missing id needs an error of its own here.
  result.error = rc == SQLITE_DONE ? DbError{DbProblem::kOther, "No source " + std::to_string(id) + " is stored."}
                                   : ErrorOf(rc, "reading a source");
  return result;
}

// The join gives no row for a frame without a station, nor for an unknown id; both return an empty
// string and no error.
DbResult<std::string> StationDatabase::StationOf(std::int64_t frameId) {
  DbResult<std::string> result;
  Statement s;
  int rc = s.Prepare(db_, "SELECT station.call_sign FROM frame JOIN station ON station.id = frame.station_id WHERE frame.id = ?");
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s.stmt, 1, frameId);
    rc = sqlite3_step(s.stmt);
  }
  if (rc == SQLITE_ROW) result.value = ColumnText(s.stmt, 0);
  result.error = ErrorOf(rc, "reading a frame's station");
  return result;
}

DbResult<std::vector<ChannelLimits>> StationDatabase::Limits() {
  DbResult<std::vector<ChannelLimits>> result;
  // Every channel below the first status channel gets an entry without limits first, so the list
  // is complete and channel k stands at index k - 1 even when the table is empty.
  for (int k = 1; k < kFirstStatusChannel; ++k) result.value.push_back(ChannelLimits{k, {}, {}, {}, {}});
  Statement s;
  int rc = s.Prepare(db_, "SELECT channel, red_low, amber_low, amber_high, red_high FROM channel_limit");
  if (rc != SQLITE_OK) {
    result.error = ErrorOf(rc, "reading the limits");
    return result;
  }
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    const int k = sqlite3_column_int(s.stmt, 0);
    // Guards the index below: a row for a channel outside the range is passed over.
    if (!IsAnalogChannel(k)) continue;
    result.value[static_cast<std::size_t>(k - 1)] =
        ChannelLimits{k, ColumnReal(s.stmt, 1), ColumnReal(s.stmt, 2), ColumnReal(s.stmt, 3), ColumnReal(s.stmt, 4)};
  }
  result.error = ErrorOf(rc, "reading the limits");
  return result;
}

// Replaces all four limits of the channel together. One that is not set is stored as NULL and so
// removes the earlier value.
DbError StationDatabase::SetLimits(const ChannelLimits& limits) {
  // Refused before the transaction starts, so there is nothing to undo.
  if (!IsAnalogChannel(limits.channel)) {
    return {DbProblem::kOther, "Limits are kept for the analog channels 1 to 6 only, not for channel " +
                                   std::to_string(limits.channel) + "."};
  }
  if (DbError e = Begin()) return e;
  Statement s;
  int rc = s.Prepare(db_,
                     "INSERT INTO channel_limit (channel, red_low, amber_low, amber_high, red_high) VALUES (?,?,?,?,?) "
                     "ON CONFLICT (channel) DO UPDATE SET red_low = excluded.red_low, amber_low = excluded.amber_low, "
                     "amber_high = excluded.amber_high, red_high = excluded.red_high");
  if (rc == SQLITE_OK) {
    sqlite3_bind_int(s.stmt, 1, limits.channel);
    BindReal(s.stmt, 2, limits.redLow);
    BindReal(s.stmt, 3, limits.amberLow);
    BindReal(s.stmt, 4, limits.amberHigh);
    BindReal(s.stmt, 5, limits.redHigh);
    rc = sqlite3_step(s.stmt);
  }
  if (rc != SQLITE_DONE) {
    const DbError e = ErrorOf(rc, "storing the limits");
    Rollback();
    return e;
  }
  return Commit();
}

// The outcome is kept for the life of the object, because reading through every page of a large
// file takes long. Damage that appears later is therefore not seen by a second call.
DbError StationDatabase::Check() {
  if (checked_) return *checked_;
  Statement s;
  // The quick check leaves out comparing the indexes with their tables, which makes it much faster
  // than the full one. It stops after 20 findings.
  int rc = s.Prepare(db_, "PRAGMA quick_check(20)");
  std::string findings;
  // A failed prepare skips the loop and is reported below like a failed step.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_ROW) break;
    // Each finding on a line of its own, under a heading naming the schema.
    std::string text = ColumnText(s.stmt, 0);
    std::size_t at = 0;
    // Splits one result into lines. For "ok", `end` is 2 and `at` becomes 3, past the size, so the
    // loop ends; the headings that begin with "*** " and the "ok" are not findings.
    while (at <= text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (!line.empty() && line != "ok" && line.rfind("*** ", 0) != 0) findings += (findings.empty() ? "" : "; ") + line;
      at = end + 1;
    }
  }
  if (rc != SQLITE_DONE) {
    const DbError e = ErrorOf(rc, "checking it");
    // An error in reading is remembered like a finding, but a lock is not: it may pass, and the
    // next call should check again.
    if (e.problem != DbProblem::kLocked) checked_ = e;
    return e;
  }
  if (!findings.empty()) {
    // The findings are cut to 400 bytes to keep the message readable.
    checked_ = DbError{DbProblem::kDamaged, "The station database " + Quoted(path_) + " is damaged (" +
                                                findings.substr(0, 400) +
                                                "). It is left as it is; keep a copy, and \"sqlite3 FILE .recover\" "
                                                "can save what is still readable into a new file."};
  } else {
    checked_ = DbError{};
  }
  return *checked_;
}

}  // namespace tirvo
