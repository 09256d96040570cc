// test_frame_import.cpp - Importing files of received frames: the command line's CSV and JSON Lines,
// SatNOGS DB's export, bad lines counted, merged without doubles, progress and cancel.
#include <QtTest>

#include <QTemporaryDir>

#include "station/frame_import.h"
#include "station/station_database.h"
#include "tests/support/files.h"

using namespace tirvo;
using tirvo::testing::WriteFile;

namespace {

// Feeds small hand-written exports through FrameFileParser and ParseUtc, then whole files through
// ImportFrameFile into a station database in a temporary directory. The parser tests need no
// database: ParseAll cuts the text into pieces and gathers what the callback receives, so a result
// that depends on where the cuts fall shows up as a difference. The import tests compare the
// returned report with what the database holds afterwards, because a second import of the same
// frames has to add nothing. Expected times are written out as UTC milliseconds, with
// 2026-12-13T10:15Z as 1797156900000.
constexpr const char* kCsvHeader =
    "Frame,Voltage reference (V),Battery top temp (C),Battery bottom temp (C),COM temp (C),Battery Current (mA),"
    "Battery Voltage (V),Clock State,FLASH Main,FLASH Share,FLASH - 300,SW Share,SW - 300,Debris,Reserve Command,"
    "Heater,Operation State,Kill SW-Main,Kill SW-COM,UTC,Line,Raw\r\n";
// These 18 cells fill the channel columns between Frame and UTC. The three rows built from them
// repeat the same readings while Raw goes from D0 to D1 to D2, and the expected frames follow Raw,
// so the readings are not what makes the frame.
constexpr const char* kCsvCells = "2.496,13.96,8.49,2.62,-40.39,4.12,ON,OFF,OFF,OFF,OFF,ON,OFF,OFF,OFF,OFF,ON,OFF";

// The piece length must be above zero, or the loop would never move on. The last piece is cut to
// what is left of the text, and Finish tells the parser that no more will come.
std::vector<ParsedFrame> ParseAll(const QByteArray& text, std::size_t piece, FrameFileParser* out = nullptr) {
  std::vector<ParsedFrame> frames;
  FrameFileParser parser([&](const ParsedFrame& f) { frames.push_back(f); });
  for (qsizetype at = 0; at < text.size(); at += static_cast<qsizetype>(piece)) {
    parser.Feed(std::string_view(text.constData() + at, std::min<std::size_t>(piece, static_cast<std::size_t>(text.size() - at))));
  }
  parser.Finish();
  // The copy is for reading Format, Skipped and FirstBadLines after the call. Its callback still
  // refers to this call's own list of frames, so it must not be fed more text.
  if (out) *out = parser;
  return frames;
}

QByteArray Hex(const char* text) { return QByteArray(text).toHex(); }

}  // namespace

class TestFrameImport : public QObject {
  Q_OBJECT

 private slots:
  void formats_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("frames");  // "CHARS@UTC-ms" or "CHARS@-" without a time
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QList<long long>>("bad");

    // The second row is 65 seconds after the first, hence 1797156965000. The third has an empty
    // UTC cell: the frame is kept, only without a time.
    QTest::newRow("CSV with Raw and UTC")
        << QByteArray(kCsvHeader) + "1," + kCsvCells + ",2026-12-13T10:15Z,3,9CB9B8B680D0842\r\n" + "2," + kCsvCells +
               ",2026-12-13T10:16:05Z,4,9CB9B8B680D1842\r\n" + "3," + kCsvCells + ",,9,9CB9B8B680D2842\r\n"
        << static_cast<int>(FrameFileFormat::kCsv)
        << QStringList{"9CB9B8B680D0842@1797156900000", "9CB9B8B680D1842@1797156965000", "9CB9B8B680D2842@-"} << 0
        << QList<long long>{};
    // Without a Raw column there are no characters to store, so both rows count as skipped. They
    // are not bad lines, as nothing in them is malformed.
    QTest::newRow("CSV of today, without Raw: skipped")
        << QByteArray("Frame,Voltage reference (V),UTC,Line\r\n1,2.496,2026-12-13T10:15Z,3\r\n2,2.5,,4\r\n")
        << static_cast<int>(FrameFileFormat::kCsv) << QStringList{} << 2 << QList<long long>{};
    QTest::newRow("CSV bad lines")
        << QByteArray("UTC,Raw\n2026-12-13T10:15Z,9CB9B8B680D0842\n\"open quote,9CB9B8B680D0842\n"
                      "2026-13-13T10:15Z,9CB9B8B680D0842\n2026-12-13T10:15Z,9CB9B8B680D08\n"
                      "2026-12-13T10:17Z,\"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\"\n,\n")
        << static_cast<int>(FrameFileFormat::kCsv)
        << QStringList{"9CB9B8B680D0842@1797156900000", "9CB9B8B680D0842@1797157020000"} << 1
        << QList<long long>{3, 4, 5};
    // The earliest time taken is the start of 1957, which lies before 1970 and so is negative:
    // 4748 days of 86400000 ms make -410227200000. One second earlier is a bad line, and so is the
    // year 9999.
    QTest::newRow("times no reception can have")
        << QByteArray("UTC,Raw\n1900-01-01T00:00:00Z,9CB9B8B680D0842\n1956-12-31T23:59:59Z,9CB9B8B680D1842\n"
                      "1957-01-01T00:00Z,9CB9B8B680D2842\n9999-12-31T23:59:59Z,9CB9B8B680D3842\n")
        << static_cast<int>(FrameFileFormat::kCsv) << QStringList{"9CB9B8B680D2842@-410227200000"} << 0
        << QList<long long>{2, 3, 5};
    QTest::newRow("JSON Lines")
        << QByteArray("{\"frame\":1,\"utc\":\"2026-12-13T10:15:32Z\",\"line\":3,\"raw\":\"9CB9B8B680D0842\"}\n"
                      "{\"frame\":2,\"utc\":null,\"line\":4,\"raw\":\"9cb9b8b680d1842\"}\n"
                      "{\"frame\":3,\"utc\":null,\"line\":5}\n"
                      "{\"frame\":4,\"utc\":\"yesterday\",\"raw\":\"9CB9B8B680D0842\"}\n"
                      "{\"frame\":5,\"raw\":\"9CB9B8B680D0842\"\n"
                      "[1,2]\n"
                      "{\"raw\":15}\n")
        << static_cast<int>(FrameFileFormat::kJsonLines)
        << QStringList{"9CB9B8B680D0842@1797156932000", "9CB9B8B680D1842@-"} << 1 << QList<long long>{4, 5, 6, 7};
    QTest::newRow("SatNOGS export")
        << QByteArray("timestamp|frame\r\n2026-12-13 10:15:32|") + Hex("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2") +
               "\r\n2026-12-13T10:16:00.250Z|" + Hex("qz9qxv tirvo 9c b9 b8 b6 80 d1 8 4 2") +
               "\r\n2026-12-13 10:17:00|" + Hex("QZ9QXV TIRVO 9C B9 B8") + "\r\n2026-12-13 10:18:00|zz\r\n" +
               "2026-12-13 10:18:00|ABC\r\n\r\nnot a line\r\n"
        << static_cast<int>(FrameFileFormat::kSatnogs)
        << QStringList{"9CB9B8B680D0842@1797156932000", "9CB9B8B680D1842@1797156960250"} << 0
        << QList<long long>{4, 5, 6, 8};
  }
  // Each format read in one piece and byte by byte gives the same frames,
  // the bad lines by their numbers, the rows without characters skipped.
  void formats() {
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QFETCH(QStringList, frames);
    QFETCH(int, skipped);
    QFETCH(QList<long long>, bad);
    // The first size takes the text in one go, 1 puts a cut between every two bytes, and 7 cuts at
    // shifting places, such as inside a time or a frame.
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(1), std::size_t(7)}) {
      FrameFileParser parser([](const ParsedFrame&) {});
      const auto parsed = ParseAll(text, piece, &parser);
      QStringList got;
      for (const ParsedFrame& f : parsed) {
        got << QString::fromLatin1(f.Frame().data(), 15) + '@' + (f.utc ? QString::number(f.utc->ms) : QString("-"));
      }
      QCOMPARE(got, frames);
      QCOMPARE(static_cast<int>(parser.Format()), format);
      QCOMPARE(parser.Skipped(), static_cast<long long>(skipped));
      QCOMPARE(QList<long long>(parser.FirstBadLines().begin(), parser.FirstBadLines().end()), bad);
    }
  }

  void times_data() {
    QTest::addColumn<QString>("text");
    // A valid time before 1970 cannot be a row here, because its negative value would be taken for
    // this marker.
    QTest::addColumn<qint64>("ms");  // -1: not a time
    QTest::addColumn<bool>("minuteOnly");
    QTest::newRow("minute") << "2026-12-13T10:15Z" << qint64(1797156900000) << true;
    QTest::newRow("seconds") << "2026-12-13T10:15:32Z" << qint64(1797156932000) << false;
    QTest::newRow("milliseconds, blank") << "2026-12-13 10:15:32.25" << qint64(1797156932250) << false;
    QTest::newRow("offset zero") << "2026-12-13T10:15:32+00:00" << qint64(1797156932000) << false;
    // A time in another zone is refused, not converted: shifting it by two hours is not an
    // accepted result.
    QTest::newRow("another zone") << "2026-12-13T10:15:32+02:00" << qint64(-1) << false;
    QTest::newRow("31 April") << "2026-04-31T10:15Z" << qint64(-1) << false;
    QTest::newRow("hour 24") << "2026-12-13T24:00Z" << qint64(-1) << false;
    QTest::newRow("cut short") << "2026-12-13T10:1" << qint64(-1) << false;
    QTest::newRow("dot without digits") << "2026-12-13T10:15:32.Z" << qint64(-1) << false;
    QTest::newRow("a date alone is no moment") << "2026-12-13" << qint64(-1) << false;
  }
  void times() {
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QFETCH(bool, minuteOnly);
    const auto t = ParseUtc(text.toStdString());
    QCOMPARE(t.has_value(), ms >= 0);
    if (t) {
      QCOMPARE(t->ms, ms);
      QCOMPARE(t->minuteOnly, minuteOnly);
    }
  }

  // Importing the same frames again, or the same frames from another
  // format, adds nothing; the SatNOGS text is kept as heard.
  void mergedWithoutDoubles() {
    // The directory is declared before the database so that it is destroyed after it, once the
    // file has been closed.
    QTemporaryDir dir;
    auto opened = StationDatabase::Open(dir.filePath("station.sqlite").toStdString());
    QVERIFY(opened.ok());
    StationDatabase& db = *opened.value;
    const QString csv = dir.filePath("pass.csv");
    WriteFile(csv, QByteArray("UTC,Raw\n2026-12-13T10:15:32Z,9CB9B8B680D0842\n2026-12-13T10:16:32Z,9CB9B8B680D1842\n,9CB9B8B680D2842\n"));
    const QString satnogs = dir.filePath("satnogs.txt");
    WriteFile(satnogs, "2026-12-13 10:15:32|" + Hex("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2") + "\n2026-12-13 10:17:32|" +
                           Hex("QZ9QXV TIRVO 9C B9 B8 B6 80 D3 8 4 2") + "\n");
    auto first = ImportFrameFile(db, csv.toStdString(), {FrameFileFormat::kUnknown, "DL1ABC", {}, nullptr, 20000});
    QVERIFY2(first.ok(), first.error.message.c_str());
    QCOMPARE(first.value.frames, 3LL);
    QCOMPARE(first.value.added, 3LL);
    // The third frame has no time, and it too must be recognised as already stored. This call does
    // not pass the station name given the first time, and that must not make the frames new.
    QCOMPARE(ImportFrameFile(db, csv.toStdString()).value.added, 0LL);
    const auto other = ImportFrameFile(db, satnogs.toStdString());
    QCOMPARE(other.value.format, FrameFileFormat::kSatnogs);
    QCOMPARE(other.value.frames, 2LL);
    // The D0 frame at 10:15:32 came in with the CSV, so only D3 is new. Three and one make the
    // four counted below.
    QCOMPARE(other.value.added, 1LL);
    QCOMPARE(db.FrameCount().value, 4LL);
    std::string heard;
    // Both ends of the range are the same millisecond, 10:17:32, so the range includes its ends
    // and picks out just the D3 frame.
    db.ForEachFrame(1797157052000, 1797157052000, [&](const StoredFrame& f) {
      heard = f.heard;
      return true;
    }, true);
    QCOMPARE(heard, std::string("QZ9QXV TIRVO 9C B9 B8 B6 80 D3 8 4 2"));
  }

  // Progress runs up to the file's size; a cancel stops the import with what was stored kept.
  void progressAndCancel() {
    QTemporaryDir dir;
    auto opened = StationDatabase::Open(dir.filePath("station.sqlite").toStdString());
    StationDatabase& db = *opened.value;
    QByteArray text;
    // The characters are the same on every line and only the time moves on, by a second. Frames
    // that differ in time alone must therefore count as different. A line is 51 bytes, which makes
    // about 3 MB.
    for (int i = 0; i < 60000; ++i) {
      text += QDateTime::fromSecsSinceEpoch(1797156900LL + i, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss").toLatin1() + '|' +
              Hex("9CB9B8B680D0842") + '\n';
    }
    const QString path = dir.filePath("big.txt");
    WriteFile(path, text);
    std::atomic<bool> cancel{false};
    long long lastRead = 0, total = 0;
    int calls = 0;
    ImportOptions options;
    options.batch = 1000;
    options.cancel = &cancel;
    options.progress = [&](long long read, long long size) {
      lastRead = read;
      total = size;
      // Cancelling from the first progress call stops the import at a known early point, without
      // depending on timing.
      if (++calls == 1) cancel = true;
    };
    const auto report = ImportFrameFile(db, path.toStdString(), options);
    QVERIFY(report.ok());
    QVERIFY(report.value.cancelled);
    QCOMPARE(total, static_cast<long long>(text.size()));
    QVERIFY(lastRead < total);
    QVERIFY(report.value.added > 0);
    QCOMPARE(db.FrameCount().value, report.value.added);
    // Again without cancelling: the rest comes in, nothing twice.
    cancel = false;
    options.progress = [&](long long read, long long) { lastRead = read; };
    const auto rest = ImportFrameFile(db, path.toStdString(), options);
    QVERIFY(!rest.value.cancelled);
    // The total is left over from the cancelled run, as this run's callback sets only the bytes
    // read. The last report has to reach the file's full size.
    QCOMPARE(lastRead, total);
    QCOMPARE(db.FrameCount().value, 60000LL);
  }

  void notAFile() {
    QTemporaryDir dir;
    auto opened = StationDatabase::Open(dir.filePath("station.sqlite").toStdString());
    // A directory and a missing file must give different problems.
    QCOMPARE(ImportFrameFile(*opened.value, dir.path().toStdString()).error.problem, DbProblem::kNotAFile);
    QCOMPARE(ImportFrameFile(*opened.value, dir.filePath("missing.csv").toStdString()).error.problem, DbProblem::kCannotOpen);
  }
};

// No window is shown here, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestFrameImport)
#include "test_frame_import.moc"
