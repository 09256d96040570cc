// test_command_line.cpp - The command line: options, output targets, following into a growing
// file, signals while a server never answers, the summary, and the numbers' format.
#include <QtTest>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>
#include <QUrlQuery>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

#include "cli/archive_command.h"
#include "cli/command_line.h"
#include "cli/decode_archive.h"
#include "decoder/frames_csv.h"
#include "decoder/telemetry.h"
#include "station/share_queue.h"
#include "station/share_store.h"
#include "station/station_database.h"
#include "decoder/frame_rows.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::Append;
using tirvo::testing::ReadAll;
using tirvo::testing::WriteFile;

namespace {

const QString kData = QStringLiteral(TIRVO_TEST_DATA);

QByteArray Beacon(int first) {
  return "QZ9QXV TIRVO " + QByteArray::number(first, 16).rightJustified(2, '0').toUpper() + " B9 B8 B6 80 D0 8 4 2  ";
}

// Runs the decode in this process; returns the status and what it said.
std::pair<int, QString> Decode(const QStringList& args) {
  const ParsedCommand command = ParseCommandLine(QStringList{"tirvo2-decoder"} + args);
  using Kind = ParsedCommand::Kind;
  if (command.kind != Kind::kDecode && command.kind != Kind::kImport && command.kind != Kind::kHistory) {
    return {2, command.text};
  }
  std::FILE* errors = std::tmpfile();
  const int status = command.kind == Kind::kImport    ? RunImport(command.database, errors)
                     : command.kind == Kind::kHistory ? RunHistory(command.database, errors)
                                                      : RunDecode(command.options, errors);
  std::rewind(errors);
  QByteArray said(1 << 16, '\0');
  said.resize(static_cast<qsizetype>(std::fread(said.data(), 1, static_cast<std::size_t>(said.size()), errors)));
  std::fclose(errors);
  return {status, QString::fromLocal8Bit(said)};
}

// The command line as a process of its own, with no display.
void Prepare(QProcess& p, const QString& dataHome) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
  p.setProcessEnvironment(env);
  p.setProgram(QStringLiteral(TIRVO_CLI_RUNNER));
}

// A server that takes every connection and its request, and never answers.
class SilentServer : public QObject {
 public:
  SilentServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(server_.serverPort()); }
  QByteArray received;

 private:
  QTcpServer server_;
};

// A server that stores every request and answers each with 201 after a
// short while, as a busy server does.
class AnsweringServer : public QObject {
 public:
  AnsweringServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(server_.serverPort()); }
  QList<QByteArray> frames;  // the frame field of each request, in order

 private:
  void Read(QTcpSocket* s) {
    QByteArray& buffer = buffers_[s];
    buffer += s->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    if (buffer.size() < end + 4 + length) return;
    const QUrlQuery form(QString::fromLatin1(buffer.mid(end + 4, length)));
    frames << form.queryItemValue(QStringLiteral("frame")).toLatin1();
    buffers_.remove(s);
    QTimer::singleShot(20, s, [s] {
      s->write("HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      s->disconnectFromHost();
    });
  }
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

// Writes a synthetic pass keying `frames` (20 dB above the noise) as a
// recording or raw samples at 8 kHz; returns each beacon's frame and start.
QList<QPair<QByteArray, double>> MakePass(const QString& path, const QString& kind, const QStringList& frames,
                                          const QString& snr = QStringLiteral("20"), const QString& rate = QStringLiteral("8000")) {
  QProcess p;
  p.start(QStringLiteral(TIRVO_MAKE_PASS), QStringList{path, kind, rate, snr} + frames);
  if (!p.waitForFinished(20000) || p.exitCode() != 0) qFatal("make_pass failed: %s", p.readAllStandardError().constData());
  QList<QPair<QByteArray, double>> sent;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (!line.isEmpty()) sent << qMakePair(line.split(' ')[0], line.split(' ')[1].toDouble());
  }
  return sent;
}

// The rows of a CSV output as their cells (the header first).
QList<QList<QByteArray>> Cells(const QByteArray& csv) {
  QList<QList<QByteArray>> rows;
  for (QByteArray line : csv.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) rows << line.split(',');
  }
  return rows;
}

// The column of `title` in a CSV header.
int Column(const QList<QList<QByteArray>>& rows, const char* title) { return static_cast<int>(rows.value(0).indexOf(title)); }

const QStringList kPassFrames{"9CB9B8B680D0842", "01FF80007FC8F05"};

}  // namespace

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tirvo2-decoder"));
    QCoreApplication::setApplicationName(QStringLiteral("tirvo2-decoder"));
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
  }

  void sixDigits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("battery voltage") << 4.1231599999999995 << "4.12316";
    QTest::newRow("binary noise") << 10.680000000000291 << "10.68";
    QTest::newRow("negative") << -40.391999999999825 << "-40.392";
    QTest::newRow("four before the point") << 2003.590494272772 << "2003.59";
    QTest::newRow("small") << 0.016 << "0.016";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("rounds up a carry") << 9.9999996 << "10";
  }
  void sixDigits() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(SixDigits(value)), text);
  }

  // Every value a field can give: its text reads back as the same value at
  // six significant digits, and no shorter text would.
  void sixDigitsOfEveryCell() {
    for (int k = 1; k <= 6; ++k) {
      for (int h = 1; h < 256; ++h) {
        const double value = *AnalogValue(k, h);
        const std::string text = SixDigits(value);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.6g", value);
        QCOMPARE(QString::fromStdString(text), QString::fromLatin1(expected));
        QVERIFY(std::abs(std::stod(text) - value) <= std::abs(value) * 5e-6);
        QVERIFY(text.find('e') == std::string::npos);
      }
    }
  }

  void options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("problem");  // empty: the arguments are good
    const QStringList station{"--submit", "https://example.org/t/", "--source", "DL1ABC", "--norad", "99999"};
    QTest::newRow("one dash") << QStringList{"-decode", "x"} << "unknown option '-decode' (did you mean --decode?)";
    QTest::newRow("repeated input") << QStringList{"--decode", "a", "--decode", "b"} << "--decode is given more than once";
    QTest::newRow("repeated switch") << QStringList{"--decode", "a", "--capture", "--capture"} << "--capture is given more than once";
    QTest::newRow("unknown") << QStringList{"--decode", "a", "--bogus"} << "Unknown option 'bogus'.";
    QTest::newRow("latitude nan") << QStringList{"--decode", "a", "--latitude", "nan", "--longitude", "13"} + station
                                  << "--latitude: The latitude nan is not a finite number.";
    QTest::newRow("latitude 200") << QStringList{"--decode", "a", "--latitude", "200", "--longitude", "13"} + station
                                  << "--latitude: The latitude 200 is out of range: it lies between -90 and 90 degrees.";
    QTest::newRow("latitude not a number") << QStringList{"--decode", "a", "--latitude", "52,5", "--longitude", "13"} + station
                                           << "--latitude '52,5' is not a number";
    QTest::newRow("south and west, dash first") << QStringList{"--decode", "a", "--latitude", "-33.9", "--longitude", "-70.6"} + station
                                                << "";
    QTest::newRow("call sign with a blank")
        << QStringList{"--decode", "a", "--latitude", "1", "--longitude", "2", "--submit", "https://example.org/t/", "--source",
                       "DL1 ABC", "--norad", "99999"}
        << "--source: The call sign \u201CDL1 ABC\u201D holds a blank.";
    QTest::newRow("norad not a number") << QStringList{"--decode", "a", "--latitude", "1", "--longitude", "2", "--submit",
                                                       "https://example.org/t/", "--source", "DL1ABC", "--norad", "x"}
                                        << "--norad 'x' is not a positive whole number";
    QTest::newRow("position missing") << QStringList{"--decode", "a"} + station << "--submit needs the station's position";
  }
  void options() {
    QFETCH(QStringList, args);
    QFETCH(QString, problem);
    const ParsedCommand command = ParseCommandLine(QStringList{"tirvo2-decoder"} + args);
    QCOMPARE(command.kind == ParsedCommand::Kind::kUsageError ? command.text : QString(), problem);
  }

  void wantsCommandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("commandLine");
    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("a file") << QStringList{"pass.txt"} << false;
    QTest::newRow("Qt's own option and a file") << QStringList{"-platform", "offscreen", "pass.txt"} << false;
    QTest::newRow("Qt's own option with its value joined") << QStringList{"-style=fusion", "pass.txt"} << false;
    QTest::newRow("one dash") << QStringList{"-decode", "x"} << true;
    QTest::newRow("an unknown short option") << QStringList{"-x"} << true;
    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << true;
    QTest::newRow("long option") << QStringList{"--decode", "x"} << true;
  }
  void wantsCommandLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, commandLine);
    std::vector<QByteArray> bytes{"tirvo2-decoder"};
    for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    QCOMPARE(WantsCommandLine(static_cast<int>(argv.size()), argv.data()), commandLine);
  }

  // A device or a named pipe is written to as it is, never replaced; a
  // folder is refused; a regular file is replaced whole.
  void outputTargets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("character device") << "device" << 0;
    QTest::newRow("named pipe") << "fifo" << 0;
    QTest::newRow("folder") << "folder" << 1;
    QTest::newRow("regular file") << "file" << 0;
  }
  void outputTargets() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    const QByteArray expected = ReadAll(kData + "/cli/known-pass.csv");
    QByteArray piped;
    std::thread reader;
    if (kind == "device") {
      // A copy of /dev/null made where the test may remove it.
      if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) QSKIP("mknod is not permitted here");
    } else if (kind == "fifo") {
      QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
      reader = std::thread([&piped, target] { piped = ReadAll(target); });
    } else if (kind == "folder") {
      QVERIFY(QDir(dir.path()).mkdir("target"));
    } else {
      WriteFile(target, "an earlier file");
    }
    const auto [got, said] = Decode({"--decode", kData + "/known-pass.txt", "--output", target});
    if (reader.joinable()) reader.join();
    QCOMPARE(got, status);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &st), 0);
    if (kind == "device") QVERIFY(S_ISCHR(st.st_mode));
    if (kind == "fifo") {
      QVERIFY(S_ISFIFO(st.st_mode));
      QCOMPARE(piped, expected);
    }
    if (kind == "folder") {
      QVERIFY(S_ISDIR(st.st_mode));
      QVERIFY2(said.contains("target: Is a folder"), qPrintable(said));
    }
    if (kind == "file") QCOMPARE(ReadAll(target), expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{"target"});
  }

  // A log that holds no frame but a decoder's beacons: said so, with the cure.
  void captureReadAsLog_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("told");
    QTest::newRow("fldigi's capture") << "/captures/fldigi-pass.txt" << true;
    QTest::newRow("a log with frames") << "/known-pass.txt" << false;
  }
  void captureReadAsLog() {
    QFETCH(QString, input);
    QFETCH(bool, told);
    QTemporaryDir dir;
    const auto [status, said] = Decode({"--decode", kData + input, "--output", dir.filePath("out.csv")});
    QCOMPARE(status, 0);
    QCOMPARE(said.contains("try again with --capture"), told);
  }

  // Garbled beacons of a capture are counted in the summary.
  void garbledCounted() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    WriteFile(capture, Beacon(0x10) + "QZ9QXV TIRVO 9C B9 B8 B6 8O D0 8 4 2 " + Beacon(0x11) + "QZ9QXV TIRVO 9C B9\n");
    const auto [status, said] = Decode({"--decode", capture, "--capture", "--output", dir.filePath("out.csv")});
    QCOMPARE(status, 0);
    QVERIFY2(said.contains("2 garbled beacons were no frames"), qPrintable(said));
    QCOMPARE(ReadAll(dir.filePath("out.csv")).count('\n'), 3);
  }

  // With --follow the output exists from the start and grows row by row;
  // a signal ends the run at once with what was decoded kept, a kill too.
  void followedOutput_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT") << SIGINT << 0;
    QTest::newRow("SIGTERM") << SIGTERM << 0;
    QTest::newRow("SIGHUP") << SIGHUP << 0;
    QTest::newRow("SIGKILL") << SIGKILL << -1;
  }
  void followedOutput() {
    QFETCH(int, signal);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt"), csv = dir.filePath("f.csv");
    WriteFile(csv, "an earlier file\n");
    Append(capture, "");
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--decode", capture, "--capture", "--follow", "--output", csv});
    p.start();
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY(ReadAll(csv).startsWith("Frame,"));  // the header at once, in place of the earlier file
    for (int first : {0x10, 0x11}) Append(capture, Beacon(first));
    QTRY_COMPARE(ReadAll(csv).count('\n'), 3);
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(2000));
    QVERIFY(clock.elapsed() < 2000);
    if (status >= 0) {
      QCOMPARE(p.exitStatus(), QProcess::NormalExit);
      QCOMPARE(p.exitCode(), status);
    }
    const QList<QByteArray> rows = ReadAll(csv).split('\n');
    QCOMPARE(rows.size(), 4);
    QVERIFY(rows[1].startsWith("1,0.256,"));
    QVERIFY(rows[2].startsWith("2,0.272,"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"capture.txt", "f.csv"}));  // no temporary file left
  }

  // A decoder that goes quiet right after a beacon's last character: its
  // row is written once the capture has been quiet for a while, two seconds
  // at most after its text, without waiting for an interrupt.
  void followedQuietCapture() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "");
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--decode", capture, "--capture", "--follow"});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QTRY_VERIFY((out += p.readAllStandardOutput()).startsWith("Frame,"));
    QElapsedTimer clock;
    clock.start();
    Append(capture, Beacon(0x5A).trimmed());
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') == 2, 3000);
    QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString("written %1 ms after its text").arg(clock.elapsed())));
    QVERIFY2(out.split('\n').value(1).startsWith("1,1.44,"), out.constData());
    // The blank that would have ended it, come late, adds nothing.
    Append(capture, "  \n");
    QTest::qWait(500);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(2000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE((out += p.readAllStandardOutput()).count('\n'), 2);
  }

  // A followed capture truncated and written again, longer, in one step:
  // told by its first bytes, read again from its start, nothing lost.
  void followedRewrittenLonger() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    WriteFile(capture, Beacon(0x30) + Beacon(0x31) + "\n");
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--decode", capture, "--capture", "--follow"});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QTRY_VERIFY((out += p.readAllStandardOutput()).count('\n') == 3);
    WriteFile(capture, Beacon(0x40) + Beacon(0x41) + Beacon(0x42) + "\n");
    QTRY_VERIFY((out += p.readAllStandardOutput()).count('\n') == 6);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(2000));
    const QList<QByteArray> rows = out.split('\n');
    QList<QByteArray> firsts;
    for (qsizetype i = 1; i < 6; ++i) firsts << rows[i].split(',').value(1);
    QCOMPARE(firsts, (QList<QByteArray>{"0.768", "0.784", "1.024", "1.04", "1.056"}));
  }

  // A server that takes the request and never answers: the first signal
  // ends the run within 2 s, without a warning, the frame kept in the queue.
  void interruptWhileSharing() {
    QTemporaryDir dir;
    SilentServer server;
    const QString capture = dir.filePath("capture.txt");
    Append(capture, "");
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--decode", capture, "--capture", "--follow", "--submit", server.Url(), "--source", "DL1ABC", "--latitude",
                    "52.5", "--longitude", "13.4", "--norad", "99999"});
    p.start();
    QVERIFY(p.waitForStarted());
    QTest::qWait(300);
    Append(capture, "RX 1000 : CW (2026-12-13 10:15Z): ");  // arrives while followed: timed, so shared
    Append(capture, Beacon(0x10));
    QTRY_VERIFY(server.received.contains("POST /api/telemetry/"));
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(2000));
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(p.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(!said.contains("not open") && !said.contains("QIODevice"), qPrintable(said));
    QVERIFY2(said.contains("shared 0 of this run's 1 frames; 1 wait for a later run"), qPrintable(said));
    auto db = StationDatabase::Open(dir.filePath("data/tirvo2-decoder/tirvo2-decoder/station.sqlite").toStdString());
    QVERIFY2(db.ok(), db.error.message.c_str());
    const auto queue = DatabaseShareQueue(*db.value, "check").Waiting();
    QVERIFY(queue.ok());
    QCOMPARE(queue.value.size(), 1);
    QVERIFY(queue.value[0].text.contains(Beacon(0x10).trimmed()));
  }

  // The summary tells this run's frames from the queue's total.
  void summaryOwnFramesApart() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir(folder).removeRecursively();
    {
      ShareQueue earlier(folder);
      earlier.Load();
      QVERIFY(earlier.Add(QueuedFrame{99999, ReceptionTime{1797156000, true, 1}, "QZ9QXV TIRVO 01 B9 B8 B6 80 D0 8 4 2", 0, 0}));
    }
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    WriteFile(capture, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + "\n");
    const auto [status, said] =
        Decode({"--decode", capture, "--capture", "--output", dir.filePath("out.csv"), "--submit", "http://127.0.0.1:1/t/",
                "--source", "DL1ABC", "--latitude", "52.5", "--longitude", "13.4", "--norad", "99999"});
    QCOMPARE(status, 0);
    QVERIFY2(said.contains("shared 0 of this run's 1 frames; 1 wait for a later run; the queue holds 2 frames in all, 1 of them "
                           "from other runs or the window"),
             qPrintable(said));
    QDir(folder).removeRecursively();
  }

  // A recording is told by its content, never by its name: its frames come
  // with the values the typed beacon gives, its offset, speed, tone and
  // confidence; a text named like a recording is text.
  void recordingsByContent_data() {
    QTest::addColumn<QString>("kind");  // what make_pass writes, or "text"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("WAV named .txt") << "wav" << "pass.txt" << QStringList{};
    QTest::newRow("FLAC named .log") << "flac" << "pass.log" << QStringList{};
    QTest::newRow("raw samples with --audio-rate") << "raw" << "pass.txt" << QStringList{"--audio-rate", "8000"};
    QTest::newRow("text named .wav") << "text" << "pass.wav" << QStringList{};
  }
  void recordingsByContent() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString input = dir.filePath(name), typed = dir.filePath("typed.txt");
    QList<QPair<QByteArray, double>> sent;
    if (kind == "text") {
      WriteFile(input, "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\nQZ9QXV TIRVO 01 FF 80 00 7F C8 F 0 5\n");
    } else {
      sent = MakePass(input, kind, kPassFrames);
      QCOMPARE(sent.size(), 2);
    }
    // The same beacons typed into a log: the values to expect.
    WriteFile(typed, "QZ9QXV TIRVO 9CB9B8B680D0842\nQZ9QXV TIRVO 01FF80007FC8F05\n");
    const auto [status, said] = Decode(QStringList{"--decode", input, "--output", dir.filePath("out.csv")} + args);
    QVERIFY2(status == 0, qPrintable(said));
    QCOMPARE(Decode({"--decode", typed, "--output", dir.filePath("typed.csv")}).first, 0);
    const auto rows = Cells(ReadAll(dir.filePath("out.csv")));
    const auto expected = Cells(ReadAll(dir.filePath("typed.csv")));
    QCOMPARE(rows.value(0), expected.value(0));  // the same header
    QCOMPARE(rows.size(), 3);
    const int raw = Column(rows, "Raw"), offset = Column(rows, "Offset [s]"), line = Column(rows, "Line");
    for (int r = 1; r <= 2; ++r) {
      QCOMPARE(rows[r].mid(0, 19), expected[r].mid(0, 19));  // number and the eighteen channels
      QCOMPARE(rows[r][raw], kPassFrames[r - 1].toLatin1());
      QCOMPARE(rows[r][Column(rows, "Certain")], QByteArray("yes"));
      if (kind == "text") {
        QCOMPARE(rows[r][line], QByteArray::number(r));
        for (const char* empty : {"Offset [s]", "SNR [dB]", "WPM", "Tone [Hz]", "Confidence"}) QCOMPARE(rows[r][Column(rows, empty)], QByteArray());
      } else {
        QCOMPARE(rows[r][line], QByteArray());
        QVERIFY2(std::abs(rows[r][offset].toDouble() - sent[r - 1].second) < 0.2, rows[r][offset].constData());
        QVERIFY(std::abs(rows[r][Column(rows, "WPM")].toDouble() - 30) < 1);
        QVERIFY(std::abs(rows[r][Column(rows, "Tone [Hz]")].toDouble() - 700) < 5);
        QVERIFY(rows[r][Column(rows, "Confidence")].toDouble() >= 0.98);
        QVERIFY(std::abs(rows[r][Column(rows, "SNR [dB]")].toDouble() - 20) < 4);
      }
    }
  }

  // A frame's time is the recording's start plus its offset: the start from
  // --start or a stamp in the file name, or no time at all (never the
  // file's modification time).
  void recordingTimes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("start");  // empty: no time
    QTest::addColumn<QString>("words");  // what is said of the frames' time; empty: nothing
    QTest::newRow("--start") << "pass.wav" << QStringList{"--start", "2026-12-13T10:15:00Z"} << "2026-12-13T10:15:00Z" << "";
    QTest::newRow("--start to the minute") << "pass.wav" << QStringList{"--start", "2026-12-13T10:15Z"} << "2026-12-13T10:15:00Z"
                                           << "";
    QTest::newRow("stamp in the name") << "satnogs_1234567_2026-12-13T10-20-30.ogg.wav" << QStringList{} << "2026-12-13T10:20:30Z"
                                       << "";
    QTest::newRow("--start over the name") << "satnogs_1_2026-12-13T10-20-30.wav" << QStringList{"--start", "2026-12-14 08:00:00"}
                                           << "2026-12-14T08:00:00Z" << "";
    QTest::newRow("neither") << "pass.wav" << QStringList{} << ""
                             << "the frames of pass.wav have no time: give the recording's start with --start";
    QTest::newRow("a stamp in the name before 1957") << "satnogs_1_1900-12-13T10-20-30.wav" << QStringList{} << ""
                                                     << "the stamp in its name (1900-12-13T10:20:30Z) is before 1957";
    QTest::newRow("a stamp in the name in 9999") << "satnogs_1_9999-12-31T23-59-59.wav" << QStringList{} << ""
                                                 << "is more than a day after this computer's clock";
  }
  void recordingTimes() {
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(QString, start);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString input = dir.filePath(name);
    const auto sent = MakePass(input, "wav", kPassFrames);
    const auto [status, said] = Decode(QStringList{"--decode", input, "--format", "jsonl", "--output", dir.filePath("out.jsonl")} + args);
    QVERIFY2(status == 0, qPrintable(said));
    // One line says the frames have no time, and how to give one.
    QCOMPARE(said.count("have no time"), words.isEmpty() ? 0 : 1);
    QVERIFY2(said.contains(words), qPrintable(said));
    if (!words.isEmpty()) QVERIFY2(said.contains("--start"), qPrintable(said));
    const QList<QByteArray> lines = ReadAll(dir.filePath("out.jsonl")).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
      const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
      QCOMPARE(o.value("raw").toString(), kPassFrames[i]);
      QVERIFY(o.value("certain").isBool() && o.value("certain").toBool());
      QVERIFY(o.value("line").isNull());
      const double offset = o.value("offset_s").toDouble();
      if (start.isEmpty()) {
        QVERIFY(o.value("utc").isNull());
      } else {
        const QDateTime at = QDateTime::fromString(start, Qt::ISODate).addSecs(static_cast<qint64>(std::floor(offset)));
        QCOMPARE(o.value("utc").toString(), at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
      }
    }
  }

  // Frames from text are certain, with their raw characters; any cleaned
  // frame, not only hexadecimal, is quoted or escaped so that it reads back.
  // Bytes that are not UTF-8 are written as the Latin-1 characters they are,
  // in UTF-8 in CSV as escapes in JSON Lines: every output is UTF-8, and each
  // imports back as the same frame.
  void rawColumnOfAnyFrame() {
    QTemporaryDir dir;
    const QString log = dir.filePath("odd.txt");
    const QByteArray odd = "AB,\"CD\\EF\xff\t1234";  // 15 characters once cleaned
    WriteFile(log, "QZ9QXV TIRVO " + odd + "\n");
    QCOMPARE(Decode({"--decode", log, "--output", dir.filePath("odd.csv")}).first, 0);
    QCOMPARE(Decode({"--decode", log, "--format", "jsonl", "--output", dir.filePath("odd.jsonl")}).first, 0);
    const QByteArray csv = ReadAll(dir.filePath("odd.csv"));
    QVERIFY2(csv.contains(",\"AB,\"\"CD\\EF\xc3\xbf\t1234\",,,,,,yes\r\n"), csv.constData());
    const QByteArray json = ReadAll(dir.filePath("odd.jsonl"));
    QVERIFY2(json.contains("\"raw\":\"AB,\\\"CD\\\\EF\\u00ff\\u00091234\""), json.constData());
    QCOMPARE(QJsonDocument::fromJson(json).object().value("raw").toString().toLatin1(), odd);
    for (const QString name : {"odd.csv", "odd.jsonl"}) {
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = utf8.decode(ReadAll(dir.filePath(name)));
      QVERIFY2(!utf8.hasError(), qPrintable(name));
      if (name.endsWith("csv")) QVERIFY(text.contains(QStringLiteral("EF\u00ff\t1234")));
    }
    // The CSV reads back as the frame's own bytes (given a time, to be in a span of --history).
    const QString db = dir.filePath("station.sqlite"), timed = dir.filePath("timed.csv");
    QByteArray withTime = csv;
    QVERIFY(withTime.contains(",,1,\"AB"));
    WriteFile(timed, withTime.replace(",,1,\"AB", ",2026-12-13T10:15:32Z,1,\"AB"));
    const auto imported = Decode({"--import", timed, "--database", db});
    QVERIFY2(imported.first == 0 && imported.second.contains("1 new, 0 stored before"), qPrintable(imported.second));
    QCOMPARE(Decode({"--history", "--database", db, "--format", "jsonl", "--output", dir.filePath("history.jsonl")}).first, 0);
    QCOMPARE(QJsonDocument::fromJson(ReadAll(dir.filePath("history.jsonl"))).object().value("raw").toString().toLatin1(), odd);
  }

  // --archive stores what a decode gives; --history gives it back with the
  // same columns and values; the same decode archived again adds nothing.
  void archiveThenHistory_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("capture with stamps") << "capture";
    QTest::newRow("recording with a start") << "wav";
  }
  void archiveThenHistory() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), input = dir.filePath("input");
    QStringList args{"--decode", input, "--archive", "--database", db, "--source", "dl1abc", "--output", dir.filePath("out.csv")};
    if (kind == "capture") {
      WriteFile(input, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + "\nRX (2026-12-13 10:16Z): " + Beacon(0x11) + Beacon(0x12) + "\n");
      args << "--capture";
    } else {
      MakePass(input, kind, kPassFrames);
      args << "--start" << "2026-12-13T10:15:00Z";
    }
    const auto [status, said] = Decode(args);
    QVERIFY2(status == 0, qPrintable(said));
    const int frames = kind == "capture" ? 3 : 2;
    QVERIFY2(said.contains(QStringLiteral("stored %1 new frames of %1 in").arg(frames)), qPrintable(said));
    const auto again = Decode(args);
    QCOMPARE(again.first, 0);
    QVERIFY2(again.second.contains(QStringLiteral("stored 0 new frames of %1 in").arg(frames)), qPrintable(again.second));
    QCOMPARE(Decode({"--history", "--database", db, "--output", dir.filePath("history.csv")}).first, 0);
    const auto decoded = Cells(ReadAll(dir.filePath("out.csv"))), history = Cells(ReadAll(dir.filePath("history.csv")));
    QCOMPARE(history.size(), frames + 1);
    QCOMPARE(history.value(0), decoded.value(0));
    for (int r = 1; r <= frames; ++r) {
      QCOMPARE(history[r].mid(0, 21), decoded[r].mid(0, 21));  // number, channels, UTC, line
      QCOMPARE(history[r][Column(history, "Raw")], decoded[r][Column(decoded, "Raw")]);
      QCOMPARE(history[r][Column(history, "Certain")], decoded[r][Column(decoded, "Certain")]);
      // The offset as stored, to the millisecond.
      QVERIFY(std::abs(history[r][Column(history, "Offset [s]")].toDouble() - decoded[r][Column(decoded, "Offset [s]")].toDouble()) < 0.001);
    }
    auto opened = StationDatabase::Open(db.toStdString());
    QVERIFY(opened.ok());
    QCOMPARE(opened.value->FrameCount().value, frames);
    QCOMPARE(opened.value->StationOf(1).value, std::string("DL1ABC"));
    // A span: only the frames within it.
    QCOMPARE(Decode({"--history", "--database", db, "--from", "2026-12-13T10:16Z", "--to", "2026-12-13", "--output",
                     dir.filePath("span.csv")}).first,
             0);
    QCOMPARE(Cells(ReadAll(dir.filePath("span.csv"))).size(), kind == "capture" ? 3 : 1);
  }

  // --import takes the command line's own CSV and JSON Lines and SatNOGS DB's
  // export, reports what was new, and adds nothing the second time.
  void importFiles_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("own CSV") << "csv";
    QTest::newRow("own JSON Lines") << "jsonl";
    QTest::newRow("SatNOGS DB export") << "satnogs";
  }
  void importFiles() {
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), file = dir.filePath("frames." + format);
    const QString capture = dir.filePath("capture.txt");
    WriteFile(capture, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + "\nRX (2026-12-13 10:16Z): " + Beacon(0x11) + "\n");
    if (format == "satnogs") {
      WriteFile(file, "timestamp|frame\n2026-12-13T10:15:00Z|" + Beacon(0x10).trimmed().toHex().toUpper() +
                          "\n2026-12-13T10:16:00Z|" + Beacon(0x11).trimmed().toHex().toUpper() + "\n");
    } else {
      QCOMPARE(Decode({"--decode", capture, "--capture", "--format", format, "--output", file}).first, 0);
    }
    const auto first = Decode({"--import", file, "--database", db});
    QCOMPARE(first.first, 0);
    QVERIFY2(first.second.contains("imported 2 frames") && first.second.contains("2 new, 0 stored before"), qPrintable(first.second));
    const auto second = Decode({"--import", file, "--database", db});
    QVERIFY2(second.second.contains("0 new, 2 stored before"), qPrintable(second.second));
    QCOMPARE(Decode({"--history", "--database", db, "--output", dir.filePath("history.csv")}).first, 0);
    const auto history = Cells(ReadAll(dir.filePath("history.csv")));
    QCOMPARE(history.size(), 3);
    const int raw = Column(history, "Raw"), utc = Column(history, "UTC");
    QCOMPARE(history[1][raw], QByteArray("10B9B8B680D0842"));
    QCOMPARE(history[2][raw], QByteArray("11B9B8B680D0842"));
    QVERIFY(history[1][utc].startsWith("2026-12-13T10:15"));
    QCOMPARE(history[2][1], QByteArray("0.272"));  // the value computed from the stored characters
  }

  // A database file that cannot be used: a clear message naming it, status
  // 1, nothing written, and the file left byte for byte as it was.
  void databaseFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("words");
    QTest::newRow("damaged") << "damaged" << "station.sqlite";
    QTest::newRow("not a database") << "text" << "is not a database";
    QTest::newRow("newer version") << "newer" << "newer version";
  }
  void databaseFaults() {
    QFETCH(QString, fault);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), log = dir.filePath("log.txt");
    WriteFile(log, "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n");
    if (fault == "text") {
      WriteFile(db, QByteArray(3000, 'x'));
    } else {
      QCOMPARE(Decode({"--decode", log, "--archive", "--database", db, "--output", dir.filePath("first.csv")}).first, 0);
      sqlite3* h = nullptr;
      QCOMPARE(sqlite3_open(db.toUtf8().constData(), &h), SQLITE_OK);
      sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
      if (fault == "newer") sqlite3_exec(h, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
      sqlite3_close(h);
      if (fault == "damaged") {
        QByteArray bytes = ReadAll(db);
        QVERIFY(bytes.size() > 4096);
        for (qsizetype i = 100; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        WriteFile(db, bytes);
      }
    }
    const QByteArray before = ReadAll(db);
    const QStringList tried[] = {{"--decode", log, "--archive", "--database", db, "--output", dir.filePath("out.csv")},
                                 {"--import", dir.filePath("first.csv"), "--database", db},
                                 {"--history", "--database", db, "--output", dir.filePath("history.csv")}};
    for (const QStringList& args : tried) {
      const auto [status, said] = Decode(args);
      QVERIFY2(status == 1, qPrintable(args.join(' ') + ": " + said));
      QVERIFY2(said.contains(words), qPrintable(said));
      QCOMPARE(ReadAll(db), before);
    }
    QVERIFY(!QFile::exists(dir.filePath("out.csv")) && !QFile::exists(dir.filePath("history.csv")));
  }

  // A real station database with one page written over: --decode --archive
  // and --import find the damage before they write, store nothing, say
  // frames are not kept and why, end with status 1, and leave the file byte
  // for byte as it was.
  void damagedPageNotWritten() {
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), log = dir.filePath("log.txt"), other = dir.filePath("other.txt");
    QByteArray text;
    for (int i = 0; i < 3000; ++i) {
      text += QStringLiteral("QZ9QXV TIRVO %1 %2 B8 B6 80 D0 8 4 2\n")
                  .arg(i / 256, 2, 16, QLatin1Char('0'))
                  .arg(i % 256, 2, 16, QLatin1Char('0'))
                  .toUpper()
                  .toLatin1();
    }
    WriteFile(log, text);
    WriteFile(other, "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n");
    QCOMPARE(Decode({"--decode", log, "--archive", "--database", db, "--output", dir.filePath("first.csv")}).first, 0);
    QVERIFY(!QFile::exists(db + "-wal"));
    {
      QFile file(db);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.size() >= 16 * 4096);
      file.seek(file.size() / 4096 / 2 * 4096);
      file.write(QByteArray(4096, '\xA5'));
    }
    const QByteArray before = ReadAll(db);
    const QStringList tried[] = {{"--decode", other, "--archive", "--database", db, "--output", dir.filePath("out.csv")},
                                 {"--import", dir.filePath("first.csv"), "--database", db}};
    for (const QStringList& args : tried) {
      const auto [status, said] = Decode(args);
      QVERIFY2(status == 1, qPrintable(args.join(' ') + ": " + said));
      QVERIFY2(said.contains("frames not kept", Qt::CaseInsensitive) && said.contains("damaged") && said.contains(db),
               qPrintable(said));
      QVERIFY2(!said.contains("stored") && !said.contains("imported"), qPrintable(said));
      QCOMPARE(ReadAll(db), before);
      QVERIFY(!QFile::exists(db + "-wal") || QFileInfo(db + "-wal").size() == 0);
    }
    // Reading it back says it is damaged too, whatever could be read.
    const auto [status, said] = Decode({"--history", "--database", db, "--output", dir.filePath("history.csv")});
    QVERIFY2(status == 1 && said.contains("damaged") && said.contains(db), qPrintable(said));
    QCOMPARE(ReadAll(db), before);
  }

  // A followed decode's frames that meet another run's lock wait, said
  // once; the next write once the lock is gone keeps them all, said once.
  void archiveWaitsForTheLock() {
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite");
    QString error;
    auto archive = DecodeArchive::Open(db, FrameSource{SourceKind::kCommandLine, "/captures/followed.txt", ""}, error, 200);
    QVERIFY2(archive, qPrintable(error));
    QStringList told;
    archive->SetNotice([&](const QString& text) { told << text; });
    const std::string frames[] = {"9CB9B8B680D0842", "9CB9B8B681D0842", "9CB9B8B682D0842"};
    auto add = [&](int i) { archive->Add(frames[i], frames[i], 1797156900000 + i * 10000, false, i + 1, 1, std::nullopt); };
    {
      sqlite3* other = nullptr;
      QCOMPARE(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
      QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO station (call_sign) VALUES ('HELD')", nullptr, nullptr, nullptr),
               SQLITE_OK);
      add(0);
      QVERIFY(!archive->Flush());
      add(1);
      QVERIFY(!archive->Flush());
      QVERIFY2(archive->Error().contains("frames not kept") && archive->Error().contains("another run"),
               qPrintable(archive->Error()));
      QCOMPARE(told.size(), 1);
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    }
    add(2);
    QVERIFY2(archive->Flush(), qPrintable(archive->Error()));
    QCOMPARE(archive->Added(), 3LL);
    QCOMPARE(archive->Error(), QString());
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[1].contains("kept again"), qPrintable(told[1]));
    archive.reset();
    auto opened = StationDatabase::Open(db.toStdString());
    QVERIFY(opened.ok());
    QCOMPARE(opened.value->FrameCount().value, 3LL);
  }

  // The command line's own rows imported back add nothing: the beacon
  // stored with its time to the millisecond is the one its row gives to the
  // second. The same observation as a 48 kHz WAV and as an 8 kHz FLAC is
  // stored once.
  void sameBeaconByEveryRoad_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("decoded, then its CSV imported") << "csv";
    QTest::newRow("decoded, then its JSON Lines imported") << "jsonl";
    QTest::newRow("a WAV, then the same pass as FLAC") << "flac";
  }
  void sameBeaconByEveryRoad() {
    QFETCH(QString, road);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), wav = dir.filePath("rec.wav");
    const QStringList frames = kPassFrames + QStringList{"A1B2C3D4E5F6071"};
    MakePass(wav, "wav", frames, "none", "48000");
    const QString rows = dir.filePath("rt." + (road == "flac" ? QStringLiteral("csv") : road));
    const QStringList start{"--start", "2026-12-13T10:15:00Z"};
    const auto first = Decode(QStringList{"--decode", wav, "--archive", "--database", db, "--format",
                                          road == "jsonl" ? "jsonl" : "csv", "--output", rows} + start);
    QVERIFY2(first.first == 0 && first.second.contains("stored 3 new frames of 3"), qPrintable(first.second));
    if (road == "flac") {
      const QString flac = dir.filePath("rec.flac");
      MakePass(flac, "flac", frames, "none", "8000");
      const auto second = Decode(QStringList{"--decode", flac, "--archive", "--database", db, "--output",
                                             dir.filePath("flac.csv")} + start);
      QVERIFY2(second.first == 0 && second.second.contains("stored 0 new frames of 3"), qPrintable(second.second));
    } else {
      const auto second = Decode({"--import", rows, "--database", db});
      QVERIFY2(second.first == 0 && second.second.contains("imported 3 frames") &&
                   second.second.contains("0 new, 3 stored before"),
               qPrintable(second.second));
    }
    auto opened = StationDatabase::Open(db.toStdString());
    QVERIFY(opened.ok());
    QCOMPARE(opened.value->FrameCount().value, 3LL);
  }

  // A recording cut short: the frames before the damage are written, where
  // it stopped is told, and the status says it was not read to its end.
  void truncatedRecording() {
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.wav"), cut = dir.filePath("cut.wav");
    const auto sent = MakePass(whole, "wav", kPassFrames);
    const QByteArray bytes = ReadAll(whole);
    // Past the first beacon's end, before the second's start.
    const qsizetype keep = 44 + static_cast<qsizetype>((sent[1].second - 0.3) * 8000) * 2;
    WriteFile(cut, bytes.left(keep));
    const auto [status, said] = Decode({"--decode", cut, "--output", dir.filePath("out.csv")});
    QCOMPARE(status, 1);
    QVERIFY2(said.contains("cut.wav") && said.contains("stopped after"), qPrintable(said));
    const auto rows = Cells(ReadAll(dir.filePath("out.csv")));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1][Column(rows, "Raw")], QByteArray("9CB9B8B680D0842"));
  }

  // Raw samples on standard input with --follow: each frame is written as it
  // is heard, before the input ends; an interrupt ends the run with status 0.
  void rawFollowed() {
    QTemporaryDir dir;
    const QString raw = dir.filePath("pass.raw");
    // A third beacon keeps the stream going past the second's decision.
    const auto sent = MakePass(raw, "raw", kPassFrames + QStringList{"1234567890ABCDE"});
    const QByteArray samples = ReadAll(raw);
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--decode", "-", "--audio-rate", "8000", "--follow"});
    p.start();
    QVERIFY(p.waitForStarted());
    p.write(samples);  // the whole pass, the input left open
    QByteArray out;
    // Decoding the whole pass takes seconds under the sanitizers on a loaded machine; what
    // matters is that the frames come while the input is still open.
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') >= 3, 60000);
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    // The decoder may be inside a search of the stretch already written when
    // the signal comes; on a loaded machine, and under the sanitizers, that
    // takes seconds.
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    const auto rows = Cells(out);
    QCOMPARE(rows[1][Column(rows, "Raw")], QByteArray("9CB9B8B680D0842"));
    QCOMPARE(rows[2][Column(rows, "Raw")], QByteArray("01FF80007FC8F05"));
  }

  // Several stations' recordings heard side by side: an interrupt stops
  // every station's decoder at once, nothing is written, and the status says so.
  void passInterrupted() {
    QTemporaryDir dir;
    QStringList frames;
    for (int b = 0; b < 24; ++b) frames << QStringLiteral("%1B9B8B680D0842").arg(b % 10);
    const QStringList paths{dir.filePath("satnogs_1_2026-12-13T10-20-00.wav"), dir.filePath("satnogs_2_2026-12-13T10-20-01.wav")};
    // Two stations: not the same noise, or the second would be heard as a copy of the first.
    QCOMPARE(MakePass(paths[0], "wav", frames, "20").size(), 24);
    QCOMPARE(MakePass(paths[1], "wav", frames, "19").size(), 24);
    const QString out = dir.filePath("out.csv");
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments(QStringList{"--decode"} + paths + QStringList{"--output", out});
    p.start();
    QVERIFY(p.waitForStarted());
    QTest::qWait(1500);  // six minutes of audio each: far from heard
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    // Stopped within a block of each recording; heard to the end it would take
    // a quarter of a minute more even on an idle machine.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 130);
    const QByteArray said = p.readAllStandardError();
    QVERIFY2(said.contains("interrupted before the end of the recordings; nothing written") && !said.contains("same recording"),
             said.constData());
    QVERIFY(!QFileInfo::exists(out));
  }

  // Two runs sharing at once through one database, against one server:
  // every frame is sent, and none twice.
  void twoRunsShareOnce() {
    QTemporaryDir dir;
    AnsweringServer server;
    const QString db = dir.filePath("station.sqlite");
    QByteArray capture;
    QSet<QByteArray> expected;
    for (int i = 0; i < 30; ++i) {
      capture += "RX (2026-12-13 10:" + QByteArray::number(10 + i) + "Z): " + Beacon(0x20 + i) + "\n";
      expected.insert(Beacon(0x20 + i).trimmed().toHex().toUpper());
    }
    WriteFile(dir.filePath("a.txt"), capture);
    WriteFile(dir.filePath("b.txt"), capture);
    QProcess runs[2];
    for (int i = 0; i < 2; ++i) {
      Prepare(runs[i], dir.filePath("data"));
      runs[i].setArguments({"--decode", dir.filePath(i ? "b.txt" : "a.txt"), "--capture", "--database", db, "--submit",
                            server.Url(), "--source", "DL1ABC", "--latitude", "52.5", "--longitude", "13.4", "--norad",
                            "99999", "--output", dir.filePath(i ? "b.csv" : "a.csv")});
    }
    runs[0].start();
    runs[1].start();
    QTRY_VERIFY_WITH_TIMEOUT(runs[0].state() == QProcess::NotRunning && runs[1].state() == QProcess::NotRunning, 20000);
    for (QProcess& run : runs) QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    QCOMPARE(server.frames.size(), 30);
    QCOMPARE(QSet<QByteArray>(server.frames.begin(), server.frames.end()), expected);
    auto opened = StationDatabase::Open(db.toStdString());
    QVERIFY(opened.ok());
    const auto counts = DatabaseShareQueue(*opened.value, "check").Counts().value;
    QCOMPARE(counts.shared, 30);
    QCOMPARE(counts.waiting, 0);
  }

  // A frame heard without certainty is written, marked, and never shared.
  void uncertainNeverShared() {
    QTemporaryDir dir;
    const QString input = dir.filePath("weak.wav");
    MakePass(input, "wav", kPassFrames + QStringList{"1234567890ABCDE"}, "-12");
    const auto [status, said] =
        Decode({"--decode", input, "--start", "2026-12-13T10:15:00Z", "--output", dir.filePath("out.csv"), "--database",
                dir.filePath("station.sqlite"), "--submit", "http://127.0.0.1:1/t/", "--source", "DL1ABC", "--latitude", "52.5",
                "--longitude", "13.4", "--norad", "99999", "--dry-run"});
    QVERIFY2(status == 0, qPrintable(said));
    const auto rows = Cells(ReadAll(dir.filePath("out.csv")));
    QVERIFY(rows.size() > 1);
    for (qsizetype r = 1; r < rows.size(); ++r) {
      QCOMPARE(rows[r][Column(rows, "Certain")], QByteArray("no"));
      QVERIFY(rows[r][Column(rows, "Confidence")].toDouble() < 0.98);
      QVERIFY(!rows[r][Column(rows, "UTC")].isEmpty());  // timed, so only its doubt keeps it back
    }
    QVERIFY2(!said.contains("POST "), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("%1 uncertain frames were not shared").arg(rows.size() - 1)), qPrintable(said));
  }

  // A file that is neither text nor a recording (raw samples given without
  // --audio-rate) is refused with the hint, before anything is written or
  // stored; from a file, or from standard input as its first piece comes.
  void notTextRefused_data() {
    QTest::addColumn<bool>("fromStdin");
    QTest::newRow("file") << false;
    QTest::newRow("standard input") << true;
  }
  void notTextRefused() {
    QFETCH(bool, fromStdin);
    QTemporaryDir dir;
    const QString raw = dir.filePath("pass.txt"), db = dir.filePath("station.sqlite"), out = dir.filePath("out.csv");
    MakePass(raw, "raw", kPassFrames);
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--decode", fromStdin ? "-" : raw, "--archive", "--database", db, "--output", out});
    if (fromStdin) p.setStandardInputFile(raw);
    p.start();
    QVERIFY(p.waitForFinished(20000));
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 1, qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("%1: It is neither text nor a recording").arg(fromStdin ? "standard input" : raw)) &&
                 said.contains("--audio-rate"),
             qPrintable(said));
    QVERIFY(!QFile::exists(out));
    if (fromStdin) {
      auto opened = StationDatabase::Open(db.toStdString());
      QVERIFY(opened.ok());
      QCOMPARE(opened.value->FrameCount().value, 0);
    } else {
      QVERIFY(!QFile::exists(db));  // refused before the database was opened
    }
  }

  // --start takes every form --from takes; a time before 1957 or more than a
  // day after the clock is refused, never printed in a fifth digit of year.
  void startTimes_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("problem");  // empty: taken
    QTest::newRow("to the second") << "2026-12-13T10:15:00Z" << "";
    QTest::newRow("to the minute, as --from takes it") << "2026-12-13T10:15Z" << "";
    QTest::newRow("a blank for the T, milliseconds") << "2026-12-13 10:15:00.250" << "";
    QTest::newRow("a date") << "2026-12-13" << "";
    QTest::newRow("file name form") << "2026-12-13T10-15-00" << "is not a UTC date or time";
    QTest::newRow("year 1") << "0001-01-01T00:00:00Z" << "'0001-01-01T00:00:00Z' is before 1957";
    QTest::newRow("1900") << "1900-06-01T12:00Z" << "'1900-06-01T12:00Z' is before 1957";
    QTest::newRow("the last second of 9999")
        << "9999-12-31T23:59:59Z" << "'9999-12-31T23:59:59Z' is more than a day after this computer's clock";
    QTest::newRow("two days ahead") << QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODate)
                                    << "is more than a day after this computer's clock";
  }
  void startTimes() {
    QFETCH(QString, start);
    QFETCH(QString, problem);
    const ParsedCommand command = ParseCommandLine({"tirvo2-decoder", "--decode", "pass.wav", "--start", start});
    if (problem.isEmpty()) {
      QVERIFY2(command.kind == ParsedCommand::Kind::kDecode, qPrintable(command.text));
      QCOMPARE(command.options.startMs, ParseSpanTime(start, false));
    } else {
      QCOMPARE(command.kind, ParsedCommand::Kind::kUsageError);
      QVERIFY2(command.text.startsWith("--start ") && command.text.contains(problem), qPrintable(command.text));
      QVERIFY(!command.text.contains("10000-"));
    }
  }

  // --import takes no row whose time cannot be a reception's, and names them.
  void importImplausibleTimes_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("said");
    QTest::newRow("among good rows") << QByteArray("1900-01-01T00:00:00Z,9CB9B8B680D0842\n9999-12-31T23:59:59Z,9DB9B8B680D0842\n"
                                                   "2026-12-13T10:15:32Z,9EB9B8B680D0842\n")
                                     << 0 << 1 << "2 rows have a time before 1957 or more than a day after this computer's "
                                                  "clock and were not imported (lines 2, 3)";
    QTest::newRow("nothing else") << QByteArray("0001-01-01T00:00Z,9CB9B8B680D0842\n") << 1 << 0
                                  << "1 rows have a time before 1957";
  }
  void importImplausibleTimes() {
    QFETCH(QByteArray, rows);
    QFETCH(int, status);
    QFETCH(int, stored);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), csv = dir.filePath("frames.csv");
    WriteFile(csv, "UTC,Raw\n" + rows);
    const auto imported = Decode({"--import", csv, "--database", db});
    QVERIFY2(imported.first == status, qPrintable(imported.second));
    QVERIFY2(imported.second.contains(said), qPrintable(imported.second));
    QVERIFY2(!imported.second.contains("could not be read"), qPrintable(imported.second));
    auto opened = StationDatabase::Open(db.toStdString());
    QVERIFY(opened.ok());
    QCOMPARE(opened.value->FrameCount().value, stored);
    QCOMPARE(Decode({"--history", "--database", db, "--output", dir.filePath("history.csv")}).first, 0);
    QVERIFY(!ReadAll(dir.filePath("history.csv")).contains("10000-"));
  }

  // A capture's stamp before 1957 is never shared; said so.
  void implausibleTimeNeverShared() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.txt");
    WriteFile(capture, "RX (1900-12-13 10:15Z): " + Beacon(0x10) + "\nRX (2026-12-13 10:16Z): " + Beacon(0x11) + "\n");
    const auto [status, said] =
        Decode({"--decode", capture, "--capture", "--output", dir.filePath("out.csv"), "--database",
                dir.filePath("station.sqlite"), "--submit", "http://127.0.0.1:1/t/", "--source", "DL1ABC", "--latitude",
                "52.5", "--longitude", "13.4", "--norad", "99999", "--dry-run"});
    QVERIFY2(status == 0, qPrintable(said));
    QCOMPARE(said.count("POST "), 1);
    QVERIFY2(!said.contains("1900-12-13"), qPrintable(said));
    QVERIFY2(said.contains("1 frames were not shared: their reception time is before 1957"), qPrintable(said));
  }

  // --import refuses what is no file of frames, naming what it is and how to
  // store its frames, with status 1 and nothing stored.
  void importRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::newRow("plain log, a comma in its first line") << "log" << "is a log of beacons, not a file of frames";
    QTest::newRow("CW decoder's capture") << "capture" << "is a CW decoder's capture, not a file of frames";
    QTest::newRow("WAV recording") << "wav" << "is a recording (WAV), not a file of frames";
    QTest::newRow("FLAC recording") << "flac" << "is a recording (FLAC), not a file of frames";
    QTest::newRow("raw samples") << "raw" << "It is neither text nor a recording";
    QTest::newRow("text of no kind") << "text" << "is not a file of frames: no line of it is a row";
  }
  void importRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), input = dir.filePath("input." + kind);
    if (kind == "log") {
      WriteFile(input, "station log, 2026-12-13\nQZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\nQZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2\n");
    } else if (kind == "capture") {
      WriteFile(input, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + Beacon(0x11) + "\n");
    } else if (kind == "text") {
      WriteFile(input, "nothing here\nbut words\n");
    } else {
      MakePass(input, kind, kPassFrames);
    }
    const auto [status, said] = Decode({"--import", input, "--database", db});
    QVERIFY2(status == 1, qPrintable(said));
    QVERIFY2(said.contains(input + " " + words) || said.contains(input + ": " + words) ||
                 said.contains(input + " is not a file of frames. " + words),
             qPrintable(said));
    if (kind == "log" || kind == "capture" || kind == "wav" || kind == "flac") {
      QVERIFY2(said.contains("--decode " + input + (kind == "capture" ? " --capture" : "") + " --archive"), qPrintable(said));
    }
    QVERIFY2(!said.contains("imported 0 frames"), qPrintable(said));
    if (QFile::exists(db)) {
      auto opened = StationDatabase::Open(db.toStdString());
      QVERIFY(opened.ok());
      QCOMPARE(opened.value->FrameCount().value, 0);
    }
  }

  // --import - reads standard input: a file of frames is imported, anything
  // else refused as a file would be.
  void importStandardInput_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("own CSV") << "csv";
    QTest::newRow("WAV recording") << "wav";
  }
  void importStandardInput() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString db = dir.filePath("station.sqlite"), input = dir.filePath("input");
    if (kind == "csv") {
      const QString capture = dir.filePath("capture.txt");
      WriteFile(capture, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + "\nRX (2026-12-13 10:16Z): " + Beacon(0x11) + "\n");
      QCOMPARE(Decode({"--decode", capture, "--capture", "--output", input}).first, 0);
    } else {
      MakePass(input, kind, kPassFrames);
    }
    QProcess p;
    Prepare(p, dir.filePath("data"));
    p.setArguments({"--import", "-", "--database", db});
    p.setStandardInputFile(input);
    p.start();
    QVERIFY(p.waitForFinished(20000));
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    auto opened = StationDatabase::Open(db.toStdString());
    QVERIFY(opened.ok());
    if (kind == "csv") {
      QVERIFY2(p.exitCode() == 0, qPrintable(said));
      QVERIFY2(said.contains("imported 2 frames (CSV) from standard input: 2 new, 0 stored before"), qPrintable(said));
      QCOMPARE(opened.value->FrameCount().value, 2);
    } else {
      QVERIFY2(p.exitCode() == 1, qPrintable(said));
      QVERIFY2(said.contains("standard input is a recording (WAV), not a file of frames") &&
                   said.contains("--decode - --archive"),
               qPrintable(said));
      QCOMPARE(opened.value->FrameCount().value, 0);
    }
  }

  // A frame shared by an earlier run is not this run's to share again: the
  // summary says so rather than "0 of 0".
  void sharedBeforeSaidSo() {
    QTemporaryDir dir;
    AnsweringServer server;
    const QString db = dir.filePath("station.sqlite"), capture = dir.filePath("capture.txt");
    WriteFile(capture, "RX (2026-12-13 10:15Z): " + Beacon(0x10) + "\nRX (2026-12-13 10:16Z): " + Beacon(0x11) + "\n");
    QString said[2];
    for (QString& s : said) {
      QProcess run;
      Prepare(run, dir.filePath("data"));
      run.setArguments({"--decode", capture, "--capture", "--database", db, "--submit", server.Url(), "--source", "DL1ABC",
                        "--latitude", "52.5", "--longitude", "13.4", "--norad", "99999", "--output", dir.filePath("out.csv")});
      run.start();
      QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, 20000);
      s = QString::fromLocal8Bit(run.readAllStandardError());
      QVERIFY2(run.exitCode() == 0, qPrintable(s));
    }
    QVERIFY2(said[0].contains("shared 2 of this run's 2 frames"), qPrintable(said[0]));
    QVERIFY2(said[1].contains("all 2 frames of this run were shared before"), qPrintable(said[1]));
    QVERIFY2(!said[1].contains("of this run's 0 frames"), qPrintable(said[1]));
    QCOMPARE(server.frames.size(), 2);
  }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
