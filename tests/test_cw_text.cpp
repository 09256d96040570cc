// test_cw_text.cpp - The streaming CW text decoder on synthesised keying: the text, how soon each character comes, and silence from noise.
#include <QtTest>

#include <functional>
#include <optional>
#include <random>

#include "audio/beacon_decoder.h"
#include "audio/cw_text.h"
#include "audio/morse.h"
#include "audio/synth.h"

using namespace tirvo::audio;

namespace {

// A character as the decoder gave it, with the stream time it came at.
struct Heard {
  CwChar c;
  double at = 0;
};

// A keyed character: its text and the end of its last element.
struct Keyed {
  char ch;
  double end;
};

// A stretch of synthesised audio with what was keyed in it.
struct Signal {
  std::vector<float> samples;
  std::vector<Keyed> keyed;  // characters and word gaps (' ', end unused), in order
  double unit = 0;           // the dot length of the keying, seconds
};

// The characters of `texts` (the text keyed again and again, or one text per
// beacon) matched to the key-down elements in order; a character cut short at
// the end of the stream is left out.
std::vector<Keyed> Match(const std::vector<std::pair<double, double>>& elements, const std::vector<std::string>& texts,
                         bool repeat, double offset) {
  std::vector<Keyed> out;
  std::size_t e = 0;
  for (std::size_t t = 0; e < elements.size(); ++t) {
    if (t >= texts.size()) {
      if (!repeat) break;
      t = 0;
    }
    if (!out.empty()) out.push_back({repeat ? ' ' : '\n', 0});
    for (const char ch : texts[t]) {
      if (ch == ' ') {
        out.push_back({' ', 0});
        continue;
      }
      const std::size_t n = MorseElements(ch).size();
      if (e + n > elements.size()) {
        while (!out.empty() && (out.back().ch == ' ' || out.back().ch == '\n')) out.pop_back();
        return out;
      }
      e += n;
      out.push_back({ch, offset + elements[e - 1].second});
    }
  }
  return out;
}

Signal Synth(const SynthOptions& o, bool other) {
  PassSynth synth(o);
  Signal s;
  s.samples.resize(synth.TotalSamples());
  synth.Generate(s.samples.data(), s.samples.size());
  std::vector<std::string> texts;
  if (other) {
    texts.push_back(o.otherText);
  } else {
    for (const auto& b : synth.Beacons()) texts.push_back(BeaconLine(b.frame));
  }
  s.keyed = Match(synth.KeyedSeconds(other ? 1 : 0), texts, other, 0);
  s.unit = 1.2 / (other ? o.otherWpm : o.wpm);
  return s;
}

// Runs the decoder over the samples in blocks of 10 ms, as a sound input
// gives them; `beforePush` may set the tone first, as the listener does.
std::vector<Heard> Decode(const std::vector<float>& samples, double rate, std::optional<double> tone,
                          std::optional<double> wpmHint, const std::function<void(CwTextDecoder&, const float*, std::size_t)>& beforePush = {}) {
  std::vector<Heard> heard;
  CwTextDecoder decoder(rate, [&](const CwChar& c) { heard.push_back({c, 0}); });
  decoder.SetTone(tone);
  decoder.SetSpeedHint(wpmHint);
  const std::size_t block = static_cast<std::size_t>(rate / 100);
  std::size_t stamped = 0;
  for (std::size_t i = 0; i < samples.size(); i += block) {
    const std::size_t n = std::min(block, samples.size() - i);
    if (beforePush) beforePush(decoder, samples.data() + i, n);
    decoder.Push(samples.data() + i, n);
    for (; stamped < heard.size(); ++stamped) heard[stamped].at = static_cast<double>(i + n) / rate;
  }
  return heard;
}

// The text heard, blanks before a line's end left out (the word gap comes before the long silence).
QString Text(const std::vector<Heard>& heard) {
  QString text;
  for (const Heard& h : heard) {
    if (h.c.ch == '\n' && text.endsWith(' ')) text.chop(1);
    text += h.c.ch ? QChar(h.c.ch) : QChar('#');
  }
  return text;
}

QString Text(const std::vector<Keyed>& keyed) {
  QString text;
  for (const Keyed& k : keyed) text += QChar(k.ch);
  return text;
}

}  // namespace

Q_DECLARE_METATYPE(std::function<Signal()>)

class TestCwText : public QObject {
  Q_OBJECT

 private slots:
  // Every character of the code reads back as itself; patterns Morse has no character for read as none.
  void patternsReadBack() {
    for (const char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?'!/()&:;=+-\"@")) {
      QVERIFY2(!MorseCode(c).empty(), &c);
      QCOMPARE(MorseChar(MorseCode(c)), c);
    }
    QCOMPARE(MorseChar(MorseCode('q')), 'Q');
    QCOMPARE(MorseChar("..--"), '\0');
    QCOMPARE(MorseChar("........"), '\0');
    QCOMPARE(MorseChar(""), '\0');
    QCOMPARE(MorseChar(".x"), '\0');
    // The keying of a text with punctuation has its elements.
    int units = 0;
    QCOMPARE(KeyText("A/B", units).size(), MorseElements('A').size() + MorseElements('/').size() + MorseElements('B').size());
  }

  void textAsKeyed_data() {
    QTest::addColumn<std::function<Signal()>>("make");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("tone");
    QTest::addColumn<double>("wpmHint");  // 0 for none
    QTest::addColumn<bool>("followBeaconDecoder");
    QTest::addColumn<int>("maxUncertain");  // characters read right but not sure

    auto other = [](double wpm, double snr, double hz, std::uint64_t seed) {
      SynthOptions o;
      o.sampleRate = 8000;
      o.noBeacon = true;
      o.otherText = "CQ DE DL1ABC";
      o.otherWpm = wpm;
      o.otherToneHz = hz;
      o.snrDb = snr;
      o.amplitude = 0.3;
      o.seed = seed;
      return o;
    };
    auto beacon = [](double wpm, double snr, double rate) {
      SynthOptions o;
      o.sampleRate = rate;
      o.wpm = wpm;
      o.toneHz = 800;
      o.snrDb = snr;
      o.beacons = 2;
      o.leadSeconds = 1;
      o.tailSeconds = 2;
      o.frames = {"9CB9B8B680D0842", "0A1B2C3D4E5F678"};
      o.seed = 7;
      return o;
    };
    QTest::newRow("CQ DE DL1ABC, 18 WPM, +10 dB") << std::function<Signal()>([=] { return Synth(other(18, 10, 700, 3), true); })
                                                 << 8000.0 << 700.0 << 0.0 << false << 0;
    QTest::newRow("CQ DE DL1ABC, 25 WPM, +3 dB") << std::function<Signal()>([=] { return Synth(other(25, 3, 1200, 4), true); })
                                                << 8000.0 << 1200.0 << 0.0 << false << 0;
    QTest::newRow("CQ DE DL1ABC, 20 WPM, -2 dB") << std::function<Signal()>([=] { return Synth(other(20, -2, 700, 5), true); })
                                                << 8000.0 << 700.0 << 0.0 << false << 6;
    QTest::newRow("beacon line, 20 WPM, +10 dB") << std::function<Signal()>([=] { return Synth(beacon(20, 10, 8000), false); })
                                                << 8000.0 << 800.0 << 0.0 << false << 0;
    QTest::newRow("beacon line, 30 WPM, +6 dB, 48 kHz, speed given")
        << std::function<Signal()>([=] { return Synth(beacon(30, 6, 48000), false); }) << 48000.0 << 800.0 << 30.0 << false << 0;
    QTest::newRow("beacon line, 30 WPM, speed hint 20 WPM wrong")
        << std::function<Signal()>([=] { return Synth(beacon(30, 10, 8000), false); }) << 8000.0 << 800.0 << 20.0 << false << 0;
    QTest::newRow("speed change 15 to 28 WPM") << std::function<Signal()>([=] {
      Signal slow = Synth(other(15, 10, 700, 5), true);
      SynthOptions fastOptions = other(28, 10, 700, 6);
      fastOptions.leadSeconds = 0;
      const Signal fast = Synth(fastOptions, true);
      // The second station follows the first's last whole character after a word gap.
      while (slow.keyed.back().ch == ' ') slow.keyed.pop_back();
      const double offset = slow.keyed.back().end + 7 * slow.unit;
      slow.samples.resize(static_cast<std::size_t>(offset * 8000));
      PassSynth again(fastOptions);
      std::vector<Keyed> keyed = slow.keyed;
      keyed.push_back({' ', 0});
      for (const Keyed& k : Match(again.KeyedSeconds(1), {"CQ DE DL1ABC"}, true, offset)) keyed.push_back(k);
      slow.samples.insert(slow.samples.end(), fast.samples.begin(), fast.samples.end());
      slow.keyed = keyed;
      slow.unit = std::max(slow.unit, fast.unit);
      return slow;
    }) << 8000.0 << 700.0 << 0.0 << false << 3;
    QTest::newRow("beacon drifting 4 Hz/s, tone followed by the beacon decoder") << std::function<Signal()>([=] {
      SynthOptions o = beacon(22, 10, 8000);
      o.driftHzPerSecond = 4;
      return Synth(o, false);
    }) << 8000.0 << 800.0 << 0.0 << true << 0;
    QTest::newRow("another station beside the beacon, 300 Hz away") << std::function<Signal()>([=] {
      SynthOptions o = other(18, 10, 1100, 8);
      o.noBeacon = false;
      o.beacons = 1;
      o.toneHz = 800;
      o.wpm = 25;
      o.leadSeconds = 3;
      return Synth(o, true);
    }) << 8000.0 << 1100.0 << 0.0 << false << 0;
  }

  // The text comes out as keyed, each character within three dot units of
  // its last element's end and never before it, all certain but where the
  // speed changed or the signal is weak.
  void textAsKeyed() {
    QFETCH(std::function<Signal()>, make);
    QFETCH(double, rate);
    QFETCH(double, tone);
    QFETCH(double, wpmHint);
    QFETCH(bool, followBeaconDecoder);
    QFETCH(int, maxUncertain);
    const Signal signal = make();
    QVERIFY(signal.keyed.size() > 20);
    std::unique_ptr<BeaconDecoder> beacons;
    std::function<void(CwTextDecoder&, const float*, std::size_t)> follow;
    if (followBeaconDecoder) {
      beacons = std::make_unique<BeaconDecoder>(rate, [](const HeardBeacon&) {});
      follow = [&](CwTextDecoder& d, const float* s, std::size_t n) {
        beacons->Push(s, n);
        if (auto hz = beacons->FollowedTone()) d.SetTone(hz);
      };
    }
    const auto heard = Decode(signal.samples, rate, tone, wpmHint > 0 ? std::optional<double>(wpmHint) : std::nullopt, follow);
    const QString expected = Text(signal.keyed);
    const QString text = Text(heard);
    QVERIFY2(text.startsWith(expected), qPrintable(QString("heard:\n%1\nkeyed:\n%2").arg(text, expected)));

    // Each character matched with its keying.
    std::size_t k = 0;
    int uncertain = 0;
    double worst = 0;
    for (const Heard& h : heard) {
      if (k >= signal.keyed.size()) break;
      const Keyed& key = signal.keyed[k];
      if (h.c.ch == ' ' && key.ch == '\n') continue;  // the word gap before a line's end
      ++k;
      if (key.ch == ' ' || key.ch == '\n') continue;
      if (!h.c.certain) {
        ++uncertain;
        qInfo("uncertain '%c' (%s) at %.2f s", key.ch, h.c.pattern.c_str(), key.end);
      }
      const double late = (h.at - key.end) / signal.unit;
      worst = std::max(worst, late);
      QVERIFY2(late > 0, qPrintable(QString("'%1' came %2 units before its end").arg(key.ch).arg(-late)));
      QVERIFY2(h.at - key.end <= 3 * signal.unit + 0.010,
               qPrintable(QString("'%1' came %2 units after its end").arg(key.ch).arg(late)));
    }
    qInfo("%zu characters, %d uncertain, the latest %.2f units after its end", k, uncertain, worst);
    QVERIFY2(uncertain <= maxUncertain, qPrintable(QString("%1 characters uncertain").arg(uncertain)));
  }

  // Noise alone gives no certain character, and hardly any other.
  void noiseGivesNoText_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("wpmHint");
    QTest::newRow("8 kHz") << 8000.0 << 0.0;
    QTest::newRow("48 kHz, speed given") << 48000.0 << 25.0;
  }

  void noiseGivesNoText() {
    QFETCH(double, rate);
    QFETCH(double, wpmHint);
    SynthOptions o;
    o.sampleRate = rate;
    o.noBeacon = true;
    o.snrDb = 0;
    o.leadSeconds = 60;
    o.tailSeconds = 0;
    o.seed = 11;
    const auto samples = Synthesise(o);
    QCOMPARE(samples.size(), static_cast<std::size_t>(60 * rate));
    const auto heard = Decode(samples, rate, 800, wpmHint > 0 ? std::optional<double>(wpmHint) : std::nullopt);
    int certain = 0, other = 0;
    for (const Heard& h : heard) {
      if (h.c.ch == ' ' || h.c.ch == '\n') continue;
      ++(h.c.certain ? certain : other);
    }
    qInfo("%d uncertain characters", other);
    QVERIFY2(certain == 0 && other <= 3, qPrintable(QString("%1 certain and %2 uncertain characters: %3").arg(certain).arg(other).arg(Text(heard))));
  }

  // An input of zeros (nothing connected, a sound server with nothing
  // playing) and noise coming and going: no character at all, certain or
  // not, at any tone.
  void zerosAndNoiseGiveNoText_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("tone");
    QTest::addColumn<double>("zeros");  // seconds of zeros in each stretch
    QTest::addColumn<double>("sound");  // seconds of noise after them
    QTest::addColumn<double>("level");  // of the noise's samples
    QTest::newRow("noise after 3 s of zeros, 48 kHz, 201 Hz") << 48000.0 << 201.0 << 3.0 << 57.0 << 1e-4;
    QTest::newRow("faint noise after 3 s of zeros, 8 kHz") << 8000.0 << 800.0 << 3.0 << 57.0 << 1e-7;
    QTest::newRow("zeros and noise by turns, 2 s each") << 8000.0 << 800.0 << 2.0 << 2.0 << 1e-4;
  }
  void zerosAndNoiseGiveNoText() {
    QFETCH(double, rate);
    QFETCH(double, tone);
    QFETCH(double, zeros);
    QFETCH(double, sound);
    QFETCH(double, level);
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0, 1);
    std::vector<float> samples;
    while (samples.size() < static_cast<std::size_t>(60 * rate)) {
      samples.insert(samples.end(), static_cast<std::size_t>(zeros * rate), 0.0f);
      for (std::size_t i = 0; i < static_cast<std::size_t>(sound * rate); ++i) samples.push_back(static_cast<float>(level) * gauss(random));
    }
    const auto heard = Decode(samples, rate, tone, std::nullopt);
    QString text;
    for (const Heard& h : heard) {
      if (h.c.ch != ' ' && h.c.ch != '\n') text += h.c.ch ? QChar(h.c.ch) : QChar('#');
    }
    QVERIFY2(text.isEmpty(), qPrintable(QString("heard \"%1\" in zeros and noise").arg(text)));
  }

  // Listening begins in the middle of a transmission, the key down or up,
  // or after an input that gave only zeros: the levels are found from the
  // keying itself and the text comes.
  void joinsATransmissionUnderWay_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("zerosBefore");  // seconds of an input silent until the receiver is connected
    QTest::addColumn<double>("wpm");
    QTest::newRow("key down") << 4.05 << 0.0 << 20.0;
    QTest::newRow("key up") << 4.26 << 0.0 << 20.0;
    QTest::newRow("in a word gap") << 3.31 << 0.0 << 20.0;
    QTest::newRow("after a silent input") << 0.0 << 2.0 << 20.0;
    QTest::newRow("after a silent input, 30 WPM") << 0.0 << 4.0 << 30.0;
  }

  void joinsATransmissionUnderWay() {
    QFETCH(double, from);
    QFETCH(double, zerosBefore);
    QFETCH(double, wpm);
    SynthOptions o;
    o.sampleRate = 8000;
    o.noBeacon = true;
    o.otherText = "CQ DE DL1ABC";
    o.otherWpm = wpm;
    o.otherToneHz = 700;
    o.snrDb = 6;
    o.seed = 13;
    const Signal s = Synth(o, true);
    std::vector<float> late(static_cast<std::size_t>(zerosBefore * 8000), 0.0f);
    late.insert(late.end(), s.samples.begin() + static_cast<std::ptrdiff_t>(from * 8000), s.samples.end());
    const QString text = Text(Decode(late, 8000, 700, std::nullopt));
    QVERIFY2(text.contains("CQ DE DL1ABC CQ DE DL1ABC"), qPrintable(text));
  }

  // Heard before the tone is known, or while another tone was followed: the
  // seconds since are read once the tone is set, in order, and nothing twice.
  void heardBeforeTheToneIsFollowed_data() {
    QTest::addColumn<double>("before");  // the tone set before, 0 for none
    QTest::addColumn<double>("zerosBefore");  // seconds of an input silent until the receiver is connected
    QTest::addColumn<double>("wpm");
    QTest::newRow("no tone yet") << 0.0 << 0.0 << 20.0;
    QTest::newRow("another tone") << 1500.0 << 0.0 << 20.0;
    // The seconds read again start in the zeros: the noise's arrival must
    // not leave a speed that swallows the dots and gaps that would correct it.
    QTest::newRow("no tone yet, after a silent input, 40 WPM") << 0.0 << 1.5 << 40.0;
  }

  void heardBeforeTheToneIsFollowed() {
    QFETCH(double, before);
    QFETCH(double, zerosBefore);
    QFETCH(double, wpm);
    SynthOptions o;
    o.sampleRate = 8000;
    o.noBeacon = true;
    o.otherText = "TEST DE DL1ABC";
    o.otherWpm = wpm;
    o.otherToneHz = 900;
    o.snrDb = 10;
    o.leadSeconds = 1;
    o.seed = 12;
    Signal s = Synth(o, true);
    s.samples.insert(s.samples.begin(), static_cast<std::size_t>(zerosBefore * 8000), 0.0f);
    for (Keyed& k : s.keyed) k.end += zerosBefore;
    // The tone is found 2.5 s in, as the beacon decoder may find it; the
    // listener sets the tone before every block.
    std::size_t pushed = 0;
    const auto heard = Decode(s.samples, 8000, std::nullopt, std::nullopt, [&](CwTextDecoder& d, const float*, std::size_t n) {
      pushed += n;
      d.SetTone(pushed > 20000 ? std::optional<double>(900) : before > 0 ? std::optional<double>(before) : std::nullopt);
    });
    const QString text = Text(heard), keyed = Text(s.keyed);
    if (zerosBefore == 0) {
      QVERIFY2(text.startsWith(keyed), qPrintable(text));
      QVERIFY(heard.front().c.certain);
    } else {
      // The noise arriving with the keying may cost the first word, no more.
      const QString rest = keyed.section(' ', 1);
      const qsizetype at = text.indexOf(rest);
      QVERIFY2(at >= 0 && at <= 6, qPrintable(text));
    }
  }
};

QTEST_MAIN(TestCwText)
#include "test_cw_text.moc"
