// test_pass_combining.cpp - Several stations' recordings of a pass: beacons matched by time, characters combined, rows with the stations that heard them.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <sndfile.h>
#include <cmath>
#include <cstdio>
#include <random>
#ifdef __linux__
#include <sched.h>
#endif

#include "audio/beacon_decoder.h"
#include "audio/pass_combiner.h"
#include "audio/second_look.h"
#include "audio/sound_reader.h"
#include "audio/station_copies.h"
#include "audio/synth.h"
#include "cli/command_line.h"
#include "cli/decode_command.h"
#include "platform/processors.h"
#include "support/files.h"

using namespace tirvo;
using namespace tirvo::audio;
using tirvo::testing::ReadAll;
using tirvo::testing::WriteFile;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// One station's hearing of a beacon: its frame, and for each character the
// log-likelihood of every other digit against the one it chose.
StationHearing Hearing(int station, std::int64_t startMs, const std::string& frame, float against, bool fits = true) {
  StationHearing h;
  h.station = station;
  h.startMs = startMs;
  h.beacon.frame = frame;
  h.beacon.line = "QZ9QXV TIRVO " + frame;
  h.beacon.fits = fits;
  h.beacon.snrDb = -5;
  double logConf = 0;
  for (char c : frame) {
    std::array<float, 16> a;
    a.fill(against);
    a[static_cast<std::size_t>(std::string(kHex).find(c))] = 0;
    h.beacon.characters.push_back(a);
    logConf -= std::log(1 + 15 * std::exp(static_cast<double>(against)));
  }
  h.beacon.confidence = std::exp(logConf);
  h.beacon.certain = fits && h.beacon.confidence >= kCertainConfidence;
  return h;
}

// A frame of random characters, the same for every station of a pass.
std::vector<std::string> Frames(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> frames;
  for (int i = 0; i < n; ++i) {
    std::string f;
    for (int k = 0; k < 15; ++k) f += kHex[rng() % 16];
    frames.push_back(f);
  }
  return frames;
}

// Station `k`'s recording of the pass: its own noise, tone and drift; it
// started `lateSeconds` after the first station's (its name's stamp says so).
std::vector<SynthBeacon> WriteStation(const QString& path, const std::vector<std::string>& frames, int k, double snrDb,
                                      double lateSeconds, std::vector<float>* written = nullptr, double amplitude = 0.3) {
  SynthOptions o;
  o.sampleRate = 12000;
  o.snrDb = snrDb;
  o.frames = frames;
  o.beacons = static_cast<int>(frames.size());
  o.gapJitterSeconds = 0;
  o.leadSeconds = 3 - lateSeconds;
  o.toneHz = 650 + 170 * k;
  o.driftHzPerSecond = 0.4 * k;
  o.groupedFrame = true;
  o.seed = 7000 + static_cast<std::uint64_t>(k);
  o.amplitude = amplitude;
  std::vector<SynthBeacon> sent;
  const std::vector<float> samples = Synthesise(o, &sent);
  const std::string error = WriteSoundFile(path.toStdString(), samples, 12000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  if (!error.empty()) qWarning("%s", error.c_str());
  if (written) *written = samples;
  return sent;
}

// What a decoder that keeps every frame hears in `samples` (12 kHz), expecting `expected`.
std::vector<HeardBeacon> HearAll(const std::vector<float>& samples, const std::vector<ExpectedBeacon>& expected) {
  std::vector<HeardBeacon> heard;
  BeaconDecoder d(12000, [&](const HeardBeacon& b) { heard.push_back(b); });
  d.KeepUnsure(true);
  d.Expect(expected);
  d.Push(samples.data(), samples.size());
  d.Finish();
  return heard;
}

// SatNOGS's name for an observation's audio that started `secondsAfter` 10:20:00.
QString SatnogsName(int observation, int secondsAfter) {
  const QDateTime at = QDateTime(QDate(2026, 12, 13), QTime(10, 20), Qt::UTC).addSecs(secondsAfter);
  return QStringLiteral("satnogs_%1_%2.wav").arg(observation).arg(at.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
}

std::pair<int, QString> Run(const QStringList& args) {
  const ParsedCommand command = ParseCommandLine(QStringList{"tirvo2-decoder"} + args);
  if (command.kind != ParsedCommand::Kind::kDecode) return {2, command.text};
  std::FILE* errors = std::tmpfile();
  const int status = RunDecode(command.options, errors);
  std::rewind(errors);
  QByteArray said(1 << 16, '\0');
  said.resize(static_cast<qsizetype>(std::fread(said.data(), 1, static_cast<std::size_t>(said.size()), errors)));
  std::fclose(errors);
  return {status, QString::fromLocal8Bit(said)};
}

QList<QJsonObject> Rows(const QString& path) {
  QList<QJsonObject> rows;
  for (const QByteArray& line : ReadAll(path).split('\n'))
    if (!line.trimmed().isEmpty()) rows << QJsonDocument::fromJson(line).object();
  return rows;
}

// Frames exact, and certain but wrong, against what was sent.
std::pair<int, int> Score(const QList<QJsonObject>& rows, const std::vector<std::string>& frames) {
  int exact = 0, certainWrong = 0;
  for (const QJsonObject& o : rows) {
    const bool sent = std::find(frames.begin(), frames.end(), o.value("raw").toString().toStdString()) != frames.end();
    exact += sent;
    if (!sent && o.value("certain").toBool()) ++certainWrong;
  }
  return {exact, certainWrong};
}

}  // namespace

class TestPassCombining : public QObject {
  Q_OBJECT

 private slots:
  // Beacons are one when their stations' times are within what two
  // stations' clocks and stamps allow (each ±2 s, so 4 s between them); one
  // station's two hearings that close are its one beacon heard twice.
  void matchedByTime_data() {
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<QList<int>>("offsetsMs");  // of each hearing from the first
    QTest::addColumn<int>("beacons");
    QTest::newRow("1.9 s apart, two stations") << QList<int>{0, 1} << QList<int>{0, 1900} << 1;
    QTest::newRow("1.9 s early, two stations") << QList<int>{0, 1} << QList<int>{0, -1900} << 1;
    QTest::newRow("3.9 s apart, two stations") << QList<int>{0, 1} << QList<int>{0, 3900} << 1;
    QTest::newRow("4.1 s apart, two stations") << QList<int>{0, 1} << QList<int>{0, 4100} << 2;
    QTest::newRow("three stations spread over 2.01 s") << QList<int>{0, 1, 2} << QList<int>{0, 1000, 2010} << 1;
    QTest::newRow("0.5 s apart, one station") << QList<int>{0, 0} << QList<int>{0, 500} << 1;
    QTest::newRow("one station twice among three") << QList<int>{1, 0, 0, 2} << QList<int>{0, 2, 2, 8} << 1;
    QTest::newRow("one station twice, late in a beacon's span") << QList<int>{0, 1, 1} << QList<int>{0, 3900, 4500} << 1;
  }
  void matchedByTime() {
    QFETCH(QList<int>, stations);
    QFETCH(QList<int>, offsetsMs);
    QFETCH(int, beacons);
    const std::int64_t t0 = 1'800'000'000'000;
    std::vector<StationHearing> heard;
    for (qsizetype i = 0; i < stations.size(); ++i) heard.push_back(Hearing(stations[i], t0 + offsetsMs[i], "9CB9B8B680D0842", -10));
    const auto out = CombinePass(heard);
    QCOMPARE(static_cast<int>(out.size()), beacons);
    if (beacons == 1) QCOMPARE(out[0].stations, static_cast<int>(QSet<int>(stations.begin(), stations.end()).size()));
  }

  // A station that heard a beacon twice (its decoder reported it twice, or
  // a second look heard it again) heard it once: the beacon comes out once,
  // from its surer hearing, and no station is sent to look for it again.
  // Counted as two beacons, the other stations' hearings went to whichever
  // was a few milliseconds nearer, and each half sent the rest to look.
  void beaconHeardTwiceByOneStation() {
    const std::int64_t t0 = 1'800'000'000'000;
    const std::string f = "8D9CAA950D85E7B";
    std::vector<StationHearing> heard{Hearing(3, t0, f, -10), Hearing(0, t0 + 2, "8D9CAA950D95E7B", -3), Hearing(0, t0 + 2, f, -10),
                                      Hearing(2, t0 + 8, f, -10), Hearing(4, t0 + 10, f, -10), Hearing(1, t0 + 18, f, -10)};
    const auto out = CombinePass(heard);
    QCOMPARE(out.size(), std::size_t{1});
    QCOMPARE(out[0].stations, 5);
    QCOMPARE(out[0].beacon.frame, f);
    std::map<int, std::int64_t> starts;
    for (int k = 0; k < 5; ++k) starts[k] = t0 - 5000;
    QVERIFY(MissedBeacons(heard, starts).empty());
  }

  // A beacon too weak for a station's decoder to find alone is heard where
  // another station heard it: at its time (within the clocks' tolerance) and
  // speed, not anywhere else, nor at another speed.
  void expectedBeaconHeard_data() {
    QTest::addColumn<double>("offsetSeconds");  // of the expected start from the beacon's
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("heard");
    QTest::newRow("not expected") << 0.0 << 0.4 << 20.0 << false << false;
    QTest::newRow("where another station heard it") << 0.0 << 0.4 << 20.0 << true << true;
    QTest::newRow("a clock 0.3 s out, within the tolerance") << 0.3 << 0.4 << 20.0 << true << true;
    QTest::newRow("a clock not yet measured") << -1.5 << 2.0 << 20.0 << true << true;
    QTest::newRow("speed not known") << 0.0 << 0.4 << 0.0 << true << true;
    QTest::newRow("ten seconds off") << 10.0 << 0.4 << 20.0 << true << false;
    QTest::newRow("at half the speed") << 0.0 << 0.4 << 10.0 << true << false;
  }
  void expectedBeaconHeard() {
    QFETCH(double, offsetSeconds);
    QFETCH(double, tolerance);
    QFETCH(double, wpm);
    QFETCH(bool, expected);
    QFETCH(bool, heard);
    SynthOptions o;
    o.sampleRate = 12000;
    o.snrDb = -18;
    o.frames = {"3A9F00C6B1E2D47"};
    o.leadSeconds = 10;  // the place looked at is well within the recording
    o.tailSeconds = 10;
    o.seed = 1;
    std::vector<SynthBeacon> sent;
    const std::vector<float> samples = Synthesise(o, &sent);
    std::vector<ExpectedBeacon> looks;
    if (expected) looks.push_back({sent[0].start + offsetSeconds, tolerance, wpm});
    bool found = false;
    for (const HeardBeacon& b : HearAll(samples, looks)) found = found || std::abs(b.startSeconds - sent[0].start) < 0.2;
    QCOMPARE(found, heard);
  }

  // A pass where one station hears every beacon and another, far weaker,
  // finds few alone: its second look at the beacons the first heard adds
  // its hearing of more of them to the combination.
  void secondLookJoinsPass() {
    QTemporaryDir dir;
    const std::vector<std::string> frames = Frames(4, 12);
    const QString strong = dir.filePath(SatnogsName(200, 0)), weak = dir.filePath(SatnogsName(201, 1));
    WriteStation(strong, frames, 0, -6, 0);
    std::vector<float> samples;
    // Its noise kept within what the file's 16-bit samples hold.
    const std::vector<SynthBeacon> sent = WriteStation(weak, frames, 1, -18, 1, &samples, 0.02);
    int alone = 0;
    for (const HeardBeacon& b : HearAll(samples, {}))
      for (const SynthBeacon& s : sent) alone += std::abs(b.startSeconds - s.start) < 0.2;
    const QString out = dir.filePath("pass.jsonl");
    const auto [status, said] = Run({"--decode", strong, weak, "--format", "jsonl", "--output", out});
    QVERIFY2(status == 0, qPrintable(said));
    const QList<QJsonObject> rows = Rows(out);
    const auto [exact, wrong] = Score(rows, frames);
    QCOMPARE(wrong, 0);
    QCOMPARE(exact, static_cast<int>(frames.size()));
    int both = 0;
    for (const QJsonObject& o : rows) {
      both += o.value("stations").toInt() == 2;
      // What the strong station was certain of stays certain: the weak one's
      // own reading, near the noise floor, is no veto.
      QVERIFY2(o.value("certain").toBool(), qPrintable(o.value("raw").toString()));
    }
    qInfo("the weak station alone heard %d of %zu; in the pass, %d were heard by both", alone, frames.size(), both);
    QVERIFY2(both > alone, qPrintable(QStringLiteral("heard by both %1, the weak station alone %2").arg(both).arg(alone)));
  }

  // Where each station is to listen again: the beacons others heard and it
  // missed, on its own clock as the beacons it shares with them measure it.
  void missedBeaconsPlaced() {
    const std::int64_t t0 = 1'800'000'000'000;
    const std::string f = "9CB9B8B680D0842";
    std::vector<StationHearing> heard;
    // Station 1's clock is 600 ms late: both heard the first two beacons.
    heard.push_back(Hearing(0, t0, f, -10));
    heard.push_back(Hearing(1, t0 + 600, f, -10));
    heard.push_back(Hearing(0, t0 + 25'000, f, -10));
    heard.push_back(Hearing(1, t0 + 25'600, f, -10));
    // The third only station 0, surely; the fourth only station 1, under
    // the floor (noise that fitted a call sign, most likely); the fifth both.
    heard.push_back(Hearing(0, t0 + 50'000, f, -10));
    StationHearing unsure = Hearing(1, t0 + 75'600, f, -0.5);
    QVERIFY(unsure.beacon.confidence < kFloorConfidence);
    heard.push_back(unsure);
    heard.push_back(Hearing(0, t0 + 100'000, f, -10));
    heard.push_back(Hearing(1, t0 + 100'600, f, -10));
    // Station 2 heard none: its clock is not known. Its recording started 10 s later.
    const std::map<int, std::int64_t> starts{{0, t0 - 5000}, {1, t0 - 5000}, {2, t0 + 5000}};
    const auto missed = MissedBeacons(heard, starts);
    QVERIFY(!missed.count(0));  // it heard every beacon that counts
    QVERIFY(missed.count(1));
    QCOMPARE(missed.at(1).size(), std::size_t{1});
    const LookAgain& one = missed.at(1)[0];
    QCOMPARE(one.at.startSeconds, 55.6);  // t0 + 50 s on its clock, 5 s into its recording
    QVERIFY(one.at.toleranceSeconds < 0.5);
    QCOMPARE(one.heardBy, std::vector<int>{0});
    QVERIFY(missed.count(2));
    QCOMPARE(missed.at(2).size(), std::size_t{4});
    QCOMPARE(missed.at(2)[0].at.startSeconds, -4.7);  // before its recording started: the mean of 0 and 600 ms, 5 s early
    QCOMPARE(missed.at(2)[0].at.toleranceSeconds, 2.0);
    // What station 1 heard on its second look: one at the beacon looked for,
    // one elsewhere.
    std::vector<StationHearing> again{Hearing(1, t0 + 30'000, f, -1), Hearing(1, t0 + 50'650, f, -1)};
    const auto match = MatchSecondLook(again, missed.at(1), t0 - 5000);
    QVERIFY(!match[0]);
    QVERIFY(match[1] && *match[1] == 0);
  }

  // A recording named again in another form heard the same beacons at the
  // same instants and on the same tone; another station does not, even on
  // much the same tone or at much the same instants.
  void copiesTold_data() {
    QTest::addColumn<int>("apartMs");   // the second recording's beacons after the first's
    QTest::addColumn<double>("apartHz");  // and above their tone
    QTest::addColumn<int>("alike");     // beacons both heard; the first recording heard 4
    QTest::addColumn<double>("confidence");  // of every hearing
    QTest::addColumn<bool>("copy");
    QTest::newRow("the same instants and tone") << 5 << 0.3 << 4 << 0.9 << true;
    QTest::newRow("a copy that lost two weak beacons") << 5 << 0.3 << 2 << 0.9 << true;
    QTest::newRow("a tone 5 Hz away") << 5 << 5.0 << 4 << 0.9 << false;
    QTest::newRow("300 ms later") << 300 << 0.3 << 4 << 0.9 << false;
    QTest::newRow("one beacon alike") << 5 << 0.3 << 1 << 0.9 << false;
    QTest::newRow("hearings under the floor") << 5 << 0.3 << 4 << 0.001 << false;
  }
  void copiesTold() {
    QFETCH(int, apartMs);
    QFETCH(double, apartHz);
    QFETCH(int, alike);
    QFETCH(double, confidence);
    QFETCH(bool, copy);
    std::vector<StationHearing> heard;
    for (int b = 0; b < 4; ++b) {
      StationHearing h = Hearing(0, 1'800'000'000'000 + 25'000 * b, "9CB9B8B680D0842", -10);
      h.beacon.toneHz = 700 + 3 * b;  // drifting
      h.beacon.confidence = confidence;
      heard.push_back(h);
      if (b >= alike) continue;
      h.station = 1;
      h.startMs += apartMs;
      h.beacon.toneHz += apartHz;
      heard.push_back(h);
    }
    const std::map<int, int> copies = CopiedStations(heard);
    QCOMPARE(copies.size(), copy ? std::size_t{1} : std::size_t{0});
    if (copy) QCOMPARE(copies.at(1), 0);
  }

  // Each character is chosen on what every station heard: a station sure of
  // the first half and unsure of the second, another the other way round.
  void charactersFromEveryStation() {
    const std::string sent = "0123456789ABCDE";
    StationHearing a = Hearing(0, 0, sent, -12), b = Hearing(1, 300, sent, -12);
    a.beacon.frame = b.beacon.frame = "";
    for (int i = 0; i < 15; ++i) {
      // Each station heard a wrong digit, narrowly, where the other was sure.
      auto& weak = (i < 8 ? b : a).beacon.characters[static_cast<std::size_t>(i)];
      const std::size_t right = std::string(kHex).find(sent[static_cast<std::size_t>(i)]);
      weak.fill(-3);
      weak[right] = -0.5f;
      weak[(right + 1) % 16] = 0;
    }
    for (StationHearing* h : {&a, &b}) {
      for (const auto& c : h->beacon.characters) h->beacon.frame += kHex[std::max_element(c.begin(), c.end()) - c.begin()];
      h->beacon.confidence = 0.02;
    }
    QVERIFY(a.beacon.frame != sent && b.beacon.frame != sent);
    const auto out = CombinePass({a, b});
    QCOMPARE(out.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(out[0].beacon.frame), QString::fromStdString(sent));
    QCOMPARE(out[0].stations, 2);
    QCOMPARE(out[0].bestSingleConfidence, 0.02);
    QVERIFY(out[0].beacon.confidence > 0.9);
  }

  // Certainty needs every station's keying to fit and no station sure of
  // another character, unless one station was certain alone and the
  // combination agrees with it.
  void certainOnlyWhenEveryStationAgrees_data() {
    QTest::addColumn<float>("firstAgainst");   // each station's log-likelihood of every other digit
    QTest::addColumn<float>("secondAgainst");
    QTest::addColumn<bool>("secondFits");
    QTest::addColumn<float>("lastAgainst");  // < 0: the second heard 'F' last, against '2' by this much
    QTest::addColumn<bool>("certain");
    // How the second heard it: "" at the first look, sure enough of its
    // frame; "second look"; "under the floor" (its frame less likely than
    // kFloorConfidence); "under the floor's SNR" (under kCertainFloorSnrDb).
    QTest::addColumn<QString>("second");
    QTest::newRow("neither certain alone, certain together") << -10.0f << -10.0f << true << 0.0f << true << "";
    QTest::newRow("the second's keying did not fit") << -10.0f << -10.0f << false << 0.0f << false << "";
    QTest::newRow("the second sure of another last digit") << -25.0f << -25.0f << true << -8.0f << false << "";
    QTest::newRow("the second leaning to another last digit") << -25.0f << -25.0f << true << -2.0f << true << "";
    QTest::newRow("the first certain alone, the second unfitting") << -25.0f << -10.0f << false << 0.0f << true << "";
    QTest::newRow("the second sure of another last digit at a second look") << -25.0f << -25.0f << true << -8.0f << true << "second look";
    QTest::newRow("the second sure of another last digit, under the floor") << -25.0f << -25.0f << true << -8.0f << true << "under the floor";
    // Heard at -18.5 dB: too weak for any frame of its own to be certain.
    QTest::newRow("the second sure of another last digit, under the floor's SNR") << -25.0f << -25.0f << true << -8.0f << true
                                                                                   << "under the floor's SNR";
  }
  void certainOnlyWhenEveryStationAgrees() {
    QFETCH(float, firstAgainst);
    QFETCH(float, secondAgainst);
    QFETCH(bool, secondFits);
    QFETCH(float, lastAgainst);
    QFETCH(bool, certain);
    QFETCH(QString, second);
    StationHearing a = Hearing(0, 0, "9CB9B8B680D0842", firstAgainst),
                   b = Hearing(1, 200, "9CB9B8B680D0842", secondAgainst, secondFits);
    b.secondLook = second == "second look";
    if (second == "under the floor") b.beacon.confidence = 0.5 * kFloorConfidence;
    if (second == "under the floor's SNR") b.beacon.snrDb = kCertainFloorSnrDb - 1.5;
    if (firstAgainst > -12) QVERIFY(!a.beacon.certain && !b.beacon.certain);
    if (lastAgainst < 0) {
      auto& last = b.beacon.characters.back();
      last.fill(secondAgainst);
      last[15] = 0;
      last[2] = lastAgainst;
      b.beacon.frame.back() = 'F';
    }
    const auto out = CombinePass({a, b});
    QCOMPARE(out.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(out[0].beacon.frame), QStringLiteral("9CB9B8B680D0842"));
    QCOMPARE(out[0].beacon.certain, certain);
  }

  // A beacon one station alone heard is that station's, or nothing when it
  // is too unsure to be a frame.
  void oneStationAlone() {
    const auto out = CombinePass({Hearing(0, 0, "9CB9B8B680D0842", -1.5f), Hearing(1, 60'000, "01FF80007FC8F05", -25)});
    QCOMPARE(out.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(out[0].beacon.frame), QStringLiteral("01FF80007FC8F05"));
    QCOMPARE(out[0].stations, 1);
    QCOMPARE(out[0].bestSingleConfidence, out[0].beacon.confidence);
  }

  // Two stations near the threshold that each copy the beacon wrong, in
  // different places: decoded together on the keying they share, the frame
  // is exact, whatever the stations' clocks say of its time. Summing the
  // characters each had chosen alone came out one character wrong.
  void streamsDecodedTogether_data() {
    QTest::addColumn<int>("lateMs");  // the second station's clock against the first's
    QTest::newRow("the same clock") << 0;
    QTest::newRow("the second's clock 1.5 s late") << 1500;
  }
  void streamsDecodedTogether() {
    QFETCH(int, lateMs);
    const std::string sent = "9C543EE673ADB49";
    std::vector<StationHearing> heard;
    for (int k = 0; k < 2; ++k) {
      SynthOptions o;
      o.sampleRate = 12000;
      o.snrDb = -15;
      o.frames = {sent};
      o.gapJitterSeconds = 0;
      o.toneHz = 650 + 170 * k;
      o.driftHzPerSecond = 0.4 * k;
      o.seed = 4 * 16 + static_cast<std::uint64_t>(k);
      const std::vector<float> x = Synthesise(o);
      BeaconDecoder d(o.sampleRate, [&](const HeardBeacon& b) {
        heard.push_back({k, k * lateMs + static_cast<std::int64_t>(std::floor(b.startSeconds * 1000)), b});
      });
      d.KeepUnsure(true);
      d.Push(x.data(), x.size());
      d.Finish();
    }
    QCOMPARE(heard.size(), std::size_t{2});
    for (const StationHearing& h : heard) QVERIFY2(h.beacon.frame != sent, h.beacon.frame.c_str());
    const std::vector<CombinedBeacon> combined = CombinePass(heard);
    QCOMPARE(combined.size(), std::size_t{1});
    QCOMPARE(combined[0].beacon.frame, sent);
    QCOMPARE(combined[0].stations, 2);
    QVERIFY(combined[0].beacon.confidence > combined[0].bestSingleConfidence);
    // What each station heard stays its own.
    QCOMPARE(combined[0].hearings.size(), std::size_t{2});
    for (std::size_t k = 0; k < 2; ++k) QCOMPARE(combined[0].hearings[k].beacon.frame, heard[k].beacon.frame);
  }

  // Three stations' recordings of a weak pass, each with its own noise, tone
  // and drift and started at its own second: combined on the command line
  // they copy more beacons than any one of them, and none wrong is certain.
  void weakPassCombined() {
    QTemporaryDir dir;
    const std::vector<std::string> frames = Frames(4, 11);
    QStringList files;
    for (int k = 0; k < 3; ++k) {
      const QString path = dir.filePath(SatnogsName(100 + k, k));
      WriteStation(path, frames, k, -12, k);
      files << path;
    }
    int bestAlone = 0;
    for (const QString& file : files) {
      const QString out = dir.filePath("alone.jsonl");
      const auto [status, said] = Run({"--decode", file, "--format", "jsonl", "--output", out});
      QVERIFY2(status == 0, qPrintable(said));
      const auto [exact, wrong] = Score(Rows(out), frames);
      QCOMPARE(wrong, 0);
      bestAlone = std::max(bestAlone, exact);
    }
    const QString out = dir.filePath("combined.jsonl");
    const auto [status, said] = Run(QStringList{"--decode"} + files + QStringList{"--format", "jsonl", "--output", out});
    QVERIFY2(status == 0, qPrintable(said));
    QVERIFY2(said.contains("3 recordings"), qPrintable(said));
    const QList<QJsonObject> rows = Rows(out);
    const auto [exact, wrong] = Score(rows, frames);
    QCOMPARE(wrong, 0);
    qInfo("combined %d, best alone %d", exact, bestAlone);
    QVERIFY2(exact > bestAlone, qPrintable(QStringLiteral("combined %1, best alone %2").arg(exact).arg(bestAlone)));
    QVERIFY2(rows.size() <= static_cast<int>(frames.size()), "one row per beacon");
    for (const QJsonObject& o : rows) {
      QCOMPARE(o.value("stations").toInt(), 3);
      QVERIFY(o.value("best_single_confidence").toDouble() >= 0 && o.value("best_single_confidence").toDouble() <= 1);
      // The beacon's time is the stations' common one, to the second or two their stamps allow.
      QVERIFY(o.value("utc").toString().startsWith("2026-12-13T10:2"));
    }
  }

  // How recordings are grouped: by their spans in UTC, a folder's included.
  void grouping_data() {
    QTest::addColumn<QStringList>("names");  // empty name: a text file in the folder
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<int>("stations");  // of every row
    QTest::addColumn<QString>("said");
    QTest::newRow("two stations on one pass") << QStringList{SatnogsName(1, 0), SatnogsName(2, 1)} << false << 2 << "2 recordings";
    QTest::newRow("two passes an hour apart") << QStringList{SatnogsName(1, 0), SatnogsName(2, 3600)} << false << 1 << "";
    QTest::newRow("one without a time") << QStringList{SatnogsName(1, 0), "station2.wav"} << false << 1 << "decoded alone";
    QTest::newRow("a copy of one heard once") << QStringList{SatnogsName(1, 0), "COPY"} << false << 1 << "is the same recording as";
    QTest::newRow("a copy in another form heard once") << QStringList{SatnogsName(1, 0), "REENCODED"} << false << 1
                                                       << "in another form; it is heard once";
    QTest::newRow("a folder, with a text file in it") << QStringList{SatnogsName(1, 0), SatnogsName(2, 1), ""} << true << 2
                                                     << "1 files that are not recordings were left out";
  }
  void grouping() {
    QFETCH(QStringList, names);
    QFETCH(bool, asFolder);
    QFETCH(int, stations);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QDir().mkdir(dir.filePath("pass"));
    const std::vector<std::string> frames = Frames(2, 5);
    QStringList files, inputsCopied;
    for (int k = 0; k < names.size(); ++k) {
      const QString path = dir.filePath("pass/" + (names[k].isEmpty() ? QStringLiteral("notes.txt") : names[k]));
      if (names[k].isEmpty()) {
        WriteFile(path, "QZ9QXV TIRVO 9CB9B8B680D0842\n");
      } else if (names[k] == "COPY") {
        // The first station's recording again under another station's name.
        QVERIFY(QFile::copy(files.constFirst(), dir.filePath("pass/" + SatnogsName(2, 0))));
        inputsCopied << dir.filePath("pass/" + SatnogsName(2, 0));
      } else if (names[k] == "REENCODED") {
        // The first station's recording again as Ogg Vorbis, as a station
        // might keep both: its bytes are another file's, its beacons the same.
        std::string error;
        const auto reader = OpenRecording(files.constFirst().toStdString(), error);
        QVERIFY2(reader, error.c_str());
        std::vector<float> samples, block(8192);
        for (std::size_t n; (n = reader->Read(block.data(), block.size())) > 0;) samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        const QString copy = dir.filePath("pass/" + SatnogsName(2, 0).replace(".wav", ".ogg"));
        QCOMPARE(QString::fromStdString(WriteSoundFile(copy.toStdString(), samples, 12000, SF_FORMAT_OGG | SF_FORMAT_VORBIS)), QString());
        inputsCopied << copy;
      } else {
        WriteStation(path, frames, k, 10, k == 1 && names[k].contains("10-20-01") ? 1 : 0);
        files << path;
      }
    }
    const QString out = dir.filePath("out.jsonl");
    const QStringList inputs = asFolder ? QStringList{dir.filePath("pass")} : files + inputsCopied;
    const auto [status, words] = Run(QStringList{"--decode"} + inputs + QStringList{"--format", "jsonl", "--output", out});
    QVERIFY2(status == 0, qPrintable(words));
    QVERIFY2(words.contains(said), qPrintable(words));
    const QList<QJsonObject> rows = Rows(out);
    QCOMPARE(rows.size(), static_cast<int>(frames.size() * files.size()) / stations);
    for (const QJsonObject& o : rows) {
      QCOMPARE(o.value("stations").toInt(), stations);
      QVERIFY(o.value("certain").toBool());
      QVERIFY(std::find(frames.begin(), frames.end(), o.value("raw").toString().toStdString()) != frames.end());
    }
  }

  // --per-station: after each combined frame, each station's own frame of
  // the beacon under the same number, its recording named however odd its
  // name (a comma and quotes for CSV, a tab and quotes for JSON).
  void perStationRows_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("folder");
    QTest::newRow("CSV") << "csv" << "st,\"x\"";
    QTest::newRow("JSON Lines") << "jsonl" << "st \"x\"\tc";
  }
  void perStationRows() {
    QFETCH(QString, format);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(folder));
    const std::vector<std::string> frames = Frames(2, 9);
    const QStringList files{dir.filePath(folder + "/" + SatnogsName(1, 0)), dir.filePath(folder + "/" + SatnogsName(2, 1))};
    for (int k = 0; k < 2; ++k) WriteStation(files[k], frames, k, 10, k);
    const QString out = dir.filePath("out." + format);
    const auto [status, said] = Run(QStringList{"--decode"} + files + QStringList{"--format", format, "--output", out, "--per-station"});
    QVERIFY2(status == 0, qPrintable(said));
    // Each row as (number, frame, stations, recording).
    struct Row {
      int number;
      QString frame;
      int stations;
      QString recording;
    };
    QList<Row> rows;
    if (format == "jsonl") {
      for (const QJsonObject& o : Rows(out)) {
        QVERIFY2(o.contains("recording"), "every row names its recording, or null");
        rows.append({o.value("frame").toInt(), o.value("raw").toString(), o.value("stations").toInt(), o.value("recording").toString()});
      }
    } else {
      const QList<QByteArray> lines = ReadAll(out).split('\n');
      QVERIFY(lines.value(0).trimmed().endsWith(",Stations,Best single,Recording"));
      const qsizetype raw = lines.value(0).split(',').indexOf("Raw");
      for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        // The name is the last cell, quoted; the rest have no commas in them.
        QString recording;
        const qsizetype quoted = line.indexOf(",\"");
        if (quoted >= 0) {
          QVERIFY2(line.endsWith('"'), line.constData());
          recording = QString::fromUtf8(line.mid(quoted + 2, line.size() - quoted - 3).replace("\"\"", "\""));
          line.truncate(quoted + 1);
        }
        const QList<QByteArray> cells = line.split(',');
        rows.append({cells[0].toInt(), QString::fromLatin1(cells.value(raw)), 0, recording});
      }
    }
    QCOMPARE(rows.size(), 3 * static_cast<int>(frames.size()));
    for (int b = 0; b < static_cast<int>(frames.size()); ++b) {
      const Row& combined = rows[3 * b];
      QCOMPARE(combined.number, b + 1);
      QVERIFY(combined.recording.isEmpty());
      QCOMPARE(combined.frame.toStdString(), frames[static_cast<std::size_t>(b)]);
      for (int k = 0; k < 2; ++k) {
        const Row& own = rows[3 * b + 1 + k];
        QCOMPARE(own.number, b + 1);
        QCOMPARE(own.recording, files[k]);
        QCOMPARE(own.frame, combined.frame);
        if (format == "jsonl") QCOMPARE(own.stations, 1);
      }
      if (format == "jsonl") QCOMPARE(combined.stations, 2);
    }
  }

  // Refused before anything is written.
  // A pass's stations are heard on as many threads as the process may run
  // on, not as the machine has: limited to one processor (a container,
  // `taskset`), two decoders would only take turns on it and spoil each
  // other's caches.
  void threadsForTheProcessorsAllowed() {
#ifdef __linux__
    cpu_set_t all;
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) QSKIP("this machine lets the test run on one processor only");
    const unsigned before = tirvo::platform::UsableProcessors();
    QCOMPARE(before, static_cast<unsigned>(CPU_COUNT(&all)));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned limited = tirvo::platform::UsableProcessors();
    QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
    QCOMPARE(limited, 1U);
#else
    QVERIFY(tirvo::platform::UsableProcessors() >= 1);
#endif
  }

  void refused_data() {
    QTest::addColumn<QStringList>("args");  // "REC" a recording, "REC2" a copy of it, "REC3" another station's, "TEXT" a log
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("a log among recordings") << QStringList{"REC", "TEXT"} << 1 << "not a recording";
    QTest::newRow("--start for several") << QStringList{"REC", "REC2", "--start", "2026-12-13T10:00Z"} << 2 << "--start is for one";
    QTest::newRow("--follow for several") << QStringList{"REC", "REC2", "--follow"} << 2 << "not several recordings";
    QTest::newRow("standard input among them") << QStringList{"REC", "-"} << 1 << "standard input cannot be combined";
    QTest::newRow("the output is one of them") << QStringList{"REC", "REC3", "--output", "REC3"} << 2 << "would write over";
    QTest::newRow("the output is a copy heard once") << QStringList{"REC", "REC2", "--output", "REC2"} << 2 << "would write over";
    QTest::newRow("a missing one") << QStringList{"REC", "gone.wav"} << 1 << "No such file";
    QTest::newRow("--per-station for one") << QStringList{"REC", "--per-station"} << 2 << "--per-station is for several";
  }
  void refused() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString rec = dir.filePath(SatnogsName(1, 0)), rec2 = dir.filePath(SatnogsName(2, 0)), text = dir.filePath("log.txt");
    const QString rec3 = dir.filePath(SatnogsName(3, 0));
    WriteStation(rec, Frames(1, 3), 0, 10, 0);
    WriteStation(rec3, Frames(1, 3), 1, 10, 0);
    QVERIFY(QFile::copy(rec, rec2));
    WriteFile(text, "QZ9QXV TIRVO 9CB9B8B680D0842\n");
    const QByteArray before = ReadAll(rec), before3 = ReadAll(rec3);
    QStringList full{"--decode"};
    for (const QString& a : args) {
      full << (a == "REC" ? rec : a == "REC2" ? rec2 : a == "REC3" ? rec3 : a == "TEXT" ? text : a == "gone.wav" ? dir.filePath(a) : a);
    }
    if (!full.contains("--output")) full << "--output" << dir.filePath("out.csv");
    const auto [got, words] = Run(full);
    QCOMPARE(got, status);
    QVERIFY2(words.contains(said), qPrintable(words));
    QVERIFY(!QFile::exists(dir.filePath("out.csv")));
    // Every recording is as it was.
    QCOMPARE(ReadAll(rec), before);
    QCOMPARE(ReadAll(rec2), before);
    QCOMPARE(ReadAll(rec3), before3);
  }
};

QTEST_GUILESS_MAIN(TestPassCombining)
#include "test_pass_combining.moc"
