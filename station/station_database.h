// station_database.h - The station's database: every frame received, kept in one SQLite file.
//
// Plain C++ over SQLite's C library. Every fault is a value with a message in
// plain words; the file is never overwritten, emptied or deleted, and a file
// written by a newer version of the program is left exactly as it is.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "decoder/reception_time.h"
#include "decoder/telemetry.h"

namespace tirvo {

// The schema version this program writes (PRAGMA user_version). A file of an
// earlier version is brought up to this one when it is opened to write.
inline constexpr int kDatabaseVersion = 3;
// PRAGMA application_id of the program's databases: "TIR2".
inline constexpr int kDatabaseApplicationId = 0x54495232;

enum class DbProblem {
  kNone,
  kCannotOpen,     // no such folder, no permission, ...
  kNotAFile,       // a folder, a named pipe, a device
  kNotDatabase,    // not an SQLite file at all
  kForeign,        // an SQLite file of some other program
  kNewerVersion,   // written by a newer version of this program
  kDamaged,        // SQLite finds the file corrupt
  kReadOnly,       // a change was asked of a database that can only be read
  kFull,           // the disk (or the allowed size) is full
  kLocked,         // another run held the database longer than the wait allows
  kOther,
};

// A fault that can pass by itself or by the user's hand while the program
// runs: another run holding the database, a full disk, a file or folder that
// cannot be written for now. A damaged file, or one that is no database of
// this program, stays so until the user does something about the file.
bool PassingProblem(DbProblem problem);

struct DbError {
  DbProblem problem = DbProblem::kNone;
  std::string message;  // for the user, naming the file
  explicit operator bool() const { return problem != DbProblem::kNone; }
};

// A value or the error that kept it from being made.
template <class T>
struct DbResult {
  T value{};
  DbError error;
  bool ok() const { return !error; }
};

enum class SourceKind { kLog, kCapture, kRecording, kLiveAudio, kCommandLine, kImport };
std::string_view SourceKindName(SourceKind kind);  // "log", "capture", ... as stored
std::optional<SourceKind> SourceKindOf(std::string_view name);

// What the audio decoder measured of a beacon; absent for text sources.
struct AudioMeasures {
  double snrDb = 0;
  double wpm = 0;
  double toneHz = 0;
  double confidence = 0;  // 0..1
};

// A frame to store.
struct NewFrame {
  std::string_view frame;               // the cleaned 15 characters
  std::string_view heard;               // the beacon's text as heard; empty when it is the source's line itself
  std::optional<std::int64_t> utcMs;    // reception time, milliseconds since 1970 UTC, when known
  bool minuteOnly = false;              // the time is a stamp's minute
  std::int64_t place = 0;               // line number, or byte or sample offset, in the source
  int placeInLine = 0;                  // under a stamp: which beacon of the line (1, 2, ...); 0 otherwise
  std::optional<AudioMeasures> audio;
  // Combined from several stations' recordings: how many heard it, and the
  // recordings' names, one a line. 0 and empty for a frame one station heard.
  int stations = 0;
  std::string_view heardBy{};
};

// Where a batch of frames came from.
struct FrameSource {
  FrameSource(SourceKind kind = SourceKind::kLog, std::string path = {}, std::string station = {}, std::string content = {})
      : kind(kind), path(std::move(path)), station(std::move(station)), content(std::move(content)) {}
  SourceKind kind = SourceKind::kLog;
  std::string path;     // the file (absolute), or a name such as the sound card's
  std::string station;  // the receiving station's call sign; may be empty
  // A hash of the file's bytes (ContentHash) when the source is a whole file
  // read as it is: the source is then known by it, whatever the file's name
  // and kind. Empty for a source that grows or has no file (a followed
  // capture, a sound card, standard input), known by its kind and path.
  std::string content;
};

// A stored frame as read back.
struct StoredFrame {
  std::int64_t id = 0;
  std::array<char, kFrameLength> frame{};
  std::int64_t packed = -1;  // the characters packed, or -1 when they are not all hexadecimal
  std::optional<std::int64_t> utcMs;
  bool minuteOnly = false;
  std::int64_t place = 0;
  int placeInLine = 0;
  std::int64_t sourceId = 0;
  std::string heard;  // filled by the queries that ask for details
  std::optional<AudioMeasures> audio;
  int stations = 0;     // with details: how many stations' recordings it was combined from (0: one station's)
  std::string heardBy;  // with details: those recordings' names, one a line
  std::string_view Frame() const { return {frame.data(), frame.size()}; }
};

// A stored frame's reception time as the rest of the program keeps it, and back.
std::optional<ReceptionTime> ReceptionTimeOf(const StoredFrame& frame);
inline std::int64_t UtcMsOf(const ReceptionTime& time) { return time.unixSeconds * 1000; }

// Where a stored frame came from, by the source's id.
struct SourceInfo {
  std::int64_t id = 0;
  SourceKind kind = SourceKind::kLog;
  std::string path;
};

// Red and amber bounds of one analog channel; a missing bound is no bound.
struct ChannelLimits {
  int channel = 0;  // 1..6
  std::optional<double> redLow, amberLow, amberHigh, redHigh;
};

struct OpenOptions {
  int busyTimeoutMs = 5000;  // how long to wait for another run's lock
  bool readOnly = false;     // never write, not even the schema
};

// What Open reads of a file before writing to it (its own file's detail).
struct FileHeader;

// One connection to the database. Use it from one thread at a time: a
// background import opens a connection of its own (WAL lets it write while
// the others read).
class StationDatabase {
 public:
  // Opens the database at `path`, creating it (and its schema) when the file
  // does not exist or is empty. A file that can be read but not written is
  // opened read-only: `ReadOnlyReason()` then says why, and every change
  // returns kReadOnly. The database is null exactly when the error is set.
  static DbResult<std::unique_ptr<StationDatabase>> Open(const std::string& path, const OpenOptions& options = {});
  ~StationDatabase();
  StationDatabase(const StationDatabase&) = delete;
  StationDatabase& operator=(const StationDatabase&) = delete;

  const std::string& Path() const { return path_; }
  bool ReadOnly() const { return readOnly_; }
  const std::string& ReadOnlyReason() const { return readOnlyReason_; }

  // Stores the frames of one source, in transactions of `batch` frames;
  // returns how many were new. A frame already stored adds nothing: the
  // same characters at the same time, whatever the source; without a time,
  // the same characters at the same place of the same source. Two times are
  // the same when what they stand for overlaps: a stamp's minute stands for
  // all of that minute, any other time for the second from it (a time
  // written to the second, as the command line's rows are, is then the time
  // stored to the millisecond; two decodes of one recording a millisecond
  // apart are one beacon). Each committed transaction is
  // kept whatever happens next; on an error the frames of the failed
  // transaction are not stored, those before it are (value = stored so far).
  DbResult<long long> AddFrames(const FrameSource& source, std::span<const NewFrame> frames, std::size_t batch = 20000);

  // The id of a source, made when new.
  DbResult<std::int64_t> SourceId(const FrameSource& source);
  DbResult<SourceInfo> Source(std::int64_t id);
  // The station's call sign of a stored frame; empty when none was given.
  DbResult<std::string> StationOf(std::int64_t frameId);

  // Stored frames with a time in [fromMs, toMs], oldest first, one at a time;
  // `each` returns false to stop. With `details` the heard text and the
  // audio measures are read too (slower).
  DbError ForEachFrame(std::int64_t fromMs, std::int64_t toMs, const std::function<bool(const StoredFrame&)>& each,
                       bool details = false);
  // The frames of one source in their order in it (those without a time too).
  DbError ForEachFrameOfSource(std::int64_t sourceId, const std::function<bool(const StoredFrame&)>& each);
  // The fast path of the history: time, packed characters and the audio
  // decoder's confidence (nullopt for a frame read from text).
  DbError ForEachTimeAndFrame(std::int64_t fromMs, std::int64_t toMs,
                              const std::function<bool(std::int64_t utcMs, std::int64_t packed, std::string_view other,
                                                       std::optional<double> confidence)>& each);

  // The first and last reception times stored; nullopt when none.
  DbResult<std::optional<std::pair<std::int64_t, std::int64_t>>> TimeSpan();
  DbResult<long long> FrameCount();

  // Limits of the analog channels: each channel 1..6, bounds absent unless set.
  DbResult<std::vector<ChannelLimits>> Limits();
  DbError SetLimits(const ChannelLimits& limits);

  // Runs SQLite's quick check of the whole file: kDamaged with its findings.
  // A database opened to write was checked so when it was opened, and is
  // not checked again.
  DbError Check();
  // What every change is refused with when the database can only be read
  // (kReadOnly, or kDamaged with the check's findings); kNone otherwise.
  const DbError& Refusal() const { return refusal_; }

  // For the other parts of this library that keep tables in the same file.
  sqlite3* Handle() const { return db_; }
  // Turns an SQLite result into an error naming this database (kNone for OK, ROW, DONE).
  DbError ErrorOf(int rc, std::string_view doing) const;
  // BEGIN IMMEDIATE, waiting for other runs as long as the options allow.
  DbError Begin();
  DbError Commit();
  void Rollback();

 private:
  StationDatabase(sqlite3* db, std::string path, const OpenOptions& options);
  // The steps of Open: the connection and the file's header, read before
  // anything is written (read-only when the file, its folder or its disk
  // cannot be written); the file again for reading only, with why; the
  // write-ahead log turned on (SQLite's result code); the tables made or
  // brought up to this version; the statements prepared.
  static DbResult<std::unique_ptr<StationDatabase>> Connect(const std::string& path, const OpenOptions& options, bool exists,
                                                            FileHeader& header);
  static DbResult<std::unique_ptr<StationDatabase>> ReopenReadOnly(const std::string& path, const OpenOptions& options,
                                                                   const std::string& reason, const DbError& refusal);
  int TurnOnWal();
  DbError BringUpToDate();
  DbError Prepare();
  DbError InsertBatch(std::int64_t sourceId, std::int64_t stationId, std::span<const NewFrame> frames, bool mayBeTimed,
                      long long& added);
  void BecomeReadOnly(const std::string& reason, DbError refusal);
  DbResult<std::int64_t> StationId(const std::string& call);

  sqlite3* db_;
  std::string path_;
  OpenOptions options_;
  bool readOnly_ = false;
  std::string readOnlyReason_;
  DbError refusal_;
  std::optional<DbError> checked_;  // the quick check's outcome, once run
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* timedAtPlace_ = nullptr;  // the same beacon stored with a time at the same place
  sqlite3_stmt* sameBeacon_ = nullptr;    // the same characters timed within the slack
  std::map<std::tuple<int, std::string, std::string>, std::int64_t> sources_;
  std::map<std::string, std::int64_t> stations_;
};

// Where the database lives unless told otherwise: the user's data folder of
// the program (QStandardPaths::AppDataLocation) and the file "station.sqlite".
std::string DefaultDatabasePath();

}  // namespace tirvo
