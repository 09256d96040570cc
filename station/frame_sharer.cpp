// frame_sharer.cpp - Requests, replies, retries with growing delays, refusals set aside.
#include "frame_sharer.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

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
    : QObject(parent), queue_(DataFolder(folder)), network_(new QNetworkAccessManager(this)), retry_(new QTimer(this)) {
  qRegisterMetaType<tirvo::ShareStatus>();
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, &FrameSharer::SendNext);
  queue_.Load();
  status_.waiting = static_cast<int>(queue_.Waiting().size());
}

FrameSharer::~FrameSharer() {
  if (inFlight_) {
    inFlight_->disconnect(this);
    inFlight_->abort();
  }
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
  if (!queue_.Add(frame)) return false;
  offeredKeys_.insert(frame.Key());
  ++status_.offered;
  Changed();
  QTimer::singleShot(0, this, &FrameSharer::SendNext);
  return true;
}

ShareStatus FrameSharer::Status() const { return status_; }

bool FrameSharer::Idle() const {
  if (aborted_) return true;
  if (inFlight_) return false;
  if (!station_.SharingOn() || dryRun_) return true;
  const std::int64_t now = Now();
  return std::none_of(queue_.Waiting().begin(), queue_.Waiting().end(),
                      [now](const QueuedFrame& f) { return f.nextTry <= now; });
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
  }
}

void FrameSharer::SendNext() {
  if (inFlight_ || aborted_) return;
  if (!station_.SharingOn() || dryRun_) {
    emit idle();
    return;
  }
  // The first frame that is due; otherwise wake up when the earliest is.
  const std::int64_t now = Now();
  const QueuedFrame* due = nullptr;
  std::int64_t earliest = 0;
  for (const QueuedFrame& f : queue_.Waiting()) {
    if (f.nextTry <= now) {
      due = &f;
      break;
    }
    earliest = earliest == 0 ? f.nextTry : std::min(earliest, f.nextTry);
  }
  if (!due) {
    if (earliest > 0) retry_->start(static_cast<int>(std::min<std::int64_t>(earliest - now, kMaxRetrySeconds) * 1000));
    emit idle();
    return;
  }

  // The call sign and position go to the configured server and nowhere else.
  const QByteArray form = SidsForm(*due, station_);
  QUrl url(station_.serverUrl);
  const QString given = url.query(QUrl::FullyEncoded);
  url.setQuery(given.isEmpty() ? QString::fromLatin1(form) : given + '&' + QString::fromLatin1(form), QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tirvo2-decoder/" TIRVO_VERSION));
  request.setTransferTimeout(timeoutMs_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  const QString key = due->Key();
  inFlight_ = network_->post(request, form);
  connect(inFlight_, &QNetworkReply::finished, this, [this, reply = inFlight_, key] { Finished(reply, key); });
}

void FrameSharer::Finished(QNetworkReply* reply, const QString& key) {
  reply->deleteLater();
  inFlight_ = nullptr;
  const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A reply that never came has nothing to read.
  const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
  if (http >= 200 && http < 300) {
    queue_.MarkShared(key);
    ++status_.sent;
    if (offeredKeys_.contains(key)) ++status_.ownSent;
    status_.lastError.clear();
    status_.problem.clear();
  } else if (!WorthRetrying(http)) {
    // The server will not take this frame later either: set aside with its
    // reply, and remembered so that it is never sent again.
    queue_.Reject(key, http, body);
    ++status_.dropped;
    status_.lastError = tr("The server refused a frame (%1); it is kept with the server's reply in %2.")
                            .arg(http)
                            .arg(queue_.RejectedLogPath());
    status_.problem = tr("a frame was refused");
  } else {
    // Offline, a timeout or a server in trouble: tried again later, each
    // time after twice the delay, up to an hour.
    int attempts = 0;
    for (const QueuedFrame& f : queue_.Waiting())
      if (f.Key() == key) attempts = f.attempts;
    const double delayMs = std::min<double>(retryBaseMs_ * std::pow(2.0, std::min(attempts, 30)), kMaxRetrySeconds * 1000.0);
    std::int64_t delay = static_cast<std::int64_t>(std::ceil(delayMs / 1000));
    // The server's own word on when to come back is honoured.
    if (const auto after = RetryAfterSeconds(reply->rawHeader("Retry-After"), Now())) delay = std::max(delay, *after);
    queue_.Postpone(key, Now() + delay);
    if (http >= 500) {
      status_.lastError = tr("The server had a problem (%1); frames wait and are tried again.").arg(http);
      status_.problem = tr("server error %1").arg(http);
    } else if (http == 429 || http == 408) {
      status_.lastError = tr("The server asked to wait (%1); frames wait and are tried again.").arg(http);
      status_.problem = http == 429 ? tr("server busy (429)") : tr("server timeout (408)");
    } else {
      status_.lastError = tr("The server could not be reached (%1); frames wait and are tried again.").arg(reply->errorString());
      status_.problem = tr("server not reached");
    }
  }
  Changed();
  SendNext();
}

void FrameSharer::Changed() {
  status_.waiting = static_cast<int>(queue_.Waiting().size());
  status_.ownWaiting = static_cast<int>(std::count_if(queue_.Waiting().begin(), queue_.Waiting().end(),
                                                      [this](const QueuedFrame& f) { return offeredKeys_.contains(f.Key()); }));
  if (!queue_.LastWriteError().isEmpty() && status_.lastError.isEmpty()) {
    status_.lastError = tr("The queue of frames to share cannot be written: %1").arg(queue_.LastWriteError());
    status_.problem = tr("queue not written");
  }
  emit statusChanged(status_);
}

}  // namespace tirvo
