// test_input.cpp - Line splitting, the text pass, the header file and log reading.
#include <QtTest>

#include <QTemporaryDir>

#include "input/line_splitter.h"
#include "input/log_file.h"
#include "input/text_pass.h"

using namespace tirvo;

namespace {
QStringList SplitInChunks(const QByteArray& text, int chunk) {
  QStringList lines;
  LineSplitter splitter;
  auto keep = [&lines](std::string_view line) {
    lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
  };
  for (qsizetype at = 0; at < text.size(); at += chunk)
    splitter.Feed(std::string_view(text.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(chunk, text.size() - at))), keep);
  splitter.Finish(keep);
  return lines;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
}  // namespace

class TestInput : public QObject {
  Q_OBJECT

 private slots:
  void splitLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("last line without ending") << QByteArray("a\r\nlast") << QStringList{"a", "last"};
    QTest::newRow("empty text") << QByteArray() << QStringList{};
    QTest::newRow("empty lines kept") << QByteArray("\r\n\n\r") << QStringList{"", "", ""};
    QTest::newRow("LF CR is two endings") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("NUL is a character") << QByteArray("a\0b\n", 4) << QStringList{QString::fromLatin1("a\0b", 3)};
  }
  // Every chunk size, so that a CR LF split between two reads is one ending.
  void splitLines() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    for (int chunk = 1; chunk <= std::max<int>(1, text.size()); ++chunk)
      QCOMPARE(SplitInChunks(text, chunk), lines);
  }

  void textPassDecodesEveryLineInOrder() {
    TelemetryStore store;
    DecodeText(store, "9C0000000000000\nnot a frame\nQZ9QXV 01 00 00 00 00 00 F F F\n\n10 00 00 00 00 00 000");
    QCOMPARE(store.FrameCount, 3);
    QCOMPARE(store.Frames(1).Value(1), 2.496);
    QCOMPARE(store.Frames(2).Value(1), 0.016);
    QCOMPARE(store.Frames(3).Value(1), 0.256);
    DecodeText(store, "");
    QCOMPARE(store.FrameCount, 0);
  }

  void infoPath_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("info");
    QTest::newRow("plain") << "/logs/pass1.txt" << "/logs/pass1.info";
    QTest::newRow("first dot of the name counts") << "/logs/pass.1.txt" << "/logs/pass.info";
    QTest::newRow("dot in a folder name") << "/logs.2012/pass1.txt" << "/logs.2012/pass1.info";
    QTest::newRow("dot only in a folder name") << "/logs.2012/pass1" << "/logs.2012/pass1.info";
    QTest::newRow("no dot at all") << "/logs/pass1" << "/logs/pass1.info";
    QTest::newRow("relative") << "pass1.txt" << "pass1.info";
    QTest::newRow("log named .info") << "/logs/.info" << "/logs/.info";
  }
  void infoPath() {
    QFETCH(QString, log);
    QFETCH(QString, info);
    QCOMPARE(QString::fromStdString(InfoPathFor(log.toStdString())), info);
  }

  void headerBytes() {
    QTemporaryDir dir;
    const QString info = dir.filePath("pass1.info");
    WriteFile(info, QByteArray(500, 'x'));  // an older, longer file is replaced
    QCOMPARE(QString::fromStdString(WriteInfoHeader(info.toStdString(), dir.filePath("pass1.txt").toStdString())), QString());
    const QByteArray expected = "TIRVO-2 CW Telemetry Decoder   by Open Beacon Tools 2026\r\n" + QByteArray(56, '=') + "\r\n\r\n";
    QCOMPARE(expected.size(), 118);
    QCOMPARE(ReadAll(info), expected);
  }

  void headerNeverReplacesTheLog() {
    QTemporaryDir dir;
    const QString log = dir.filePath("pass.info");
    WriteFile(log, "9C0000000000000\r\n");
    QCOMPARE(QString::fromStdString(WriteInfoHeader(InfoPathFor(log.toStdString()), log.toStdString())), QString());
    QCOMPARE(ReadAll(log), QByteArray("9C0000000000000\r\n"));
  }

  void headerErrorIsReported() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("pass1.info"));  // a folder in the way; fails even for root
    const std::string error = WriteInfoHeader(dir.filePath("pass1.info").toStdString(), dir.filePath("pass1.txt").toStdString());
    QVERIFY(!error.empty());
  }

  void openErrors_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.txt" << "No such file or directory";
    QTest::newRow("folder") << "folder.txt" << "It is a folder, not a file.";
  }
  void openErrors() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder.txt"));
    std::string error;
    QVERIFY(!LogReader::Open(dir.filePath(name).toStdString(), error));
    QCOMPARE(QString::fromStdString(error), reason);
  }

  // A log larger than one read, with lines across the read boundaries.
  void readsEveryLineOfALargeLog() {
    QTemporaryDir dir;
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < 20000; ++i) {
      const QByteArray line = "line " + QByteArray::number(i);
      bytes += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
      expected << QString::fromLatin1(line);
    }
    WriteFile(dir.filePath("big.txt"), bytes);
    std::string error;
    auto reader = LogReader::Open(dir.filePath("big.txt").toStdString(), error);
    QVERIFY(reader);
    QStringList lines;
    QCOMPARE(QString::fromStdString(reader->ReadLines([&](std::string_view l) {
               lines << QString::fromLatin1(l.data(), static_cast<qsizetype>(l.size()));
             })),
             QString());
    QCOMPARE(lines, expected);
  }
};

QTEST_GUILESS_MAIN(TestInput)
#include "test_input.moc"
