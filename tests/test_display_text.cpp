// test_display_text.cpp - Value format, status words, counter and chart title.
#include <QtTest>

#include "decoder/display_text.h"

using namespace tirvo;

class TestDisplayText : public QObject {
  Q_OBJECT

 private slots:
  void formatFixed2_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("rounds up") << 2.496 << "2.50";
    QTest::newRow("negative") << -40.392 << "-40.39";
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("half rounds away from zero, not to even") << 0.125 << "0.13";
    QTest::newRow("half on the decimal form, not the binary") << 2.675 << "2.68";
    QTest::newRow("negative half away from zero") << -2.675 << "-2.68";
    QTest::newRow("1.005 on its decimal form") << 1.005 << "1.01";
    QTest::newRow("carry into the units") << 9.995 << "10.00";
    QTest::newRow("below a half") << 0.0049999 << "0.00";
    QTest::newRow("tiny negative shows no sign") << -0.001 << "0.00";
    QTest::newRow("leading zero kept") << 0.016 << "0.02";
    QTest::newRow("sixteenth digit is not the decimal form") << 2.6749999999999996 << "2.68";
    QTest::newRow("large") << 123456.789 << "123456.79";
    QTest::newRow("larger than fifteen digits") << 1e20 << "100000000000000000000.00";
    QTest::newRow("lowest battery top") << -18442.73594878043 << "-18442.74";
  }
  void formatFixed2() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatFixed2(value)), text);
  }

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
};

QTEST_APPLESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
