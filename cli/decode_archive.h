// decode_archive.h - Stores the frames a decode gives (--archive) in the station database, a batch at a time.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "station/station_database.h"

namespace tirvo {

class DecodeArchive {
 public:
  // Opens the database at `path` for storing the frames of `source`; null
  // with `error` set when it cannot be opened or written. `busyTimeoutMs`:
  // how long a write waits for another run's lock.
  static std::unique_ptr<DecodeArchive> Open(const QString& path, FrameSource source, QString& error,
                                             int busyTimeoutMs = 5000);
  // Told once when frames cannot be kept for now, and once when they are
  // kept again.
  void SetNotice(std::function<void(const QString&)> notice) { notice_ = std::move(notice); }

  // A frame to store; kept until the batch is full or Flush.
  void Add(std::string_view frame, std::string_view heard, std::optional<std::int64_t> utcMs, bool minuteOnly,
           std::int64_t place, int placeInLine, const std::optional<AudioMeasures>& audio);
  // The same for a frame combined from `stations` stations' recordings,
  // named in `heardBy` (one a line).
  void AddCombined(std::string_view frame, std::string_view heard, std::optional<std::int64_t> utcMs, std::int64_t place,
                   const AudioMeasures& audio, int stations, std::string_view heardBy);
  // Stores what waits, in one transaction; false on a fault (see Error).
  // After a fault that can pass (another run holding the database, a full
  // disk) the frames wait and the next Flush tries again; after any other
  // nothing more is stored.
  bool Flush();
  bool Full() const { return pending_.size() >= tried_ + kBatch; }

  long long Given() const { return given_; }
  long long Added() const { return added_; }
  QString Error() const { return error_; }
  QString Path() const { return QString::fromStdString(db_->Path()); }

 private:
  static constexpr std::size_t kBatch = 20000;
  // Frames that wait for a database held by another run, the newest this many.
  static constexpr std::size_t kWaitLimit = 200000;
  struct Pending {
    std::string frame, heard, heardBy;
    NewFrame meta;  // its views are set at Flush, once the strings stay put
  };
  explicit DecodeArchive(std::unique_ptr<StationDatabase> db, FrameSource source)
      : db_(std::move(db)), source_(std::move(source)) {}

  std::unique_ptr<StationDatabase> db_;
  FrameSource source_;
  std::deque<Pending> pending_;
  long long given_ = 0;
  long long added_ = 0;
  QString error_;
  bool waiting_ = false;    // error_ is a fault that can pass: the frames wait
  std::size_t tried_ = 0;   // frames waiting when the last try failed
  std::function<void(const QString&)> notice_;
};

// The station database of the command line, opened for reading and
// writing; null with `error` set (naming the file and what is wrong) when
// it cannot be used so. Never changes a file it cannot use.
std::unique_ptr<StationDatabase> OpenWritableDatabase(const QString& path, QString& error, int busyTimeoutMs = 5000);

}  // namespace tirvo
