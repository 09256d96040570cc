// test_capture.cpp - Cutting a CW decoder's capture into beacons, with stamps and session lines.
#include <QtTest>

#include "decoder/reception_time.h"
#include "input/capture_cutter.h"

using namespace tirvo;

namespace {

// One beacon as a test reads it: "<frame>|<line>|<stamp>/<place>|<arrival>";
// a garbled beacon shows as "?", other text that is no frame as "-", no
// stamp and no arrival as "".
QString Describe(const CapturedBeacon& b) {
  // Garbled is tested first, so such a beacon shows as "?" whatever its frame holds.
  const QString frame = b.garbled        ? QStringLiteral("?")
                        : b.frame.empty() ? QStringLiteral("-")
                                          : QString::fromLatin1(b.frame.data(), b.frame.size());
  // The number after the slash is the beacon's place after its stamp, counted from 1:
  // "2026-12-13T10:15Z/2" is the second beacon in that line.
  const QString stamp = b.stamp ? QStringLiteral("%1/%2").arg(QString::fromStdString(IsoUtc(*b.stamp))).arg(b.stamp->placeInLine) : QString();
  const QString arrival = b.arrival ? QString::number(*b.arrival) : QString();
  return QStringLiteral("%1|%2|%3|%4").arg(frame).arg(b.line).arg(stamp).arg(arrival);
}

// Cuts `pieces` fed one after another, the i-th arriving at second i.
QStringList Cut(const QList<QByteArray>& pieces, bool finish = true) {
  // The index serves as the arrival time, so the last field of a description tells which piece
  // brought the beacon's last character.
  QStringList out;
  CaptureCutter cutter;
  auto keep = [&out](const CapturedBeacon& b) { out << Describe(b); };
  for (qsizetype i = 0; i < pieces.size(); ++i) cutter.Feed(pieces[i].toStdString(), i, keep);
  if (finish) cutter.Finish(keep);
  return out;
}

// A file that cannot be opened gives an empty array, which then shows up in fixtures() as missing
// frames.
QByteArray Fixture(const char* name) {
  QFile f(QStringLiteral(TIRVO_TEST_DATA "/captures/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The tables in the _data slots hold capture text and the expected beacons. Most of the other
// slots drive a CaptureCutter directly or through Cut(), while stamps() and timeTexts() check the
// time functions on their own.
class TestCapture : public QObject {
  Q_OBJECT

 private slots:
  void cutting_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("beacons");
    QTest::newRow("stamp") << QList<QByteArray>{"RX (2026-12-13 10:15Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n"}
                           << QStringList{"9CB9B8B680D0842|1|2026-12-13T10:15Z/1|0"};
    QTest::newRow("newer stamp with frequency and mode")
        << QList<QByteArray>{"RX 1000 : CW (2026-12-13 10:15Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\r\n"}
        << QStringList{"9CB9B8B680D0842|1|2026-12-13T10:15Z/1|0"};
    QTest::newRow("back to back on one line")
        << QList<QByteArray>{"RX (2026-12-13 10:15Z): QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2  qz9qxv tirvo 9D B9 B8 B6 80 D0 8 4 2 QZ9QXV TIRVO 9E B9 B8 B6 80 D0 8 4 2"}
        << QStringList{"9CB9B8B680D0842|1|2026-12-13T10:15Z/1|0", "9DB9B8B680D0842|1|2026-12-13T10:15Z/2|0",
                       "9EB9B8B680D0842|1||0"};  // more than a minute's characters after its stamp
    // A wrong character in the name, 0 for O or E for T, spoils the whole beacon even though its
    // 15 digits are good. The beacons before and after it must stay intact.
    QTest::newRow("garbled between two good ones")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2 QZ9QXV TIRV0 9D B9 B8 B6 80 D0 8 4 2 QZ9QXV EIRVO 9E B9 B8 B6 80 D0 8 4 2 QZ9QXV TIRVO 9F B9 B8 B6 80 D0 8 4 2"}
        << QStringList{"9CB9B8B680D0842|1||0", "?|1||0", "?|1||0", "9FB9B8B680D0842|1||0"};
    // The first beacon starts in piece 0 but its last character comes in piece 1, so its arrival
    // is 1. The next call sign is split between pieces 1 and 2 and must still be recognised.
    QTest::newRow("split across writes, call sign too")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B", "6 80 D0 8 4 2  QZ9", "QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"9CB9B8B680D0842|1||1", "9DB9B8B680D0842|1||2"};
    QTest::newRow("stamp split across writes")
        << QList<QByteArray>{"RX (2026-12-", "13 10:15Z)", ": QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"9CB9B8B680D0842|1|2026-12-13T10:15Z/1|2"};
    QTest::newRow("CR LF split across writes")
        << QList<QByteArray>{"9C B9 B8 B6 80 D0 8 4 2\r", "\n9D B9 B8 B6 80 D0 8 4 2\r\n"}
        << QStringList{"9CB9B8B680D0842|1||0", "9DB9B8B680D0842|2||1"};
    // The transmitted line holds 15 valid digits, so it would count as a beacon if the TX at its
    // start were not respected.
    QTest::newRow("session lines and transmitted text skipped")
        << QList<QByteArray>{"--- Logging started at Sun Dec 13 10:14:02 2026 UTC ---\nTX (2026-12-13 10:14Z): QZ9QXV TIRVO 01 01 01 01 01 01 0 0 0\n--- Logging stopped at Sun Dec 13 10:17:40 2026 UTC ---\n"}
        << QStringList{};
    QTest::newRow("line without a stamp has none")
        << QList<QByteArray>{"RX (2026-12-13 10:15Z): 9C B9 B8 B6 80 D0 8 4 2\n9D B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"9CB9B8B680D0842|1|2026-12-13T10:15Z/1|0", "9DB9B8B680D0842|2||0"};
    // Month 13 makes the first prefix ordinary text, and in the second line the name is glued to
    // other letters, so it does not start a beacon.
    QTest::newRow("not a stamp: text")
        << QList<QByteArray>{"RX (2026-13-13 10:15Z): 9C\nRXTIRVO 9D B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"-|1||0", "-|2||0"};
    QTest::newRow("blank beacons are none") << QList<QByteArray>{"   \n\n  QZ9QXV  QZ9QXV\n"} << QStringList{"?|3||0", "?|3||0"};
    QTest::newRow("garbled call sign: the beacon starts at the name")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2 _Z9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2\n_Z9QXV tirvo 9E B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"9CB9B8B680D0842|1||0", "9DB9B8B680D0842|1||0", "-|2||0", "9EB9B8B680D0842|2||0"};
    QTest::newRow("noise words after a beacon")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2 B B RXNNO TEE QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2 E QZ9QXV TIRVO 9E B9 B8 B6 80 D0 8 4 2"}
        << QStringList{"9CB9B8B680D0842|1||0", "9DB9B8B680D0842|1||0", "9EB9B8B680D0842|1||0"};
    // The 15th character is followed directly by the call sign, so the call sign has to end the
    // word as a blank would.
    QTest::newRow("call sign glued to the last word")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2"}
        << QStringList{"9CB9B8B680D0842|1||0", "9DB9B8B680D0842|1||0"};
    // The last word "23" holds the 15th and a 16th character. Cutting it after the 2 would pass
    // off a doubtful digit as good.
    QTest::newRow("a word past the 15th character is garbled")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 23 QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"?|1||0", "9DB9B8B680D0842|1||0"};
    // The second line has the letter O in place of a zero, an easy slip to overlook when editing
    // this row.
    QTest::newRow("no hexadecimal digit is garbled")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 G\nQZ9QXV TIRVO 9C B9 B8 B6 8O D0 8 4 2\n"}
        << QStringList{"?|1||0", "?|2||0"};
    QTest::newRow("too few before the next beacon")
        << QList<QByteArray>{"QZ9QXV TIRVO 9C B9 B8 QZ9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2\n"}
        << QStringList{"?|1||0", "9DB9B8B680D0842|1||0"};
    QTest::newRow("other text is neither frame nor garbled")
        << QList<QByteArray>{"cq cq de dk0xyz dk0xyz pse k\nde dk0xyz\n"} << QStringList{"-|1||0", "-|2||0"};
    // The blanks in the later pieces end the beacon but do not move its arrival, which stays at 0.
    QTest::newRow("arrival is that of the last character")
        << QList<QByteArray>{"9C B9 B8 B6 80 D0 8 4 2", "   ", "  \n"} << QStringList{"9CB9B8B680D0842|1||0"};
  }
  void cutting() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, beacons);
    QCOMPARE(Cut(pieces), beacons);
    // A character at a time, as a decoder writes: the same beacons, whatever the arrival.
    QByteArray all;
    for (const QByteArray& p : pieces) all += p;
    QList<QByteArray> single;
    // Every character becomes its own piece, so each split point inside call signs, stamps and
    // line ends is tried.
    for (char c : all) single << QByteArray(1, c);
    QStringList singleBeacons = Cut(single);
    QStringList expected = beacons;
    // Drops the arrival, the fourth field, since it now counts characters instead of pieces.
    for (QString& b : singleBeacons) b = b.section('|', 0, 2);
    for (QString& b : expected) b = b.section('|', 0, 2);
    QCOMPARE(singleBeacons, expected);
  }

  // A beacon ends at the blank after its 15th character, so later noise
  // cannot change it; until that blank, its last word may still go on.
  void endsAtTheBlank() {
    CaptureCutter cutter;
    QStringList out;
    auto keep = [&out](const CapturedBeacon& b) { out << Describe(b); };
    cutter.Feed("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4", 0, keep);
    cutter.Feed(" 2", 1, keep);
    QVERIFY(out.isEmpty());  // "2" may still go on ("23")
    cutter.Feed("  Q", 2, keep);
    QCOMPARE(out, QStringList{"9CB9B8B680D0842|1||1"});  // ended by the blank; the arrival is its last character's
    // Completes the call sign begun by the lone Q of the feed before, and ends on a 2 that may
    // still go on.
    cutter.Feed("Z9QXV TIRVO 9D B9 B8 B6 80 D0 8 4 2", 3, keep);
    // The 3 joins the 2 to make "23", a 16th character, so the beacon turns out garbled, with the
    // arrival of this feed.
    cutter.Feed("3 QZ9QXV TIRVO 9E B9 B8 B6 80 D0 8 4 2", 4, keep);
    QCOMPARE(out.last(), QString("?|1||4"));
    cutter.Finish(keep);  // the end of the capture ends its last word
    QCOMPARE(out, (QStringList{"9CB9B8B680D0842|1||1", "?|1||4", "9EB9B8B680D0842|1||4"}));
  }

  // Text that was already there has no arrival; a stamp dates only what is
  // within reach of it, also when it arrives; past it, arriving text takes
  // its arrival.
  void receptionTimes() {
    CaptureCutter cutter;
    QList<std::optional<ReceptionTime>> times;
    // Garbled beacons carry no time of interest here; the beacons without a frame are left out, so
    // the indexes below count good frames only.
    auto keep = [&times](const CapturedBeacon& b) {
      if (!b.frame.empty()) times << BeaconTime(b);
    };
    const std::string beacon = "QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2  ";
    // No arrival is given, as for text found in a file on opening. This feed supplies times[0] to
    // times[3]: three beacons in the stamped line and one in the line after it.
    cutter.Feed("RX (2026-12-13 10:15Z): " + beacon + beacon + beacon + "\n" + beacon + "\n", std::nullopt, keep);
    // This arrival is 100 seconds after 10:15:00. The stamp still dates the first two beacons,
    // times[4] and times[5], while the third lies past its reach and takes the arrival.
    cutter.Feed("RX (2026-12-13 10:15Z): " + beacon + beacon + beacon, 1797157000, keep);
    // This arrival is 300 seconds after 10:15:00, and here times[7] takes the arrival although the
    // beacon comes first after its stamp.
    cutter.Feed("\nRX (2026-12-13 10:15Z): " + beacon, 1797157200, keep);  // the stamp sat ten minutes before it came
    const ReceptionTime stamp{*UnixSecondsOf(2026, 12, 13, 10, 15, 0), true, 0};
    // Leaves the test on a wrong count, before the indexes below could run past the end of the
    // list.
    QCOMPARE(times.size(), 8);
    QCOMPARE(times[0]->unixSeconds, stamp.unixSeconds);
    QVERIFY(times[0]->minuteOnly);
    QCOMPARE(times[1]->placeInLine, 2);
    QVERIFY(!times[2]);  // past the stamp's reach
    QVERIFY(!times[3]);  // an unstamped line that was already there
    QCOMPARE(times[4], std::optional(ReceptionTime{stamp.unixSeconds, true, 1}));  // the same time as when read again
    QCOMPARE(times[5], std::optional(ReceptionTime{stamp.unixSeconds, true, 2}));
    // A time taken from the arrival is exact to the second and has no place in a line, hence false
    // and 0.
    QCOMPARE(times[6], std::optional(ReceptionTime{1797157000, false, 0}));
    QCOMPARE(times[7], std::optional(ReceptionTime{1797157200, false, 0}));
  }

  // A beacon that never ends keeps only so much of its text.
  void endlessBeaconIsBounded() {
    CaptureCutter cutter;
    std::string text;
    bool cut = false;
    // A is a hexadecimal digit and no blank ever comes, so the 64 pieces of 65536 characters form
    // a single word of 4 MiB.
    const std::string piece(1 << 16, 'A');
    for (int i = 0; i < 64; ++i) cutter.Feed(piece, 0, [](const CapturedBeacon&) {});
    cutter.Finish([&](const CapturedBeacon& b) {
      // Copied into a string of its own, because the check comes after the callback has returned.
      text = std::string(b.text);
      cut = b.textCut;
    });
    QCOMPARE(text.size(), kKeptBeaconText);
    QVERIFY(cut);
  }

  void fixtures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("frames");
    QTest::newRow("fldigi pass") << "fldigi-pass.txt"
                                 << QStringList{"9CB9B8B680D0842|4|2026-12-13T10:15Z/1", "9DB9B8B680D0842|4|2026-12-13T10:15Z/2",
                                                "9EB9B8B680D0842|4|", "A0B9B8B680D0842|6|2026-12-13T10:16Z/2"};
    QTest::newRow("newer stamps") << "fldigi-newer.txt"
                                  << QStringList{"9CB9B8B680D0842|1|2026-12-13T10:15Z/1", "9EB9B8B680D0842|1|",
                                                 "9FB9B8B680D0842|2|2026-12-13T10:16Z/1"};
    QTest::newRow("plain output, last beacon cut off") << "plain-stdout.txt"
                                                       << QStringList{"9CB9B8B680D0842|1|", "9DB9B8B680D0842|1|"};
  }
  void fixtures() {
    QFETCH(QString, name);
    QFETCH(QStringList, frames);
    QStringList got;
    // The whole file is one piece, so the arrival would be 0 throughout and is cut off. Garbled
    // beacons and other text are left out, so the rows list good frames only.
    for (const QString& b : Cut({Fixture(qPrintable(name))}))
      if (!b.startsWith('-') && !b.startsWith('?')) got << b.section('|', 0, 2);
    QCOMPARE(got, frames);
  }

  void stamps_data() {
    QTest::addColumn<QString>("text");
    // An empty text means the prefix must not be accepted as a stamp.
    QTest::addColumn<QString>("iso");
    QTest::newRow("plain") << "RX (2026-12-13 10:15Z): " << "2026-12-13T10:15Z";
    QTest::newRow("frequency and mode") << "RX 1000 : CW (2026-12-13 10:15Z): " << "2026-12-13T10:15Z";
    QTest::newRow("leap day") << "RX (2028-02-29 23:59Z): " << "2028-02-29T23:59Z";
    QTest::newRow("no leap day") << "RX (2026-02-29 10:15Z): " << "";
    QTest::newRow("hour 24") << "RX (2026-12-13 24:00Z): " << "";
    QTest::newRow("no Z") << "RX (2026-12-13 10:15): " << "";
    // The blank after the colon is part of the stamp. Without this rule, a stamp that is still
    // being written could be taken too early.
    QTest::newRow("no blank after colon") << "RX (2026-12-13 10:15Z):" << "";
    QTest::newRow("letters in the date") << "RX (2026-1x-13 10:15Z): " << "";
    QTest::newRow("parenthesis in the middle") << "RX 1000 ( CW (2026-12-13 10:15Z): " << "";
  }
  void stamps() {
    QFETCH(QString, text);
    QFETCH(QString, iso);
    const auto stamp = ParseStamp(text.toStdString());
    QCOMPARE(stamp.has_value(), !iso.isEmpty());
    // Formatted as a time known only to the minute, so the text has no seconds, as in the expected
    // column.
    if (stamp) QCOMPARE(QString::fromStdString(IsoUtc(ReceptionTime{stamp->unixSeconds, true, 0})), iso);
  }

  void timeTexts() {
    const ReceptionTime clock{*UnixSecondsOf(2026, 12, 13, 10, 15, 32), false, 0};
    QCOMPARE(QString::fromStdString(IsoUtc(clock)), QString("2026-12-13T10:15:32Z"));
    QCOMPARE(QString::fromStdString(ShortUtc(clock)), QString("10:15:32Z"));
    QCOMPARE(QString::fromStdString(IsoUtcMilliseconds(clock)), QString("2026-12-13T10:15:32.000Z"));
    // With the minute flag set, the short form leaves out the seconds instead of showing a made-up
    // :00.
    const ReceptionTime stamp{*UnixSecondsOf(1999, 12, 31, 23, 59, 0), true, 1};
    QCOMPARE(QString::fromStdString(ShortUtc(stamp)), QString("23:59Z"));
    QCOMPARE(*UnixSecondsOf(1970, 1, 1, 0, 0, 0), std::int64_t{0});
    // Ties the calendar to a fixed number. The arrivals in receptionTimes() are chosen relative to
    // this value, 100 and 300 seconds later.
    QCOMPARE(*UnixSecondsOf(2026, 12, 13, 10, 15, 0), std::int64_t{1797156900});
  }
};

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
