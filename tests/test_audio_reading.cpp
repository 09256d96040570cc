// test_audio_reading.cpp - Recordings of every format, raw samples, the content sniffer, damaged files and start stamps.
#include <QtTest>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "audio/ogg_end.h"
#include "audio/sound_reader.h"
#include "audio/start_time.h"
#include "audio/synth.h"
#include "decoder/reception_time.h"
#include "tests/support/files.h"

using namespace tirvo::audio;
using tirvo::testing::WriteFile;

namespace {

// Per channel: a 440 Hz tone of the given amplitude for the first half, then silence.
std::vector<float> Interleaved(int rate, int channels, const QList<double>& gains, double seconds) {
  // The cast drops a fraction of a frame, so the length is the whole part of rate times seconds:
  // 11025 Hz for 0.5 s gives 5512 frames.
  const auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(frames * static_cast<std::size_t>(channels), 0.f);
  // Only the first half is written; the rest keeps the zeros the vector was filled with. An odd
  // count leaves the extra frame silent: 11025 frames give 5512 of tone and 5513 of silence.
  for (std::size_t i = 0; i < frames / 2; ++i)
    for (int c = 0; c < channels; ++c)
      out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(gains[c] * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
  return out;
}

// What one reader delivered from start to finish, so a test can compare the samples with the
// reader's own account of how it ended.
struct Read {
  std::vector<float> samples;
  double rate = 0;
  ReadEnd end;
};

// Drains the reader and asks for its end state only after a read has returned nothing, because
// whether the recording was complete is known only then. The block size is a parameter so that
// raw() can force reads of a single sample.
Read ReadAllSamples(SoundReader& r, std::size_t block = 1000) {
  Read out;
  out.rate = r.SampleRate();
  std::vector<float> buf(block);
  // A read may fill only part of the buffer, so only the first n values are appended; the rest are
  // left over from the read before.
  for (std::size_t n; (n = r.Read(buf.data(), buf.size())) > 0;) out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  out.end = r.End();
  return out;
}

// Divides by the width of the window, not by the samples found in it, so a recording that ends
// inside the window gives a lower value. The window must not run backwards, as the unsigned
// difference would wrap; an empty one divides by 1 and gives 0.
double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from; i < to && i < x.size(); ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(std::max<std::size_t>(1, to - from)));
}

// Builds a mono 16-bit WAV through a temporary file and returns its bytes. The folder is deleted
// when dir goes out of scope, which is after the bytes have been read.
QByteArray WavBytes(int rate, double seconds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("w.wav");
  WriteSoundFile(path.toStdString(), Interleaved(rate, 1, {0.5}, seconds), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  return tirvo::testing::ReadAll(path);
}

// The default two seconds are enough for a file that only has to fail to open. oggEnd_data() asks
// for 20 seconds, so that a stream without its last page still holds more than three seconds to
// check.
QByteArray OggBytes(double seconds = 2.0) {
  QTemporaryDir dir;
  const QString path = dir.filePath("o.ogg");
  WriteSoundFile(path.toStdString(), Interleaved(16000, 1, {0.5}, seconds), 16000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  return tirvo::testing::ReadAll(path);
}

// The result is dereferenced unchecked, so pass only dates and times that exist.
qint64 Utc(int y, int mo, int d, int h, int mi, int s) { return qint64(*tirvo::UnixSecondsOf(y, mo, d, h, mi, s)); }

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without that ending then runs once for each row, picking up the
// columns with QFETCH.
class TestAudioReading : public QObject {
  Q_OBJECT

 private slots:
  // Every format and layout a station may record reads back as the mono mix of what was written.
  void formats_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    // One gain per channel, so the length of the list also sets the channel count.
    QTest::addColumn<QList<double>>("gains");
    // Widens the tolerances for length and loudness, since a lossy codec returns neither the exact
    // sample count nor the exact values.
    QTest::addColumn<bool>("lossy");
    const int wav = SF_FORMAT_WAV;
    QTest::newRow("WAV 8-bit 8 kHz") << (wav | SF_FORMAT_PCM_U8) << 8000 << QList<double>{0.5} << false;
    QTest::newRow("WAV 16-bit 44.1 kHz") << (wav | SF_FORMAT_PCM_16) << 44100 << QList<double>{0.5} << false;
    QTest::newRow("WAV 24-bit 96 kHz") << (wav | SF_FORMAT_PCM_24) << 96000 << QList<double>{0.5} << false;
    QTest::newRow("WAV float 192 kHz") << (wav | SF_FORMAT_FLOAT) << 192000 << QList<double>{0.5} << false;
    // The mix is the average over the channels: (0.5 + 0) / 2 = 0.25, which gives an RMS of about
    // 0.177 for the tone. A reader that took only the left channel would give 0.354.
    QTest::newRow("WAV stereo, one side silent") << (wav | SF_FORMAT_PCM_16) << 48000 << QList<double>{0.5, 0.0} << false;
    // The two sides cancel to a mix of 0, so even the tone half must come back silent.
    QTest::newRow("WAV stereo in opposite phase") << (wav | SF_FORMAT_PCM_16) << 48000 << QList<double>{0.5, -0.5} << false;
    // The two silent-free channels count against all five: (0.5 + 0.5) / 5 = 0.2, an RMS of about
    // 0.141.
    QTest::newRow("WAV 5 channels, odd rate 11025 Hz") << (wav | SF_FORMAT_PCM_16) << 11025 << QList<double>{0.5, 0.5, 0, 0, 0} << false;
    QTest::newRow("FLAC 16-bit 22.05 kHz") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 22050 << QList<double>{0.5} << false;
    QTest::newRow("FLAC 24-bit stereo 32 kHz") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << 32000 << QList<double>{0.5, 0.5} << false;
    QTest::newRow("Ogg Vorbis 48 kHz") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 48000 << QList<double>{0.5} << true;
    QTest::newRow("Ogg Opus 48 kHz") << (SF_FORMAT_OGG | SF_FORMAT_OPUS) << 48000 << QList<double>{0.5} << true;
    QTest::newRow("MP3 44.1 kHz") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 44100 << QList<double>{0.5} << true;
  }
  void formats() {
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(QList<double>, gains);
    QFETCH(bool, lossy);
    QTemporaryDir dir;
    // The name says nothing: the reader goes by the content.
    const QString path = dir.filePath("recording.bin");
    const int channels = static_cast<int>(gains.size());
    const double seconds = 1.0;
    // An empty string means the file was written; otherwise it holds the reason, which the check
    // below prints.
    const std::string error = WriteSoundFile(path.toStdString(), Interleaved(rate, channels, gains, seconds), rate, format, channels);
    QVERIFY2(error.empty(), error.c_str());
    std::string why;
    auto reader = OpenRecording(path.toStdString(), why);
    QVERIFY2(reader, why.c_str());
    const Read r = ReadAllSamples(*reader);
    QCOMPARE(r.rate, double(rate));
    QVERIFY2(r.end.complete, r.end.error.c_str());
    const auto expected = static_cast<std::size_t>(rate * seconds);
    // Lossy codecs may pad a frame's worth at either end.
    QVERIFY2(lossy ? std::abs(double(r.samples.size()) - double(expected)) < 0.1 * rate : r.samples.size() == expected,
             qPrintable(QString::number(r.samples.size())));
    double mix = 0;
    for (double g : gains) mix += g;
    mix /= channels;
    // Both windows stay a tenth of the recording away from the change at the middle and from the
    // ends. Codec padding of less than 0.1 s can therefore shift the audio without moving tone
    // into the quiet window or silence into the tone window.
    const double toneRms = Rms(r.samples, expected / 10, expected * 4 / 10), quietRms = Rms(r.samples, expected * 6 / 10, expected * 9 / 10);
    // A sine has an RMS of its amplitude divided by the square root of 2, so a mix of 0.5 should
    // give about 0.354. The absolute value is needed because RMS has no sign.
    QVERIFY2(std::abs(toneRms - std::abs(mix) / std::sqrt(2.0)) < (lossy ? 0.03 : 0.01), qPrintable(QString::number(toneRms)));
    QVERIFY2(quietRms < 0.01, qPrintable(QString::number(quietRms)));
    // The stop time follows from the samples delivered, not from the nominal length, so it has to
    // match exactly even where a codec padded the audio.
    QCOMPARE(r.end.stoppedAtSeconds, double(r.samples.size()) / rate);
  }

  void sniffer_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("format");
    // The lengths are given explicitly because these heads contain zero bytes. Built from the
    // literal alone, this array would stop after six bytes, before WAVE.
    QTest::newRow("RIFF WAVE") << QByteArray("RIFF\x24\x08\0\0WAVEfmt ", 16) << int(SoundFormat::kWav);
    QTest::newRow("RF64 WAVE") << QByteArray("RF64\xff\xff\xff\xffWAVEds64", 16) << int(SoundFormat::kWav);
    // RIFF is a container for other content too, so the type at byte 8 decides, not the first four
    // bytes.
    QTest::newRow("RIFF AVI") << QByteArray("RIFF\x24\x08\0\0AVI LIST", 16) << int(SoundFormat::kNone);
    QTest::newRow("FLAC") << QByteArray("fLaC\0\0\0\x22", 8) << int(SoundFormat::kFlac);
    QTest::newRow("Ogg") << QByteArray("OggS\0\x02\0\0", 8) << int(SoundFormat::kOgg);
    QTest::newRow("MP3 with ID3 tag") << QByteArray("ID3\x04\0\0\0\0\x10\x00", 10) << int(SoundFormat::kMp3);
    // The size in an ID3v2 tag uses seven bits of each byte and keeps the top bit clear. The 0x80
    // in its first byte breaks that rule, so the tag does not count as an MP3.
    QTest::newRow("ID3 with a broken size") << QByteArray("ID3\x04\0\0\x80\0\0\0", 10) << int(SoundFormat::kNone);
    QTest::newRow("MP3 frame header") << QByteArray("\xff\xfb\x90\x64", 4) << int(SoundFormat::kMp3);
    // In the second byte 0xF9 the two layer bits are 00, which MPEG audio reserves; 0xFB in the
    // row above has 01, Layer III.
    QTest::newRow("MP3 sync with a reserved layer") << QByteArray("\xff\xf9\x90\x64", 4) << int(SoundFormat::kNone);
    // The upper four bits of the third byte are the bitrate index, and 15 (0xF) is not allowed.
    // Sync bits alone are therefore not enough to pass as MP3.
    QTest::newRow("MP3 sync with a bad bitrate") << QByteArray("\xff\xfb\xf0\x64", 4) << int(SoundFormat::kNone);
    QTest::newRow("a beacon log") << QByteArray("QZ9QXV TIRVO 9C B9 B8 B6 80 D0 8 4 2\n") << int(SoundFormat::kNone);
    QTest::newRow("three bytes of a FLAC tag") << QByteArray("fLa") << int(SoundFormat::kNone);
    QTest::newRow("nothing") << QByteArray() << int(SoundFormat::kNone);
  }
  void sniffer() {
    QFETCH(QByteArray, head);
    QFETCH(int, format);
    QCOMPARE(int(SniffSoundFormat(std::string_view(head.constData(), std::size_t(head.size())))), format);
  }

  // Files that are no good recording are refused at once, with a reason, and never block.
  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Says what refused() puts at the path: a file with the bytes, a named pipe, a folder or a
    // link to a device. The bytes are used only for "file".
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("zero length") << QByteArray() << "file" << "empty";
    QTest::newRow("a log named like a recording") << QByteArray("QZ9QXV TIRVO 9CB9B8B680D0842\n") << "file" << "not a recording";
    // The head has the marks of a WAV, so the refusal has to come from opening the content, hence
    // another reason than for the log above.
    QTest::newRow("claims to be WAV, is not") << QByteArray("RIFF\x24\x08\0\0WAVE", 12) + QByteArray(200, 'x') << "file" << "cannot be read";
    QTest::newRow("claims to be Ogg, is not") << QByteArray("OggS") + QByteArray(500, '\x01') << "file" << "cannot be read";
    QTest::newRow("WAV at 4 kHz") << WavBytes(4000, 0.5) << "file" << "outside 8 to 192 kHz";
    // libsndfile measures an Ogg file from its end, so a cut one does not open at all.
    QTest::newRow("Ogg Vorbis cut short") << OggBytes().left(OggBytes().size() / 2) << "file" << "malformed";
    QTest::newRow("named pipe") << QByteArray() << "fifo" << "not a regular file";
    QTest::newRow("folder") << QByteArray() << "dir" << "folder";
    QTest::newRow("link to a device") << QByteArray() << "devlink" << "not a regular file";
  }
  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("pass.wav");
    if (kind == "file") WriteFile(path, bytes);
    // Nobody opens the writing end, so an ordinary blocking open for reading would hang here. The
    // test passes only if the kind of file is checked without waiting.
    if (kind == "fifo") QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    if (kind == "dir") QVERIFY(QDir(dir.path()).mkdir("pass.wav"));
    // The link's target has to be judged, not the link: /dev/zero delivers zeros without end.
    if (kind == "devlink") QCOMPARE(::symlink("/dev/zero", path.toLocal8Bit().constData()), 0);
    std::string why;
    QVERIFY(!OpenRecording(path.toStdString(), why));
    QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());
  }

  // Complete recordings whose container gives no exact length are read to
  // their end and found complete: an MP3 without a frame count (ebook2cw
  // writes none: libsndfile guesses the length from its size, a little long),
  // and a WAV written to a stream, its sizes left at 0xFFFFFFFF.
  void lengthNotGiven_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");
    // Allowed difference from the expected length in seconds. It is zero for the WAV rows, whose
    // samples can be counted exactly.
    QTest::addColumn<double>("within");
    QTest::newRow("ebook2cw MP3, 11025 Hz") << tirvo::testing::ReadAll(TIRVO_TEST_DATA "/ebook2cw-beacon.mp3") << 17.35 << 0.1;
    QByteArray streamed = WavBytes(8000, 2.0);
    // Confirms the header layout before it is patched: with the data chunk's name at byte 36, its
    // size lies at 40, while the RIFF size lies at 4. With another layout the replacements would
    // overwrite something else.
    QVERIFY(streamed.mid(36, 4) == "data");
    streamed.replace(4, 4, QByteArray(4, '\xff'));
    streamed.replace(40, 4, QByteArray(4, '\xff'));
    QTest::newRow("WAV streamed, both sizes 0xFFFFFFFF") << streamed << 2.0 << 0.0;
    // Here the RIFF size stays correct and only the data size is unknown, so a reader that looks
    // at the outer size alone would miss the case.
    QByteArray dataOnly = WavBytes(8000, 2.0);
    dataOnly.replace(40, 4, QByteArray(4, '\xff'));
    QTest::newRow("WAV streamed, its data size 0xFFFFFFFF") << dataOnly << 2.0 << 0.0;
  }
  void lengthNotGiven() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QFETCH(double, within);
    QTemporaryDir dir;
    const QString path = dir.filePath("pass");
    WriteFile(path, bytes);
    std::string why;
    auto reader = OpenRecording(path.toStdString(), why);
    QVERIFY2(reader, why.c_str());
    const Read r = ReadAllSamples(*reader);
    QVERIFY2(r.end.complete, r.end.error.c_str());
    // The tiny extra allowance absorbs rounding in the division, so a limit of 0.0 still demands
    // the exact count: 2.0 s at 8000 Hz is 16000 samples.
    QVERIFY2(std::abs(double(r.samples.size()) / r.rate - seconds) <= within + 1e-9, qPrintable(QString::number(double(r.samples.size()) / r.rate)));
    QCOMPARE(r.end.stoppedAtSeconds, double(r.samples.size()) / r.rate);
  }

  // A damaged recording keeps what came before the damage and says where reading stopped.
  void damaged_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("keep");  // share of the file's bytes left
    QTest::newRow("WAV cut in half") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 0.5;
    QTest::newRow("FLAC cut in half") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 0.5;
    QTest::newRow("MP3 cut in half") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 0.5;
  }
  void damaged() {
    QFETCH(int, format);
    QFETCH(double, keep);
    QTemporaryDir dir;
    const QString path = dir.filePath("cut");
    const int rate = 16000;
    // Four seconds give two of tone, so the window checked at the end, samples 1000 to 8000 (up to
    // 0.5 s), lies well inside the tone.
    QVERIFY(WriteSoundFile(path.toStdString(), Interleaved(rate, 1, {0.5}, 4.0), rate, format).empty());
    const QByteArray whole = tirvo::testing::ReadAll(path);
    WriteFile(path, whole.left(qsizetype(whole.size() * keep)));
    std::string why;
    auto reader = OpenRecording(path.toStdString(), why);
    QVERIFY2(reader, why.c_str());
    const Read r = ReadAllSamples(*reader);
    QVERIFY(!r.end.complete);
    QVERIFY2(r.end.error.find("Reading stopped after") != std::string::npos, r.end.error.c_str());
    // Some of the four seconds came through (how much depends on how well the
    // codec packs them), and the report says how much.
    QVERIFY2(r.end.stoppedAtSeconds > 0.3 && r.end.stoppedAtSeconds < 3.5, qPrintable(QString::number(r.end.stoppedAtSeconds)));
    QCOMPARE(r.end.stoppedAtSeconds, double(r.samples.size()) / rate);
    // Shows that the kept part is the tone and not noise or silence. An intact window gives about
    // 0.354. Because Rms divides by the full width, a window that is only partly filled needs
    // about 5040 of its 7000 samples to pass 0.3.
    QVERIFY(Rms(r.samples, 1000, 8000) > 0.3);
  }

  // An Ogg stream ends on a whole page that closes it; anything else was cut
  // short, and reading it keeps what came before the cut and says so.
  void oggEnd_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("clean");
    const QByteArray whole = OggBytes(20.0);
    // Each Ogg page begins with the capture pattern OggS, so its last occurrence is taken as the
    // start of the closing page.
    const qsizetype lastPage = whole.lastIndexOf("OggS");
    QVERIFY(lastPage > 0);
    QTest::newRow("whole") << whole << true;
    QTest::newRow("its last page left out") << whole.left(lastPage) << false;
    // The page's start is there but its contents are not, so finding a last page header is not
    // enough for a clean end.
    QTest::newRow("cut inside its last page") << whole.left(lastPage + 40) << false;
    QTest::newRow("cut one byte short") << whole.left(whole.size() - 1) << false;
    // The stream itself is whole here, yet it must not count as clean, because the file does not
    // end on the closing page.
    QTest::newRow("bytes after its end") << whole + QByteArray(10, 'x') << false;
    QTest::newRow("cut at three quarters") << whole.left(whole.size() * 3 / 4) << false;
    QTest::newRow("only the capture pattern") << QByteArray("OggS") << false;
    QTest::newRow("nothing") << QByteArray() << false;
  }
  void oggEnd() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, clean);
    QCOMPARE(OggEndsCleanly(std::string_view(bytes.constData(), std::size_t(bytes.size()))), clean);
    // Read through libsndfile, a stream cut short says so and where it stopped.
    if (!bytes.startsWith("OggS") || bytes.size() < 200) return;
    std::string why;
    auto reader = OpenRecordingBytes(bytes.toStdString(), why);
    QVERIFY2(reader, why.c_str());
    const Read r = ReadAllSamples(*reader);
    // The reader's verdict has to agree with OggEndsCleanly for the same bytes, also where only
    // stray bytes follow the end.
    QCOMPARE(r.end.complete, clean);
    // More than three seconds at 16 kHz must survive even the cut at three quarters, so a reader
    // that gave up at the first sign of damage would fail.
    QVERIFY2(r.samples.size() > 16000 * 3, qPrintable(QString::number(r.samples.size())));
    QVERIFY(Rms(r.samples, 1000, 8000) > 0.3);
    if (!clean) {
      QVERIFY2(r.end.error.find("cut short") != std::string::npos, r.end.error.c_str());
      QVERIFY2(r.end.error.find("Reading stopped after") != std::string::npos, r.end.error.c_str());
    }
  }

  // Raw signed 16-bit little-endian samples, from a file or a pipe, in any block size.
  void raw_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("block");
    // The low byte comes first and the value is divided by 32768: 00 80 is -32768, giving -1, and
    // 00 40 is 16384, giving 0.5. The largest value, 32767, stays just below 1.
    QTest::newRow("extremes") << QByteArray("\x00\x80\xff\x7f\x00\x00\x00\x40\xff\xff", 10)
                              << QList<float>{-1.f, 32767.f / 32768, 0.f, 0.5f, -1.f / 32768} << true << 1000;
    QTest::newRow("one sample a read") << QByteArray("\x01\x00\x02\x00\x03\x00", 6) << QList<float>{1.f / 32768, 2.f / 32768, 3.f / 32768} << true << 1;
    // The first two bytes make one sample of 0.5. The lone third byte yields no sample, but it
    // makes the recording incomplete.
    QTest::newRow("half a sample at the end") << QByteArray("\x00\x40\x01", 3) << QList<float>{0.5f} << false << 1000;
    // Empty raw input is a complete recording with no samples, whereas OpenRecording refuses an
    // empty file.
    QTest::newRow("nothing") << QByteArray() << QList<float>{} << true << 1000;
  }
  void raw() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<float>, samples);
    QFETCH(bool, complete);
    QFETCH(int, block);
    QTemporaryDir dir;
    const QString path = dir.filePath("pass.raw");
    WriteFile(path, bytes);
    std::string why;
    auto fromFile = OpenRaw(path.toStdString(), 48000, why);
    QVERIFY2(fromFile, why.c_str());
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    // The bytes are written before anyone reads, which works because these rows are far smaller
    // than a pipe's buffer; a large row would block here. Closing the writing end next lets the
    // reader see the end of the data.
    QCOMPARE(::write(fds[1], bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fds[1]);
    auto fromPipe = OpenRawFd(fds[0], 48000);
    // File and pipe go through the same checks, so the two ways in cannot drift apart.
    for (SoundReader* reader : {fromFile.get(), fromPipe.get()}) {
      const Read r = ReadAllSamples(*reader, std::size_t(block));
      QCOMPARE(QList<float>(r.samples.begin(), r.samples.end()), samples);
      QCOMPARE(r.end.complete, complete);
      QCOMPARE(r.end.stoppedAtSeconds, double(samples.size()) / 48000);
    }
  }

  // A raw file is read only when it is a regular file, and at a rate the decoder takes.
  void rawRefusesWhatIsNoFile() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    std::string why;
    // Like the pipe in refused(), this one has no writer, so waiting for data would hang the test.
    QVERIFY(!OpenRaw(fifo.toStdString(), 48000, why));
    QVERIFY2(why.find("not a regular file") != std::string::npos, why.c_str());
    QVERIFY(!OpenRaw(dir.filePath("missing").toStdString(), 48000, why));
    const QString raw = dir.filePath("pass.raw");
    WriteFile(raw, QByteArray(100, '\0'));
    // The file itself is good, 50 whole samples, so the rate is the only ground for refusing it.
    QVERIFY(!OpenRaw(raw.toStdString(), 4000, why));
    QVERIFY2(why.find("8000 to 192000") != std::string::npos, why.c_str());
  }

  void startFromFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("start");  // -1: no time
    const qint64 t = Utc(2026, 12, 13, 10, 15, 0);
    QTest::newRow("SatNOGS audio") << "satnogs_1234567_2026-12-13T10-15-00.ogg" << t;
    // Only the last part of the path counts: the folder's earlier stamp must not win, though the
    // first stamp is taken within a name.
    QTest::newRow("in a folder with another stamp") << "/data/2020-01-01T00-00-00/satnogs_1_2026-12-13T10-15-00.ogg" << t;
    QTest::newRow("folder stamp only") << "/data/2026-12-13T10-15-00/pass.ogg" << qint64(-1);
    QTest::newRow("stamp at the very start") << "2026-12-13T10-15-00.wav" << t;
    QTest::newRow("first of two stamps") << "a_2026-12-13T10-15-00_b_2027-01-01T00-00-00.wav" << t;
    QTest::newRow("leap day") << "x2028-02-29T23-59-59x.flac" << Utc(2028, 2, 29, 23, 59, 59);
    QTest::newRow("not a leap year") << "x2027-02-29T10-00-00.flac" << qint64(-1);
    QTest::newRow("hour 24") << "x2026-12-13T24-00-00.flac" << qint64(-1);
    // The digit before 2026 makes the date part of a longer number, so the match is rejected
    // instead of starting at the second digit.
    QTest::newRow("inside a longer number") << "12026-12-13T10-15-00.wav" << qint64(-1);
    QTest::newRow("colons, as an option writes it") << "pass_2026-12-13T10:15:00.wav" << qint64(-1);
    QTest::newRow("date only") << "pass_2026-12-13.wav" << qint64(-1);
    QTest::newRow("no stamp") << "pass.wav" << qint64(-1);
  }
  void startFromFileName() {
    QFETCH(QString, name);
    QFETCH(qint64, start);
    const auto got = StartFromFileName(name.toStdString());
    // A missing time becomes -1, so that one integer column can hold both outcomes.
    QCOMPARE(got ? qint64(*got) : qint64(-1), start);
  }

  // The start option takes every form the other times take, to the millisecond.
  void startOption_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("start");  // milliseconds; -1: refused
    // This table is in milliseconds, unlike the seconds of startFromFileName_data(), hence the
    // factor 1000.
    const qint64 t = Utc(2026, 12, 13, 10, 15, 0) * 1000;
    QTest::newRow("with Z") << "2026-12-13T10:15:00Z" << t;
    QTest::newRow("without Z") << "2026-12-13T10:15:00" << t;
    QTest::newRow("a blank for the T") << "2026-12-13 10:15:00Z" << t;
    QTest::newRow("to the minute") << "2026-12-13T10:15Z" << t;
    QTest::newRow("milliseconds") << "2026-12-13T10:15:00.250Z" << t + 250;
    QTest::newRow("offset zero") << "2026-12-13T10:15:00+00:00" << t;
    // A date alone means midnight UTC at its start.
    QTest::newRow("a date") << "2026-12-13" << Utc(2026, 12, 13, 0, 0, 0) * 1000;
    // Hyphens in the time belong to file names; the option refuses them, just as the file name
    // search refuses colons.
    QTest::newRow("file name form") << "2026-12-13T10-15-00Z" << qint64(-1);
    QTest::newRow("minute 60") << "2026-12-13T10:60:00Z" << qint64(-1);
    // Only a zero offset is taken; another one is refused rather than converted to UTC.
    QTest::newRow("an offset") << "2026-12-13T10:15:00+01:00" << qint64(-1);
    QTest::newRow("trailing text") << "2026-12-13T10:15:00Zx" << qint64(-1);
    QTest::newRow("a date and an hour alone") << "2026-12-13T10" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
  }
  void startOption() {
    QFETCH(QString, text);
    QFETCH(qint64, start);
    const auto got = ParseStartOption(text.toStdString());
    QCOMPARE(got ? qint64(*got) : qint64(-1), start);
  }
};

// Supplies main() with a core application and no GUI, so the tests run without a display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAudioReading)
#include "test_audio_reading.moc"
