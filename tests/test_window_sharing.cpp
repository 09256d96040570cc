// test_window_sharing.cpp - Sharing from the window: the Station dialog, its settings kept
// between runs, and a followed capture's frames shared with a server of the test's own.
#include <QtTest>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "ui/form1.h"
#include "ui/station_dialog.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::Append;

namespace {

// Answers every request with `status` and counts the request bodies.
class Server : public QObject {
  Q_OBJECT
 public:
  int status = 201;
  QList<QByteArray> bodies;
  Server() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
          buffer_[s] += s->readAll();
          const QByteArray& b = buffer_[s];
          const qsizetype end = b.indexOf("\r\n\r\n");
          if (end < 0) return;
          const qsizetype length = b.mid(b.toLower().indexOf("content-length:") + 15).split('\r').first().trimmed().toLongLong();
          if (b.size() < end + 4 + length) return;
          bodies << b.mid(end + 4, length);
          s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
        });
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffer_;
};

StationSettings Station(const QString& url) {
  StationSettings s;
  s.callSign = QStringLiteral("DL1ABC");
  s.latitude = 52.52;
  s.longitude = 13.4;
  s.noradId = 99999;
  s.serverUrl = url;
  s.share = true;
  return s;
}

}  // namespace

class TestWindowSharing : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tirvo2-decoder-test"));
    QCoreApplication::setApplicationName(QStringLiteral("test_window_sharing"));
  }
  void init() {
    // Each test starts with no settings and no queue.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QSettings().clear();
  }

  // A followed capture's frames reach the server; the window shows how many.
  void followedFramesAreShared() {
    Server server;
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "RX (2026-12-13 10:15Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2  QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2\n");
    Form1 w;
    w.ApplyStation(Station(server.Url()));
    QVERIFY(w.IsSharing());
    w.StartFollowing(capture);
    QTRY_COMPARE(server.bodies.size(), 2);
    QVERIFY(server.bodies[0].contains("source=DL1ABC&timestamp=2026-12-13T10%3A15%3A00.000Z"));
    auto* state = w.findChild<QLabel*>("ShareState");
    QTRY_COMPARE(state->text(), QString("Shared 2, 0 waiting"));
    QVERIFY(state->isVisibleTo(&w));
  }

  // A log's frames have no time: nothing of them is shared.
  void logFramesAreNotShared() {
    Server server;
    QTemporaryDir dir;
    const QString log = dir.filePath("pass.txt");
    Append(log, "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\r\n");
    Form1 w;
    w.ApplyStation(Station(server.Url()));
    w.OpenLog(log);
    w.WaitForLoad();
    QCOMPARE(w.Store().FrameCount, 1);
    QTest::qWait(300);
    QCOMPARE(server.bodies.size(), 0);
  }

  // Switched on but incomplete: sharing stays off and nothing is sent.
  void incompleteStationSharesNothing() {
    Server server;
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "RX (2026-12-13 10:15Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n");
    StationSettings station = Station(server.Url());
    station.latitude.reset();
    Form1 w;
    w.ApplyStation(station);
    QVERIFY(!w.IsSharing());
    QVERIFY(!w.findChild<QLabel*>("ShareState")->isVisibleTo(&w));
    w.StartFollowing(capture);
    QTRY_COMPARE(w.Store().FrameCount, 1);
    QTest::qWait(300);
    QCOMPARE(server.bodies.size(), 0);
  }

  // The dialog converts a locator, says what is missing, and what it holds is
  // kept for the next run.
  void stationDialog() {
    StationDialog dialog(StationSettings{});
    QVERIFY(dialog.findChild<QLabel*>("Missing")->text().contains("off"));
    dialog.findChild<QLineEdit*>("CallSign")->setText("dl1abc");
    QTest::keyClicks(dialog.findChild<QLineEdit*>("Locator"), "JO62qm");
    QVERIFY(std::abs(dialog.findChild<QDoubleSpinBox*>("Latitude")->value() - 52.5208) < 1e-4);
    QVERIFY(std::abs(dialog.findChild<QDoubleSpinBox*>("Longitude")->value() - 13.375) < 1e-4);
    dialog.findChild<QCheckBox*>("Share")->setChecked(true);
    QVERIFY(dialog.findChild<QLabel*>("Missing")->text().contains("NORAD"));
    dialog.findChild<QSpinBox*>("Norad")->setValue(99999);
    QCOMPARE(dialog.findChild<QLabel*>("Missing")->text(), QString("Sharing is on."));
    const StationSettings s = dialog.Settings();
    QCOMPARE(s.callSign, QString("DL1ABC"));
    QVERIFY(s.SharingOn());
    QCOMPARE(s.serverUrl, QString("https://db.satnogs.org/api/telemetry/"));

    {
      Form1 w;
      w.ApplyStation(s);
      QVERIFY(w.IsSharing());
    }
    Form1 next;  // a new run reads them back
    QCOMPARE(next.Station().callSign, QString("DL1ABC"));
    QVERIFY(next.IsSharing());
    next.ApplyStation(StationSettings{});
  }

  // OK with a wrong value keeps the dialog open with everything typed, marks
  // the field and names the value and what is wrong with it.
  void wrongFieldIsMarked_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::newRow("call sign with a blank") << "CallSign" << "DL1 ABC";
    QTest::newRow("locator out of the grid") << "Locator" << "ZZ99";
    QTest::newRow("server that is no web address") << "Server" << "ftp://db.example";
  }
  void wrongFieldIsMarked() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    StationDialog dialog(StationSettings{});
    dialog.findChild<QLineEdit*>("CallSign")->setText("DL1ABC");
    auto* wrong = dialog.findChild<QLineEdit*>(field);
    wrong->setText(typed);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.isVisible());
    QCOMPARE(wrong->text(), typed);
    QVERIFY(!wrong->styleSheet().isEmpty());
    QVERIFY(dialog.findChild<QLabel*>("Missing")->text().contains(typed));
    // Put right, the dialog takes it.
    wrong->setText(field == "Server" ? "https://db.example/api/" : field == "Locator" ? "JO62qm" : "DL1ABC");
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  // Reopened, the dialog shows the locator of the position kept.
  void locatorOfTheKeptPosition() {
    StationSettings s;
    s.latitude = 52.5208;
    s.longitude = 13.375;
    StationDialog dialog(s);
    QCOMPARE(dialog.findChild<QLineEdit*>("Locator")->text(), QString("JO62qm"));
    QCOMPARE(PositionToLocator(-33.9, 18.4), QString("JF96ec"));
  }
};

QTEST_MAIN(TestWindowSharing)
#include "test_window_sharing.moc"
