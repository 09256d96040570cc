// test_stream_clock.cpp - Dating a live input's samples: reads that come late are no loss; sound dropped is found, placed and allowed for.
#include <QtTest>

#include <cmath>

#include "session/stream_clock.h"

using namespace tirvo;

namespace {
// Reads of 0.1 s of audio from a stream that began at 1,000,000 ms, each
// `latencyMs` after its audio's end, unless the row's events change that.
struct Event {
  double atSeconds = 0;    // of audio heard
  double dropSeconds = 0;  // sound the server dropped here
  double stallSeconds = 0; // the reader was held up this long here, then read all at once
  double slowSeconds = 0;  // the server delivered this much later for a while ...
  double slowForSeconds = 0;  // ... this long
};
}  // namespace

Q_DECLARE_METATYPE(Event)

class TestStreamClock : public QObject {
  Q_OBJECT

 private slots:
  void lossesFoundAndAllowedFor_data() {
    QTest::addColumn<Event>("event");
    QTest::addColumn<double>("lost");     // seconds the clock must find lost; 0 for none
    QTest::newRow("steady reads") << Event{} << 0.0;
    QTest::newRow("the reader held up 3 s, then reading all") << Event{20, 0, 3, 0, 0} << 0.0;
    QTest::newRow("the server 0.6 s behind for a second") << Event{20, 0, 0, 0.6, 1} << 0.0;
    QTest::newRow("0.3 s dropped") << Event{20, 0.3, 0, 0, 0} << 0.3;
    QTest::newRow("1.5 s dropped") << Event{20, 1.5, 0, 0, 0} << 1.5;
    QTest::newRow("1.5 s dropped while held up") << Event{20, 1.5, 2, 0, 0} << 1.5;
  }
  void lossesFoundAndAllowedFor() {
    QFETCH(Event, event);
    QFETCH(double, lost);
    const double startMs = 1'000'000;
    StreamClock clock;
    std::vector<SoundLoss> found;
    std::optional<double> lateFrom;
    double heard = 0;     // seconds of audio read
    double dropped = 0;   // seconds the server dropped so far
    double pendingMs = 0; // how long the reader has been held up
    for (int i = 0; i < 600; ++i) {
      const double chunk = 0.1;
      // The audio's end in real time: what was heard and what was dropped before it.
      if (event.dropSeconds > 0 && heard >= event.atSeconds && dropped == 0) dropped = event.dropSeconds;
      double nowMs = startMs + (heard + chunk + dropped) * 1000 + 20 + 30 * std::sin(i * 1.3);  // jitter of ±30 ms
      if (event.slowForSeconds > 0 && heard >= event.atSeconds && heard < event.atSeconds + event.slowForSeconds)
        nowMs += event.slowSeconds * 1000;
      double read = chunk;
      if (event.stallSeconds > 0 && std::fabs(heard - event.atSeconds) < 1e-9 && pendingMs == 0) {
        // Held up: the next read brings all that came meanwhile.
        pendingMs = event.stallSeconds * 1000;
        read = chunk + event.stallSeconds;
        nowMs += event.stallSeconds * 1000;
      }
      if (const auto loss = clock.Reading(nowMs, heard, heard + read)) found.push_back(*loss);
      if (!lateFrom) lateFrom = clock.LateFrom();
      heard += read;
    }
    if (lost == 0) {
      if (!found.empty()) QFAIL(qPrintable(QString("found %1 s lost at %2 s").arg(found[0].seconds).arg(found[0].atSeconds)));
    } else {
      QCOMPARE(found.size(), std::size_t(1));
      QVERIFY2(std::fabs(found[0].seconds - lost) < 0.08, qPrintable(QString::number(found[0].seconds)));
      QVERIFY2(std::fabs(found[0].atSeconds - event.atSeconds) < 0.15 + event.stallSeconds, qPrintable(QString::number(found[0].atSeconds)));
      // The decoder is told where before the loss is sure.
      QVERIFY(lateFrom);
      QVERIFY(std::fabs(*lateFrom - found[0].atSeconds) < 1e-9);
    }
    // Samples before and after are dated right, to the readings' best (20 ms after their end).
    QVERIFY2(std::fabs(clock.At(10) - (startMs + 10'000)) < 60, qPrintable(QString::number(clock.At(10) - startMs)));
    const double after = event.atSeconds + 10;
    const double trueMs = startMs + (after + (lost > 0 ? lost : 0)) * 1000;
    QVERIFY2(std::fabs(clock.At(after) - trueMs) < 80, qPrintable(QString::number(clock.At(after) - trueMs)));
  }
};

QTEST_GUILESS_MAIN(TestStreamClock)
#include "test_stream_clock.moc"
