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
// 0 to close the connection without an answer, or -1 to keep it open and
// never answer. Once told nothing more, 201.
class TestServer : public QObject {
  Q_OBJECT
 public:
  // The head stops before the blank line; the body is cut to the length the request announced.
  struct Request {
    QByteArray head, body;
  };
  // Taken from the front, one for each complete request, so a test lists only the answers that
  // differ: {503, 503} fails twice and the third request gets 201.
  QList<int> answers;
  QByteArray retryAfter;  // sent with every answer that is no success; "date in N s" as an HTTP date
  QList<Request> requests;
  // Filled together with requests, so times[i] belongs to requests[i]; the retry tests subtract
  // two of them to get the wait.
  QList<qint64> times;  // when each request came, in ms since the server started

  // Without a port given, the system picks a free one, so Url() is right only after listen. The
  // server lives in the test's own thread: it accepts and answers only while the test runs the
  // event loop, as QTRY_COMPARE and qWait do.
  TestServer() {
    clock_.start();
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several connections, so all that are pending are taken.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(server_.serverPort()); }

 private:
  // Runs each time bytes arrive, which may be part of a request. It collects them per socket and
  // returns until the head and the whole body are there, so each request is recorded and answered
  // once.
  void Read(QTcpSocket* s) {
    QByteArray& buffer = buffers_[s];
    buffer += s->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    // Stays 0 when the head names no length; the request then counts as complete at its blank
    // line.
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    // The 4 is the CR LF CR LF that ends the head and belongs to neither part.
    if (buffer.size() < end + 4 + length) return;
    // Recorded before the answer is chosen, so a request that is dropped or never answered still
    // counts in the tests.
    requests << Request{head, buffer.mid(end + 4, length)};
    times << clock_.elapsed();
    // buffer refers to this entry, so it must not be used from here on.
    buffers_.remove(s);
    const int status = answers.isEmpty() ? 201 : answers.takeFirst();
    // The socket stays open and silent; only the sharer's timeout or Abort ends the request.
    if (status == -1) return;
    if (status == 0) {
      s->abort();
      return;
    }
    const QByteArray body = status == 400 ? QByteArray("{\"detail\":\"frame not valid\"}") : QByteArray("{}");
    QByteArray after = retryAfter;
    // The date is worked out when the answer is sent, not when the test is set up: "date in 3 s"
    // becomes the current UTC time plus 3 seconds. The HTTP form has whole seconds only, so the
    // fraction is lost.
    if (after.startsWith("date in ")) {
      after = QDateTime::currentDateTimeUtc()
                  .addSecs(after.mid(8).split(' ').first().toInt())
                  .toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                  .toLatin1();
    }
    // A 201 never carries the header, even when the test has set retryAfter.
    const QByteArray extra = status >= 300 && !after.isEmpty() ? "Retry-After: " + after + "\r\n" : QByteArray();
    s->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body);
    // Closes only after the answer written above has gone out, unlike abort(), which drops what is
    // unsent.
    s->disconnectFromHost();
  }
  QTcpServer server_;
  QElapsedTimer clock_;
  // Bytes of requests not yet complete, kept apart by socket so that two connections cannot mix.
  QHash<QTcpSocket*, QByteArray> buffers_;
};

// Complete settings with sharing on. Tests change one detail at a time, so whatever follows comes
// from that detail.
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

// Only the place differs between calls; the time is the same, which lets a test offer one frame
// from two places.
ReceptionTime At1015(int place = 1) { return ReceptionTime{*UnixSecondsOf(2026, 12, 13, 10, 15, 0), true, place}; }

const QByteArray kBeacon = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";

// Takes the second word of the request line, the target, and returns what follows its question
// mark, still percent-encoded so that it compares byte for byte with the body.
QString QueryOf(const QByteArray& head) {
  const QByteArray target = head.split('\n').first().split(' ').value(1);
  return QString::fromLatin1(target.mid(target.indexOf('?') + 1));
}

}  // namespace

// Each test makes its own server and queue folder, so no queue carries over between tests. A
// restart is played by destroying one FrameSharer and making another on the same folder.
class TestSharing : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  // From here on QStandardPaths gives test locations instead of the user's own folders.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // The exact fields, their encoding, the same text in the query and the body.
  void requestIsSids() {
    TestServer server;
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    sharer.SetStation(Station(server.Url()));
    QVERIFY(sharer.Offer(kBeacon, At1015(), 99999));
    QTRY_COMPARE(server.requests.size(), 1);
    // The frame goes as the hex of its characters, blanks included: "QZ9" is 51 5A 39 and a blank
    // is 20. The sign of the longitude becomes a letter, so -13.4 is sent as 13.40W, and the slash
    // in the call sign as %2F.
    const QByteArray want =
        "noradID=99999&source=DL1ABC%2FP&timestamp=2026-12-13T10%3A15%3A00.000Z"
        "&frame=515A3951585620544952564F203943204239204238204236203830204430203820342032"
        "&locator=longLat&longitude=13.40W&latitude=52.52N&version=0.1.0";
    QCOMPARE(server.requests[0].body, want);
    QCOMPARE(QueryOf(server.requests[0].head), QString::fromLatin1(want));
    QVERIFY(server.requests[0].head.startsWith("POST /api/telemetry/?"));
    QVERIFY(server.requests[0].head.toLower().contains("content-type: application/x-www-form-urlencoded"));
    // The server records the request before the sharer has read the reply, so the count has to be
    // waited for.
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
    // Watching starts before the station is set, so no status on the way to success is missed.
    QSignalSpy changes(&sharer, &FrameSharer::statusChanged);
    sharer.SetStation(Station(server.Url()));
    sharer.Offer(kBeacon, At1015(), 99999);
    QTRY_COMPARE_WITH_TIMEOUT(sharer.Status().sent, 1, 10000);
    // On the way the window was told, in plain words, while the frame waited.
    bool told = false;
    // Success clears lastError, so the error can only be found in the statuses sent along the way.
    // One of them must hold both the error and the waiting frame.
    for (const QList<QVariant>& args : changes) {
      const ShareStatus s = args.at(0).value<ShareStatus>();
      if (s.lastError.startsWith(error) && s.waiting == 1) told = true;
    }
    QVERIFY(told);
    // One request per failure and one for the success: {503, 503} makes three.
    QCOMPARE(server.requests.size(), answers.size() + 1);
    QCOMPARE(sharer.Status().waiting, 0);
    QVERIFY(sharer.Status().lastError.isEmpty());
  }

  // A 4xx will not succeed later: the frame is set aside with the reply, and said so.
  void refused() {
    TestServer server;
    // Only the first frame is refused; the list is then empty and the second frame gets 201.
    server.answers = {400};
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    sharer.SetStation(Station(server.Url()));
    sharer.Offer(kBeacon, At1015(), 99999);
    sharer.Offer(kBeacon, At1015(2), 99999);  // the same time and text: the same frame, offered once
    sharer.Offer("QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2", At1015(2), 99999);
    QTRY_COMPARE(sharer.Status().sent, 1);
    QCOMPARE(sharer.Status().dropped, 1);
    // Two requests for three offers: the repeated frame made none.
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(sharer.Status().lastError.isEmpty());  // the later success clears it
    QFile log(sharer.RejectedLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains(kBeacon));
    QVERIFY(text.contains("400"));
    QVERIFY(text.contains("frame not valid"));
  }

  // Only a refusal for good sets a frame aside, and a refused frame is never
  // sent again, in this run or a later one; "not now" answers are retried,
  // no sooner than the server's Retry-After.
  void answers_data() {
    // An empty retryAfter means the answer carries no such header. Of the 4xx rows, only 408 and
    // 429 expect another try.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<bool>("retried");
    QTest::newRow("400 set aside") << 400 << QByteArray() << false;
    QTest::newRow("404 set aside") << 404 << QByteArray() << false;
    QTest::newRow("422 set aside") << 422 << QByteArray() << false;
    QTest::newRow("408 retried") << 408 << QByteArray() << true;
    QTest::newRow("429 retried after its seconds") << 429 << QByteArray("2") << true;
    QTest::newRow("503 retried after its date")
        << 503 << QByteArray("date in 3 s") << true;
  }
  void answers() {
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(bool, retried);
    TestServer server;
    server.answers = {status};
    server.retryAfter = retryAfter;
    QTemporaryDir folder;
    {
      // The inner scope ends this sharer before the next one opens the same folder.
      FrameSharer sharer(folder.path());
      sharer.SetRetryBaseMs(50);
      sharer.SetStation(Station(server.Url()));
      sharer.Offer(kBeacon, At1015(), 99999);
      if (retried) {
        QTRY_COMPARE_WITH_TIMEOUT(sharer.Status().sent, 1, 8000);
        QCOMPARE(server.requests.size(), 2);
        // The growing delay starts at a second here; the server's word can make it longer.
        const qint64 waited = server.times[1] - server.times[0];
        // The date loses its fraction of a second: answered at 10:15:00.9, "date in 3 s" names
        // 10:15:03, a wait of 2.1 s. So both headers promise about 2 s at least, and 1900 leaves
        // 100 ms for timing.
        const qint64 least = retryAfter.isEmpty() ? 0 : 1900;
        QVERIFY2(waited >= least, qPrintable(QString::number(waited)));
      } else {
        QTRY_COMPARE(sharer.Status().dropped, 1);
        QCOMPARE(sharer.Status().waiting, 0);
        QVERIFY(!sharer.Offer(kBeacon, At1015(), 99999));  // refused once, never offered again
      }
    }
    // Shared or refused, the frame is known from the folder, so the new run turns it down in every
    // row.
    FrameSharer later(folder.path());
    later.SetStation(Station(server.Url()));
    QCOMPARE(later.Offer(kBeacon, At1015(), 99999), false);
    // Gives an unwanted request time to arrive; without the wait the count below would prove
    // little.
    QTest::qWait(100);
    QCOMPARE(server.requests.size(), retried ? 2 : 1);
  }

  void retryAfterHeader_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("seconds");  // -1: not understood
    QTest::newRow("seconds") << QByteArray("120") << qint64(120);
    QTest::newRow("blanks around") << QByteArray(" 7 ") << qint64(7);
    // Too long for a 64-bit number, yet taken as a long wait and held to one hour, not rejected.
    QTest::newRow("more than an hour") << QByteArray("999999999999999999999") << qint64(3600);
    // Counted from the 10:15:00 the test passes in: 10:16:40 is 100 s later. A date already past
    // gives 0, which is a valid answer and not the same as -1.
    QTest::newRow("HTTP date") << QByteArray("Sun, 13 Dec 2026 10:16:40 GMT") << qint64(100);
    QTest::newRow("date in the past") << QByteArray("Sun, 13 Dec 2026 10:00:00 GMT") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
  }
  void retryAfterHeader() {
    QFETCH(QByteArray, value);
    QFETCH(qint64, seconds);
    const auto got = RetryAfterSeconds(value, *UnixSecondsOf(2026, 12, 13, 10, 15, 0));
    QCOMPARE(got.has_value(), seconds >= 0);
    if (got) QCOMPARE(qint64(*got), seconds);
  }

  // A server that never answers: the request's timeout is said as such,
  // and the frame waits.
  void serverNeverAnswers() {
    TestServer server;
    server.answers = {-1};
    QTemporaryDir folder;
    FrameSharer sharer(folder.path());
    // The same 300 ms appear as 0.3 s in the message below.
    sharer.SetTimeoutMs(300);
    sharer.SetStation(Station(server.Url()));
    sharer.Offer(kBeacon, At1015(), 99999);
    // Only the first request goes unanswered. A retry would get 201 and clear the error, so the
    // status is read as soon as the error shows.
    QTRY_VERIFY(!sharer.Status().lastError.isEmpty());
    QCOMPARE(sharer.Status().lastError, QString("The server did not answer within 0.3 s; frames wait and are tried again."));
    QCOMPARE(sharer.Status().waiting, 1);
  }

  // A server that takes the request and never answers: Abort ends it at
  // once, without a warning, and the frame waits for a later run.
  void abortKeepsTheFrame() {
    TestServer server;
    server.answers = {-1};
    QTemporaryDir folder;
    {
      // The pattern matches any warning with text in it, so a single one fails the test.
      QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
      FrameSharer sharer(folder.path());
      sharer.SetStation(Station(server.Url()));
      sharer.Offer(kBeacon, At1015(), 99999);
      // Abort must meet a request under way, so the test first waits until the server has it.
      QTRY_COMPARE(server.requests.size(), 1);
      QElapsedTimer clock;
      clock.start();
      sharer.Abort();
      // Checked with no event loop run in between: Abort has to finish its work before it returns.
      QVERIFY(sharer.Idle());
      QVERIFY(clock.elapsed() < 100);
      // Lets late signals of the ended request arrive; they must not take the frame out of the
      // queue.
      QTest::qWait(100);
      QCOMPARE(sharer.Status().waiting, 1);
      QCOMPARE(sharer.Status().ownWaiting, 1);
    }
    // Given no station, this run sends nothing and shows only what it read from the folder.
    FrameSharer later(folder.path());
    QCOMPARE(later.Status().waiting, 1);
    QCOMPARE(later.Status().ownWaiting, 0);  // queued by the run before
    QCOMPARE(later.Status().offered, 0);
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
      // Set before SetStation, which by itself starts sending what waits: no frame is offered in
      // this run.
      again.SetRetryBaseMs(50);
      // A new run tries at once, whatever delay the last one had reached.
      again.SetStation(Station(server.Url()));
      QTRY_COMPARE(again.Status().sent, 1);
    }
    FrameSharer third(folder.path());
    third.SetStation(Station(server.Url()));
    QVERIFY(!third.Offer(kBeacon, At1015(), 99999));  // shared before: not again
    QTest::qWait(200);
    // The one request is the second run's; the first run had another address and the third must
    // send nothing.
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
  // Only a missing reception time keeps a frame out of the queue. With the other faults Offer
  // still accepts it, and it waits unsent.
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

  // A latitude of 0.0 marks a row where no position is expected, so a valid row must not lie on
  // the equator. Positions are the middle of the square: JO62 starts at 12 E, 52 N and is 2 by 1
  // degrees, which gives 13.0 and 52.5. ZZ99 fails because the first two letters end at R.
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
      // The expected values are rounded to seven decimals, so they are compared within a millionth
      // of a degree.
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
    // The switch alone does not turn sharing on while details are missing.
    StationSettings blank;
    blank.share = true;
    QVERIFY(!blank.SharingOn());
    QVERIFY(blank.Missing().contains("call sign"));
  }

  // The wrong detail is named, with its value and why.
  void problems_data() {
    // Each change is "key=value", applied to settings that are otherwise complete; an empty one
    // changes nothing.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("field");  // -1: no problem
    QTest::addColumn<QString>("words");
    QTest::newRow("all well") << "" << -1 << "";
    QTest::newRow("call sign with a blank") << "call=DL1 ABC" << int(SettingsProblem::Field::kCallSign) << "\u201CDL1 ABC\u201D holds a blank";
    QTest::newRow("call sign without a digit") << "call=DLABC" << int(SettingsProblem::Field::kCallSign) << "holds no digit";
    QTest::newRow("latitude not a number") << "lat=nan" << int(SettingsProblem::Field::kLatitude) << "latitude nan is not a finite number";
    QTest::newRow("latitude out of range") << "lat=200" << int(SettingsProblem::Field::kLatitude) << "latitude 200 is out of range";
    QTest::newRow("longitude infinite") << "lon=inf" << int(SettingsProblem::Field::kLongitude) << "not a finite number";
    QTest::newRow("longitude out of range") << "lon=-180.5" << int(SettingsProblem::Field::kLongitude) << "-180.5 is out of range";
    // The limit itself is allowed: -180 passes where -180.5 above does not.
    QTest::newRow("edge of the world") << "lon=-180" << -1 << "";
    // A wrong locator is reported even though latitude and longitude are filled in.
    QTest::newRow("no locator") << "loc=ZZ99" << int(SettingsProblem::Field::kLocator) << "\u201CZZ99\u201D is no Maidenhead locator";
    QTest::newRow("a locator") << "loc=JO62qm" << -1 << "";
    QTest::newRow("negative NORAD") << "norad=-5" << int(SettingsProblem::Field::kNorad) << "-5 is not a positive number";
    QTest::newRow("ftp server") << "url=ftp://example.org/" << int(SettingsProblem::Field::kServer) << "not an http or https address";
  }
  void problems() {
    QFETCH(QString, change);
    QFETCH(int, field);
    QFETCH(QString, words);
    StationSettings s = Station(QStringLiteral("https://example.org/sids"));
    // The value is everything after the first equals sign, so it may hold blanks or further equals
    // signs.
    const QString key = change.section('=', 0, 0), value = change.section('=', 1);
    if (key == "call") s.callSign = value;
    if (key == "lat") s.latitude = value.toDouble();
    if (key == "lon") s.longitude = value.toDouble();
    if (key == "loc") s.locator = value;
    if (key == "norad") s.noradId = value.toInt();
    if (key == "url") s.serverUrl = value;
    const auto problem = s.Problem();
    QCOMPARE(problem ? int(problem->field) : -1, field);
    if (problem) QVERIFY2(problem->message.contains(words), qPrintable(problem->message));
    // With all else complete, sharing is on exactly when no problem is found.
    QCOMPARE(s.SharingOn(), !problem);
    QVERIFY(s.Missing().isEmpty());  // wrong is not missing
  }

  // A queue file damaged by a crash mid-write: the whole lines are kept.
  void damagedQueueFile() {
    // One whole line followed by five bad ones: a line cut after 20 bytes, a NORAD number given as
    // text, bytes that are not UTF-8, and a time and a next try far beyond 64 bits. Each must be
    // dropped without losing the good frame.
    const QByteArray good = ShareQueue::FormatQueue({QueuedFrame{99999, At1015(), kBeacon, 0, 0}});
    const QList<QueuedFrame> frames = ShareQueue::ParseQueue(
        good + good.left(20) + "\n{\"norad\":\"x\"}\n\xff\xfe\n{\"norad\":1,\"time\":1e300,\"text\":\"41\"}\n"
        "{\"norad\":1,\"time\":5,\"next\":-1e300,\"text\":\"41\"}\n");
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].text, kBeacon);
    // The key must survive writing and reading, since it is what tells a frame already known from
    // a new one.
    QCOMPARE(frames[0].Key(), QueuedFrame({99999, At1015(), kBeacon, 0, 0}).Key());
  }
};

// Runs the tests without a GUI but with the event loop that sockets and timers need. The moc file
// is included because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestSharing)
#include "test_sharing.moc"
