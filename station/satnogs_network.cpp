// satnogs_network.cpp - Paging through the observations API, waiting out its rate limit, and downloading each observation's audio once.
#include "satnogs_network.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>
#include <cmath>
#include <memory>

#include "audio/sound_reader.h"
#include "station/frame_sharer.h"

namespace tirvo {
namespace {

// Pages followed at most: a server whose pages lead on forever is left.
constexpr int kMaxPages = 200;
// A request refused for its rate this many times running is given up.
constexpr int kMaxWaits = 5;
// Without a Retry-After, a refusal for the rate is waited out this long.
constexpr int kDefaultWaitSeconds = 60;
// How often a wait or a request looks whether the run was stopped.
constexpr int kStopPollMs = 100;

QString Stamp(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

class Fetcher {
 public:
  explicit Fetcher(const NetworkPassRequest& r) : r_(r) {}

  bool Stopped() {
    if (!stopped_ && r_.stop && r_.stop()) stopped_ = true;
    return stopped_;
  }
  void Say(const QString& text) const {
    if (r_.say) r_.say(text);
  }

  // Waits `seconds`, or less when stopped; false when stopped.
  bool Wait(std::int64_t seconds) {
    QEventLoop loop;
    QTimer poll;
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(seconds);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (Stopped() || QDateTime::currentDateTimeUtc() >= until) loop.quit();
    });
    poll.start(kStopPollMs);
    loop.exec();
    return !Stopped();
  }

  struct Answer {
    int status = 0;       // HTTP status; 0 when no answer came
    QString error;        // in plain words, when not a success
    QByteArray body;      // unless written to `into`
    QByteArray link;      // the Link header
  };

  // One GET, waited out when the server asks for a pause. The body goes to
  // `into` when given (opened), else into the answer.
  Answer Get(const QUrl& url, QSaveFile* into) {
    for (int waits = 0;; ++waits) {
      QNetworkRequest request(url);
      request.setRawHeader("Accept", "application/json");
      // A download is asked for as it is stored, so that its length is the promised one.
      if (into) request.setRawHeader("Accept-Encoding", "identity");
      // The token is the network's: never sent to another host the audio may be kept on.
      const QUrl server(r_.server);
      if (!r_.token.isEmpty() && url.host() == server.host() && url.scheme() == server.scheme() && url.port() == server.port()) {
        request.setRawHeader("Authorization", "Token " + r_.token.toUtf8());
      }
      request.setTransferTimeout(r_.timeoutMs);
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
      std::unique_ptr<QNetworkReply> reply(network_.get(request));
      Answer a;
      bool writeFailed = false;
      qint64 received = 0;  // of a download's body
      QEventLoop loop;
      QTimer poll;
      QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (into && status >= 200 && status < 300) {
          const QByteArray piece = reply->readAll();
          received += piece.size();
          if (into->write(piece) != piece.size()) {
            writeFailed = true;
            reply->abort();
          }
        }
      });
      QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (Stopped()) reply->abort();
      });
      poll.start(kStopPollMs);
      if (!reply->isFinished()) loop.exec();
      if (Stopped()) return {0, QStringLiteral("stopped"), {}, {}};
      a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      a.link = reply->rawHeader("Link");
      if (a.status == 429 && waits < kMaxWaits) {
        const auto wait = RetryAfterSeconds(reply->rawHeader("Retry-After"), QDateTime::currentSecsSinceEpoch());
        const std::int64_t seconds = wait.value_or(kDefaultWaitSeconds);
        Say(QStringLiteral("the network asks for a pause (too many requests): waiting %1 s").arg(seconds));
        // Only a success's body is written to `into`: it is still empty.
        if (!Wait(seconds)) return {0, QStringLiteral("stopped"), {}, {}};
        continue;
      }
      if (writeFailed) {
        a.error = into->errorString();
      } else if (reply->error() != QNetworkReply::NoError) {
        a.error = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError
                      ? QStringLiteral("no answer for %1 s").arg(r_.timeoutMs / 1000.0)
                      : reply->errorString();
        // The connection closed before all that was promised came: nothing
        // of it is kept, and the next run asks for it again.
        if (into && reply->error() == QNetworkReply::RemoteHostClosedError)
          a.error = QStringLiteral("the download was cut short (%1); it is asked for again next time").arg(a.error);
      } else if (a.status < 200 || a.status >= 300) {
        a.error = QStringLiteral("the server answered %1").arg(a.status);
      }
      // A connection closed before all the promised length came is not
      // always told as an error: the length is counted here too.
      if (into && a.error.isEmpty()) {
        const QByteArray rest = reply->readAll();
        received += rest.size();
        into->write(rest);
        const QVariant promised = reply->header(QNetworkRequest::ContentLengthHeader);
        if (promised.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && received != promised.toLongLong())
          a.error = QStringLiteral("the download was cut short (%1 of %2 bytes); it is asked for again next time")
                        .arg(received)
                        .arg(promised.toLongLong());
      }
      if (!into) a.body = reply->readAll();
      return a;
    }
  }

  NetworkPass Run() {
    NetworkPass pass;
    QUrl url(r_.server.endsWith('/') ? r_.server.chopped(1) + QStringLiteral("/api/observations/")
                                     : r_.server + QStringLiteral("/api/observations/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("norad_cat_id"), QString::number(r_.noradId));
    query.addQueryItem(QStringLiteral("start"), Stamp(r_.fromMs));
    query.addQueryItem(QStringLiteral("end"), Stamp(r_.toMs));
    url.setQuery(query);
    std::vector<NetworkObservation> observations;
    QStringList seen;
    for (int page = 0; url.isValid() && !url.isEmpty(); ++page) {
      if (page == kMaxPages || seen.contains(url.toString())) {
        Say(QStringLiteral("the observations' pages do not end; the first %1 are used").arg(page));
        break;
      }
      seen << url.toString();
      const Answer a = Get(url, nullptr);
      if (Stopped()) {
        pass.stopped = true;
        return pass;
      }
      if (!a.error.isEmpty()) {
        pass.error = QStringLiteral("listing the observations: %1").arg(a.error);
        if (observations.empty()) return pass;
        Say(pass.error + QStringLiteral("; the pages listed before are used"));
        pass.error.clear();
        break;
      }
      QString error;
      const auto listed = ParseObservations(a.body, error);
      if (!listed) {
        pass.error = QStringLiteral("listing the observations: %1").arg(error);
        return pass;
      }
      observations.insert(observations.end(), listed->begin(), listed->end());
      const QString next = NextPageUrl(a.link);
      url = next.isEmpty() ? QUrl() : url.resolved(QUrl(next));
    }
    pass.listed = static_cast<int>(observations.size());
    Say(QStringLiteral("%1 observations listed from %2 to %3").arg(pass.listed).arg(Stamp(r_.fromMs), Stamp(r_.toMs)));
    if (!QDir().mkpath(r_.cacheFolder)) {
      pass.error = QStringLiteral("%1: the cache folder cannot be made").arg(r_.cacheFolder);
      return pass;
    }
    const QDir cache(r_.cacheFolder);
    int done = 0;
    if (r_.advanced) r_.advanced(0, pass.listed);
    for (const NetworkObservation& o : observations) {
      // Counted as done whichever way this observation ends.
      struct Advance {
        const NetworkPassRequest& r;
        int done, listed;
        ~Advance() {
          if (r.advanced) r.advanced(done, listed);
        }
      } advance{r_, ++done, pass.listed};
      const QString name = ObservationFileName(o);
      const QString path = cache.filePath(name);
      const QFileInfo there(path);
      auto skip = [&](const QString& why) {
        ++pass.skipped;
        Say(QStringLiteral("observation %1 (%2) skipped: %3").arg(o.id).arg(o.stationName, why));
      };
      if (there.isSymLink() || (there.exists() && !there.isFile())) {
        skip(QStringLiteral("%1 in the cache is not a plain file").arg(name));
        continue;
      }
      if (there.exists() && there.size() > 0) {
        pass.recordings << path;
        Say(QStringLiteral("observation %1 of %2 (%3): in the cache").arg(done).arg(pass.listed).arg(o.stationName));
        continue;
      }
      if (o.payload.isEmpty()) {
        skip(QStringLiteral("it has no audio"));
        continue;
      }
      // Written whole or not at all: a download cut short leaves nothing
      // under the name, and the next run downloads it again.
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly)) {
        skip(file.errorString());
        continue;
      }
      const Answer a = Get(QUrl(r_.server).resolved(QUrl(o.payload)), &file);
      if (Stopped()) {
        file.cancelWriting();
        pass.stopped = true;
        return pass;
      }
      if (!a.error.isEmpty()) {
        file.cancelWriting();
        skip(a.error);
        continue;
      }
      if (!file.commit()) {
        skip(file.errorString());
        continue;
      }
      // Told by its content: a page of HTML where the audio should be is no recording.
      QFile written(path);
      QByteArray head;
      if (written.open(QIODevice::ReadOnly)) head = written.read(16);
      written.close();
      if (audio::SniffSoundFormat(std::string_view(head.constData(), static_cast<std::size_t>(head.size()))) == audio::SoundFormat::kNone) {
        QFile::remove(path);
        skip(QStringLiteral("its audio is not a recording"));
        continue;
      }
      pass.recordings << path;
      Say(QStringLiteral("observation %1 of %2 (%3): downloaded").arg(done).arg(pass.listed).arg(o.stationName));
    }
    return pass;
  }

 private:
  const NetworkPassRequest& r_;
  QNetworkAccessManager network_;
  bool stopped_ = false;
};

}  // namespace

std::optional<std::vector<NetworkObservation>> ParseObservations(const QByteArray& json, QString& error) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    error = QStringLiteral("the answer is not JSON (%1)").arg(parseError.errorString());
    return std::nullopt;
  }
  if (!doc.isArray()) {
    error = QStringLiteral("the answer is not a list of observations");
    return std::nullopt;
  }
  std::vector<NetworkObservation> out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) continue;
    const QJsonObject j = v.toObject();
    NetworkObservation o;
    const double id = j.value(QStringLiteral("id")).toDouble(-1);
    if (!(id >= 1 && id <= 9e15) || id != std::floor(id)) continue;
    o.id = static_cast<std::int64_t>(id);
    o.start = j.value(QStringLiteral("start")).toString();
    o.end = j.value(QStringLiteral("end")).toString();
    const QDateTime start = QDateTime::fromString(o.start, Qt::ISODateWithMs);
    if (!start.isValid()) continue;
    o.startMs = start.toMSecsSinceEpoch();
    o.groundStation = j.value(QStringLiteral("ground_station")).toInt();
    o.stationName = j.value(QStringLiteral("station_name")).toString();
    o.latitude = j.value(QStringLiteral("station_lat")).toDouble();
    o.longitude = j.value(QStringLiteral("station_lng")).toDouble();
    o.altitude = j.value(QStringLiteral("station_alt")).toDouble();
    o.status = j.value(QStringLiteral("status")).toString();
    o.payload = j.value(QStringLiteral("payload")).toString();
    out.push_back(std::move(o));
  }
  return out;
}

QString NextPageUrl(const QByteArray& linkHeader) {
  // <https://…?cursor=…>; rel="next", <…>; rel="prev"
  static const QRegularExpression part(QStringLiteral("<([^>]*)>\\s*;([^,<]*)"));
  auto it = part.globalMatch(QString::fromLatin1(linkHeader));
  while (it.hasNext()) {
    const auto m = it.next();
    static const QRegularExpression next(QStringLiteral("rel\\s*=\\s*\"?next\"?"), QRegularExpression::CaseInsensitiveOption);
    if (m.captured(2).contains(next)) return m.captured(1).trimmed();
  }
  return {};
}

QString ObservationFileName(const NetworkObservation& o) {
  return QStringLiteral("satnogs_%1_%2.ogg")
      .arg(o.id)
      .arg(QDateTime::fromMSecsSinceEpoch(o.startMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
}

NetworkPass FetchNetworkPass(const NetworkPassRequest& request) { return Fetcher(request).Run(); }

}  // namespace tirvo
