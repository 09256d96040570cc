// test_decoder.cpp - Channel table, frame store, line cleaning, field parsing and calibration.
#include <QtTest>

#include <algorithm>
#include <random>

#include "decoder/display_text.h"
#include "decoder/line_cleaner.h"
#include "decoder/live_pass.h"
#include "decoder/telemetry.h"
#include "tests/support/reference_clean.h"

using namespace tirvo;

namespace {
// The beacon line every operator learns the format from, and its cleaned frame.
constexpr const char* kWorkedLine = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2";

// A 15-character frame with every analog field at `hh` and every digit at `d`.
std::string UniformFrame(const char* hh, char d) {
  // Six two-character fields and three digits make 15 characters, so hh has to be exactly two
  // characters long. "01" with 'F' gives 010101010101FFF.
  std::string f;
  for (int i = 0; i < 6; ++i) f += hh;
  return f + std::string(3, d);
}

// A frame whose first field is h (0..255) and whose other characters are 0.
std::string FrameWithFirstField(int h) {
  // Two hex digits and 13 zeros make 15 characters. Above 255 the first part would grow to three
  // digits, and the 16-character line would no longer be a frame.
  char f[32];
  std::snprintf(f, sizeof f, "%02x0000000000000", h);
  return f;
}
// A line of up to 13 random pieces. Zeros belong to no removal, so padding
// every other line with them makes most of those clean to exactly a frame
// and puts the cleaned text to the test.
template <std::size_t N>
std::string RandomLine(std::mt19937& rng, const std::string (&pieces)[N], int round) {
  std::string line;
  const int count = static_cast<int>(rng() % 14);
  for (int i = 0; i < count; ++i) line += pieces[rng() % N];
  // The min keeps this unsigned subtraction from wrapping when the line already cleans to more
  // than a frame; such a line gets no padding. A line that cleans to 9 characters is 6 short and
  // gets 6 zeros.
  const std::size_t shortBy = kFrameLength - std::min(kFrameLength, reference::Clean(line).size());
  if (round % 2 == 0) line.append(shortBy, '0');
  return line;
}
}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot named without that ending. A test that needs a store makes its own, so the tests do
// not depend on the order they run in.
class TestDecoder : public QObject {
  Q_OBJECT

 private slots:
  void startsEmpty() {
    TelemetryStore store;
    QCOMPARE(store.FrameCount, 0);
    // Frames and channels are both numbered from 1. Every slot can be read whatever FrameCount
    // says, so the loop covers the whole store while the count is still 0.
    for (int n = 1; n <= kFrameCapacity; ++n)
      for (int k = 1; k <= kChannelCount; ++k) QCOMPARE(store.Frames(n).Value(k), 0.0);
  }

  // The rows sit at the edges of the channel table: 1 and 6 bound the analog channels, 7 and 18
  // the status channels. The status rows expect an empty unit.
  void catalogue_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");
    QTest::newRow("first analog") << 1 << "Voltage reference" << "V";
    QTest::newRow("current in mA") << 5 << "Battery Current" << "mA";
    QTest::newRow("last analog") << 6 << "Battery Voltage" << "V";
    QTest::newRow("first status, no unit") << 7 << "Clock State" << "";
    QTest::newRow("name with blanks and dash") << 10 << "FLASH - 300" << "";
    QTest::newRow("last status") << 18 << "Kill SW-COM" << "";
  }
  void catalogue() {
    QFETCH(int, k);
    QFETCH(QString, label);
    QFETCH(QString, unit);
    TelemetryStore store;
    InitChannels(store);
    QCOMPARE(QString::fromStdString(store.Channels(k).Label), label);
    QCOMPARE(QString::fromStdString(store.Channels(k).Unit), unit);
  }

  // Each field is a raw byte put through its channel's calibration. Channel 1 reads 9C, which is
  // 156, and 156 * 16 / 1000 = 2.496. Channel 5 reads 80, which is 128, and with the end points in
  // calibrationRange_data a straight line gives -3283.464 + 127 * 25.536 = -40.392.
  void workedExample_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1 voltage reference") << 1 << 2.496 << "2.50";
    QTest::newRow("2 battery top") << 2 << 13.96077852390954 << "13.96";
    QTest::newRow("3 battery bottom") << 3 << 8.493758762313519 << "8.49";
    QTest::newRow("4 COM temp") << 4 << 2.6158505807834445 << "2.62";
    QTest::newRow("5 battery current") << 5 << -40.391999999999825 << "-40.39";
    QTest::newRow("6 battery voltage") << 6 << 4.1231599999999995 << "4.12";
    // Each status digit covers four channels, highest bit first. 8 is 1000 for channels 7 to 10, 4
    // is 0100 for 11 to 14, and 2 is 0010 for 15 to 18.
    const double bits[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int k = 7; k <= 18; ++k)
      QTest::addRow("%d status bit", k) << k << bits[k - 7] << QString::fromStdString(StateWord(k, bits[k - 7]));
  }
  void workedExample() {
    QFETCH(int, k);
    QFETCH(double, value);
    QFETCH(QString, shown);
    // The same line in upper and in lower case must give the same cleaned text and values. Each
    // variant gets a new store, so the count is 1 both times.
    for (const char* line : {kWorkedLine, "qz9qxv tirvo 9c b9 b8 b6 80 d0 8 4 2"}) {
      TelemetryStore store;
      DecodeBeaconLine(store, line);
      QCOMPARE(store.FrameCount, 1);
      QCOMPARE(QString::fromStdString(store.CurrentLine), QString("9CB9B8B680D0842"));
      const double got = store.Frames(1).Value(k);
      // Seventeen significant digits are enough to tell any two doubles apart, so a failure shows
      // the exact value. The default of six could print the same text for different values.
      QVERIFY2(std::abs(got - value) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
      if (IsAnalogChannel(k)) QCOMPARE(QString::fromStdString(FormatFixed2(got)), shown);
    }
  }

  // Acceptance depends only on the length after cleaning: exactly 15 characters make a frame,
  // whatever they are, which is why fifteen letters pass. The call sign goes first, then the name,
  // then the blanks, each in a single pass, and the later rows pin down that order.
  void acceptance_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isFrame");
    QTest::addColumn<QByteArray>("cleaned");
    QTest::newRow("worked example") << QByteArray(kWorkedLine) << true << QByteArray("9CB9B8B680D0842");
    QTest::newRow("bare frame") << QByteArray("9CB9B8B680D0842") << true << QByteArray("9CB9B8B680D0842");
    QTest::newRow("14 characters") << QByteArray("9CB9B8B680D084") << false << QByteArray();
    QTest::newRow("16 characters") << QByteArray("9CB9B8B680D08421") << false << QByteArray();
    // Blanks go last, so the call sign search still sees the blank and finds no match. The six
    // letters stay, and 6 + 15 = 21 characters are no frame.
    QTest::newRow("call sign broken by a blank stays")
        << QByteArray("QZ9 QXV 9CB9B8B680D0842") << false << QByteArray();
    QTest::newRow("14 characters after call sign and name")
        << QByteArray("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4") << false << QByteArray();
    QTest::newRow("only call sign and name") << QByteArray("QZ9QXV TIRVO") << false << QByteArray();
    QTest::newRow("empty line") << QByteArray() << false << QByteArray();
    QTest::newRow("fifteen letters") << QByteArray("abcdefghijklmno") << true << QByteArray("ABCDEFGHIJKLMNO");
    QTest::newRow("tab is not a blank") << QByteArray("9CB9B8B6\t80D0842") << false << QByteArray();
    // Taking out the call sign joins TIR and VO. The name is searched for after that, so the
    // joined name goes too and 15 characters remain.
    QTest::newRow("name revealed by call sign removal is removed")
        << QByteArray("TIRQZ9QXVVO9CB9B8B680D0842") << true << QByteArray("9CB9B8B680D0842");
    // The complete call sign starts at the sixth character. Removing it joins QZ9QX and V into a
    // new one, which stays because the pass does not go back over text it has already dealt with.
    QTest::newRow("call sign formed by its own removal stays")
        << QByteArray("QZ9QXQZ9QXVVABCDEFGHI") << true << QByteArray("QZ9QXVABCDEFGHI");
    QTest::newRow("name completed by a call sign removal four places on")
        << QByteArray("TIRVQZ9QXVO9CB9B8B680D0842") << true << QByteArray("9CB9B8B680D0842");
    QTest::newRow("call sign formed by blank removal stays")
        << QByteArray("QZ9QX V123456789") << true << QByteArray("QZ9QXV123456789");
    // The first Q looks like the start of a call sign, but the match has to begin again at the
    // second Q. A matcher that dropped both on the mismatch would miss the call sign.
    QTest::newRow("overlapping call sign prefix")
        << QByteArray("QQZ9QXV9CB9B8B680D084") << true << QByteArray("Q9CB9B8B680D084");
    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the
    // 9CB9... would become part of the last escape.
    QTest::newRow("non-ASCII bytes are not upper-cased")
        << QByteArray("\xe9\xe9\xe9" "9CB9B8B680D0") << true << QByteArray("\xe9\xe9\xe9" "9CB9B8B680D0");
    // The explicit length of 15 is needed because a QByteArray built from a plain C string ends at
    // the first NUL, which would leave 14 characters.
    QTest::newRow("NUL is an ordinary character")
        << QByteArray("9CB9B8B680D084\0", 15) << true << QByteArray("9CB9B8B680D084\0", 15);
  }
  void acceptance() {
    QFETCH(QByteArray, line);
    QFETCH(bool, isFrame);
    QFETCH(QByteArray, cleaned);
    TelemetryStore store;
    // The view is built with its size so that a NUL inside the line reaches the decoder. For a
    // rejected line the expected text is empty, as the store is new and CurrentLine must not be
    // filled.
    DecodeBeaconLine(store, std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    QCOMPARE(store.FrameCount, isFrame ? 1 : 0);
    QCOMPARE(QByteArray::fromStdString(store.CurrentLine), cleaned);
  }

  // The one-pass cleaning against its literal definition: upper case, then
  // three separate left-to-right removals, on lines crowded with pieces of
  // the call sign and the name.
  void cleaningMatchesThreeSeparatePasses() {
    // The fixed seed makes every run produce the same lines, so a reported failure can be
    // repeated.
    std::mt19937 rng(7);
    // The characters `, {, @ and [ lie directly outside the ranges a-z and A-Z. The bytes f1, f4
    // and d1 are q, t and Q with the top bit set, so a case change or comparison that ignores that
    // bit would show up here.
    const std::string pieces[] = {"Q", "Z", "9", "X", "V", "T", "I", "R", "O", " ", "q", "t", "v", "o",
                                  "QZ9QXV", "qz9qxv", "TIRVO", "tirvo", "QZ9", "QXV", "TIR", "TIRV", "VO", "A", "\t",
                                  // bytes next to the letters, which upper-casing must leave alone
                                  "`", "{", "@", "[", "\xf1", "\xf4", "\xd1", "a", "z"};
    int frames = 0;
    for (int round = 0; round < 300000; ++round) {
      const std::string line = RandomLine(rng, pieces, round);
      const std::string expected = reference::Clean(line);
      TelemetryStore store;
      DecodeBeaconLine(store, line);
      const bool frame = expected.size() == kFrameLength;
      frames += frame;
      // The cleaned text is compared only for a frame; for any other line the count staying at 0
      // is the whole check.
      if (store.FrameCount != (frame ? 1 : 0) || (frame && store.CurrentLine != expected))
        QFAIL(qPrintable(QStringLiteral("line \"%1\" cleans to \"%2\"").arg(QString::fromStdString(line), QString::fromStdString(expected))));
    }
    // Guards against an empty success: if the generator rarely produced frames, the comparison of
    // the cleaned text would hardly run.
    QVERIFY(frames > 100000);
  }

  // The streaming cleaner, fed a line in pieces of every size, gives what
  // the definition gives for the whole line.
  void piecesCleanLikeTheWholeLine() {
    std::mt19937 rng(11);
    const std::string pieces[] = {"Q", "Z", "9", "X", "V", "T", "I", "R", "O", " ", "   ", "q", "t",
                                  "QZ9QXV", "qz9qxv", "TIRVO", "tirvo", "QZ9", "QXV", "TIR", "TIRV", "VO", "A", "\xf1"};
    int frames = 0;
    for (int round = 0; round < 60000; ++round) {
      const std::string line = RandomLine(rng, pieces, round);
      const std::string expected = reference::Clean(line);
      // Sizes run from 1 to 7. Anything below 6 is sure to split a call sign across calls to Feed,
      // so a partial match has to survive from one call to the next.
      const std::size_t piece = 1 + rng() % 7;
      LineCleaner cleaner;
      for (std::size_t at = 0; at < line.size(); at += piece) cleaner.Feed(std::string_view(line).substr(at, piece));
      const std::string cleaned(cleaner.Finish());
      const bool frame = expected.size() == kFrameLength;
      frames += frame;
      // Finish returns empty text both for a line that is too short and for one that is too long,
      // and TooLong tells them apart: 14 characters give false, 16 give true.
      if (cleaned != (frame ? expected : std::string()) || cleaner.TooLong() != (expected.size() > kFrameLength))
        QFAIL(qPrintable(QStringLiteral("line \"%1\" in pieces of %2 cleans to \"%3\"")
                             .arg(QString::fromStdString(line)).arg(piece).arg(QString::fromStdString(expected))));
    }
    QVERIFY(frames > 20000);
  }

  // Reset starts a new line: nothing held for a call sign or a name carries over.
  void cleanerResetForgetsTheLine() {
    LineCleaner cleaner;
    // The line ends in QZ9QX, a call sign lacking only its V. With no V to come, those five
    // characters count as text, and 15 + 5 = 20 is too long.
    cleaner.Feed("9CB9B8B680D0842QZ9QX");
    QCOMPARE(cleaner.Finish(), std::string_view());
    cleaner.Reset();
    // This V would complete the call sign if QZ9QX were still held, and only 14 characters would
    // remain. After Reset it is an ordinary character and the line is a frame of 15.
    cleaner.Feed("V9CB9B8B680D084");
    QCOMPARE(cleaner.Finish(), std::string_view("V9CB9B8B680D084"));
  }

  // A followed capture's pass: frames carry their time, the newest 100 are
  // kept, a long gap starts a new pass.
  void livePass_data() {
    // The first frame kept is frames - count + 1: for 250 frames that is 250 - 100 + 1 = 151.
    // After the gap the count of lines seen starts again as well, so 130 frames with a gap after
    // 120 leave 10 seen, beginning with 121.
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("gapAfter");  // frame after which a long gap comes, 0 for none
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstField");
    QTest::addColumn<int>("seen");
    QTest::newRow("a few") << 5 << 0 << 5 << 1 << 5;
    QTest::newRow("exactly full") << 100 << 0 << 100 << 1 << 100;
    QTest::newRow("one more than full") << 101 << 0 << 100 << 2 << 101;
    QTest::newRow("250 frames") << 250 << 0 << 100 << 151 << 250;
    QTest::newRow("gap after 120") << 130 << 120 << 10 << 121 << 10;
  }
  void livePass() {
    QFETCH(int, frames);
    QFETCH(int, gapAfter);
    QFETCH(int, count);
    QFETCH(int, firstField);
    QFETCH(int, seen);
    TelemetryStore store;
    std::int64_t t = 1797156900;
    for (int i = 1; i <= frames; ++i) {
      // Room for 15 characters and the closing NUL. The first field carries the frame's number,
      // which lets the checks below tell which frame landed in which slot.
      char frame[16];
      std::snprintf(frame, sizeof frame, "%02XB9B8B680D0842", i % 256);
      // The long step comes before frame gapAfter + 1. Without the test for 0, a row with no gap
      // would match at i = 1.
      t += (i == gapAfter + 1 && gapAfter > 0) ? kNewPassGapSeconds + 1 : 60;
      const LiveResult r = AddLiveFrame(store, frame, ReceptionTime{t, true, 1});
      QVERIFY(r != LiveResult::kNoFrame);
    }
    QCOMPARE(int(store.FrameCount), count);
    QCOMPARE(store.FrameLinesSeen, static_cast<long long>(seen));
    // Undoes channel 1's calibration of 16 / 1000 per count to get the raw field back: 2.416 *
    // 1000 / 16 = 151.
    QCOMPARE(store.Frames(1).Value(1) * 1000 / 16, double(firstField));
    QCOMPARE(store.Frames(store.FrameCount).Value(1) * 1000 / 16, double(frames % 256));
    QCOMPARE(store.Frames(store.FrameCount).Received->unixSeconds, t);
    // A gap just short of the limit stays in the pass; a beacon that is no frame changes nothing.
    QCOMPARE(AddLiveFrame(store, "not a frame", ReceptionTime{t + 1, true, 1}), LiveResult::kNoFrame);
    QCOMPARE(int(store.FrameCount), count);
  }

  // A frame with no known time carries none, and never begins a new pass:
  // only two known times tell a gap.
  void livePassFrameWithoutTime() {
    TelemetryStore store;
    QCOMPARE(AddLiveFrame(store, "01B9B8B680D0842", ReceptionTime{1000, false, 0}), LiveResult::kAdded);
    QCOMPARE(AddLiveFrame(store, "02B9B8B680D0842", std::nullopt), LiveResult::kAdded);
    QVERIFY(!store.Frames(2).Received.has_value());
    // Measured from the first frame this is 60 seconds past the limit. The frame is still added to
    // the same pass, so the gap is taken from the frame directly before it and not from the last
    // frame that had a time.
    QCOMPARE(AddLiveFrame(store, "03B9B8B680D0842", ReceptionTime{1000 + kNewPassGapSeconds + 60, false, 0}),
             LiveResult::kAdded);  // the last frame's time is unknown: no gap can be told
    QCOMPARE(int(store.FrameCount), 3);
  }

  // A zero field keeps the latest reading, also once the frames roll.
  void livePassZeroFieldKeepsTheLatestReading() {
    TelemetryStore store;
    for (int i = 0; i < 100; ++i) AddLiveFrame(store, "01B9B8B680D0842", ReceptionTime{i, false, 0});
    // Fields 2 to 5 are zero here. This is frame 101, so the others move down one slot: the former
    // newest is now in slot 99 and this one in slot 100.
    AddLiveFrame(store, "0100000000D0842", ReceptionTime{200, false, 0});
    QCOMPARE(store.Frames(100).Value(2), store.Frames(99).Value(2));
    // A text pass fills slots without times: an earlier time never lingers.
    QVERIFY(store.Frames(1).Received.has_value());
    BeginPass(store);
    DecodeBeaconLine(store, "9CB9B8B680D0842");
    QCOMPARE(int(store.FrameCount), 1);
    QVERIFY(!store.Frames(1).Received.has_value());
  }

  void rejectedLineChangesNothing() {
    TelemetryStore store;
    DecodeBeaconLine(store, kWorkedLine);
    // Sixteen characters, one too many. Slot 2, where a second frame would have gone, must still
    // hold its initial 0.
    DecodeBeaconLine(store, "9CB9B8B680D08421");
    QCOMPARE(store.FrameCount, 1);
    QCOMPARE(store.Frames(2).Value(1), 0.0);
  }

  // BeginPass sets the count back but leaves the slot values, so the second frame is written over
  // slot 1. Channel 1 takes its zero as a reading, channels 2 to 6 treat zero as no reading and
  // keep the old value, and status bits are always written, so the ones from 842 are cleared.
  void zeroFieldsKeepEarlierValuesButChannelOneIsSet() {
    TelemetryStore store;
    DecodeBeaconLine(store, kWorkedLine);
    BeginPass(store);
    DecodeBeaconLine(store, "000000000000000");
    QCOMPARE(store.FrameCount, 1);
    QCOMPARE(store.Frames(1).Value(1), 0.0);
    QCOMPARE(store.Frames(1).Value(2), 13.96077852390954);
    QCOMPARE(store.Frames(1).Value(6), 4.1231599999999995);
    for (int k = 7; k <= 18; ++k) QCOMPARE(store.Frames(1).Value(k), 0.0);
  }

  // Reading stops at the first character that is not a hex digit, after an optional 0x or &h in
  // either case. FFFF is taken as a signed 16-bit pattern, 65535 - 65536 = -1. Longer values must
  // fit 16 bits when read as signed 32-bit numbers: 10000 is 65536 and gives 0, while FFFFFFFF is
  // -1 and fits.
  void hexToInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("digit then non-hex") << QByteArray("1G") << 1;
    QTest::newRow("non-hex first") << QByteArray("G1") << 0;
    QTest::newRow("0x prefix alone") << QByteArray("0x") << 0;
    QTest::newRow("&h prefix alone") << QByteArray("&h") << 0;
    QTest::newRow("0X prefix") << QByteArray("0X1f") << 31;
    QTest::newRow("&H prefix") << QByteArray("&Hff") << 255;
    QTest::newRow("lower-case digits") << QByteArray("ff") << 255;
    QTest::newRow("one digit") << QByteArray("A") << 10;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("leading zero is a digit") << QByteArray("0F") << 15;
    QTest::newRow("four digits form a 16-bit pattern") << QByteArray("FFFF") << -1;
    QTest::newRow("largest positive") << QByteArray("7FFF") << 32767;
    QTest::newRow("too large for 16 bits") << QByteArray("10000") << 0;
    QTest::newRow("leading zeros do not count") << QByteArray("0000FFFF") << -1;
    QTest::newRow("32-bit minus one fits") << QByteArray("FFFFFFFF") << -1;
    QTest::newRow("more than 32 bits") << QByteArray("123456789") << 0;
  }
  void hexToInt() {
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(int(HexToInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))), value);
  }

  // Each calibration at its lowest (h = 01) and highest (h = FF) raw value.
  // The fields of a frame read as HexToInt reads them, for every pair of bytes.
  void fieldsReadAsHexToInt() {
    std::string frame(kFrameLength, '0');
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // Analog field 3 counts from 1 and starts at offset 2 * (3 - 1) = 4. Status digit 1 counts
        // from 0, so it is the second of the three, at offset 13. Trying all byte pairs includes
        // ones like 0x and &h, which HexToInt takes as prefixes.
        frame[4] = static_cast<char>(a);
        frame[5] = static_cast<char>(b);
        frame[13] = static_cast<char>(a);
        const int expected = HexToInt(std::string_view(frame).substr(4, 2));
        if (AnalogField(frame, 3) != expected) QFAIL(qPrintable(QStringLiteral("field %1 %2").arg(a).arg(b)));
        // The digit depends on a alone, so one check for each a is enough.
        if (b == 0 && StatusDigit(frame, 1) != HexToInt(std::string_view(frame).substr(13, 1)))
          QFAIL(qPrintable(QStringLiteral("digit %1").arg(a)));
      }
    }
  }

  // The lowest raw value is 1 and not 0, because a zero in fields 2 to 6 means no new reading. For
  // channel 1 the ends are 1 * 16 / 1000 = 0.016 and 255 * 16 / 1000 = 4.08.
  void calibrationRange_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::newRow("1 voltage reference") << 1 << 0.016 << 4.08;
    QTest::newRow("2 battery top") << 2 << -18442.73594878043 << 2003.590494272772;
    QTest::newRow("3 battery bottom") << 3 << -75573.55825714335 << 5153.701222714852;
    QTest::newRow("4 COM temp") << 4 << -63600.710253641264 << 4812.4742467149335;
    QTest::newRow("5 battery current") << 5 << -3283.464 << 3202.6800000000003;
    QTest::newRow("6 battery voltage") << 6 << 0.08252 << 5.0405999999999995;
  }
  void calibrationRange() {
    QFETCH(int, k);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    TelemetryStore store;
    DecodeBeaconLine(store, UniformFrame("01", '0'));
    DecodeBeaconLine(store, UniformFrame("ff", 'F'));
    QVERIFY(std::abs(store.Frames(1).Value(k) - lowest) < 1e-9);
    QVERIFY(std::abs(store.Frames(2).Value(k) - highest) < 1e-9);
  }

  void statusBitsAllSetAndAllClear() {
    TelemetryStore store;
    // F is 1111, so three of them set all twelve status channels. The frame of zeros comes second
    // to show that a cleared bit is written and not carried over from the frame before.
    DecodeBeaconLine(store, UniformFrame("01", 'F'));
    DecodeBeaconLine(store, UniformFrame("01", '0'));
    for (int k = 7; k <= 18; ++k) {
      QCOMPARE(store.Frames(1).Value(k), 1.0);
      QCOMPARE(store.Frames(2).Value(k), 0.0);
    }
  }

  void slotsKeepAnEarlierPassesValues() {
    TelemetryStore store;
    for (int i = 1; i <= 8; ++i) DecodeBeaconLine(store, FrameWithFirstField(i));
    BeginPass(store);
    for (int i = 0; i < 5; ++i) DecodeBeaconLine(store, kWorkedLine);
    QCOMPARE(store.FrameCount, 5);
    // The second pass fills only slots 1 to 5, so 6 to 8 still hold the first pass; slot 6 reads
    // 16 * 6 / 1000 = 0.096. FrameCount is what tells current slots from old ones.
    for (int n = 6; n <= 8; ++n) QCOMPARE(store.Frames(n).Value(1), 16.0 * n / 1000);
    QCOMPARE(store.Frames(5).Value(1), 2.496);
  }

  // More frame lines than slots: the first 100 stay exactly, the rest are
  // only counted, and no slot outside the store is ever addressed.
  void storeLimit() {
    TelemetryStore store;
    // Fills every slot with non-zero readings first, so that the zero fields of the next pass have
    // something to keep.
    for (int n = 1; n <= 100; ++n) DecodeBeaconLine(store, kWorkedLine);
    BeginPass(store);
    for (int i = 1; i <= 250; ++i) DecodeBeaconLine(store, FrameWithFirstField(i));
    QCOMPARE(store.FrameCount, 100);
    QCOMPARE(store.FrameLinesSeen, 250LL);
    QCOMPARE(store.Frames(1).Value(1), 0.016);
    QCOMPARE(store.Frames(100).Value(1), 1.6);
    QCOMPARE(store.Frames(100).Value(2), 13.96077852390954);  // kept from the pass before
    BeginPass(store);
    QCOMPARE(store.FrameLinesSeen, 0LL);
  }

  // Valid numbers are 1 to 100 for frames and 1 to 18 for a frame's values. Zero is refused too,
  // so an index counted from 0 throws instead of reading a neighbouring slot.
  void slotIndexOutsideStoreIsRefused() {
    TelemetryStore store;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.Frames(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.Frames(101));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.Frames(1).Value(19));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.Channels(0));
  }
};

// Supplies a main that runs the tests without creating a Qt application object. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_APPLESS_MAIN(TestDecoder)
#include "test_decoder.moc"
