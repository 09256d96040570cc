// test_satnogs_network.cpp - A pass fetched from a SatNOGS network of the test's own on 127.0.0.1: pages, a rate limit, missing and broken audio, a hang, the cache.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <sndfile.h>

#include "audio/synth.h"
#include "cli/command_line.h"
#include "cli/decode_command.h"
#include "station/satnogs_network.h"
#include "support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;

namespace {

const std::vector<std::string> kFrames{"9CB9B8B680D0842", "01FF80007FC8F05"};

// An observation's audio as SatNOGS stores it: Ogg Vorbis at 48 kHz, this
// station's own tone and noise, started `late` seconds after the first.
QByteArray Observation(const QString& folder, int k, double late) {
  audio::SynthOptions o;
  o.sampleRate = 48000;
  o.snrDb = 10;
  o.frames = kFrames;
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
// or never answered.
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
                              Entry(106, "2026-12-13T10:20:02Z", "/audio/hang.ogg", "Hanging")};
        Answer(s, 200, QJsonDocument(page).toJson());
      }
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

std::pair<int, QString> Run(const QStringList& args) {
  ParsedCommand command = ParseCommandLine(QStringList{"tirvo2-decoder"} + args);
  if (command.kind != ParsedCommand::Kind::kDecode) return {2, command.text};
  // The hanging download is given up on soon.
  if (command.options.network) command.options.network->timeoutMs = 1500;
  std::FILE* errors = std::tmpfile();
  const int status = RunDecode(command.options, errors);
  std::rewind(errors);
  QByteArray said(1 << 16, '\0');
  said.resize(static_cast<qsizetype>(std::fread(said.data(), 1, static_cast<std::size_t>(said.size()), errors)));
  std::fclose(errors);
  return {status, QString::fromLocal8Bit(said)};
}

}  // namespace

class TestSatnogsNetwork : public QObject {
  Q_OBJECT

 private slots:
  // The pages and their entries as the API gives them.
  void parsing_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("observations");  // -1: refused
    QTest::newRow("two, one without audio")
        << QByteArray("[{\"id\":7,\"start\":\"2026-12-13T10:20:30Z\",\"payload\":\"https://x/a.ogg\"},{\"id\":8,\"start\":\"2026-12-13T10:21:00Z\",\"payload\":null}]")
        << 2;
    QTest::newRow("an entry without a start is left out") << QByteArray("[{\"id\":7},{\"id\":8,\"start\":\"2026-12-13T10:21:00Z\"}]") << 1;
    QTest::newRow("an id that is no whole number") << QByteArray("[{\"id\":\"7\",\"start\":\"2026-12-13T10:21:00Z\"},{\"id\":1.5,\"start\":\"2026-12-13T10:21:00Z\"}]") << 0;
    QTest::newRow("an object, not a list") << QByteArray("{\"detail\":\"Not found.\"}") << -1;
    QTest::newRow("not JSON") << QByteArray("<html>") << -1;
  }
  void parsing() {
    QFETCH(QByteArray, json);
    QFETCH(int, observations);
    QString error;
    const auto got = ParseObservations(json, error);
    QCOMPARE(got ? static_cast<int>(got->size()) : -1, observations);
    if (!got) QVERIFY(!error.isEmpty());
    if (got && observations == 2) {
      QCOMPARE(ObservationFileName(got->at(0)), QStringLiteral("satnogs_7_2026-12-13T10-20-30.ogg"));
      QVERIFY(got->at(1).payload.isEmpty());
    }
  }

  void nextPage_data() {
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QString>("next");
    QTest::newRow("next and previous") << QByteArray("<https://n/api/observations/?cursor=b>; rel=\"next\", <https://n/p>; rel=\"prev\"")
                                       << "https://n/api/observations/?cursor=b";
    QTest::newRow("previous only") << QByteArray("<https://n/p>; rel=\"prev\"") << "";
    QTest::newRow("none") << QByteArray() << "";
  }
  void nextPage() {
    QFETCH(QByteArray, link);
    QFETCH(QString, next);
    QCOMPARE(NextPageUrl(link), next);
  }

  // A pass fetched through both pages comes out combined, once per beacon;
  // what could not be fetched is said and the status tells; the token goes
  // to the server and nowhere else; a second run finds the audio in the
  // cache and stores nothing twice.
  void passFetchedCombined() {
    QTemporaryDir dir;
    Network network(dir.path());
    const QString cache = dir.filePath("cache"), database = dir.filePath("station.sqlite");
    const QStringList args{"--network", "--norad", "99999", "--from", "2026-12-13T10:00Z", "--to", "2026-12-13T11:00Z",
                           "--token", "SECRET123", "--cache", cache, "--network-server", network.Url(), "--format", "jsonl",
                           "--archive", "--database", database};
    const auto [status, said] = Run(args + QStringList{"--output", dir.filePath("out.jsonl")});
    QCOMPARE(status, 4);  // decoded, but some observations were skipped
    for (const char* word : {"waiting 1 s", "observation 103 (No Audio) skipped: it has no audio", "observation 104 (Gone) skipped",
                             "observation 105 (Web Page) skipped: its audio is not a recording", "observation 106 (Hanging) skipped: no answer",
                             "6 observations listed", "2 recordings", "stored 2 new frames of 2", "4 of the 6 observations were skipped"}) {
      QVERIFY2(said.contains(word), qPrintable(word + QStringLiteral(" not in: ") + said));
    }
    QVERIFY(!said.contains("SECRET123"));
    QVERIFY(!network.authorizations.isEmpty());
    for (const QByteArray& a : network.authorizations) QCOMPARE(a, QByteArray("Token SECRET123"));
    QCOMPARE(network.paths.first().left(network.paths.first().indexOf('?')), QStringLiteral("/api/observations/"));
    QVERIFY(network.paths.first().contains("norad_cat_id=99999"));
    const QList<QByteArray> lines = ReadAll(dir.filePath("out.jsonl")).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
      const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
      QCOMPARE(o.value("raw").toString().toStdString(), kFrames[static_cast<std::size_t>(i)]);
      QCOMPARE(o.value("stations").toInt(), 2);
      QVERIFY(o.value("certain").toBool());
    }
    // Only what was whole is in the cache, under SatNOGS's names.
    QCOMPARE(QDir(cache).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"satnogs_101_2026-12-13T10-20-00.ogg", "satnogs_102_2026-12-13T10-20-01.ogg"}));
    QVERIFY(!ReadAll(database).contains("SECRET123"));

    network.paths.clear();
    const auto [again, saidAgain] = Run(args + QStringList{"--output", dir.filePath("again.jsonl")});
    QCOMPARE(again, 4);
    QVERIFY2(saidAgain.contains("stored 0 new frames of 2"), qPrintable(saidAgain));
    QVERIFY(!network.paths.contains("/audio/1.ogg") && !network.paths.contains("/audio/2.ogg"));
  }

  // A listing that fails leaves nothing written.
  void listingFails() {
    QTemporaryDir dir;
    const auto [status, said] = Run({"--network", "--norad", "99999", "--from", "2026-12-13", "--to", "2026-12-14", "--cache",
                                     dir.filePath("cache"), "--network-server", "http://127.0.0.1:9", "--output", dir.filePath("out.csv")});
    QCOMPARE(status, 1);
    QVERIFY2(said.contains("listing the observations"), qPrintable(said));
    QVERIFY(!QFile::exists(dir.filePath("out.csv")));
  }

  void options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("no satellite") << QStringList{"--network", "--from", "2026-12-13", "--to", "2026-12-14"} << "--norad";
    QTest::newRow("no span") << QStringList{"--network", "--norad", "5"} << "--from TIME and --to TIME";
    QTest::newRow("a span backwards") << QStringList{"--network", "--norad", "5", "--from", "2026-12-14", "--to", "2026-12-13"} << "comes after";
    QTest::newRow("not a web address") << QStringList{"--network", "--norad", "5", "--from", "2026-12-13", "--to", "2026-12-14",
                                                      "--network-server", "file:///etc"} << "not an http or https address";
    QTest::newRow("a token without --network") << QStringList{"--decode", "x.wav", "--token", "K"} << "--token goes with --network";
  }
  void options() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const auto [status, words] = Run(args);
    QCOMPARE(status, 2);
    QVERIFY2(words.contains(said), qPrintable(words));
  }
};

QTEST_GUILESS_MAIN(TestSatnogsNetwork)
#include "test_satnogs_network.moc"
