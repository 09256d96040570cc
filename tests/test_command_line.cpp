// test_command_line.cpp - The command line: options, output targets, following into a growing
// file, signals while a server never answers, the summary, and the numbers' format.
#include <QtTest>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

#include "cli/command_line.h"
#include "decoder/frames_csv.h"
#include "decoder/telemetry.h"
#include "station/share_queue.h"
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
  if (command.kind != ParsedCommand::Kind::kDecode) return {2, command.text};
  std::FILE* errors = std::tmpfile();
  const int status = RunDecode(command.options, errors);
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
    const QByteArray queue = ReadAll(dir.filePath("data/tirvo2-decoder/tirvo2-decoder/share-queue.jsonl"));
    QCOMPARE(queue.count('\n'), 1);
    QVERIFY(queue.contains(QByteArray(Beacon(0x10).trimmed()).toHex()));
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
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
