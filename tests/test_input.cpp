// test_input.cpp - Line splitting, the text pass, the header file and log reading.
#include <QtTest>

#include <QTemporaryDir>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "input/beacon_sink.h"
#include "input/info_header.h"
#include "input/line_splitter.h"
#include "input/content_kind.h"
#include "input/log_file.h"
#include "input/text_pass.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::ReadAll;
using tirvo::testing::WriteFile;

namespace {
// Hands the text to one splitter in slices of chunk bytes, the last slice holding what remains,
// and gathers the lines it gives back. chunk must be above zero, or the loop would not advance.
// Empty text skips the loop, so only Finish runs.
QStringList SplitInChunks(const QByteArray& text, int chunk) {
  QStringList lines;
  LineSplitter splitter;
  LineCollector keep([&lines](std::string_view line) {
    // The length is passed along, so a NUL inside a line does not cut it short, and Latin-1 turns
    // each byte into exactly one character.
    lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
  });
  for (qsizetype at = 0; at < text.size(); at += chunk)
    splitter.Feed(std::string_view(text.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(chunk, text.size() - at))), keep);
  // Only this call tells the splitter that no more text follows, which is how an unterminated last
  // line gets its end.
  splitter.Finish(keep);
  return lines;
}

// Decodes a log file the way the window does, and returns the store.
TelemetryStore DecodeFile(const QString& path, LogPassResult* result = nullptr) {
  TelemetryStore store;
  std::string error;
  auto reader = LogReader::Open(path.toStdString(), error);
  // These helpers return values, and QVERIFY leaves its function with a bare return, so a file
  // that cannot be opened ends the whole test program here.
  if (!reader) qFatal("cannot open %s: %s", qPrintable(path), error.c_str());
  const LogPassResult r = DecodeLog(*reader, store);
  if (result) *result = r;
  return store;
}

// Every frame ForEachLogFrame lists, with its line.
QList<QPair<QByteArray, long long>> ListFrames(const QString& path) {
  std::string error;
  auto reader = LogReader::Open(path.toStdString(), error);
  if (!reader) qFatal("cannot open %s: %s", qPrintable(path), error.c_str());
  QList<QPair<QByteArray, long long>> frames;
  ForEachLogFrame(*reader, [&](std::string_view frame, long long line) {
    // The view is copied into a QByteArray of its own, so the list does not depend on the reader's
    // memory after the callback returns.
    frames.append({QByteArray(frame.data(), static_cast<qsizetype>(frame.size())), line});
  });
  return frames;
}

// Six two-digit groups and three single digits make fifteen hex digits. Several tests depend on
// them: longLines expects the same digits without blanks and works out a channel value from the D0
// group.
constexpr const char* kFrame = "9C B9 B8 B6 80 D0 8 4 2";

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// test of the same name then runs once for each row, reading its columns with QFETCH by the names
// given to addColumn.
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
    // CR LF, LF and CR are three endings in a row, so three empty lines are expected and no fourth
    // one after the last ending.
    QTest::newRow("empty lines kept") << QByteArray("\r\n\n\r") << QStringList{"", "", ""};
    QTest::newRow("LF CR is two endings") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    // The explicit lengths keep the NUL and what follows it; without them both literals would stop
    // after the "a".
    QTest::newRow("NUL is a character") << QByteArray("a\0b\n", 4) << QStringList{QString::fromLatin1("a\0b", 3)};
  }
  // Every chunk size, so that a CR LF split between two reads is one ending.
  void splitLines() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    // A chunk of 1 puts the CR and the LF of each pair into separate Feed calls. The lower bound
    // of 1 lets the empty text, whose size is 0, still run once.
    for (int chunk = 1; chunk <= std::max<int>(1, text.size()); ++chunk)
      QCOMPARE(SplitInChunks(text, chunk), lines);
  }

  void textPassDecodesEveryLineInOrder() {
    TelemetryStore store;
    // Three of the five lines are frames: bare digits, digits after a call sign, and grouped
    // digits on a last line without an ending. The text line and the empty line must add nothing.
    DecodeText(store, "9C0000000000000\nnot a frame\nQZ9QXV 01 00 00 00 00 00 F F F\n\n10 00 00 00 00 00 000");
    QCOMPARE(store.FrameCount, 3);
    // Frames and channels count from 1. Channel 1 comes from the first two digits at 0.016 a step:
    // 9C is 156, giving 2.496, 01 gives 0.016 and 10 is 16, giving 0.256.
    QCOMPARE(store.Frames(1).Value(1), 2.496);
    QCOMPARE(store.Frames(2).Value(1), 0.016);
    QCOMPARE(store.Frames(3).Value(1), 0.256);
    // Decoding starts the store afresh, so empty text leaves no frames from the call before.
    DecodeText(store, "");
    QCOMPARE(store.FrameCount, 0);
  }

  // Text is told from raw samples and other binary data by its control
  // characters; a few stray bytes, or a crash's padding at the end, leave
  // a log a log.
  void contentKind_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("wholeFile");
    QTest::addColumn<int>("kind");
    QByteArray log;
    // Each round adds 51 bytes, 25,500 in all, with tabs, escape sequences and two-byte UTF-8
    // characters that must not count against a log.
    for (int i = 0; i < 500; ++i) log += "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\r\n\tQSB\x1b[0m \xc3\xa9\r\n";
    QByteArray tone, quiet, silence(kContentSniffBytes, '\0');
    for (int i = 0; i < 8000; ++i) {
      // Both signals are computed, so the bytes are the same on every run. The noise stays between
      // -10 and 10, which makes the high byte of each sample either 0x00 or 0xFF.
      const auto v = static_cast<qint16>(3000 * std::sin(i * 0.55)), n = static_cast<qint16>(i * 7919 % 21 - 10);
      // Samples are stored low byte first, whatever the byte order of the machine running the
      // test.
      tone.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
      quiet.append(static_cast<char>(n & 0xFF)).append(static_cast<char>(n >> 8));
    }
    QByteArray strays = log;
    // The last index is 199 * 97 = 19,303, inside the 25,500 bytes. The NULs replace characters
    // and make up less than one percent of the log.
    for (int i = 0; i < 200; ++i) strays[i * 97] = '\0';
    const int text = static_cast<int>(ContentKind::kText), binary = static_cast<int>(ContentKind::kBinary);
    QTest::newRow("a log, tabs, escapes and UTF-8") << log << true << text;
    QTest::newRow("a log with 200 stray NULs") << strays << true << text;
    // This row and the next hold the same 4,396 bytes, of which 4,096 are NULs. Only wholeFile
    // differs: a run of NULs counts as padding when the file is known to end there, and as binary
    // data when more follows.
    QTest::newRow("a short log padded by a crash") << log.left(300) + QByteArray(4096, '\0') << true << text;
    QTest::newRow("padding that does not end the file") << log.left(300) + QByteArray(4096, '\0') << false << binary;
    QTest::newRow("a tone as 16-bit samples") << tone << true << binary;
    QTest::newRow("quiet noise as 16-bit samples") << quiet << false << binary;
    QTest::newRow("digital silence before the rest") << silence << false << binary;
    // FF FE is the little-endian byte order mark, followed by three characters of two bytes each.
    // The length of 8 is given because every second byte of the text is NUL.
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xff\xfeQ\0Z\0""9\0", 8) << true << static_cast<int>(ContentKind::kUtf16Text);
    QTest::newRow("empty") << QByteArray() << true << text;
  }
  void contentKind() {
    QFETCH(QByteArray, head);
    QFETCH(bool, wholeFile);
    QFETCH(int, kind);
    QCOMPARE(static_cast<int>(KindOfContent(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), wholeFile)),
             kind);
  }

  // A log reader refuses a file that holds no text, with the reason and how
  // raw samples are decoded; a log with stray bytes opens.
  void binaryFileIsNoLog() {
    QTemporaryDir dir;
    QByteArray samples;
    for (int i = 0; i < 8000; ++i) {
      const auto v = static_cast<qint16>(3000 * std::sin(i * 0.55));
      samples.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
    }
    // The .txt name is deliberate: the refusal has to come from the content, not from the
    // extension.
    WriteFile(dir.filePath("pass.txt"), samples);
    std::string error;
    QVERIFY(!LogReader::Open(dir.filePath("pass.txt").toStdString(), error));
    // Only two fragments of the message are checked, so its other wording can change without
    // breaking the test.
    QVERIFY2(error.find("neither text nor a recording") != std::string::npos && error.find("--audio-rate") != std::string::npos,
             error.c_str());
    // Of these 38 bytes, 19 are not text: four at the start and fifteen NULs at the end. The file
    // must open all the same.
    WriteFile(dir.filePath("odd.txt"), QByteArray("\x00\xff\x01\x80\r\n", 6) + "9CB9B8B680D0842\r\n" + QByteArray(15, '\0'));
    QVERIFY2(LogReader::Open(dir.filePath("odd.txt").toStdString(), error), error.c_str());
  }

  void infoPath_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("info");
    QTest::newRow("plain") << "/logs/pass1.txt" << "/logs/pass1.info";
    // The name is cut at its first dot, not its last, so "pass.1.txt" loses ".1.txt". Dots in
    // folder names do not count, as the next two rows show.
    QTest::newRow("first dot of the name counts") << "/logs/pass.1.txt" << "/logs/pass.info";
    QTest::newRow("dot in a folder name") << "/logs.2012/pass1.txt" << "/logs.2012/pass1.info";
    QTest::newRow("dot only in a folder name") << "/logs.2012/pass1" << "/logs.2012/pass1.info";
    QTest::newRow("no dot at all") << "/logs/pass1" << "/logs/pass1.info";
    QTest::newRow("relative") << "pass1.txt" << "pass1.info";
    // Here the first dot is also the first character, so nothing is left before it and the result
    // is the log's own path. WriteInfoHeader has to catch that case, see
    // headerNeverReplacesTheLog.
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
    // pass1.txt is never created: the header is written whether or not the log exists.
    const HeaderOutcome outcome = WriteInfoHeader(info.toStdString(), dir.filePath("pass1.txt").toStdString());
    QCOMPARE(int(outcome.result), int(HeaderResult::kWritten));
    // The title line takes 56 characters and its CR LF, the rule below it 56 more, and two CR LF
    // pairs follow: 58 + 56 + 4 = 118 bytes.
    const QByteArray expected = "TIRVO-2 CW Telemetry Decoder   by Open Beacon Tools 2026\r\n" + QByteArray(56, '=') + "\r\n\r\n";
    QCOMPARE(expected.size(), 118);
    QCOMPARE(ReadAll(info), expected);
    // Written through a temporary file that is renamed into place: none is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"pass1.info"});
  }

  // Whatever already sits at the header's path, only a header is ever replaced.
  void headerNeverDestroysAnything_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::newRow("the header itself") << "header" << int(HeaderResult::kWritten);
    QTest::newRow("user's notes") << "notes" << int(HeaderResult::kKeptOtherFile);
    // Being empty does not make a file replaceable; it has to hold the header already.
    QTest::newRow("an empty file") << "empty" << int(HeaderResult::kKeptOtherFile);
    // A link is judged as a link, so it is refused even when the file it leads to holds a genuine
    // header.
    QTest::newRow("link to a header") << "link-to-header" << int(HeaderResult::kNotAFile);
    QTest::newRow("link to notes") << "link-to-notes" << int(HeaderResult::kNotAFile);
    QTest::newRow("dangling link") << "dangling-link" << int(HeaderResult::kNotAFile);
    QTest::newRow("named pipe") << "fifo" << int(HeaderResult::kNotAFile);
    QTest::newRow("folder") << "folder" << int(HeaderResult::kNotAFile);
  }
  void headerNeverDestroysAnything() {
    QFETCH(QString, kind);
    QFETCH(int, result);
    QTemporaryDir dir;
    const QString info = dir.filePath("pass3.info");
    const QString notes = dir.filePath("notes.txt");
    const QByteArray header = QByteArray::fromStdString(InfoHeaderText());
    // The notes and the header copy exist in every row, not just in those that link to them, so
    // the checks at the end can read both each time.
    WriteFile(notes, "my notes on pass 3\n");
    WriteFile(dir.filePath("header-copy"), header);
    if (kind == "header") WriteFile(info, header);
    if (kind == "notes") WriteFile(info, "my notes on pass 3\n");
    if (kind == "empty") WriteFile(info, "");
    if (kind == "link-to-header") QVERIFY(QFile::link(dir.filePath("header-copy"), info));
    if (kind == "link-to-notes") QVERIFY(QFile::link(notes, info));
    if (kind == "dangling-link") QVERIFY(QFile::link(dir.filePath("nowhere"), info));
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(info).constData(), 0600), 0);
    if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("pass3.info"));
    const QFileInfo before(info);

    // Opening a named pipe for writing normally blocks until some process reads from it, so the
    // elapsed time shows whether the call avoided that wait.
    QElapsedTimer clock;
    clock.start();
    const HeaderOutcome outcome = WriteInfoHeader(info.toStdString(), dir.filePath("pass3.txt").toStdString());
    QVERIFY(clock.elapsed() < 1000);  // a named pipe must not wait for a reader
    QCOMPARE(int(outcome.result), result);
    // A reason is given exactly when the header was not written.
    QCOMPARE(outcome.reason.empty(), result == int(HeaderResult::kWritten));

    // Nothing else was touched: the notes, the link and what it leads to stay.
    QCOMPARE(ReadAll(notes), QByteArray("my notes on pass 3\n"));
    QCOMPARE(ReadAll(dir.filePath("header-copy")), header);
    const QFileInfo after(info);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    if (kind == "header") QCOMPARE(ReadAll(info), header);
    if (kind == "notes") QCOMPARE(ReadAll(info), QByteArray("my notes on pass 3\n"));
    if (kind == "empty") QCOMPARE(after.size(), 0);
    // Writing through a dangling link would create the file it points to, so that file must still
    // be absent.
    if (kind == "dangling-link") QVERIFY(!QFileInfo::exists(dir.filePath("nowhere")));
  }

  void headerNeverReplacesTheLog() {
    QTemporaryDir dir;
    // For a log named pass.info, InfoPathFor returns the same path again, so the header would land
    // on the log itself.
    const QString log = dir.filePath("pass.info");
    WriteFile(log, "9C0000000000000\r\n");
    QCOMPARE(int(WriteInfoHeader(InfoPathFor(log.toStdString()), log.toStdString()).result), int(HeaderResult::kIsTheLog));
    QCOMPARE(ReadAll(log), QByteArray("9C0000000000000\r\n"));
  }

  void headerInAReadOnlyFolderIsReported() {
    // The permission bits set below do not hold root back, so the write would succeed and the
    // expected failure would not occur.
    if (::geteuid() == 0) QSKIP("root writes into a read-only folder");
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const HeaderOutcome outcome = WriteInfoHeader(dir.filePath("pass1.info").toStdString(), dir.filePath("pass1.txt").toStdString());
    // The folder becomes writable again before the checks, because a failing QCOMPARE returns at
    // once and QTemporaryDir may need to delete files inside it.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(int(outcome.result), int(HeaderResult::kFailed));
    QVERIFY(!outcome.reason.empty());
  }

  // Only a regular file is a log; anything else is refused at once.
  void openErrors_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // This is the system's own text for a missing file, while the other rows expect sentences of
    // the reader. All are compared in full, so a change of wording has to be made here too.
    QTest::newRow("missing") << "missing.txt" << "No such file or directory";
    QTest::newRow("folder") << "folder.txt" << "It is a folder, not a file.";
    QTest::newRow("named pipe") << "pipe.txt" << "It is not a regular file.";
    QTest::newRow("device") << "/dev/zero" << "It is not a regular file.";
  }
  void openErrors() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0600), 0);
    std::string error;
    QElapsedTimer clock;
    clock.start();
    // A name that starts with a slash, such as /dev/zero, is used as it stands; others are looked
    // up in the temporary folder. Opening a pipe for reading can block until a writer appears,
    // hence the time limit.
    QVERIFY(!LogReader::Open(name.startsWith('/') ? name.toStdString() : dir.filePath(name).toStdString(), error));
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(QString::fromStdString(error), reason);
  }

  // Lines far longer than a read: the frame is found wherever it sits, and the
  // reader holds none of it (the splitter hands such lines on in pieces).
  void longLines_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("frames");
    // 3 << 20 is 3,145,728 bytes. The letter A is also a hex digit, which matters for the last
    // row.
    const QByteArray blanks(3 << 20, ' ');
    const QByteArray letters(3 << 20, 'A');
    QTest::newRow("blanks before a frame") << blanks + kFrame + "\n" << 1;
    QTest::newRow("blanks around a frame") << blanks + kFrame + blanks + "\r\n" + kFrame << 2;
    QTest::newRow("call signs before a frame") << QByteArray("QZ9QXV ").repeated(500000) + kFrame << 1;
    // Five million bytes without a blank: a read whose size is not a multiple of five ends inside
    // a name, which must still be recognised once the next read brings the rest.
    QTest::newRow("names joined across reads") << QByteArray("TIRVO").repeated(1000000) + kFrame << 1;
    // The CR closes the line of letters, so the frame stands on a line of its own. Without it, in
    // the next row, the letters run into the digits and the line holds far more than fifteen, so
    // no frame is expected.
    QTest::newRow("a line of letters, then a frame") << letters + "\r" + kFrame << 1;
    QTest::newRow("letters then a frame on one line") << letters + kFrame << 0;
  }
  void longLines() {
    QFETCH(QByteArray, log);
    QFETCH(int, frames);
    QTemporaryDir dir;
    WriteFile(dir.filePath("long.txt"), log);
    const TelemetryStore store = DecodeFile(dir.filePath("long.txt"));
    QCOMPARE(int(store.FrameCount), frames);
    // Channel 6 comes from the sixth group, D0, which is 208: 1.22 * 16 * 208 + 63 = 4123.16, and
    // divided by 1000 that is 4.12316.
    for (int n = 1; n <= frames; ++n) QCOMPARE(store.Frames(n).Value(6), (1.22 * 16 * 0xD0 + 63) / 1000);
    // The pass that lists a log's frames for the database finds the same ones.
    const auto listed = ListFrames(dir.filePath("long.txt"));
    QCOMPARE(listed.size(), frames);
    // Frames are listed as their bare fifteen digits, without the blanks of the log.
    for (const auto& [frame, line] : listed) QCOMPARE(frame, QByteArray("9CB9B8B680D0842"));
  }

  // Every frame of a log with its line, however many the store could keep.
  void everyFrameWithItsLine() {
    QTemporaryDir dir;
    QByteArray log = "a note\n" + QByteArray(kFrame) + "\r\n\r\nnoise\r" + kFrame + "\n";
    for (int i = 0; i < 150; ++i) log += QByteArray(kFrame) + "\n";
    WriteFile(dir.filePath("pass.txt"), log);
    const auto listed = ListFrames(dir.filePath("pass.txt"));
    QCOMPARE(listed.size(), 152);
    QCOMPARE(listed[0].second, 2LL);
    QCOMPARE(listed[1].second, 5LL);
    QCOMPARE(listed.last().second, 155LL);
    // FrameLinesSeen counts the frames met in the pass, so it has to agree with the listing even
    // if the store keeps fewer.
    QCOMPARE(DecodeFile(dir.filePath("pass.txt")).FrameLinesSeen, 152LL);
  }

  // Every way of cutting a log into reads gives the frames of the whole text.
  void piecesDecodeLikeWholeLines() {
    const QByteArray text = QByteArray("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\r\n"
                                       "TIRQZ9QXVVO 01 02 03 04 05 06 7 8 9\n"
                                       "not a frame\r"
                                       "  tirvo qz9qxv 0a 0b 0c 0d 0e 0f a b c  ");
    TelemetryStore whole;
    DecodeText(whole, text.toStdString());
    QCOMPARE(int(whole.FrameCount), 3);
    for (int chunk = 1; chunk <= text.size(); ++chunk) {
      TelemetryStore pieces;
      // Splitter and sink are driven by hand here, so the pass has to be begun on the store before
      // the first Feed and closed with Finish, without which the unterminated fourth line would
      // not be complete.
      BeginPass(pieces);
      LineSplitter splitter;
      BeaconSink sink(pieces);
      for (qsizetype at = 0; at < text.size(); at += chunk)
        splitter.Feed(std::string_view(text.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(chunk, text.size() - at))), sink);
      splitter.Finish(sink);
      QCOMPARE(pieces.FrameCount, whole.FrameCount);
      for (int n = 1; n <= whole.FrameCount; ++n)
        for (int k = 1; k <= kChannelCount; ++k) QCOMPARE(pieces.Frames(n).Value(k), whole.Frames(n).Value(k));
    }
  }

  // A cancel stops the pass before its next read.
  void cancelStopsBetweenReads() {
    QTemporaryDir dir;
    QByteArray log;
    for (int i = 0; i < 40000; ++i) log += QByteArray(kFrame) + "\r\n";
    WriteFile(dir.filePath("pass.txt"), log);
    std::string error;
    auto reader = LogReader::Open(dir.filePath("pass.txt").toStdString(), error);
    QVERIFY(reader);
    TelemetryStore store;
    // With a frame already in the store, the zero expected below shows that even a cancelled pass
    // clears what an earlier one left.
    DecodeText(store, kFrame);  // an earlier pass's frame
    LogPassProgress progress;
    // The flag is set before the pass starts, so not a single byte may be read.
    progress.cancel = true;
    const LogPassResult result = DecodeLog(*reader, store, &progress);
    QVERIFY(result.cancelled);
    QCOMPARE(store.FrameLinesSeen, 0LL);
    QCOMPARE(progress.bytesRead.load(), 0LL);

    // Without a cancel, the whole log and every byte of it.
    reader = LogReader::Open(dir.filePath("pass.txt").toStdString(), error);
    LogPassProgress full;
    // The same store is used again, and its count must be that of this pass alone. Each line is 23
    // characters and CR LF, so bytesRead has to reach 40,000 * 25 = 1,000,000, endings included.
    QVERIFY(!DecodeLog(*reader, store, &full).cancelled);
    QCOMPARE(store.FrameLinesSeen, 40000LL);
    QCOMPARE(full.bytesRead.load(), static_cast<long long>(log.size()));
  }

  // A log larger than one read, with lines across the read boundaries.
  void readsEveryLineOfALargeLog() {
    QTemporaryDir dir;
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < 20000; ++i) {
      const QByteArray line = "line " + QByteArray::number(i);
      // The endings rotate through CR LF, CR and LF. Each following line starts with a letter, so
      // a lone CR is never followed by an LF that would merge with it.
      bytes += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
      expected << QString::fromLatin1(line);
    }
    WriteFile(dir.filePath("big.txt"), bytes);
    std::string error;
    auto reader = LogReader::Open(dir.filePath("big.txt").toStdString(), error);
    QVERIFY(reader);
    QStringList lines;
    LineSplitter splitter;
    LineCollector keep([&lines](std::string_view l) { lines << QString::fromLatin1(l.data(), static_cast<qsizetype>(l.size())); });
    // ReadChunks returns an empty string on success, and the callback returns true to keep the
    // reading going. One splitter serves all chunks, since it carries a line cut by a boundary
    // over to the next.
    QCOMPARE(QString::fromStdString(reader->ReadChunks([&](std::string_view chunk) {
               splitter.Feed(chunk, keep);
               return true;
             })),
             QString());
    // The last line, number 19,999, ends in a lone CR, so Finish must not add an empty line after
    // it.
    splitter.Finish(keep);
    QCOMPARE(lines, expected);
  }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestInput)
#include "test_input.moc"
