// test_sharing.cpp - Sharing frames by SiDS against a server of the test's own on 127.0.0.1:
// the request, stored, retried, refused, the queue across restarts, and what is never sent.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "station/frame_sharer.h"
#include "station/station_settings.h"

using namespace tirvo;

namespace {

// An HTTP server that answers each request as told, in order: a status code,
// or 0 to close the connection without an answer. Once told nothing more, 201.
class TestServer : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QByteArray head, body;
  };
  QList<int> answers;
  QList<Request> requests;

  TestServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(server_.serverPort()); }

 private:
  void Read(QTcpSocket* s) {
    QByteArray& buffer = buffers_[s];
    buffer += s->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    if (buffer.size() < end + 4 + length) return;
    requests << Request{head, buffer.mid(end + 4, length)};
    buffers_.remove(s);
    const int status = answers.isEmpty() ? 201 : answers.takeFirst();
    if (status == 0) {
      s->abort();
      return;
    }
    const QByteArray body = status == 400 ? QByteArray("{\"detail\":\"frame not valid\"}") : QByteArray("{}");
    s->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    s->disconnectFromHost();
  }
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

StationSettings Station(const QString& url) {
  StationSettings s;
  s.callSign = QStringLiteral("DL1ABC/P");
  s.latitude = 52.52;
  s.longitude = -13.4;
  s.noradId = 99999;
  s.serverUrl = url;
  s.share = true;
  return s;
}

ReceptionTime At1015(int place = 1) { return ReceptionTime{*UnixSecondsOf(2026, 12, 13, 10, 15, 0), true, place}; }

const QByteArray kBeacon = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";

QString QueryOf(const QByteArray& head) {
  const QByteArray target = head.split('\n').first().split(' ').value(1);
  return QString::fromLatin1(target.mid(target.indexOf('?') + 1));
}

}  // namespace

class TestSharing : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // The exact fields, their encoding, the same text in the query and the body.
  void requestIsSids() {
    TestServer server;
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    sharer.SetStation(Station(server.Url()));
    QVERIFY(sharer.Offer(kBeacon, At1015(), 99999));
    QTRY_COMPARE(server.requests.size(), 1);
    const QByteArray want =
        "noradID=99999&source=DL1ABC%2FP&timestamp=2026-12-13T10%3A15%3A00.000Z"
        "&frame=515A3951585620544952564F203943204239204238204236203830204430203820342032"
        "&locator=longLat&longitude=13.40W&latitude=52.52N&version=0.1.0";
    QCOMPARE(server.requests[0].body, want);
    QCOMPARE(QueryOf(server.requests[0].head), QString::fromLatin1(want));
    QVERIFY(server.requests[0].head.startsWith("POST /api/telemetry/?"));
    QVERIFY(server.requests[0].head.toLower().contains("content-type: application/x-www-form-urlencoded"));
    QTRY_COMPARE(sharer.Status().sent, 1);
    QCOMPARE(sharer.Status().waiting, 0);
  }

  // Offline, a dropped connection or a server error: tried again until stored.
  void retried_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("error");
    QTest::newRow("500, then stored") << QList<int>{500} << "The server had a problem (500)";
    QTest::newRow("503 twice, then stored") << QList<int>{503, 503} << "The server had a problem (503)";
    QTest::newRow("connection dropped, then stored") << QList<int>{0, 0, 0} << "The server could not be reached";
  }
  void retried() {
    QFETCH(QList<int>, answers);
    QFETCH(QString, error);
    TestServer server;
    server.answers = answers;
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    sharer.SetRetryBaseMs(50);
    QSignalSpy changes(&sharer, &FrameSharer::statusChanged);
    sharer.SetStation(Station(server.Url()));
    sharer.Offer(kBeacon, At1015(), 99999);
    QTRY_COMPARE_WITH_TIMEOUT(sharer.Status().sent, 1, 10000);
    // On the way the window was told, in plain words, while the frame waited.
    bool told = false;
    for (const QList<QVariant>& args : changes) {
      const ShareStatus s = args.at(0).value<ShareStatus>();
      if (s.lastError.startsWith(error) && s.waiting == 1) told = true;
    }
    QVERIFY(told);
    QCOMPARE(server.requests.size(), answers.size() + 1);
    QCOMPARE(sharer.Status().waiting, 0);
    QVERIFY(sharer.Status().lastError.isEmpty());
  }

  // A 4xx will not succeed later: the frame is set aside with the reply, and said so.
  void refused() {
    TestServer server;
    server.answers = {400};
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    sharer.SetStation(Station(server.Url()));
    sharer.Offer(kBeacon, At1015(), 99999);
    sharer.Offer(kBeacon, At1015(2), 99999);  // the same time and text: the same frame, offered once
    sharer.Offer("QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2", At1015(2), 99999);
    QTRY_COMPARE(sharer.Status().sent, 1);
    QCOMPARE(sharer.Status().dropped, 1);
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(sharer.Status().lastError.isEmpty());  // the later success clears it
    QFile log(sharer.RejectedLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains(kBeacon));
    QVERIFY(text.contains("400"));
    QVERIFY(text.contains("frame not valid"));
  }

  // What waits survives a restart; what was shared is never sent again.
  void queueAcrossRestarts() {
    QTemporaryDir folder;
    {
      FrameSharer offline(folder.path());
      offline.SetStation(Station(QStringLiteral("http://127.0.0.1:1/api/telemetry/")));  // nobody listens
      offline.Offer(kBeacon, At1015(), 99999);
      QTRY_VERIFY(!offline.Status().lastError.isEmpty());
      QCOMPARE(offline.Status().waiting, 1);
    }
    TestServer server;
    {
      FrameSharer again(folder.path());
      QCOMPARE(again.Status().waiting, 1);
      again.SetRetryBaseMs(50);
      // A new run tries at once, whatever delay the last one had reached.
      again.SetStation(Station(server.Url()));
      QTRY_COMPARE(again.Status().sent, 1);
    }
    FrameSharer third(folder.path());
    third.SetStation(Station(server.Url()));
    QVERIFY(!third.Offer(kBeacon, At1015(), 99999));  // shared before: not again
    QTest::qWait(200);
    QCOMPARE(server.requests.size(), 1);
  }

  void neverSent_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("no reception time") << "time";
    QTest::newRow("switch off") << "off";
    QTest::newRow("no call sign") << "call";
    QTest::newRow("no position") << "position";
    QTest::newRow("no NORAD number") << "norad";
  }
  void neverSent() {
    QFETCH(QString, why);
    TestServer server;
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    StationSettings station = Station(server.Url());
    if (why == "off") station.share = false;
    if (why == "call") station.callSign.clear();
    if (why == "position") station.latitude.reset();
    if (why == "norad") station.noradId = 0;
    sharer.SetStation(station);
    const bool queued = sharer.Offer(kBeacon, why == "time" ? std::nullopt : std::optional(At1015()), 99999);
    QCOMPARE(queued, why != "time");
    QCOMPARE(sharer.Status().noTime, why == "time" ? 1 : 0);
    QTest::qWait(300);
    QCOMPARE(server.requests.size(), 0);
  }

  void locators_data() {
    QTest::addColumn<QString>("locator");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("six characters") << "JO62qm" << 52.5208333 << 13.375;
    QTest::newRow("four characters") << "JO62" << 52.5 << 13.0;
    QTest::newRow("eight characters") << "JO62QM48" << 52.5354167 << 13.3708333;
    QTest::newRow("south west") << "GF15vc" << -34.8958333 << -56.2083333;
    QTest::newRow("not a locator") << "ZZ99" << 0.0 << 0.0;
    QTest::newRow("odd length") << "JO62q" << 0.0 << 0.0;
  }
  void locators() {
    QFETCH(QString, locator);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    const auto position = LocatorToPosition(locator);
    QCOMPARE(position.has_value(), latitude != 0.0);
    if (position) {
      QVERIFY(std::abs(position->first - latitude) < 1e-6);
      QVERIFY(std::abs(position->second - longitude) < 1e-6);
    }
  }

  void settingsPersist() {
    StationSettings s = Station(QStringLiteral("https://example.org/sids"));
    s.Save();
    const StationSettings back = StationSettings::Load();
    QCOMPARE(back.callSign, s.callSign);
    QCOMPARE(*back.latitude, 52.52);
    QCOMPARE(*back.longitude, -13.4);
    QCOMPARE(back.noradId, 99999);
    QCOMPARE(back.serverUrl, s.serverUrl);
    QVERIFY(back.SharingOn());
    StationSettings blank;
    blank.share = true;
    QVERIFY(!blank.SharingOn());
    QVERIFY(blank.Missing().contains("call sign"));
  }

  // A queue file damaged by a crash mid-write: the whole lines are kept.
  void damagedQueueFile() {
    const QByteArray good = ShareQueue::FormatQueue({QueuedFrame{99999, At1015(), kBeacon, 0, 0}});
    const QList<QueuedFrame> frames = ShareQueue::ParseQueue(
        good + good.left(20) + "\n{\"norad\":\"x\"}\n\xff\xfe\n{\"norad\":1,\"time\":1e300,\"text\":\"41\"}\n"
        "{\"norad\":1,\"time\":5,\"next\":-1e300,\"text\":\"41\"}\n");
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].text, kBeacon);
    QCOMPARE(frames[0].Key(), QueuedFrame({99999, At1015(), kBeacon, 0, 0}).Key());
  }
};

QTEST_GUILESS_MAIN(TestSharing)
#include "test_sharing.moc"
