// satnogs_server.h - A SatNOGS network of the tests' own on 127.0.0.1: the observations API with pages, a rate limit, and audio that is there, missing, not audio or never sent.
#pragma once

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <sndfile.h>

#include <string>
#include <vector>

#include "audio/synth.h"
#include "files.h"

namespace tirvo::testing {

inline const std::vector<std::string> kNetworkFrames{"9CB9B8B680D0842", "01FF80007FC8F05"};

// An observation's audio as SatNOGS stores it: Ogg Vorbis at 48 kHz, this
// station's own tone and noise, started `late` seconds after the first.
inline QByteArray Observation(const QString& folder, int k, double late) {
  audio::SynthOptions o;
  o.sampleRate = 48000;
  o.snrDb = 10;
  o.frames = kNetworkFrames;
  o.beacons = 2;
  o.gapJitterSeconds = 0;
  o.leadSeconds = 2 - late;
  o.toneHz = 700 + 200 * k;
  o.seed = 40 + static_cast<std::uint64_t>(k);
  const QString path = QDir(folder).filePath(QStringLiteral("made%1.ogg").arg(k));
  const std::string error = audio::WriteSoundFile(path.toStdString(), audio::Synthesise(o), 48000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  if (!error.empty()) qFatal("%s", error.c_str());
  return ReadAll(path);
}

// The network's API as the test needs it: two pages of observations, the
// second refused once for the rate; audio that is there, missing, not audio,
// cut short by the connection closing, or never answered.
class Network : public QObject {
 public:
  explicit Network(const QString& folder) {
    audio_["/audio/1.ogg"] = Observation(folder, 0, 0);
    audio_["/audio/2.ogg"] = Observation(folder, 1, 1);
    audio_["/audio/page.ogg"] = "<html><body>Not here</body></html>";
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  QStringList paths;           // every request's path, in order
  QList<QByteArray> authorizations;

 private:
  static QJsonObject Entry(int id, const QString& start, const QString& payload, const QString& name) {
    return QJsonObject{{"id", id},         {"start", start},     {"end", start},        {"ground_station", id},
                       {"station_name", name}, {"station_lat", 52.1}, {"station_lng", 4.3}, {"station_alt", 10},
                       {"status", "good"}, {"payload", payload.isEmpty() ? QJsonValue() : QJsonValue(payload)}};
  }
  void Answer(QTcpSocket* s, int status, const QByteArray& body, const QByteArray& headers = {}) {
    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\nConnection: close\r\n" + headers + "\r\n" + body);
    s->disconnectFromHost();
  }
  void Read(QTcpSocket* s) {
    QByteArray& buffer = buffers_[s];
    buffer += s->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QByteArray path = lines.value(0).split(' ').value(1);
    for (const QByteArray& line : lines)
      if (line.toLower().startsWith("authorization:")) authorizations << line.mid(14).trimmed();
    buffers_.remove(s);
    paths << QString::fromLatin1(path);
    if (path.startsWith("/api/observations/")) {
      if (!path.contains("cursor=2")) {
        const QJsonArray page{Entry(101, "2026-12-13T10:20:00Z", Url() + "/audio/1.ogg", "Station One"),
                              Entry(102, "2026-12-13T10:20:01Z", "/audio/2.ogg", "Station Two"),
                              Entry(103, "2026-12-13T10:20:00Z", "", "No Audio")};
        Answer(s, 200, QJsonDocument(page).toJson(),
               "Link: <" + Url().toLatin1() + "/api/observations/?cursor=2>; rel=\"next\"\r\n");
      } else if (!refused_) {
        refused_ = true;
        Answer(s, 429, "{\"detail\":\"Request was throttled.\"}", "Retry-After: 1\r\n");
      } else {
        const QJsonArray page{Entry(104, "2026-12-13T10:20:02Z", "/audio/missing.ogg", "Gone"),
                              Entry(105, "2026-12-13T10:20:02Z", "/audio/page.ogg", "Web Page"),
                              Entry(106, "2026-12-13T10:20:02Z", "/audio/hang.ogg", "Hanging"),
                              Entry(107, "2026-12-13T10:20:02Z", "/audio/cut.ogg", "Cut Short")};
        Answer(s, 200, QJsonDocument(page).toJson());
      }
    } else if (path == "/audio/cut.ogg") {
      // The whole recording promised, half of it sent, and the connection closed.
      const QByteArray whole = audio_.value("/audio/1.ogg");
      s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\nConnection: close\r\n\r\n" +
               whole.left(whole.size() / 2));
      s->disconnectFromHost();
    } else if (path == "/audio/hang.ogg") {
      // Taken, and never answered.
    } else if (audio_.contains(path)) {
      Answer(s, 200, audio_.value(path));
    } else {
      Answer(s, 404, "{}");
    }
  }
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QHash<QByteArray, QByteArray> audio_;
  bool refused_ = false;
};

}  // namespace tirvo::testing
