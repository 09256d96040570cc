// frame_sharer.cpp - Requests, replies, retries with growing delays, refusals set aside.
#include "frame_sharer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "share_store.h"
#include "station_database.h"

namespace tirvo {
namespace {

// A retry waits at most this long.
constexpr std::int64_t kMaxRetrySeconds = 3600;

QString DataFolder(const QString& folder) {
  if (!folder.isEmpty()) return folder;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Every byte but the unreserved ones percent-encoded, as forms are.
QByteArray Field(const char* name, const QByteArray& value) {
  return QByteArray(name) + '=' + value.toPercentEncoding();
}

QByteArray Degrees(double value, char positive, char negative) {
  return QByteArray::number(std::abs(value), 'f', 2) + (value >= 0 ? positive : negative);
}

std::int64_t Now() { return QDateTime::currentSecsSinceEpoch(); }

// Names this sharer in its claims: unique across hosts, processes and the
// sharers of one process.
std::string WorkerName() {
  return QStringLiteral("%1:%2:%3")
      .arg(QSysInfo::machineHostName())
      .arg(QCoreApplication::applicationPid())
      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
      .toStdString();
}

// Statuses that say "not now" rather than "never": too many requests, a
// request timeout, a server in trouble.
bool WorthRetrying(int http) { return http == 408 || http == 429 || http >= 500 || http < 400; }

}  // namespace

std::optional<std::int64_t> RetryAfterSeconds(const QByteArray& value, std::int64_t now) {
  const QByteArray text = value.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // More digits than an hour needs are an hour at most all the same.
    return text.size() > 9 ? kMaxRetrySeconds : std::min<std::int64_t>(text.toLongLong(), kMaxRetrySeconds);
  }
  // "Sun, 06 Nov 1994 08:49:37 GMT"; a date in the past means at once. Qt
  // reads RFC 2822 dates with a numeric zone only.
  QString date = QString::fromLatin1(text);
  if (date.endsWith(QLatin1String(" GMT"))) date = date.chopped(3) + QLatin1String("+0000");
  const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
  if (!when.isValid()) return std::nullopt;
  return std::clamp<std::int64_t>(when.toSecsSinceEpoch() - now, 0, kMaxRetrySeconds);
}

QByteArray SidsForm(const QueuedFrame& frame, const StationSettings& station) {
  QList<QByteArray> fields{
      Field("noradID", QByteArray::number(frame.noradId)),
      Field("source", station.callSign.toUtf8()),
      Field("timestamp", QByteArray::fromStdString(IsoUtcMilliseconds(frame.time))),
      Field("frame", frame.text.toHex().toUpper()),
      Field("locator", "longLat"),
      Field("longitude", Degrees(station.longitude.value_or(0), 'E', 'W')),
      Field("latitude", Degrees(station.latitude.value_or(0), 'N', 'S')),
      Field("version", QByteArray(TIRVO_VERSION)),
  };
  return fields.join('&');
}

FrameSharer::FrameSharer(const QString& folder, QObject* parent)
    : FrameSharer(ShareDatabase{QDir(DataFolder(folder)).filePath(QStringLiteral("station.sqlite")), DataFolder(folder)},
                  parent) {}

FrameSharer::FrameSharer(const ShareDatabase& database, QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)), retry_(new QTimer(this)) {
  qRegisterMetaType<tirvo::ShareStatus>();
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, &FrameSharer::SendNext);
  Open(database);
  Refresh();
}

FrameSharer::~FrameSharer() {
  if (inFlight_) {
    inFlight_->disconnect(this);
    inFlight_->abort();
    Release();
  }
}

void FrameSharer::Open(const ShareDatabase& database) {
  const QFileInfo file(database.path);
  rejectedLog_ = file.dir().filePath(QStringLiteral("share-rejected.log"));
  // The data folder of a first run does not exist yet.
  QDir().mkpath(file.absolutePath());
  auto opened = StationDatabase::Open(database.path.toStdString());
  if (!opened.ok()) {
    Fault(opened.error.message);
    return;
  }
  if (opened.value->ReadOnly()) {
    Fault(opened.value->ReadOnlyReason());
    return;
  }
  db_ = std::move(opened.value);
  queue_ = std::make_unique<DatabaseShareQueue>(*db_, WorkerName());
  if (!database.earlierFolder.isEmpty()) {
    const auto taken = queue_->TakeOverFolder(database.earlierFolder, Now());
    if (!taken.ok()) Fault(taken.error.message);
  }
  // A new run tries every waiting frame at once: the network may well be back.
  if (const DbError e = queue_->RetryAllNow()) Fault(e.message);
}

void FrameSharer::Fault(const std::string& message) {
  databaseError_ = tr("The queue of frames to share cannot be kept: %1").arg(QString::fromStdString(message));
  status_.lastError = databaseError_;
  status_.problem = tr("queue not kept");
}

void FrameSharer::SetStation(const StationSettings& station) {
  station_ = station;
  Changed();
  QTimer::singleShot(0, this, &FrameSharer::SendNext);
}

bool FrameSharer::Offer(const QByteArray& text, const std::optional<ReceptionTime>& time, int noradId) {
  if (!time) {
    // Never an invented time: such a frame is only counted.
    ++status_.noTime;
    Changed();
    return false;
  }
  // A time no beacon can have been heard at would be shared as a wrong fact.
  if (!ImplausibleReception(time->unixSeconds * 1000, ClockNowMs()).empty()) {
    ++status_.badTime;
    Changed();
    return false;
  }
  QueuedFrame frame;
  frame.noradId = noradId;
  frame.time = *time;
  frame.text = text;
  if (dryRun_) {
    const QUrl url(station_.serverUrl);
    const QByteArray form = SidsForm(frame, station_);
    std::fprintf(dryRun_, "POST %s?%s\n%s\n", url.toString(QUrl::RemoveQuery).toUtf8().constData(), form.constData(),
                 form.constData());
    std::fflush(dryRun_);
    return true;
  }
  if (!queue_) return false;
  std::string before;
  const auto added = queue_->Add(frame, &before);
  if (!added.ok()) {
    Fault(added.error.message);
    Changed();
    return false;
  }
  if (!added.value) {  // waiting, shared or refused already
    if (before == "shared") {
      ++status_.ownSharedBefore;
    } else if (before == "refused") {
      ++status_.ownRefusedBefore;
    } else {
      ++status_.ownWaitingBefore;
    }
    return false;
  }
  offeredKeys_.insert(frame.Key());
  ownPending_.insert(frame.Key(), frame);
  ++status_.offered;
  // Told once for a burst of frames: the counts are read again once.
  if (!stale_) {
    stale_ = true;
    QTimer::singleShot(0, this, &FrameSharer::Changed);
  }
  QTimer::singleShot(0, this, &FrameSharer::SendNext);
  return true;
}

ShareStatus FrameSharer::Status() const {
  if (stale_) Refresh();
  return status_;
}

bool FrameSharer::Idle() const {
  if (aborted_) return true;
  if (inFlight_) return false;
  if (!station_.SharingOn() || dryRun_ || !queue_ || !databaseError_.isEmpty()) return true;
  const auto next = queue_->NextDue();
  return !next.ok() || !next.value || *next.value > Now();
}

void FrameSharer::Abort() {
  aborted_ = true;
  retry_->stop();
  if (inFlight_) {
    QNetworkReply* reply = inFlight_;
    inFlight_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    Release();
  }
}

void FrameSharer::Release() {
  if (queue_ && inFlightId_ != 0) queue_->Postpone(inFlightId_, Now());
  inFlightId_ = 0;
}

void FrameSharer::SendNext() {
  if (inFlight_ || aborted_) return;
  if (!station_.SharingOn() || dryRun_ || !queue_) {
    emit idle();
    return;
  }
  // The next due frame no other run holds, claimed for this one; otherwise
  // wake up when the earliest falls due (or another run's claim runs out).
  const std::int64_t now = Now();
  const auto claim = queue_->ClaimNextDue(now);
  if (!claim.ok()) {
    Fault(claim.error.message);
    Changed();
    emit idle();
    return;
  }
  if (!claim.value) {
    const auto next = queue_->NextDue();
    if (next.ok() && next.value) {
      retry_->start(static_cast<int>(std::clamp<std::int64_t>(*next.value - now, 1, kMaxRetrySeconds) * 1000));
    }
    emit idle();
    return;
  }
  const QueuedFrame due = claim.value->frame;

  // The call sign and position go to the configured server and nowhere else.
  const QByteArray form = SidsForm(due, station_);
  QUrl url(station_.serverUrl);
  const QString given = url.query(QUrl::FullyEncoded);
  url.setQuery(given.isEmpty() ? QString::fromLatin1(form) : given + '&' + QString::fromLatin1(form), QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tirvo2-decoder/" TIRVO_VERSION));
  request.setTransferTimeout(timeoutMs_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  inFlightId_ = claim.value->id;
  inFlight_ = network_->post(request, form);
  connect(inFlight_, &QNetworkReply::finished, this,
          [this, reply = inFlight_, id = claim.value->id, due] { Finished(reply, id, due); });
}

void FrameSharer::Finished(QNetworkReply* reply, std::int64_t id, const QueuedFrame& frame) {
  reply->deleteLater();
  inFlight_ = nullptr;
  inFlightId_ = 0;
  const QString key = frame.Key();
  const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A reply that never came has nothing to read.
  const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
  if (http >= 200 && http < 300) {
    if (const auto marked = queue_->MarkShared(id); !marked.ok()) Fault(marked.error.message);
    ++status_.sent;
    if (offeredKeys_.contains(key)) ++status_.ownSent;
    status_.lastError.clear();
    status_.problem.clear();
  } else if (!WorthRetrying(http)) {
    // The server will not take this frame later either: set aside with its
    // reply, and remembered so that it is never sent again.
    if (const auto rejected = queue_->Reject(id, http, body); !rejected.ok()) Fault(rejected.error.message);
    const QByteArray line = QByteArray::fromStdString(IsoUtc(frame.time)) + " NORAD " + QByteArray::number(frame.noradId) +
                            " frame \"" + frame.text + "\": the server answered " + QByteArray::number(http) + ": " +
                            body.left(2000).simplified() + '\n';
    QFile log(rejectedLog_);
    const bool logged = log.open(QIODevice::WriteOnly | QIODevice::Append) && log.write(line) == line.size() && log.flush();
    ++status_.dropped;
    status_.lastError = tr("The server refused a frame (%1); it is kept with the server's reply in %2.")
                            .arg(http)
                            .arg(logged ? rejectedLog_ : QString::fromStdString(db_->Path()));
    status_.problem = tr("a frame was refused");
  } else {
    // Offline, a timeout or a server in trouble: tried again later, each
    // time after twice the delay, up to an hour.
    const int attempts = frame.attempts;
    const double delayMs = std::min<double>(retryBaseMs_ * std::pow(2.0, std::min(attempts, 30)), kMaxRetrySeconds * 1000.0);
    std::int64_t delay = static_cast<std::int64_t>(std::ceil(delayMs / 1000));
    // The server's own word on when to come back is honoured.
    if (const auto after = RetryAfterSeconds(reply->rawHeader("Retry-After"), Now())) delay = std::max(delay, *after);
    if (const auto postponed = queue_->Postpone(id, Now() + delay); !postponed.ok()) Fault(postponed.error.message);
    if (http >= 500) {
      status_.lastError = tr("The server had a problem (%1); frames wait and are tried again.").arg(http);
      status_.problem = tr("server error %1").arg(http);
    } else if (http == 429 || http == 408) {
      status_.lastError = tr("The server asked to wait (%1); frames wait and are tried again.").arg(http);
      status_.problem = http == 429 ? tr("server busy (429)") : tr("server timeout (408)");
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
      // Only the transfer timeout cancels a request here (Abort disconnects first).
      status_.lastError = tr("The server did not answer within %1 s; frames wait and are tried again.").arg(timeoutMs_ / 1000.0);
      status_.problem = tr("server not answering");
    } else {
      status_.lastError = tr("The server could not be reached (%1); frames wait and are tried again.").arg(reply->errorString());
      status_.problem = tr("server not reached");
    }
  }
  if (!databaseError_.isEmpty()) {
    status_.lastError = databaseError_;
    status_.problem = tr("queue not kept");
  }
  Changed();
  SendNext();
}

void FrameSharer::Refresh() const {
  stale_ = false;
  if (!queue_) return;
  const auto counts = queue_->Counts();
  if (counts.ok()) status_.waiting = static_cast<int>(counts.value.waiting);
  // This run's frames still waiting, whoever shares them in the end: each
  // looked up by its key until it is known done.
  sqlite3_stmt* lookup = nullptr;
  if (!ownPending_.isEmpty() &&
      sqlite3_prepare_v2(db_->Handle(), "SELECT state FROM share WHERE norad = ? AND utc_ms = ? AND heard = ?", -1, &lookup,
                         nullptr) == SQLITE_OK) {
    for (auto it = ownPending_.begin(); it != ownPending_.end();) {
      const QueuedFrame& f = it.value();
      sqlite3_bind_int64(lookup, 1, f.noradId);
      sqlite3_bind_int64(lookup, 2, UtcMsOf(f.time));
      sqlite3_bind_blob(lookup, 3, f.text.constData(), static_cast<int>(f.text.size()), SQLITE_TRANSIENT);
      const bool waiting = sqlite3_step(lookup) == SQLITE_ROW &&
                           std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0))) == "waiting";
      sqlite3_reset(lookup);
      it = waiting ? std::next(it) : ownPending_.erase(it);
    }
    sqlite3_finalize(lookup);
  }
  status_.ownWaiting = static_cast<int>(ownPending_.size());
}

void FrameSharer::Changed() {
  Refresh();
  emit statusChanged(status_);
}

}  // namespace tirvo
