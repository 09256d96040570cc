// share_queue.cpp - The queue as JSON Lines, written through a temporary file; shared keys appended.
#include "share_queue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tirvo {
namespace {
const QString kQueueFile = QStringLiteral("share-queue.jsonl");
// Keys of the frames done with: stored by the server, or refused by it for good.
const QString kSharedFile = QStringLiteral("share-sent.txt");
const QString kRejectedFile = QStringLiteral("share-rejected.log");
// Shared keys remembered; older ones are forgotten when the file is read.
constexpr int kSharedKept = 200000;
// Times after the year 3000 are no reception times.
constexpr double kLatestTime = 32503680000.0;
}  // namespace

QString QueuedFrame::Key() const {
  return QStringLiteral("%1 %2 %3").arg(noradId).arg(QString::fromStdString(IsoUtcMilliseconds(time))).arg(QString::fromLatin1(text.toHex()));
}

ShareQueue::ShareQueue(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }

QString ShareQueue::RejectedLogPath() const { return QDir(folder_).filePath(kRejectedFile); }

QList<QueuedFrame> ShareQueue::ParseQueue(const QByteArray& text) {
  QList<QueuedFrame> frames;
  for (const QByteArray& line : text.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    QueuedFrame f;
    f.noradId = o.value(QStringLiteral("norad")).toInt();
    // Numbers are checked while still doubles: a huge or broken one has no
    // 64-bit integer form at all.
    const double time = o.value(QStringLiteral("time")).toDouble(-1);
    const double next = o.value(QStringLiteral("next")).toDouble(0);
    if (!(time >= 0 && time <= kLatestTime) || !(next >= 0 && next <= kLatestTime)) continue;
    f.time.unixSeconds = static_cast<std::int64_t>(time);
    f.time.minuteOnly = o.value(QStringLiteral("minute")).toBool();
    f.time.placeInLine = o.value(QStringLiteral("place")).toInt();
    f.text = QByteArray::fromHex(o.value(QStringLiteral("text")).toString().toLatin1());
    f.attempts = o.value(QStringLiteral("attempts")).toInt();
    f.nextTry = static_cast<std::int64_t>(next);
    // Anything else is no frame of ours: a damaged line is left out.
    if (f.noradId <= 0 || f.text.isEmpty()) continue;
    frames << f;
  }
  return frames;
}

QByteArray ShareQueue::FormatQueue(const QList<QueuedFrame>& frames) {
  QByteArray out;
  for (const QueuedFrame& f : frames) {
    QJsonObject o;
    o.insert(QStringLiteral("norad"), f.noradId);
    o.insert(QStringLiteral("time"), static_cast<double>(f.time.unixSeconds));
    o.insert(QStringLiteral("minute"), f.time.minuteOnly);
    o.insert(QStringLiteral("place"), f.time.placeInLine);
    o.insert(QStringLiteral("text"), QString::fromLatin1(f.text.toHex()));
    o.insert(QStringLiteral("attempts"), f.attempts);
    o.insert(QStringLiteral("next"), static_cast<double>(f.nextTry));
    out += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  return out;
}

void ShareQueue::Load() {
  shared_.clear();
  QFile shared(QDir(folder_).filePath(kSharedFile));
  if (shared.open(QIODevice::ReadOnly)) {
    QList<QByteArray> lines = shared.readAll().split('\n');
    shared.close();
    if (lines.size() > kSharedKept) {
      // Only the newest keys are kept, in the file too, so it never grows without end.
      lines = lines.mid(lines.size() - kSharedKept);
      QSaveFile compacted(shared.fileName());
      const QByteArray text = lines.join('\n');
      if (!compacted.open(QIODevice::WriteOnly) || compacted.write(text) != text.size() || !compacted.commit()) {
        writeError_ = compacted.errorString();
      }
    }
    for (const QByteArray& line : lines)
      if (!line.isEmpty()) shared_.insert(QString::fromLatin1(line));
  }
  waiting_.clear();
  QFile queue(QDir(folder_).filePath(kQueueFile));
  if (queue.open(QIODevice::ReadOnly)) {
    QSet<QString> seen;
    for (const QueuedFrame& f : ParseQueue(queue.readAll())) {
      // Shared just before a crash, or twice in the file: once is enough.
      if (shared_.contains(f.Key()) || seen.contains(f.Key())) continue;
      seen.insert(f.Key());
      waiting_ << f;
      // A new run tries at once: the network may well be back.
      waiting_.last().nextTry = 0;
    }
  }
}

bool ShareQueue::Add(const QueuedFrame& frame) {
  const QString key = frame.Key();
  if (shared_.contains(key)) return false;
  for (const QueuedFrame& f : waiting_)
    if (f.Key() == key) return false;
  waiting_ << frame;
  Save();
  return true;
}

void ShareQueue::MarkShared(const QString& key) {
  // Remembered first: a crash between the two leaves the frame in the queue,
  // and the next Load leaves it out, so it is never sent twice.
  AppendLine(kSharedFile, key.toLatin1());
  shared_.insert(key);
  waiting_.removeIf([&key](const QueuedFrame& f) { return f.Key() == key; });
  Save();
}

void ShareQueue::Reject(const QString& key, int httpStatus, const QByteArray& reply) {
  for (const QueuedFrame& f : waiting_) {
    if (f.Key() != key) continue;
    const QByteArray line = QByteArray::fromStdString(IsoUtc(f.time)) + " NORAD " + QByteArray::number(f.noradId) +
                            " frame \"" + f.text + "\": the server answered " + QByteArray::number(httpStatus) + ": " +
                            reply.left(2000).simplified();
    AppendLine(kRejectedFile, line);
  }
  // Refused once is refused again: never sent twice, as a stored one.
  AppendLine(kSharedFile, key.toLatin1());
  shared_.insert(key);
  waiting_.removeIf([&key](const QueuedFrame& f) { return f.Key() == key; });
  Save();
}

void ShareQueue::Postpone(const QString& key, std::int64_t nextTry) {
  for (QueuedFrame& f : waiting_) {
    if (f.Key() != key) continue;
    ++f.attempts;
    f.nextTry = nextTry;
  }
  Save();
}

void ShareQueue::Save() {
  QSaveFile file(QDir(folder_).filePath(kQueueFile));
  const QByteArray text = FormatQueue(waiting_);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    writeError_ = file.errorString();
  }
}

void ShareQueue::AppendLine(const QString& name, const QByteArray& line) {
  QFile file(QDir(folder_).filePath(name));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line + '\n') != line.size() + 1 || !file.flush()) {
    writeError_ = file.errorString();
  }
}

}  // namespace tirvo
