// test_display_text.cpp - Value format, status words, counter and chart title.
#include <QtTest>

#include "decoder/display_text.h"

using namespace tirvo;

// Checks the functions that turn decoded telemetry into the text a user reads, comparing exact
// strings. Qt Test pairs a slot with the `_data` slot of the same name and runs it once per row;
// QFETCH finds a column by the name given to addColumn, so the two must agree in name and type.
// Four of the tests pass plain values straight in, while valueExplanation first decodes beacon
// lines into a fresh TelemetryStore and then explains what they left in slot 1.
class TestDisplayText : public QObject {
  Q_OBJECT

 private slots:
  void formatFixed2_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("rounds up") << 2.496 << "2.50";
    QTest::newRow("negative") << -40.392 << "-40.39";
    QTest::newRow("zero") << 0.0 << "0.00";
    // 0.125 is exact in binary, so it is a true tie: rounding half to even would give 0.12.
    QTest::newRow("half rounds away from zero, not to even") << 0.125 << "0.13";
    // The nearest double to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The digits a person would write have to decide, and they end in a 5.
    QTest::newRow("half on the decimal form, not the binary") << 2.675 << "2.68";
    QTest::newRow("negative half away from zero") << -2.675 << "-2.68";
    QTest::newRow("1.005 on its decimal form") << 1.005 << "1.01";
    QTest::newRow("carry into the units") << 9.995 << "10.00";
    QTest::newRow("below a half") << 0.0049999 << "0.00";
    // The sign has to go once the digits round to zero, or the text would read "-0.00".
    QTest::newRow("tiny negative shows no sign") << -0.001 << "0.00";
    QTest::newRow("leading zero kept") << 0.016 << "0.02";
    // A different double from 2.675, just below it. At fifteen significant digits it becomes
    // 2.67500000000000, and that form rounds up to 2.68.
    QTest::newRow("sixteenth digit is not the decimal form") << 2.6749999999999996 << "2.68";
    QTest::newRow("large") << 123456.789 << "123456.79";
    // Large values are written out in full, with no exponent.
    QTest::newRow("larger than fifteen digits") << 1e20 << "100000000000000000000.00";
    QTest::newRow("lowest battery top") << -18442.73594878043 << "-18442.74";
  }
  void formatFixed2() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatFixed2(value)), text);
  }

  // A value of exactly 1 picks a channel's first word and other values pick the second. What 1
  // means differs by channel: it is ON for the heater (15) but OFF for the kill switches (17 and
  // 18).
  void stateWord_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("word");
    QTest::newRow("clock state 0") << 7 << 0.0 << "ABNORMAL";
    QTest::newRow("clock state 1") << 7 << 1.0 << "NORMAL";
    QTest::newRow("SW share 1") << 11 << 1.0 << "NORMAL";
    QTest::newRow("debris 1") << 13 << 1.0 << "NO CHANGE";
    QTest::newRow("debris 0") << 13 << 0.0 << "CHANGE";
    QTest::newRow("reserve command 0") << 14 << 0.0 << "UNRESERVED";
    QTest::newRow("heater 1") << 15 << 1.0 << "ON";
    QTest::newRow("operation state 0 is NORMAL") << 16 << 0.0 << "NORMAL";
    QTest::newRow("operation state 1") << 16 << 1.0 << "MISSION";
    QTest::newRow("kill SW-main 0 is ON") << 17 << 0.0 << "ON";
    QTest::newRow("kill SW-COM 1 is OFF") << 18 << 1.0 << "OFF";
    QTest::newRow("anything but 1 is the second word") << 15 << 2.0 << "OFF";
    // An empty result marks a channel that has no status words.
    QTest::newRow("analog channel has no word") << 6 << 1.0 << "";
  }
  void stateWord() {
    QFETCH(int, k);
    QFETCH(double, value);
    QFETCH(QString, word);
    QCOMPARE(QString::fromStdString(StateWord(k, value)), word);
  }

  void counterText_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("middle") << 3 << 25 << "#3 / 25";
    // The position stays at 1 when the count is 0, so the text can show a position beyond the
    // count.
    QTest::newRow("no frame") << 1 << 0 << "#1 / 0";
    QTest::newRow("full store") << 100 << 100 << "#100 / 100";
  }
  void counterText() {
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(CounterText(position, count)), text);
  }

  void chartTitle_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("title");
    QTest::newRow("with unit") << "Battery Current" << "mA" << "Battery Current [mA]";
    // An empty unit drops the brackets too, along with the blank before them.
    QTest::newRow("without unit") << "Clock State" << "" << "Clock State";
    QTest::newRow("trailing blanks removed") << "COM temp   " << "C" << "COM temp [C]";
    QTest::newRow("inner blanks kept") << "FLASH - 300 " << "" << "FLASH - 300";
  }
  void chartTitle() {
    QFETCH(QString, label);
    QFETCH(QString, unit);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(ChartTitle({label.toStdString(), unit.toStdString()})), title);
  }

  // Each row decodes `first`, then `second` into the same slot, and explains channel k.
  void valueExplanation_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    // Fifteen characters: six two-digit fields (9C B9 B8 B6 80 D0), then the status digits 8, 4
    // and 2 at positions 13 to 15.
    const QByteArray worked = "9CB9B8B680D0842";
    QTest::newRow("analog") << QByteArray() << worked << 2
                            << QString::fromUtf8("Field \"B9\" = 0xB9 = 185, x = 16 \u00d7 185 = 2960 \u2192 13.96 C");
    // Channel 1 takes zero as a real value, unlike channel 2 in the next row, where a zero field
    // means no reading.
    QTest::newRow("channel 1 at zero is a reading") << QByteArray() << QByteArray("000000000000000") << 1
                            << QString::fromUtf8("Field \"00\" = 0x00 = 0, x = 16 \u00d7 0 = 0 \u2192 0.00 V");
    QTest::newRow("zero field keeps an earlier value") << worked << QByteArray("000000000000000") << 2
        << QString::fromUtf8("Field \"00\" = 0x00 = 0, x = 16 \u00d7 0 = 0: no reading, so the value 13.96 C is kept from an earlier frame");
    // A field with a non-hexadecimal digit counts as 0 as a whole, so G1 is handled like 00 and
    // the earlier value stays.
    QTest::newRow("non-hexadecimal field") << worked << QByteArray("00G100000000000") << 2
        << QString::fromUtf8("Field \"G1\" = 0x00 = 0, x = 16 \u00d7 0 = 0: no reading, so the value 13.96 C is kept from an earlier frame");
    // The literal is split because a hex escape takes in the hex digits that follow it. left(15)
    // cuts the 17 bytes to the length of a frame.
    QTest::newRow("byte outside ASCII") << QByteArray() << QByteArray("\xe9" "1000000000000000").left(15) << 1
        << QString::fromUtf8("Field \"\\xE91\" = 0x00 = 0, x = 16 \u00d7 0 = 0 \u2192 0.00 V");
    QTest::newRow("status bit set") << QByteArray() << worked << 7
                                    << QString::fromUtf8("Digit \"8\" at position 13 = 0x8, bit 8 is 1 \u2192 NORMAL");
    // Digit 2 is binary 0010, so bit 1 is clear, and a clear bit reads ON for this kill switch.
    QTest::newRow("status bit clear") << QByteArray() << worked << 18
                                      << QString::fromUtf8("Digit \"2\" at position 15 = 0x2, bit 1 is 0 \u2192 ON");
    QTest::newRow("slot never filled") << QByteArray() << QByteArray() << 3 << "No frame has filled this slot yet.";
  }
  void valueExplanation() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, k);
    QFETCH(QString, text);
    TelemetryStore store;
    InitChannels(store);
    for (const QByteArray& line : {first, second}) {
      // An empty entry stands for no pass at all, which is how the last row leaves slot 1
      // unfilled.
      if (line.isEmpty()) continue;
      // Starting a pass before each line sends both to slot 1. Without it the second line would
      // not land on the values of the first.
      BeginPass(store);
      DecodeBeaconLine(store, std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    }
    QCOMPARE(QString::fromStdString(ValueExplanation(store.Frames(1), store.Channels(k), k)), text);
  }
};

// No application object is created; the functions under test need neither an event loop nor
// widgets.
QTEST_APPLESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
