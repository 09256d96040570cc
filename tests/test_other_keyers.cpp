// test_other_keyers.cpp - The beacon decoder on audio keyed by generators this program has no part in: Debian's ebook2cw, its own timing and envelopes, with and without noise, and Debian's cw through a sound server.
#include <QtTest>

#include <cmath>
#include <random>

#include "audio/beacon_decoder.h"
#include "audio/sound_reader.h"

using namespace tirvo::audio;

namespace {

// Beacons as a station's text, with `pauseMs` of silence between them
// (ebook2cw's |S command; 0: a word space, the next beacon keyed straight
// on; -1: `=` keyed between them, a word space either side) and the frame
// keyed in groups or in one word.
QString BeaconText(const QStringList& frames, bool grouped, int pauseMs) {
  QStringList parts;
  for (const QString& f : frames) {
    QString keyed = f;
    if (grouped)
      keyed = QStringList{f.mid(0, 2), f.mid(2, 2), f.mid(4, 2), f.mid(6, 2), f.mid(8, 2), f.mid(10, 2), f.mid(12, 1), f.mid(13, 1),
                          f.mid(14, 1)}.join(' ');
    parts << "QZ9QXV TIRVO " + keyed;
  }
  const QString between = pauseMs > 0 ? QStringLiteral(" |S%1 ").arg(pauseMs) : pauseMs < 0 ? QStringLiteral(" = ") : QStringLiteral(" ");
  return "|S2000 " + parts.join(between) + " |S2000\n";
}

// Noise in 2500 Hz at `snrDb` below the key-down tone, whose amplitude is
// read off the clean keying's loudest samples.
void AddNoise(std::vector<float>& x, double rate, double snrDb, unsigned seed) {
  std::vector<float> a(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = std::abs(x[i]);
  std::nth_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() * 999 / 1000), a.end());
  const double amp = a[a.size() * 999 / 1000];
  const double sigma = std::sqrt(amp * amp / 2 / std::pow(10.0, snrDb / 10) * rate / 5000);
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, sigma);
  for (float& v : x) v = static_cast<float>(v + n(rng));
}

// Decodes the recording at `path`, with noise at `snrDb` added unless NaN.
bool Hear(const QString& path, double snrDb, std::vector<HeardBeacon>& heard) {
  std::string error;
  auto reader = OpenRecording(path.toStdString(), error);
  if (!reader) {
    qWarning("%s", error.c_str());
    return false;
  }
  std::vector<float> x;
  std::vector<float> block(8192);
  for (std::size_t n; (n = reader->Read(block.data(), block.size())) > 0;) x.insert(x.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  if (!reader->End().complete) {
    qWarning("%s", reader->End().error.c_str());
    return false;
  }
  if (!std::isnan(snrDb)) AddNoise(x, reader->SampleRate(), snrDb, 7);
  BeaconDecoder d(reader->SampleRate(), [&](const HeardBeacon& b) { heard.push_back(b); });
  for (std::size_t i = 0; i < x.size(); i += 4096) d.Push(x.data() + i, std::min<std::size_t>(4096, x.size() - i));
  d.Finish();
  return true;
}

// The frames heard, an unsure one marked `?`.
QString Frames(const std::vector<HeardBeacon>& heard) {
  QStringList got;
  for (const auto& b : heard) got << QString::fromStdString(b.frame) + (b.certain ? "" : "?");
  return got.join(' ');
}

}  // namespace

class TestOtherKeyers : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(!QStandardPaths::findExecutable("ebook2cw").isEmpty(), "ebook2cw is not installed (make test installs it)"); }

  // Every beacon exact and certain, at its own speed.
  void ebook2cw_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<double>("snrDb");  // NaN: as ebook2cw wrote it
    QTest::addColumn<double>("wpm");
    QTest::addColumn<int>("pauseMs");
    const double clean = std::nan("");
    QTest::newRow("20 WPM, frame in groups, Ogg at 11025 Hz, clean") << QStringList{"-w", "20", "-f", "800", "-O", "-s", "11025"} << true << clean << 20.0 << 3000;
    QTest::newRow("25 WPM, frame in one word, Ogg at 8000 Hz, 18 ms edges, clean")
        << QStringList{"-w", "25", "-f", "650", "-O", "-s", "8000", "-R", "150", "-F", "150"} << false << clean << 25.0 << 3000;
    QTest::newRow("30 WPM, MP3 at 22050 Hz, 0 dB") << QStringList{"-w", "30", "-f", "900", "-s", "22050", "-b", "32"} << true << 0.0 << 30.0 << 3000;
    QTest::newRow("Farnsworth 20/15 WPM, +6 dB") << QStringList{"-w", "20", "-e", "15", "-f", "700", "-O", "-s", "11025"} << true << 6.0 << 20.0 << 3000;
    // ebook2cw starts each element's tone afresh: where a unit is not a whole
    // number of the tone's cycles, the phase jumps from one mark to the next.
    QTest::newRow("22 WPM at 700 Hz, phase jumping, beacons back to back, Ogg at 48 kHz, clean")
        << QStringList{"-w", "22", "-f", "700", "-O", "-s", "48000"} << false << clean << 22.0 << 0;
    // A character keyed a word gap after a frame looks like the last one
    // of a frame keyed in groups: its beacon waited for it, and then read
    // it into the frame.
    QTest::newRow("22 WPM at 700 Hz, `=` between beacons, MP3 at 48 kHz, clean")
        << QStringList{"-w", "22", "-f", "700", "-s", "48000"} << false << clean << 22.0 << -1;
    QTest::newRow("18 WPM at 733 Hz, phase jumping, -6 dB") << QStringList{"-w", "18", "-f", "733", "-O", "-s", "11025"} << true << -6.0 << 18.0 << 3000;
    QTest::newRow("word spaces of 10 units, +6 dB") << QStringList{"-w", "20", "-W", "0.43", "-f", "750", "-O", "-s", "11025"} << true << 6.0 << 20.0 << 3000;
  }
  void ebook2cw() {
    QFETCH(QStringList, options);
    QFETCH(bool, grouped);
    QFETCH(double, snrDb);
    QFETCH(double, wpm);
    QFETCH(int, pauseMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList frames{"4283FEFC63F0CD0", "E873A0000C6D07E", "9C0B9B8A1D5F273"};
    QFile text(dir.filePath("beacons.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(BeaconText(frames, grouped, pauseMs).toLatin1());
    text.close();
    QProcess keyer;
    keyer.setWorkingDirectory(dir.path());
    // Its own settings file would be written under the home folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    keyer.setProcessEnvironment(env);
    keyer.start("ebook2cw", QStringList{"-c", "-", "-p", "-o", "pass"} << options << "beacons.txt");
    QVERIFY(keyer.waitForFinished(120000));
    QCOMPARE(keyer.exitCode(), 0);
    const QStringList made = QDir(dir.path()).entryList({"pass*.ogg", "pass*.mp3"});
    QCOMPARE(made.size(), 1);

    std::vector<HeardBeacon> heard;
    QVERIFY(Hear(dir.filePath(made.first()), snrDb, heard));
    QCOMPARE(Frames(heard), frames.join(' '));
    for (const auto& b : heard) QVERIFY2(std::abs(b.wpm - wpm) < 0.03 * wpm, qPrintable(QString::number(b.wpm)));
  }

  // A beacon keyed by Debian's `cw` (libcw, 20 WPM, 700 Hz) into a PulseAudio
  // null sink and recorded from its monitor with `parec`, kept as Ogg at
  // 11025 Hz: the sound server dropped 4 ms within a dot of its `B` and
  // within the first dash of its `1`, and the tone came back at another
  // phase (2.8 rad in the dash). Summed whole, that dash's halves cancel,
  // and the `1` was read as a `2`.
  void soundServerDropouts_data() {
    QTest::addColumn<double>("snrDb");  // NaN: as recorded
    QTest::newRow("as recorded") << std::nan("");
    QTest::newRow("+10 dB") << 10.0;
    QTest::newRow("0 dB") << 0.0;
  }
  void soundServerDropouts() {
    QFETCH(double, snrDb);
    std::vector<HeardBeacon> heard;
    QVERIFY(Hear(QStringLiteral(TIRVO_TEST_DATA "/cw-sound-server-dropouts.ogg"), snrDb, heard));
    QCOMPARE(Frames(heard), QStringLiteral("8B0E7153BF7C370"));
  }
};

QTEST_GUILESS_MAIN(TestOtherKeyers)
#include "test_other_keyers.moc"
