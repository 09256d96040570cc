// test_audio_decoder.cpp - The beacon decoder on synthetic passes: exact frames with their times, tone and speed; nothing from noise or other signals.
#include <QTemporaryDir>
#include <QtTest>
#include <random>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "audio/beacon_decoder.h"
#include "audio/frame_fit.h"
#include "audio/frame_likelihoods.h"
#include "audio/keying_timing.h"
#include "audio/morse.h"
#include "audio/sound_reader.h"
#include "audio/sync_search.h"
#include "audio/synth.h"
#include "decoder/telemetry.h"

using namespace tirvo::audio;

Q_DECLARE_METATYPE(SynthOptions)

namespace {

std::vector<HeardBeacon> Decode(const std::vector<float>& x, double rate, std::size_t block = 4096,
                                std::optional<double> forceTone = std::nullopt) {
  std::vector<HeardBeacon> heard;
  BeaconDecoder d(rate, [&](const HeardBeacon& b) { heard.push_back(b); });
  if (forceTone) d.ForceTone(forceTone);
  for (std::size_t i = 0; i < x.size(); i += block) d.Push(x.data() + i, std::min(block, x.size() - i));
  d.Finish();
  return heard;
}

QString Frames(const std::vector<HeardBeacon>& heard) {
  QStringList f;
  for (const auto& b : heard) f << QString::fromStdString(b.frame) + (b.certain ? "" : "?");
  return f.join(' ');
}

QString Frames(const std::vector<SynthBeacon>& sent) {
  QStringList f;
  for (const auto& b : sent) f << QString::fromStdString(b.frame);
  return f.join(' ');
}

SynthOptions Pass(double rate, double wpm, double tone, double snr, int beacons = 2) {
  SynthOptions o;
  o.sampleRate = rate;
  o.wpm = wpm;
  o.toneHz = tone;
  o.snrDb = snr;
  o.beacons = beacons;
  o.seed = static_cast<std::uint64_t>(wpm * 1000 + tone);
  return o;
}

// Three beacons at +3 dB in fades of 15 dB every `fadeSeconds`, at 48 kHz.
SynthOptions FadedPass(quint64 seed, double fadeSeconds) {
  SynthOptions o;
  o.sampleRate = 48000;
  o.driftHzPerSecond = 2;
  o.snrDb = 3;
  o.seed = seed;
  o.beacons = 3;
  o.fadeDepthDb = 15;
  o.fadePeriodSeconds = fadeSeconds;
  return o;
}

// Empty when every beacon of the pass is read exact (sure of it or not) and
// no frame is certain but wrong; else what was sent and heard.
QString EveryFrameExact(const SynthOptions& o) {
  std::vector<SynthBeacon> sent;
  const std::vector<float> x = Synthesise(o, &sent);
  const std::vector<HeardBeacon> heard = Decode(x, o.sampleRate, 4800);
  const QString said = Frames(sent) + " heard " + Frames(heard);
  for (const HeardBeacon& b : heard)
    if (b.certain && std::none_of(sent.begin(), sent.end(), [&](const SynthBeacon& s) { return s.frame == b.frame; }))
      return "certain but wrong: " + said;
  for (const SynthBeacon& s : sent)
    if (std::none_of(heard.begin(), heard.end(), [&](const HeardBeacon& b) { return b.frame == s.frame; })) return "missed: " + said;
  return {};
}

}  // namespace

class TestAudioDecoder : public QObject {
  Q_OBJECT

 private slots:
  // Passes the decoder must copy in full, each frame exact and certain, with
  // the beacon's start, end, tone and speed.
  void cleanPasses_data() {
    QTest::addColumn<SynthOptions>("options");
    SynthOptions o = Pass(48000, 20, 750, 6, 1);
    QTest::newRow("20 WPM, 750 Hz, +6 dB, 48 kHz") << o;
    QTest::newRow("12 WPM, 400 Hz, 0 dB, 8 kHz") << Pass(8000, 12, 400, 0, 1);
    QTest::newRow("40 WPM, 1850 Hz, +3 dB, 11025 Hz") << Pass(11025, 40, 1850, 3, 2);
    QTest::newRow("8 WPM, 1000 Hz, 0 dB, 8 kHz") << Pass(8000, 8, 1000, 0, 1);
    o = Pass(8000, 20, 600, 0, 1);
    o.groupedFrame = true;
    QTest::newRow("frame keyed in groups") << o;
    o = Pass(8000, 25, 1200, -3, 2);
    o.driftHzPerSecond = 10;
    QTest::newRow("drift 10 Hz/s at -3 dB") << o;
    o = Pass(8000, 20, 900, 6, 2);
    o.fadeDepthDb = 8;
    o.fadePeriodSeconds = 6;
    QTest::newRow("fades of 8 dB every 6 s") << o;
    // Deep fast fades: a mark at the bottom of a fade is 15 dB down on one at
    // the top, and must not be read as a gap.
    o = Pass(8000, 20, 800, 0, 2);
    o.snrDb.reset();
    o.fadeDepthDb = 15;
    o.fadePeriodSeconds = 2;
    QTest::newRow("fades of 15 dB at 0.5 Hz, no noise") << o;
    o = Pass(8000, 20, 800, 15, 2);
    o.fadeDepthDb = 15;
    o.fadePeriodSeconds = 1;
    QTest::newRow("fades of 15 dB at 1 Hz, +15 dB") << o;
    // Weighting: key-down lengthened or shortened by 0.3 units, each gap
    // after an element as much the other way, on a clean signal.
    o = Pass(12000, 20, 700, 0, 3);
    o.snrDb.reset();
    o.dotUnits = 1.3;
    QTest::newRow("dots of 1.3 units, no noise") << o;
    o = Pass(12000, 22, 900, 40, 3);
    o.dotUnits = 0.7;
    QTest::newRow("dots of 0.7 units, +40 dB") << o;
    o = Pass(8000, 20, 800, 0, 1);
    o.carrierHz = 1300;
    o.carrierAmplitude = 3.0;
    QTest::newRow("a carrier 20 dB stronger elsewhere") << o;
    o = Pass(8000, 20, 800, 0, 1);
    o.otherText = "CQ CQ DE DL1ABC DL1ABC K";
    o.otherToneHz = 1100;
    o.otherAmplitude = 1.0;
    QTest::newRow("another CW signal 10 dB stronger") << o;
    o = Pass(8000, 20, 800, 20, 1);
    o.amplitude = 3.0;  // clipped in 16 bits below
    QTest::newRow("clipped") << o;
    // Strong beacons close together, the pass running on for 25 s after them:
    // the end of one and the silence after it fit the call sign's pattern
    // well, but must not be taken for the next beacon's start.
    o = Pass(8000, 30, 700, 20, 2);
    o.frames = {"9CB9B8B680D0842", "01FF80007FC8F05"};
    o.leadSeconds = 1;
    o.gapSeconds = 1;
    o.gapJitterSeconds = 0.5;
    o.tailSeconds = 25;
    QTest::newRow("+20 dB, 25 s of noise after") << o;
    o.snrDb.reset();
    QTest::newRow("no noise, 25 s of silence after") << o;
  }
  void cleanPasses() {
    QFETCH(SynthOptions, options);
    std::vector<SynthBeacon> sent;
    std::vector<float> x = Synthesise(options, &sent);
    if (QByteArray(QTest::currentDataTag()) == "clipped")
      for (float& v : x) v = std::clamp(v, -1.f, 1.f);
    const auto heard = Decode(x, options.sampleRate);
    QCOMPARE(Frames(heard), Frames(sent));
    for (std::size_t i = 0; i < heard.size(); ++i) {
      const HeardBeacon& h = heard[i];
      QVERIFY(h.certain);
      QVERIFY2(std::abs(h.startSeconds - sent[i].start) < 0.02, qPrintable(QString::number(h.startSeconds - sent[i].start)));
      QVERIFY2(std::abs(h.endSeconds - sent[i].end) < 0.05, qPrintable(QString::number(h.endSeconds - sent[i].end)));
      QVERIFY2(std::abs(h.wpm - options.wpm) < 0.01 * options.wpm, qPrintable(QString::number(h.wpm)));
      QVERIFY2(std::abs(h.toneHz - sent[i].toneHz) < 3, qPrintable(QString::number(h.toneHz - sent[i].toneHz)));
      // The line is what a station would have typed: it cleans to the frame.
      std::array<char, tirvo::kFrameLength> frame{};
      QVERIFY(tirvo::CleanToFrame(h.line, frame));
      QCOMPARE(std::string(frame.begin(), frame.end()), h.frame);
    }
  }

  // The SNR reported is the one the pass was made with, within the estimate's spread.
  void snrEstimate_data() {
    QTest::addColumn<double>("snr");
    QTest::newRow("-9 dB") << -9.0;
    QTest::newRow("0 dB") << 0.0;
    QTest::newRow("+10 dB") << 10.0;
  }
  void snrEstimate() {
    QFETCH(double, snr);
    const auto heard = Decode(Synthesise(Pass(8000, 20, 700, snr, 1)), 8000);
    QCOMPARE(heard.size(), std::size_t(1));
    for (const auto& h : heard) QVERIFY2(std::abs(h.snrDb - snr) < 1.5, qPrintable(QString::number(h.snrDb)));
  }

  // A pass whose eleventh beacon's call sign gave a unit 4 % slow: fitted on
  // the characters as heard (each already keyed faster to make up for it),
  // the unit stayed so, every character sat at the fastest local speed
  // allowed, and a 5 came out a B at 0.9994, certain. With the characters'
  // median speed in the unit, no frame is certain but wrong.
  void noCertainFrameOnAMismeasuredUnit() {
    std::mt19937 rng(606);
    std::vector<std::string> frames;
    for (int b = 0; b < 20; ++b) {
      std::string f;
      for (int i = 0; i < 15; ++i) f += tirvo::audio::kHexDigits[rng() % 16];
      frames.push_back(f);
    }
    SynthOptions o = Pass(12000, 20, 600, -7, 20);
    o.frames = frames;
    o.gapJitterSeconds = 0;
    o.driftHzPerSecond = 0.5;
    o.fadeDepthDb = 6;
    o.fadePeriodSeconds = 8;
    o.seed = 4848;
    const std::vector<float> x = Synthesise(o);
    std::vector<HeardBeacon> heard;
    BeaconDecoder d(12000, [&](const HeardBeacon& b) { heard.push_back(b); });
    d.KeepUnsure(true);  // as when a pass's stations are combined
    for (std::size_t i = 0; i < x.size(); i += 4096) d.Push(x.data() + i, std::min<std::size_t>(4096, x.size() - i));
    d.Finish();
    int exact = 0;
    for (const HeardBeacon& b : heard) {
      const bool sent = std::find(frames.begin(), frames.end(), b.frame) != frames.end();
      exact += sent;
      QVERIFY2(sent || !b.certain, b.frame.c_str());
    }
    QVERIFY2(exact >= 10, qPrintable(QString::number(exact)));
    // A station of a pass reads each frame as the recording decoded alone
    // does: the pass keeps more (its unsure frames), never other ones.
    std::vector<HeardBeacon> alone;
    BeaconDecoder single(12000, [&](const HeardBeacon& b) { alone.push_back(b); });
    for (std::size_t i = 0; i < x.size(); i += 4096) single.Push(x.data() + i, std::min<std::size_t>(4096, x.size() - i));
    single.Finish();
    QVERIFY(!alone.empty());
    for (const HeardBeacon& a : alone) {
      const auto same = std::find_if(heard.begin(), heard.end(), [&](const HeardBeacon& b) { return std::abs(b.startSeconds - a.startSeconds) < 0.5; });
      QVERIFY2(same != heard.end(), qPrintable(QString::number(a.startSeconds)));
      QCOMPARE(same->frame, a.frame);
      QCOMPARE(same->confidence, a.confidence);
      QCOMPARE(same->certain, a.certain);
    }
  }

  // What is not the beacon gives no frame at all, and certainly none reported
  // certain. Another station's keying may give uncertain ones: the call sign
  // is searched with its gaps free, as transmitters stretch them, and some
  // text always fits it that loosely.
  void nothingFromWhatIsNoBeacon_data() {
    QTest::addColumn<SynthOptions>("options");
    QTest::addColumn<bool>("uncertainAllowed");
    SynthOptions o;
    o.sampleRate = 8000;
    o.noBeacon = true;
    o.leadSeconds = 0;
    o.tailSeconds = 45;
    QTest::newRow("silence") << o << false;
    o.snrDb = 0;
    QTest::newRow("45 s of noise") << o << false;
    o.seed = 2;
    o.carrierHz = 900;
    QTest::newRow("noise and a carrier") << o << false;
    o.carrierHz.reset();
    o.otherText = "CQ CQ DE DL1ABC DL1ABC K";
    o.otherToneHz = 800;
    QTest::newRow("another CW text") << o << true;
    o.otherText = "QZ9QXV TIRVO QZ9QXV TIRVO";
    QTest::newRow("the call sign and name without a frame") << o << true;
    // Strong, as the beacon is heard when the satellite is high.
    o.snrDb = 15;
    o.otherWpm = 20;
    o.otherText = "TIRVO 9CB9B8B680D0842";
    QTest::newRow("the name and a frame, no call sign") << o << true;
    o.otherText = "QZ9QXV 9CB9B8B680D0842";
    QTest::newRow("the call sign and a frame, no name") << o << true;
  }

  // A beacon cut by the recording's start or end: never a certain frame from
  // what is left of it. The whole beacon after it is heard as ever.
  void halfBeacons_data() {
    QTest::addColumn<double>("cut");  // where, as a fraction of the first beacon; negative: the last beacon's end cut
    QTest::newRow("start cut in the call sign") << 0.15;
    QTest::newRow("start cut in the frame") << 0.6;
    QTest::newRow("end cut in the frame") << -0.7;
    QTest::newRow("end cut after the name") << -0.45;
  }
  void halfBeacons() {
    QFETCH(double, cut);
    SynthOptions o = Pass(8000, 20, 800, 15, 2);
    std::vector<SynthBeacon> sent;
    auto x = Synthesise(o, &sent);
    const SynthBeacon& whole = cut > 0 ? sent[1] : sent[0];
    const SynthBeacon& half = cut > 0 ? sent[0] : sent[1];
    const double at = half.start + std::fabs(cut) * (half.end - half.start);
    const auto n = static_cast<std::ptrdiff_t>(at * o.sampleRate);
    if (cut > 0) x.erase(x.begin(), x.begin() + n);
    else x.resize(static_cast<std::size_t>(n));
    const auto heard = Decode(x, o.sampleRate);
    for (const auto& h : heard) {
      if (h.frame == whole.frame) continue;
      QVERIFY2(!h.certain, qPrintable(Frames(heard) + " for " + Frames(sent)));
    }
    QVERIFY2(std::any_of(heard.begin(), heard.end(), [&](const HeardBeacon& h) { return h.frame == whole.frame && h.certain; }),
             qPrintable(Frames(heard)));
  }
  // A call sign found within one beacon's frame reads its own frame on into
  // the silence after that beacon as dots (the least keying a character can
  // have), and the few characters of it that were keyed make it look sure.
  // In this pass at -9 dB the seventh beacon came out as A03AEEEEEEEEEEE,
  // with confidence 1, in place of D4211A5545FA03A.
  // The level a beacon is heard at, read off its envelope before any keying
  // is known, goes on across the stretches where the key is up: read off
  // the noise there, it fell to the floor in a word gap, where a dot of
  // noise then cost nothing (a frame keyed in groups in deep fades had an `E`
  // in every gap between them).
  void envelopeLevelAcrossGaps_data() {
    QTest::addColumn<double>("right");   // the level after the gap, against 1 before it
    QTest::addColumn<int>("gapUnits");
    QTest::addColumn<int>("at");         // the unit looked at, from the gap's start
    QTest::addColumn<double>("expected");
    QTest::newRow("a word gap at one level") << 1.0 << 7 << 3 << 1.0;
    QTest::newRow("a long gap at one level") << 1.0 << 14 << 7 << 1.0;
    QTest::newRow("a word gap from a strong to a faded stretch") << 0.3 << 7 << 3 << std::sqrt(0.3);
    QTest::newRow("a word gap from a faded to a strong stretch") << 3.0 << 7 << 3 << std::sqrt(3.0);
    QTest::newRow("the silence after the last mark") << 0.0 << 40 << 30 << 1.0;
  }
  void envelopeLevelAcrossGaps() {
    QFETCH(double, right);
    QFETCH(int, gapUnits);
    QFETCH(int, at);
    QFETCH(double, expected);
    // Baseband at 0 Hz, 50 samples a unit, a unit's noise 20 dB under a mark
    // at level 1: ten dots, the gap, ten dots at the level `right` (none
    // when that is 0).
    constexpr int kUnit = 50;
    const int total = 20 + gapUnits + (right > 0 ? 20 : 0);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.5);
    std::vector<cd> prefix(1, cd(0, 0));
    for (int u = 0; u < total; ++u) {
      const int gapFrom = 20;
      const bool keyed = u % 2 == 0 && (u < gapFrom || u >= gapFrom + gapUnits);
      const double level = u < gapFrom ? 1.0 : right;
      for (int i = 0; i < kUnit; ++i) prefix.push_back(prefix.back() + cd(keyed ? level : 0.0, 0) + cd(noise(rng), noise(rng)));
    }
    const StreamView view{&prefix, 0, static_cast<std::int64_t>(prefix.size()) - 1};
    const double sigma2 = kUnit * 2 * 0.25, global = kUnit * 1.0;
    const std::vector<double> amp = EnvelopeAmplitude(view, 0, kUnit, sigma2, global, total);
    const double gotDb = 20 * std::log10(amp[static_cast<std::size_t>(20 + at)] / global);
    const double wantDb = 20 * std::log10(expected);
    QVERIFY2(std::fabs(gotDb - wantDb) < 2.0, qPrintable(QString("%1 dB, expected %2 dB").arg(gotDb).arg(wantDb)));
  }

  void noCertainFrameReadOnIntoSilence() {
    SynthOptions o;
    o.sampleRate = 12000;
    o.snrDb = -9;
    o.frames = {"9C543EE673ADB49", "B854B3AA7449953", "D0A36A4B76D2376", "68B3BB62F41160E",
                "C851EADFF1A1486", "796B95E3D75A3A0", "D4211A5545FA03A", "1C60702E42A575C"};
    o.beacons = 8;
    o.gapJitterSeconds = 0;
    o.toneHz = 600;
    o.driftHzPerSecond = 0.5;
    o.seed = 3248;
    const auto heard = Decode(Synthesise(o), o.sampleRate);
    for (const auto& h : heard) {
      if (!h.certain) continue;
      QVERIFY2(std::find(o.frames.begin(), o.frames.end(), h.frame) != o.frames.end(), qPrintable(Frames(heard)));
    }
  }
  // Noise in the gap between two dots of a 5 made them look like the dash
  // of an F (..-.), and an ideal receiver finds F a little likelier there
  // (1.7 nats): the frame may come out either way, but not certain. The gap
  // was counted against the 5 as well as for the F, and the F came out with
  // confidence 1. The last beacon of a pass at -8 dB, from 2.5 s before it.
  void noCertainDashFromNoiseBetweenDots() {
    SynthOptions o;
    o.sampleRate = 12000;
    o.snrDb = -8;
    o.frames = {"9C543EE673ADB49", "B854B3AA7449953", "D0A36A4B76D2376", "68B3BB62F41160E", "C851EADFF1A1486", "796B95E3D75A3A0",
                "D4211A5545FA03A", "1C60702E42A575C", "ADB0567D4BBF644", "5C58471E1F01CB9", "9F3ACB4A0D04704", "F07D94867F24E09",
                "5C7C9EB830E2F21", "CEE242F7ABAA569", "33ADB2B2148D838", "0EDBE065426BA99"};
    o.beacons = 16;
    o.gapJitterSeconds = 0;
    o.toneHz = 990;
    o.driftHzPerSecond = 2;
    o.fadePhase = 2 * M_PI * 3 / 5;
    o.seed = 201 * 16 + 3;
    std::vector<float> x = Synthesise(o);
    x.erase(x.begin(), x.begin() + 366 * 12000);
    const auto heard = Decode(x, o.sampleRate);
    QVERIFY2(!heard.empty(), "the beacon is heard");
    for (const auto& h : heard) QVERIFY2(!h.certain || h.frame == o.frames.back(), qPrintable(Frames(heard)));
  }
  // A dot of tone in the word gap between the name and the frame (a click,
  // another station) is no first character: read as one, every character
  // after it came one place late and the frame's last was dropped.
  void noFirstCharacterFromADotBeforeTheFrame_data() {
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("dotAmplitude");  // against the beacon's
    QTest::newRow("clean, twice as strong") << 40.0 << 2.0;
    QTest::newRow("+10 dB, twice as strong") << 10.0 << 2.0;
    QTest::newRow("+3 dB, as strong") << 3.0 << 1.0;
    QTest::newRow("0 dB, as strong") << 0.0 << 1.0;
    QTest::newRow("-5 dB, as strong") << -5.0 << 1.0;
    QTest::newRow("-8 dB, as strong") << -8.0 << 1.0;
  }
  void noFirstCharacterFromADotBeforeTheFrame() {
    QFETCH(double, snrDb);
    QFETCH(double, dotAmplitude);
    SynthOptions o;
    o.sampleRate = 12000;
    o.snrDb = snrDb;
    o.frames = {"9CB9B8B680D084E"};  // its last character a single dot
    o.beacons = 1;
    o.toneHz = 800;
    o.seed = 61;
    std::vector<SynthBeacon> sent;
    std::vector<float> x = Synthesise(o, &sent);
    QCOMPARE(sent.size(), std::size_t{1});
    // The dot goes in the middle of the 7 units of silence after the name.
    const double unit = 1.2 / o.wpm;
    const auto from = static_cast<std::size_t>((sent[0].start + (SyncUnits(TextbookSyncOffsets()) + 3) * unit) * o.sampleRate);
    const auto length = static_cast<std::size_t>(unit * o.sampleRate);
    for (std::size_t i = 0; i < length; ++i)
      x[from + i] += static_cast<float>(dotAmplitude * o.amplitude * std::sin(2 * M_PI * o.toneHz * static_cast<double>(i) / o.sampleRate));
    const auto heard = Decode(x, o.sampleRate);
    QVERIFY2(!heard.empty(), "the beacon is heard");
    for (const auto& h : heard) QVERIFY2(!h.certain || h.frame == o.frames[0], qPrintable(Frames(heard)));
    QVERIFY2(std::any_of(heard.begin(), heard.end(), [&](const HeardBeacon& h) { return h.frame == o.frames[0]; }), qPrintable(Frames(heard)));
  }
  // Reporting every frame however unsure, for combining stations, loses no
  // beacon: noise that fitted a call sign inside a weak beacon came out
  // first, under the floor, and was taken for a beacon that kept the real
  // one (and the next) out. That fit (at 37 s, in the second beacon) now
  // waits for the beacon around it and goes with it: no frame starts inside
  // a beacon heard.
  void unsureFramesKeepNoBeaconOut() {
    SynthOptions o;
    o.sampleRate = 12000;
    o.snrDb = -13;
    o.frames = {"9C543EE673ADB49", "9CB9B8B680D0842", "01FF80007FC8F05"};
    o.beacons = 3;
    o.gapJitterSeconds = 0;
    o.leadSeconds = 3;
    o.toneHz = 650;
    o.seed = 64;
    // As a 16-bit recording of it reads back, in the blocks it is read in.
    QTemporaryDir dir;
    const std::string path = dir.filePath("pass.wav").toStdString();
    QCOMPARE(WriteSoundFile(path, Synthesise(o), o.sampleRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16), std::string());
    std::string error;
    const auto reader = OpenRecording(path, error);
    QVERIFY2(reader, error.c_str());
    constexpr std::size_t kBlock = 1 << 15;
    std::vector<float> x;
    for (std::vector<float> block(kBlock);;) {
      const std::size_t n = reader->Read(block.data(), block.size());
      if (n == 0) break;
      x.insert(x.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const auto alone = Decode(x, o.sampleRate, kBlock);
    QCOMPARE(alone.size(), std::size_t{3});
    std::vector<HeardBeacon> unsure;
    BeaconDecoder d(o.sampleRate, [&](const HeardBeacon& b) { unsure.push_back(b); });
    d.KeepUnsure(true);
    for (std::size_t i = 0; i < x.size(); i += kBlock) d.Push(x.data() + i, std::min(kBlock, x.size() - i));
    d.Finish();
    for (const HeardBeacon& b : alone) {
      QVERIFY2(std::any_of(unsure.begin(), unsure.end(),
                           [&](const HeardBeacon& u) { return u.frame == b.frame && std::abs(u.startSeconds - b.startSeconds) < 0.05; }),
               qPrintable(Frames(alone) + " alone, " + Frames(unsure) + " with the unsure"));
    }
    for (const HeardBeacon& u : unsure)
      for (const HeardBeacon& b : alone)
        QVERIFY2(u.startSeconds <= b.startSeconds || u.startSeconds >= b.endSeconds,
                 qPrintable(QString::fromStdString(u.frame) + " inside " + QString::fromStdString(b.frame)));
  }
  void nothingFromWhatIsNoBeacon() {
    QFETCH(SynthOptions, options);
    QFETCH(bool, uncertainAllowed);
    const auto heard = Decode(Synthesise(options), options.sampleRate);
    if (!uncertainAllowed) QCOMPARE(Frames(heard), QString());
    for (const auto& h : heard) QVERIFY2(!h.certain, h.frame.c_str());
  }

  // Listening, a frame comes out soon after its beacon's last element, long
  // before the longest frame the sync could have begun would be over; the
  // bound is in seconds of the stream, fed in blocks of 10 ms.
  void framesComeSoonAfterTheBeacon_data() {
    QTest::addColumn<SynthOptions>("options");
    QTest::addColumn<double>("bound");
    QTest::newRow("20 WPM, +10 dB: about half a second") << Pass(8000, 20, 800, 10, 3) << 0.6;
    QTest::newRow("20 WPM, 0 dB") << Pass(8000, 20, 800, 0, 3) << 1.6;
    QTest::newRow("40 WPM, +10 dB") << Pass(8000, 40, 1500, 10, 3) << 1.6;
    QTest::newRow("12 WPM, -3 dB") << Pass(8000, 12, 600, -3, 2) << 2.0;
    QTest::newRow("20 WPM, -6 dB") << Pass(8000, 20, 800, -6, 3) << 2.5;
    QTest::newRow("20 WPM, -8 dB") << Pass(8000, 20, 800, -8, 3) << 3.0;
    SynthOptions o = Pass(8000, 20, 800, 6, 3);
    o.groupedFrame = true;
    QTest::newRow("20 WPM, frame keyed in groups") << o << 1.6;
  }
  void framesComeSoonAfterTheBeacon() {
    QFETCH(SynthOptions, options);
    QFETCH(double, bound);
    options.tailSeconds = 40;
    std::vector<SynthBeacon> sent;
    const auto x = Synthesise(options, &sent);
    std::vector<HeardBeacon> heard;
    std::vector<double> at;
    BeaconDecoder d(options.sampleRate, [&](const HeardBeacon& b) {
      heard.push_back(b);
      at.push_back(d.SecondsPushed());
    });
    const auto block = static_cast<std::size_t>(options.sampleRate / 100);
    for (std::size_t i = 0; i < x.size(); i += block) d.Push(x.data() + i, std::min(block, x.size() - i));
    QCOMPARE(Frames(heard), Frames(sent));
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const double delay = at[i] - sent[i].end;
      QVERIFY2(delay > 0 && delay <= bound, qPrintable(QString("beacon %1 came %2 s after its end").arg(i + 1).arg(delay)));
    }
  }

  // A frame keyed in groups has a word gap before each of its last three
  // characters. Looked at just as the last one begins, the frame up to there
  // is a character short, and one of its characters split in two can fit the
  // stream as well as it was keyed. In a pass of 100 beacons keyed with
  // dashes of 2.5 dots at +40 dB, the beacon at 660 s came out
  // `12BE71ED9C1D4DA` for `12671ED9C1D4DA1`, certain: its `6` as `B` and `E`,
  // its last `1` left out, decided by a look made as that `1` began. That
  // stretch of the pass, from 650 s, as the benchmark makes it.
  void noFrameDecidedWhileItsNextCharacterBegins() {
    SynthOptions o;
    o.sampleRate = 12000;
    o.wpm = 20;
    o.driftHzPerSecond = 2;
    o.toneHz = 900;
    o.snrDb = 40;
    o.beacons = 100;
    o.groupedFrame = true;
    o.seed = 511;
    o.dashDots = 2.5;
    PassSynth synth(o);
    QCOMPARE(synth.Beacons()[25].frame, std::string("12671ED9C1D4DA1"));
    std::vector<float> x(static_cast<std::size_t>(650 * o.sampleRate));
    QCOMPARE(synth.Generate(x.data(), x.size()), x.size());
    x.resize(static_cast<std::size_t>(50 * o.sampleRate));
    QCOMPARE(synth.Generate(x.data(), x.size()), x.size());
    std::vector<HeardBeacon> heard;
    BeaconDecoder d(o.sampleRate, [&](const HeardBeacon& b) { heard.push_back(b); });
    const auto block = static_cast<std::size_t>(o.sampleRate / 100);
    for (std::size_t i = 0; i < x.size(); i += block) d.Push(x.data() + i, std::min(block, x.size() - i));
    d.Finish();
    QVERIFY(!heard.empty());
    QCOMPARE(QString::fromStdString(heard.front().frame) + (heard.front().certain ? "" : "?"), QStringLiteral("12671ED9C1D4DA1"));
  }

  // A beacon whose frame is not certain waits until its longest frame is
  // over, and by then the next beacon, 3 s later, has begun: the frame must
  // end before the next call sign. A strong call sign's statistic is sharp
  // (a quarter unit off its start it falls tenfold), and looked for on a
  // grid of whole units the next one was missed: the frame was read on
  // into its first characters (`00008056EE76901` for `64D68D65E66A5E6`),
  // the next beacon went with it, and a frame of dots came in its place.
  // Two beacons of a pass keyed with dots of 1.3 units, +10 dB, in groups.
  void noFrameReadIntoTheNextCallSign_data() {
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("first");  // the first of the two beacons
    QTest::newRow("seed 11, beacons 2 and 3") << 11 << 1;
    QTest::newRow("seed 23, beacons 1 and 2") << 23 << 0;
  }
  void noFrameReadIntoTheNextCallSign() {
    QFETCH(int, seed);
    QFETCH(int, first);
    SynthOptions o;
    o.sampleRate = 12000;
    o.driftHzPerSecond = 2;
    o.snrDb = 10;
    o.seed = static_cast<std::uint64_t>(seed);
    o.beacons = 8;
    o.dotUnits = 1.3;
    o.groupedFrame = true;
    o.gapSeconds = 3;
    o.gapJitterSeconds = 0.5;
    PassSynth synth(o);
    const auto& sent = synth.Beacons();
    std::vector<float> x(synth.TotalSamples());
    QCOMPARE(synth.Generate(x.data(), x.size()), x.size());
    const auto from = static_cast<std::size_t>((sent[static_cast<std::size_t>(first)].start - 1) * o.sampleRate);
    const auto to = static_cast<std::size_t>((sent[static_cast<std::size_t>(first) + 1].end + 2) * o.sampleRate);
    const std::vector<float> stretch(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
    QStringList heard;
    for (const auto& b : Decode(stretch, o.sampleRate, 120)) heard << QString::fromStdString(b.frame);
    QCOMPARE(heard, QStringList({QString::fromStdString(sent[static_cast<std::size_t>(first)].frame),
                                 QString::fromStdString(sent[static_cast<std::size_t>(first) + 1].frame)}));
  }

  // A frame keyed from the bottom of a slow deep fade up to its top: its
  // last characters, 15 dB over its first, fitted the call sign, and the
  // word gap before them, keyed at the fade's bottom, was quiet beside them.
  // Taken for the next beacon, that fit cut the frame 5 s short
  // (`17EEED03EEA9AEE` for `17203491A585EB1`), and its rest came out as a
  // frame of its own. Fades of 15 dB every 5 s, +10 dB, two beacons.
  void keyingAfterAFadeIsNoNextCallSign() {
    SynthOptions o;
    o.sampleRate = 48000;
    o.driftHzPerSecond = 2;
    o.snrDb = 10;
    o.seed = 404;
    o.beacons = 2;
    o.fadeDepthDb = 15;
    o.fadePeriodSeconds = 5;
    o.fadePhase = 4.5;
    std::vector<SynthBeacon> sent;
    const std::vector<float> x = Synthesise(o, &sent);
    QStringList heard;
    for (const auto& b : Decode(x, o.sampleRate)) heard << QString::fromStdString(b.frame);
    QCOMPARE(heard, QStringList({QString::fromStdString(sent[0].frame), QString::fromStdString(sent[1].frame)}));
  }

  // A weak frame keyed in groups ends in three single characters, each after
  // a word gap. Looked at just after one of those gaps, the frame read a
  // character or two short, with dots of noise in its gaps taken for `E`s,
  // fits the stream so far, and its characters summed at one phase came out
  // sure of it: `DDED347E28DA1D1` for `DDD34728DA1D148`, 0.9999 and certain,
  // its `4` and `8` still to come. The third beacon of a pass at -11 dB.
  void noCertainWeakFrameBeforeItsLastCharacters() {
    SynthOptions o;
    o.sampleRate = 48000;
    o.driftHzPerSecond = 2;
    o.snrDb = -11;
    o.seed = 4;
    o.beacons = 12;
    o.groupedFrame = true;
    PassSynth synth(o);
    const SynthBeacon beacon = synth.Beacons()[2];
    QCOMPARE(beacon.frame, std::string("DDD34728DA1D148"));
    // The pass from its start to a few seconds after that beacon.
    std::vector<float> x(static_cast<std::size_t>((beacon.end + 4) * o.sampleRate));
    QCOMPARE(synth.Generate(x.data(), x.size()), x.size());
    const std::vector<HeardBeacon> heard = Decode(x, o.sampleRate, 4800);
    bool found = false;
    for (const HeardBeacon& b : heard) {
      if (std::abs(b.startSeconds - beacon.start) > 1) continue;
      found = true;
      QVERIFY2(!b.certain || b.frame == beacon.frame, b.frame.c_str());
    }
    QVERIFY(found);
  }

  // Fades of 15 dB every second at +10 dB: at a fade's bottom the level the
  // decoder follows runs over the tone, and a faded mark read as a gap was
  // no evidence against the reading. Each pass had a frame come out certain
  // but wrong (`7C2F2F948C1DD6D` for `7C2F2F948C186C5`): a character split
  // in two, and the frame ended early, its last characters in a fade.
  void noCertainWrongFrameInDeepFastFades_data() {
    QTest::addColumn<quint64>("seed");
    QTest::newRow("a frame ending a second early") << quint64(129);
    QTest::newRow("a frame ending a second and a half early") << quint64(138);
    QTest::newRow("a frame ending two seconds early") << quint64(155);
  }
  void noCertainWrongFrameInDeepFastFades() {
    QFETCH(quint64, seed);
    SynthOptions o = Pass(12000, 20, 800, 10, 6);
    o.driftHzPerSecond = 2;
    o.seed = seed;
    o.fadeDepthDb = 15;
    o.fadePeriodSeconds = 1;
    std::vector<SynthBeacon> sent;
    const std::vector<float> x = Synthesise(o, &sent);
    int exact = 0;
    for (const HeardBeacon& b : Decode(x, o.sampleRate, 4800)) {
      const bool ok = std::any_of(sent.begin(), sent.end(), [&](const SynthBeacon& s) { return s.frame == b.frame; });
      QVERIFY2(!b.certain || ok, b.frame.c_str());
      exact += ok;
    }
    QVERIFY2(exact >= 5, std::to_string(exact).c_str());
  }

  // Three beacons in fades of 15 dB at +3 dB, each to be read exact (sure
  // of it or not) and none wrong reported certain. Each row failed once:
  // - A beacon's frame keyed at a fade's top, its gaps stretched by the
  //   fade's bottom, fitted the call sign more strongly than the next
  //   beacon's own a few seconds on. Taken for the stronger sync, it kept
  //   the real one out, and that stretch was never searched again: the
  //   next beacon was missed, or read from the fit (`CEADECEEEEEEEEE` in
  //   place of a third beacon).
  // - The level the marks are weighed by was pooled over three units each
  //   side. In 1 Hz fades that took a fade's bottom up to its sides, and a
  //   last dot keyed there was read as a gap (`6` as `B`); in 0.2 Hz fades,
  //   read off so few marks, it took their noise, and two faded dots with
  //   the gap between them were read as a dash (a `5` as `F` or `B`).
  // - The next beacon's call sign, keyed at a fade's top after a frame at
  //   its bottom, was found by the search but not where the frame looks for
  //   the next call sign, and the frame was read on into it in long
  //   characters (`48008074BB00090` to 7 s past its end, and the next
  //   beacon lost with it).
  void deeplyFadedPasses_data() {
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<double>("fadeSeconds");
    QTest::addColumn<double>("toneHz");
    QTest::addColumn<bool>("grouped");
    QTest::newRow("next beacon under a faded frame: the third read from the fit, 0.5 Hz") << quint64(1049) << 2.0 << 800.0 << false;
    QTest::newRow("next beacon under a faded frame: two of three missed, 0.2 Hz") << quint64(1058) << 5.0 << 800.0 << false;
    QTest::newRow("next beacon under a faded frame: a frame from the fit, 1 Hz") << quint64(1081) << 1.0 << 800.0 << false;
    QTest::newRow("level at a fade's bottom: a 6 read as B, 1 Hz, grouped") << quint64(1073) << 1.0 << 920.0 << true;
    QTest::newRow("level at a fade's bottom: a 6 read as B, 1 Hz, one word") << quint64(1006) << 1.0 << 650.0 << false;
    QTest::newRow("level at a fade's bottom: a 5 read as F, 0.2 Hz, one word") << quint64(1006) << 5.0 << 650.0 << false;
    QTest::newRow("level at a fade's bottom: a 5 read as B, 0.2 Hz, grouped") << quint64(1011) << 5.0 << 700.0 << true;
    QTest::newRow("read into the next call sign: the next beacon lost too, 0.2 Hz, grouped") << quint64(1039) << 5.0 << 980.0 << true;
    QTest::newRow("read into the next call sign: 0.2 Hz, one word") << quint64(1114) << 5.0 << 930.0 << false;
    QTest::newRow("read into the next call sign: 0.5 Hz, one word") << quint64(1152) << 2.0 << 910.0 << false;
  }
  void deeplyFadedPasses() {
    QFETCH(quint64, seed);
    QFETCH(double, fadeSeconds);
    QFETCH(double, toneHz);
    QFETCH(bool, grouped);
    SynthOptions o = FadedPass(seed, fadeSeconds);
    o.toneHz = toneHz;
    o.groupedFrame = grouped;
    const QString wrong = EveryFrameExact(o);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
  }

  // Sound dropped by the sound system: the samples after it come early. Told
  // where, the decoder reports no beacon across it certain; beacons clear of
  // it are heard as ever. Not told, a beacon across it is exact or uncertain.
  void soundLost_data() {
    QTest::addColumn<double>("where");    // the cut's place, as a fraction of the first beacon (negative: after it)
    QTest::addColumn<double>("seconds");  // sound cut out there
    QTest::addColumn<bool>("marked");     // whether the decoder is told
    QTest::newRow("half a second in the frame, told") << 0.7 << 0.5 << true;
    QTest::newRow("a second in the call sign, told") << 0.1 << 1.0 << true;
    QTest::newRow("a tenth of a second in the frame, told") << 0.8 << 0.1 << true;
    QTest::newRow("between the beacons, told") << -1.0 << 0.5 << true;
    QTest::newRow("half a second in the frame, not told") << 0.7 << 0.5 << false;
  }
  void soundLost() {
    QFETCH(double, where);
    QFETCH(double, seconds);
    QFETCH(bool, marked);
    SynthOptions o = Pass(8000, 20, 800, 10, 2);
    o.gapJitterSeconds = 0;
    o.gapSeconds = 4;
    std::vector<SynthBeacon> sent;
    auto x = Synthesise(o, &sent);
    const double at = where >= 0 ? sent[0].start + where * (sent[0].end - sent[0].start) : sent[0].end + 2;
    const auto from = static_cast<std::ptrdiff_t>(at * o.sampleRate);
    x.erase(x.begin() + from, x.begin() + from + static_cast<std::ptrdiff_t>(seconds * o.sampleRate));
    std::vector<HeardBeacon> heard;
    BeaconDecoder d(o.sampleRate, [&](const HeardBeacon& b) { heard.push_back(b); });
    const std::size_t block = 800;
    bool told = false;
    for (std::size_t i = 0; i < x.size(); i += block) {
      if (marked && !told && static_cast<std::ptrdiff_t>(i + block) > from) {
        d.MarkLoss(static_cast<double>(from) / o.sampleRate);
        told = true;
      }
      d.Push(x.data() + i, std::min(block, x.size() - i));
    }
    d.Finish();
    const bool across = where >= 0;
    for (const HeardBeacon& b : heard) {
      const bool first = b.startSeconds < sent[0].end;
      const QString frame = QString::fromStdString(b.frame);
      const QString sentFrame = QString::fromStdString(sent[first ? 0 : 1].frame);
      // Never certain and wrong.
      if (b.certain) QCOMPARE(frame, sentFrame);
      if (first && across && marked) QVERIFY2(!b.certain, qPrintable(frame));
    }
    // A beacon clear of the loss is heard as ever: exact and certain.
    const QString second = QString::fromStdString(sent[1].frame);
    QVERIFY2(std::any_of(heard.begin(), heard.end(), [&](const HeardBeacon& b) { return b.frame == sent[1].frame && b.certain; }),
             qPrintable(Frames(heard) + " for " + Frames(sent)));
    if (!across) QVERIFY2(std::any_of(heard.begin(), heard.end(), [&](const HeardBeacon& b) { return b.frame == sent[0].frame && b.certain; }),
                          qPrintable(Frames(heard)));
  }

  // How the samples are cut into blocks changes nothing.
  void blockSize_data() {
    QTest::addColumn<int>("block");
    QTest::newRow("1 sample") << 1;
    QTest::newRow("777 samples") << 777;
    QTest::newRow("10 s at once") << 80000;
  }
  void blockSize() {
    QFETCH(int, block);
    static const auto x = Synthesise(Pass(8000, 30, 1500, -3, 1));
    static const auto reference = Decode(x, 8000, 4096);
    const auto heard = Decode(x, 8000, std::size_t(block));
    QCOMPARE(heard.size(), std::size_t(1));
    QCOMPARE(Frames(heard), Frames(reference));
    for (std::size_t i = 0; i < heard.size(); ++i) {
      QCOMPARE(heard[i].startSeconds, reference[i].startSeconds);
      QCOMPARE(heard[i].confidence, reference[i].confidence);
    }
  }

  // The hooks of a live display: a waterfall row about every 100 ms with the
  // beacon's tone standing out, the tone followed, and a tone forced by hand.
  void waterfallAndTone() {
    SynthOptions o = Pass(8000, 20, 1234, 6, 1);
    std::vector<SynthBeacon> sent;
    const auto x = Synthesise(o, &sent);
    BeaconDecoder d(8000, nullptr);
    std::vector<WaterfallRow> rows;
    d.SetWaterfall([&](const WaterfallRow& r) { rows.push_back(r); });
    d.Push(x.data(), x.size());
    QVERIFY(std::abs(double(rows.size()) - d.SecondsPushed() * 10) < 3);
    QVERIFY(rows.front().firstHz <= 205 && rows.front().firstHz + rows.front().binHz * double(rows.front().powerDb.size()) >= 1995);
    // Summed over the pass, the strongest bin is the tone's.
    std::vector<double> sum(rows.front().powerDb.size(), 0);
    for (const auto& r : rows)
      for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += std::pow(10.0, r.powerDb[k] / 10);
    const auto peak = std::size_t(std::max_element(sum.begin(), sum.end()) - sum.begin());
    QVERIFY2(std::abs(rows.front().firstHz + double(peak) * rows.front().binHz - 1234) < rows.front().binHz,
             qPrintable(QString::number(peak)));
    QVERIFY(d.FollowedTone());
    QVERIFY2(std::abs(*d.FollowedTone() - 1234) < 5, qPrintable(QString::number(*d.FollowedTone())));

    // Forced elsewhere the decoder hears nothing; forced onto the tone, the beacon.
    QCOMPARE(Decode(x, 8000, 4096, 600.0).size(), std::size_t(0));
    const auto heard = Decode(x, 8000, 4096, 1234.0);
    QCOMPARE(heard.size(), std::size_t(1));
    QCOMPARE(heard[0].frame, sent[0].frame);
  }

  // With another station keying more and louder, the tone followed (what the
  // Receiver marks and reads as text) is the beacon's once one was heard; a
  // tone chosen by hand in the middle of a beacon keeps following the beacon
  // as it drifts, and no beacon is lost.
  void followsTheBeaconsTone_data() {
    QTest::addColumn<bool>("chooseByHand");
    QTest::newRow("followed by itself") << false;
    QTest::newRow("chosen by hand mid-beacon") << true;
  }
  void followsTheBeaconsTone() {
    QFETCH(bool, chooseByHand);
    SynthOptions o = Pass(8000, 22, 800, 6, 3);
    o.driftHzPerSecond = 1.5;
    o.otherText = "CQ CQ DE DL1ABC DL1ABC K";
    o.otherToneHz = 1350;
    o.otherAmplitude = 0.6;
    std::vector<SynthBeacon> sent;
    const auto x = Synthesise(o, &sent);
    std::vector<HeardBeacon> heard;
    BeaconDecoder d(8000, [&](const HeardBeacon& b) { heard.push_back(b); });
    const auto mid = static_cast<std::size_t>(0.5 * (sent[1].start + sent[1].end) * 8000);
    d.Push(x.data(), mid);
    if (chooseByHand) d.ForceTone(sent[1].toneHz + 8);
    d.Push(x.data() + mid, x.size() - mid);
    QVERIFY(d.FollowedTone());
    QVERIFY2(std::abs(*d.FollowedTone() - sent[2].toneHz) < 20, qPrintable(QString::number(*d.FollowedTone())));
    d.Finish();
    QCOMPARE(Frames(heard), Frames(sent));
  }

  // A stretch keyed across a fade sums to the amplitude's mean over it; the
  // frame's decoding takes that mean from running sums. Amplitudes per unit
  // 1, 3, 2, 6, the first and last held beyond.
  void amplitudeMeanOverAStretch_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("mean");
    QTest::newRow("inside one unit") << 1.2 << 0.5 << 3.0;
    QTest::newRow("a unit across two") << 0.5 << 1.0 << 2.0;
    QTest::newRow("fractional ends over four") << 0.75 << 2.5 << 2.7;
    QTest::newRow("before the first") << -2.0 << 2.5 << 1.0;
    QTest::newRow("past the last") << 3.5 << 2.0 << 6.0;
    QTest::newRow("across the end") << 2.5 << 3.0 << 16.0 / 3;
    QTest::newRow("the whole") << 0.0 << 4.0 << 3.0;
    QTest::newRow("no length") << 2.3 << 0.0 << 2.0;
  }
  void amplitudeMeanOverAStretch() {
    QFETCH(double, from);
    QFETCH(double, length);
    QFETCH(double, mean);
    const std::vector<double> amp{1, 3, 2, 6};
    QVERIFY2(std::abs(AmpOver(amp, from, length) - mean) < 1e-12, qPrintable(QString::number(AmpOver(amp, from, length))));
    QVERIFY2(std::abs(AmpProfile(amp).Over(from, length) - mean) < 1e-12, qPrintable(QString::number(AmpProfile(amp).Over(from, length))));
  }

  // The frame's layout read off a first reading's gaps: in groups (six pairs
  // and three single digits, word gaps between the groups) or as one word,
  // only where the gaps show it plainly; a frame keyed some other way, or
  // read with its gaps astray, keeps every gap free.
  void frameLayoutFromItsGaps_data() {
    QTest::addColumn<QString>("gaps");  // 'c' a character gap, 'w' a word gap, after each of 14 characters
    QTest::addColumn<int>("layout");
    QTest::newRow("in groups") << "cwcwcwcwcwcwww" << static_cast<int>(FrameLayout::kGrouped);
    QTest::newRow("in groups, one gap read short") << "cwcccwcwcwcwww" << static_cast<int>(FrameLayout::kGrouped);
    QTest::newRow("in groups, two gaps astray") << "cwcccwcwcwcwwc" << static_cast<int>(FrameLayout::kGrouped);
    QTest::newRow("in groups, three gaps astray") << "cwcccwcwcwccwc" << static_cast<int>(FrameLayout::kEither);
    QTest::newRow("one word") << "cccccccccccccc" << static_cast<int>(FrameLayout::kOneWord);
    QTest::newRow("one word, one pause") << "cccccccwcccccc" << static_cast<int>(FrameLayout::kOneWord);
    QTest::newRow("one word, two pauses") << "cccwcccwcccccc" << static_cast<int>(FrameLayout::kEither);
    QTest::newRow("in threes") << "ccwccwccwccwcc" << static_cast<int>(FrameLayout::kEither);
    QTest::newRow("a gap too few") << "cwcwcwcwcwcww" << static_cast<int>(FrameLayout::kEither);
  }
  void frameLayoutFromItsGaps() {
    QFETCH(QString, gaps);
    QFETCH(int, layout);
    KeyingTiming t;
    t.charGap = 3.4, t.wordGap = 8;  // stretched a little, as a keyer may
    std::vector<double> units;
    for (QChar g : gaps) units.push_back(g == 'w' ? 8.3 : 3.1);
    QCOMPARE(static_cast<int>(LayoutOf(t, units)), layout);
  }

  // Where the layout is known, each gap between the frame's characters is
  // liked as that layout keys it and the other only at the cost of a gap
  // away from the beacon's own; where it is not, both are free.
  void frameGapsAsTheLayoutKeysThem_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("after");  // the frame's character the gap follows
    QTest::addColumn<bool>("charGapFree");
    QTest::addColumn<bool>("wordGapFree");
    QTest::newRow("either") << static_cast<int>(FrameLayout::kEither) << 0 << true << true;
    QTest::newRow("groups, within a pair") << static_cast<int>(FrameLayout::kGrouped) << 0 << true << false;
    QTest::newRow("groups, after a pair") << static_cast<int>(FrameLayout::kGrouped) << 1 << false << true;
    QTest::newRow("groups, within the last pair") << static_cast<int>(FrameLayout::kGrouped) << 10 << true << false;
    QTest::newRow("groups, after the last pair") << static_cast<int>(FrameLayout::kGrouped) << 11 << false << true;
    QTest::newRow("groups, between single digits") << static_cast<int>(FrameLayout::kGrouped) << 12 << false << true;
    QTest::newRow("groups, before the last digit") << static_cast<int>(FrameLayout::kGrouped) << 13 << false << true;
    QTest::newRow("one word") << static_cast<int>(FrameLayout::kOneWord) << 1 << true << false;
  }
  void frameGapsAsTheLayoutKeysThem() {
    QFETCH(int, layout);
    QFETCH(int, after);
    QFETCH(bool, charGapFree);
    QFETCH(bool, wordGapFree);
    KeyingTiming t;
    t.layout = static_cast<FrameLayout>(layout);
    // The best prior a gap of `units` has among the bands.
    auto prior = [&](double units) {
      double best = -1e9;
      for (const GapBand& b : FrameGapBands(t, after))
        if (units >= b.lo && units <= b.hi) best = std::max(best, b.logPrior);
      return best;
    };
    // The flags say which of the two keeps a cost; a free one is at 0.
    QCOMPARE(prior(t.charGap) < 0, !charGapFree);
    QCOMPARE(prior(t.wordGap) < 0, !wordGapFree);
    // Nothing from the shortest to the longest gap is ruled out.
    for (double g = kMinGapUnits; g <= kMaxGapUnits; g += 0.25) QVERIFY2(prior(g) > -1e9, qPrintable(QString::number(g)));
  }

  // The gap between the name and the frame is a word gap: a character gap
  // there is ruled out, so that a dot of noise in it is no first character.
  // The beacon's word gap is measured once, on its call sign; in a deep fade
  // that once came out 13 units for a gap of 7, and a bound halfway to it
  // ruled out the 7 the frame was keyed after (an `8` read as a `6`).
  void wordGapBeforeTheFrame_data() {
    QTest::addColumn<double>("charGap");  // as measured on the call sign
    QTest::addColumn<double>("wordGap");
    QTest::addColumn<bool>("machine");
    QTest::addColumn<double>("gap");  // the gap asked about
    QTest::addColumn<bool>("allowed");
    QTest::newRow("textbook, its word gap") << 3.0 << 7.0 << false << 7.0 << true;
    QTest::newRow("textbook, a character gap") << 3.0 << 7.0 << false << 3.0 << false;
    QTest::newRow("13 measured, a gap of 7") << 3.0 << 13.0 << false << 7.0 << true;
    QTest::newRow("13 measured, a gap of 7, as a machine keys") << 3.0 << 13.0 << true << 7.0 << true;
    QTest::newRow("13 measured, a character gap") << 3.0 << 13.0 << false << 3.0 << false;
    QTest::newRow("Farnsworth, its word gap") << 5.6 << 13.0 << false << 13.0 << true;
    QTest::newRow("Farnsworth, its character gap") << 5.6 << 13.0 << false << 5.6 << false;
    QTest::newRow("gaps cut short, a character gap") << 2.0 << 5.0 << false << 2.0 << false;
  }
  void wordGapBeforeTheFrame() {
    QFETCH(double, charGap);
    QFETCH(double, wordGap);
    QFETCH(bool, machine);
    QFETCH(double, gap);
    QFETCH(bool, allowed);
    KeyingTiming t;
    t.charGap = charGap, t.wordGap = wordGap, t.machineKeyed = machine;
    bool in = false;
    for (const GapBand& b : WordGapBands(t)) in = in || (gap >= b.lo && gap <= b.hi);
    QCOMPARE(in, allowed);
  }

  // A steady beacon is decoded at one level, whatever the grid its marks
  // fall on; only a beacon in deep fades is followed along its envelope. A
  // frame of dots keyed between the units' grid read 6 dB low in every unit,
  // and a steady +10 dB beacon taken for one in deep fades came out with an
  // `E` read from a click in a word gap, certain.
  void steadyKeyingOffTheGridIsNotFading_data() {
    QTest::addColumn<double>("offGrid");  // units the keying stands off the grid
    QTest::addColumn<double>("fadeDb");   // the depth of a fade of 17 units' period
    QTest::addColumn<bool>("fading");
    QTest::newRow("on the grid") << 0.0 << 0.0 << false;
    QTest::newRow("a quarter unit off") << 0.25 << 0.0 << false;
    QTest::newRow("half a unit off") << 0.5 << 0.0 << false;
    QTest::newRow("deep fades, on the grid") << 0.0 << 15.0 << true;
    QTest::newRow("deep fades, half a unit off") << 0.5 << 15.0 << true;
  }
  void steadyKeyingOffTheGridIsNotFading() {
    QFETCH(double, offGrid);
    QFETCH(double, fadeDb);
    QFETCH(bool, fading);
    // Baseband of 16 samples a unit; the tone's sum over a unit is 16, the
    // noise's energy a unit 0.25 (30 dB under it).
    constexpr int kUnit = 16;
    int units = 0;
    const std::vector<KeyElement> keyed = KeyText("QZ9QXV TIRVO 55 H5 5H 55 S5 H5 5 5 H", units);
    // The envelope's units from `origin`; the keying `offGrid` after it.
    const double origin = (kPreUnits + 1) * kUnit;
    const auto keyedFrom = static_cast<std::size_t>(origin + offGrid * kUnit);
    const auto n = static_cast<std::size_t>(origin + (units + 10) * kUnit);
    std::vector<cd> x(n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, std::sqrt(0.25 / kUnit / 2));
    for (auto& v : x) v = {noise(rng), noise(rng)};
    for (const KeyElement& e : keyed)
      for (int i = 0; i < e.length * kUnit; ++i) {
        const double t = e.start + static_cast<double>(i) / kUnit;
        const double db = -fadeDb * 0.5 * (1 - std::cos(2 * M_PI * t / 17));
        x[keyedFrom + static_cast<std::size_t>(e.start * kUnit + i)] += std::pow(10.0, db / 20);
      }
    std::vector<cd> prefix(n + 1);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + x[i];
    StreamView view;
    view.prefix = &prefix;
    view.ws = 0, view.we = static_cast<std::int64_t>(n);
    QCOMPARE(InDeepFades(view, origin, kUnit, 0.25, kUnit, units), fading);
  }

  // A beacon keyed by a machine (every element on the unit's grid) is read
  // as a machine keys it as well as with its timing free, and near the
  // noise floor that copies more frames: the free timing's many readings let
  // noise shift a character into a gap. Keying off the machine's grid
  // (dashes of 3.5 dots) is still read with its own timing once strong
  // enough to copy. Each row decodes the same beacons,
  // each in its own noise, both ways.
  void machineKeyingReadOnItsGrid_data() {
    QTest::addColumn<double>("unitSnrDb");  // tone energy against the noise's, per unit
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<double>("dashDots");
    QTest::addColumn<int>("moreExact");  // frames the machine's reading copies beyond the free one's, at least
    QTest::addColumn<int>("exact");      // frames of 40 it copies, at least
    QTest::newRow("near the floor, in groups") << 9.0 << true << 3.0 << 3 << 0;
    QTest::newRow("near the floor, one word") << 8.0 << false << 3.0 << 2 << 0;
    QTest::newRow("dashes of 3.5 dots, strong") << 20.0 << true << 3.5 << 0 << 40;
  }
  void machineKeyingReadOnItsGrid() {
    QFETCH(double, unitSnrDb);
    QFETCH(bool, grouped);
    QFETCH(double, dashDots);
    QFETCH(int, moreExact);
    QFETCH(int, exact);
    constexpr int kUnit = 16;  // baseband samples a unit; a unit of tone sums to 16
    constexpr int kBeacons = 40;
    const double sigma2 = kUnit * kUnit / std::pow(10.0, unitSnrDb / 10);
    std::mt19937 rng(11);
    int exactFree = 0, exactBoth = 0;
    for (int n = 0; n < kBeacons; ++n) {
      std::string frame;
      for (int i = 0; i < kFrameChars; ++i) frame += kHexDigits[rng() % 16];
      std::string text = "QZ9QXV TIRVO ";
      for (int i = 0; i < kFrameChars; ++i) {
        text += frame[static_cast<std::size_t>(i)];
        if (grouped && ((i < 12 && i % 2 == 1) || i == 12 || i == 13)) text += ' ';
      }
      int units = 0;
      // Each element where this keying puts it: the textbook's grid, its
      // dashes as long as asked and everything after them moved on to match.
      std::vector<Mark> marks;
      double at = 0, last = 0;
      for (const KeyElement& e : KeyText(text, units)) {
        at += e.start - last;
        const double length = e.length > 1 ? dashDots : 1.0;
        marks.push_back({at, length});
        at += length, last = e.start + e.length;
      }
      const double origin = (kPreUnits + 2) * kUnit;
      const auto samples = static_cast<std::size_t>(origin + (at + 12) * kUnit);
      std::vector<cd> x(samples);
      std::normal_distribution<double> noise(0, std::sqrt(sigma2 / kUnit / 2));
      for (auto& v : x) v = {noise(rng), noise(rng)};
      for (const Mark& m : marks)
        for (auto i = static_cast<std::size_t>(origin + m.start * kUnit); i < static_cast<std::size_t>(origin + m.End() * kUnit); ++i) x[i] += 1.0;
      std::vector<cd> prefix(samples + 1);
      for (std::size_t i = 0; i < samples; ++i) prefix[i + 1] = prefix[i] + x[i];
      StreamView view;
      view.prefix = &prefix;
      view.ws = 0, view.we = static_cast<std::int64_t>(samples);
      BeaconModel model;
      model.view = &view;
      model.origin = origin;
      model.unit = kUnit;
      model.amp.assign(static_cast<std::size_t>(at) + 20, kUnit);
      model.sigma2 = sigma2;
      model.timing.layout = grouped ? FrameLayout::kGrouped : FrameLayout::kOneWord;
      model.limitUnits = at + 1;
      model.machineReading = false;
      exactFree += DecodeBeacon(model).frame == frame;
      model.machineReading = true;
      const DecodedBeacon both = DecodeBeacon(model);
      exactBoth += both.frame == frame;
      // Asked for its path alone, the decoding reads the same characters at
      // the same places, without their alternatives.
      model.pathOnly = true;
      const DecodedBeacon path = DecodeBeacon(model);
      QCOMPARE(path.text, both.text);
      QCOMPARE(path.starts, both.starts);
      QCOMPARE(path.endUnit, both.endUnit);
      QVERIFY(path.alternatives.empty());
    }
    qInfo("exact of %d: free timing %d, as a machine keys as well %d", kBeacons, exactFree, exactBoth);
    QVERIFY2(exactBoth >= exactFree + moreExact, qPrintable(QStringLiteral("%1 against %2").arg(exactBoth).arg(exactFree)));
    QVERIFY2(exactBoth >= exact, qPrintable(QString::number(exactBoth)));
  }

  void rejectsRatesOutOfRange() {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BeaconDecoder(4000, nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BeaconDecoder(384000, nullptr));
  }
};

QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "test_audio_decoder.moc"
