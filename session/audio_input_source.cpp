// audio_input_source.cpp - Qt Multimedia's sound input, read in the window's thread and decoded on a thread of its own.
#include "audio_input_source.h"

#include <QAudioSource>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "audio/beacon_decoder.h"
#include "audio/cw_text.h"
#include "sound_recorder.h"
#include "stream_clock.h"

namespace tirvo {
namespace {
// Below this peak for a whole second the input is taken for silent (about -84 dBFS).
constexpr float kSilentPeak = 2.0f / 32768.0f;
// Samples this close to full scale are clipped by the sound card.
constexpr float kClipLevel = 0.999f;
// How long the device may give nothing before it is taken for lost.
constexpr int kNoDataMs = 3000;
// A read that brings more than this much audio came late: the window's
// thread, which reads the input, or the sound server was held up that long.
constexpr double kLateReadSeconds = 1;

QString ErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::OpenError:
      return QObject::tr("The input cannot be opened: it may be busy or gone.");
    case QAudio::IOError:
      return QObject::tr("The input stopped giving sound: it may have been unplugged.");
    case QAudio::UnderrunError:
      return QObject::tr("The input gave too little sound.");
    case QAudio::FatalError:
      return QObject::tr("The sound system failed.");
    default:
      return QObject::tr("The input cannot be opened.");
  }
}

}  // namespace

bool ToneStandsOut(const ReceiverRow& row) {
  if (!row.followedHz || row.powerDb.isEmpty() || !(row.binHz > 0)) return false;
  const auto bin = static_cast<qsizetype>(std::lround((*row.followedHz - row.firstHz) / row.binHz));
  float peak = -std::numeric_limits<float>::infinity();
  for (qsizetype b = bin - 1; b <= bin + 1; ++b) {
    if (b >= 0 && b < row.powerDb.size()) peak = std::max(peak, row.powerDb[b]);
  }
  if (!std::isfinite(peak)) return false;
  QVector<float> sorted = row.powerDb;
  auto middle = sorted.begin() + sorted.size() / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  return peak >= *middle + kToneStandsOutDb;
}

// Lives in the source's thread: decodes the sound the source reads for it,
// and posts what it heard to the source in the window's thread.
class AudioListener : public QObject {
 public:
  AudioListener(AudioInputSource* owner, AudioInputSource::Clock clock) : owner_(owner), now_(std::move(clock)) {}
  ~AudioListener() override { Close(); }

  void Open(const QAudioFormat& format) {
    format_ = format;
    const int rate = format.sampleRate();
    decoder_ = std::make_unique<audio::BeaconDecoder>(rate, [this](const audio::HeardBeacon& b) { Beacon(b); });
    decoder_->SetWaterfall([this](const audio::WaterfallRow& row) { Row(row); });
    // Any CW at the tone the decoder follows, read as it is keyed.
    cwText_ = std::make_unique<audio::CwTextDecoder>(rate, [this](const audio::CwChar& c) { Char(c); });
    levelWindow_ = std::max(1, rate / 10);
  }

  // Stops reading; beacons still waiting for data after them are decided now.
  void Close() {
    if (decoder_) {
      decoder_->Push(held_.data(), held_.size());
      held_.clear();
      decoder_->Finish();
      decoder_.reset();
    }
    cwText_.reset();
    if (recorder_.IsRecording()) {
      std::string error;
      recorder_.Finish(error);
    }
  }

  void ForceTone(std::optional<double> hz) {
    forced_ = hz;
    if (decoder_) decoder_->ForceTone(hz);
  }

  // The recording begins with the first sample of the next whole second by
  // the stream's clock, the second its name gives: a decode of it then
  // dates each beacon as listening did.
  QString StartRecording(const QString& folder) {
    if (!decoder_) return QObject::tr("Nothing is being listened to.");
    if (!clock_.Known()) clock_.Reading(NowMs(), pushedAfter_, pushedAfter_);
    const double nextMs = clock_.At(pushedAfter_);  // the next sample to come
    const auto second = static_cast<std::int64_t>(std::ceil(nextMs / 1000));
    const std::string error = recorder_.Start(folder.toStdString(), second, format_.sampleRate());
    if (!error.empty()) return QString::fromStdString(error);
    toSkip_ = std::llround((static_cast<double>(second) * 1000 - nextMs) * format_.sampleRate() / 1000);
    return {};
  }

  QString StopRecording(QString& error) {
    if (!recorder_.IsRecording()) return {};
    std::string why;
    const std::string path = recorder_.Finish(why);
    error = QString::fromStdString(why);
    return QString::fromStdString(path);
  }

  // Decodes `bytes` of the input's sound, read at `nowMs` (UTC).
  void Feed(const QByteArray& bytes, double nowMs) {
    if (!decoder_) return;
    pending_.append(bytes);
    const int frameBytes = format_.bytesPerFrame();
    const int channels = format_.channelCount();
    const qsizetype frames = pending_.size() / frameBytes;
    if (frames == 0) return;
    samples_.resize(static_cast<std::size_t>(frames));
    const char* p = pending_.constData();
    for (qsizetype f = 0; f < frames; ++f) {
      // The channels are mixed to one, as a recording's are.
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += format_.normalizedSampleValue(p + f * frameBytes + c * format_.bytesPerSample());
      samples_[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels);
    }
    pending_.remove(0, frames * frameBytes);
    if (recorder_.IsRecording()) {
      // Up to the whole second the recording begins at.
      const auto skipped = static_cast<std::size_t>(std::min<long long>(toSkip_, static_cast<long long>(samples_.size())));
      toSkip_ -= static_cast<long long>(skipped);
      recorder_.Write(samples_.data() + skipped, samples_.size() - skipped);
    }
    Measure(samples_.data(), samples_.size());
    pushedAfter_ = pushed_ + static_cast<double>(frames) / format_.sampleRate();
    Time(static_cast<double>(frames) / format_.sampleRate(), nowMs);
    // While the reads come late, sound may have been lost where they began to:
    // the decoder hears what follows only once that is known, so that no
    // beacon across a loss is decided before the loss is found. The wait is
    // at most StreamClock::kLossConfirmSeconds.
    if (clock_.LateFrom()) {
      held_.insert(held_.end(), samples_.begin(), samples_.end());
    } else {
      decoder_->Push(held_.data(), held_.size());
      held_.clear();
      decoder_->Push(samples_.data(), samples_.size());
    }
    cwText_->SetTone(forced_ ? forced_ : decoder_->FollowedTone());
    cwText_->Push(samples_.data(), samples_.size());
    pushed_ = pushedAfter_;
  }

  // Dates this read's audio, and tells of sound that came late or was lost.
  void Time(double readSeconds, double nowMs) {
    const auto loss = clock_.Reading(nowMs, pushed_, pushedAfter_);
    if (loss) {
      // The samples held since the late reads began start where it is missing.
      decoder_->MarkLoss(loss->atSeconds);
      const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::llround(clock_.At(loss->atSeconds)), Qt::UTC);
      QMetaObject::invokeMethod(owner_, [owner = owner_, seconds = loss->seconds, at] { owner->SoundLost(seconds, at); },
                                Qt::QueuedConnection);
    } else if (readSeconds > kLateReadSeconds && pushed_ > 0) {
      const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::llround(nowMs), Qt::UTC);
      QMetaObject::invokeMethod(owner_, [owner = owner_, readSeconds, at] { emit owner->soundLate(readSeconds, at); },
                                Qt::QueuedConnection);
    }
  }

 private:
  void Measure(const float* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const float a = std::fabs(s[i]);
      peak_ = std::max(peak_, a);
      if (a >= kClipLevel) ++clipped_;
      if (++inWindow_ < levelWindow_) continue;
      quietWindows_ = peak_ < kSilentPeak ? quietWindows_ + 1 : 0;
      InputLevel level{peak_, clipped_ >= 2, quietWindows_ >= 10};
      QMetaObject::invokeMethod(owner_, [owner = owner_, level] { emit owner->level(level); }, Qt::QueuedConnection);
      if (!level.silent && ++activeWindows_ % 5 == 1) {
        QMetaObject::invokeMethod(owner_, [owner = owner_] { emit owner->activity(); }, Qt::QueuedConnection);
      }
      peak_ = 0;
      clipped_ = 0;
      inWindow_ = 0;
    }
  }

  void Row(const audio::WaterfallRow& row) {
    ReceiverRow out;
    out.timeSeconds = row.timeSeconds;
    out.firstHz = row.firstHz;
    out.binHz = row.binHz;
    out.powerDb = QVector<float>(row.powerDb.begin(), row.powerDb.end());
    out.followedHz = decoder_->FollowedTone();
    out.toneStandsOut = ToneStandsOut(out);
    QMetaObject::invokeMethod(owner_, [owner = owner_, out] { emit owner->waterfallRow(out); }, Qt::QueuedConnection);
  }

  void Char(const audio::CwChar& c) {
    const QString text = c.ch ? QString(QChar::fromLatin1(c.ch)) : QString();
    const QString pattern = QString::fromStdString(c.pattern);
    const bool certain = c.certain;
    QMetaObject::invokeMethod(owner_, [owner = owner_, text, pattern, certain] { emit owner->charHeard(text, pattern, certain); },
                              Qt::QueuedConnection);
  }

  void Beacon(const audio::HeardBeacon& b) {
    // The text decoder reads the next beacons from their speed on.
    if (cwText_) cwText_->SetSpeedHint(b.wpm);
    // The decoder tells of a beacon a while after its end: its start in UTC is
    // the stream's clock at its place in the stream.
    if (!clock_.Known()) clock_.Reading(NowMs(), pushedAfter_, pushedAfter_);
    const qint64 startMs = std::llround(clock_.At(b.startSeconds));
    HeardBeacon heard;
    heard.frame = QByteArray(b.frame.data(), static_cast<qsizetype>(b.frame.size()));
    heard.text = QByteArray(b.line.data(), static_cast<qsizetype>(b.line.size()));
    heard.time = ReceptionTime{static_cast<std::int64_t>(std::floor(startMs / 1000.0)), false, 0};
    heard.utcMs = startMs;
    heard.place = std::llround(b.endSeconds * 1000);  // milliseconds since listening began
    heard.certain = b.certain;
    heard.measures = HeardMeasures{b.startSeconds, b.snrDb, b.wpm, b.toneHz, b.confidence, b.certain};
    ReceiverText text{QString::fromStdString(b.line), b.certain, b.snrDb, b.wpm, b.toneHz};
    QMetaObject::invokeMethod(owner_, [owner = owner_, heard, text] {
      emit owner->textHeard(text);
      emit owner->beaconHeard(heard);
    }, Qt::QueuedConnection);
  }

  double NowMs() const {
    return static_cast<double>((now_ ? now_() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch());
  }

  AudioInputSource* owner_;
  AudioInputSource::Clock now_;
  StreamClock clock_;
  std::vector<float> held_;  // samples kept from the decoder while a loss may be in the making
  long long toSkip_ = 0;  // samples heard before the recording's first
  QAudioFormat format_;
  std::unique_ptr<audio::BeaconDecoder> decoder_;
  std::unique_ptr<audio::CwTextDecoder> cwText_;
  std::optional<double> forced_;
  SoundRecorder recorder_;
  QByteArray pending_;
  std::vector<float> samples_;
  double pushed_ = 0;
  double pushedAfter_ = 0;
  float peak_ = 0;
  int clipped_ = 0;
  int inWindow_ = 0;
  int levelWindow_ = 4800;
  int quietWindows_ = 0;
  long long activeWindows_ = 0;
};

AudioInputSource::AudioInputSource(QAudioDevice device, QObject* parent, Clock clock)
    : LiveSource(parent), device_(std::move(device)), clock_(std::move(clock)) {
  // A device unplugged while listening leaves the list of inputs.
  auto* devices = new QMediaDevices(this);
  connect(devices, &QMediaDevices::audioInputsChanged, this, [this] {
    if (!thread_) return;
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
      if (input.id() == device_.id()) return;
    }
    Lost(tr("it was disconnected"));
  });
}

AudioInputSource::~AudioInputSource() { Stop(); }

QString AudioInputSource::Start() {
  if (thread_) return {};
  if (device_.isNull()) return tr("No sound input was found. Connect the receiver's audio to the computer's input, or start the SDR program, and try again.");
  QAudioFormat format;
  format.setSampleRate(48000);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device_.isFormatSupported(format)) format = device_.preferredFormat();
  if (format.sampleRate() < 8000 || format.sampleRate() > 192000 || format.channelCount() < 1 ||
      format.sampleFormat() == QAudioFormat::Unknown) {
    return tr("\"%1\" cannot be listened to. %2")
        .arg(device_.description(), tr("The input offers no sound format the decoder can hear (%1 Hz, %2 channels).")
                                        .arg(format.sampleRate())
                                        .arg(format.channelCount()));
  }
  thread_ = new QThread(this);
  thread_->setObjectName("Listening");
  listener_ = new AudioListener(this, clock_);
  listener_->moveToThread(thread_);
  thread_->start();
  QMetaObject::invokeMethod(listener_, [listener = listener_, format] { listener->Open(format); }, Qt::BlockingQueuedConnection);
  // The input itself is opened and read here, in the window's thread, where
  // Qt's connection to the sound server lives: when the server goes away Qt
  // closes every input of that connection and then frees it, at once and in
  // its own thread. An input read in the listening thread was still reading
  // when Qt freed the connection under it, and the program aborted
  // (pa_threaded_mainloop_free on a mutex held); and a connection made in a
  // listening thread, which ends when listening stops, was never remade.
  input_ = new QAudioSource(device_, format, this);
  // Small buffers: a frame on screen soon after its beacon ends.
  input_->setBufferSize(format.bytesForDuration(200000));
  io_ = input_->start();
  if (!io_ || input_->error() != QAudio::NoError) {
    const QString why = ErrorText(input_->error());
    Stop();
    return tr("\"%1\" cannot be listened to. %2").arg(device_.description(), why);
  }
  connect(io_, &QIODevice::readyRead, this, &AudioInputSource::ReadInput);
  connect(input_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
    if (state == QAudio::StoppedState && input_ && input_->error() != QAudio::NoError) InputFailed(ErrorText(input_->error()));
  });
  // A device that stops giving samples without saying so (a server gone) is lost too.
  watchdog_ = new QTimer(this);
  connect(watchdog_, &QTimer::timeout, this, [this] {
    ReadInput();
    if (lastData_.isValid() && lastData_.elapsed() > kNoDataMs) InputFailed(tr("no sound has come from it for %1 s").arg(kNoDataMs / 1000));
  });
  watchdog_->start(500);
  lastData_.start();
  rate_ = format.sampleRate();
  started_ = clock_ ? clock_() : QDateTime::currentDateTimeUtc();
  lost_ = false;
  return {};
}

void AudioInputSource::ReadInput() {
  if (!io_ || !listener_) return;
  const QByteArray bytes = io_->readAll();
  if (bytes.isEmpty()) return;
  lastData_.start();
  const double nowMs = static_cast<double>((clock_ ? clock_() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch());
  QMetaObject::invokeMethod(listener_, [listener = listener_, bytes, nowMs] { listener->Feed(bytes, nowMs); }, Qt::QueuedConnection);
}

void AudioInputSource::InputFailed(const QString& why) {
  if (watchdog_) watchdog_->stop();
  Lost(why);
}

void AudioInputSource::CloseInput() {
  if (watchdog_) {
    watchdog_->stop();
    delete watchdog_;
    watchdog_ = nullptr;
  }
  if (input_) {
    input_->disconnect(this);
    if (io_) io_->disconnect(this);
    input_->stop();
    delete input_;
    input_ = nullptr;
    io_ = nullptr;
  }
  lastData_.invalidate();
}

void AudioInputSource::Stop() {
  if (!thread_) return;
  const bool wasRecording = recording_;
  // No sound comes after this; what was read before is decoded first.
  CloseInput();
  // The listener is closed and deleted in its own thread, after the sound posted to it.
  QMetaObject::invokeMethod(listener_, [listener = listener_] { delete listener; }, Qt::BlockingQueuedConnection);
  listener_ = nullptr;
  thread_->quit();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  recording_ = false;
  if (wasRecording) emit recordingChanged(false);
}

QString AudioInputSource::StoredName() const {
  return QStringLiteral("%1 (%2)").arg(device_.description(), QString::fromUtf8(device_.id()));
}

QString AudioInputSource::StateText() const {
  if (lost_) return tr("%1 was lost: %2; the frames heard are kept").arg(device_.description(), lostWhy_);
  return tr("Listening to %1").arg(device_.description());
}

void AudioInputSource::ForceTone(std::optional<double> hz) {
  if (!listener_) return;
  QMetaObject::invokeMethod(listener_, [listener = listener_, hz] { listener->ForceTone(hz); }, Qt::QueuedConnection);
}

QString AudioInputSource::StartRecording(const QString& folder) {
  if (!listener_) return tr("Nothing is being listened to.");
  if (recording_) return {};
  QString error;
  QMetaObject::invokeMethod(listener_, [&] { error = listener_->StartRecording(folder); }, Qt::BlockingQueuedConnection);
  if (!error.isEmpty()) return error;
  recording_ = true;
  emit recordingChanged(true);
  return {};
}

QString AudioInputSource::StopRecording(QString& error) {
  if (!listener_ || !recording_) return {};
  QString path;
  QMetaObject::invokeMethod(listener_, [&] { path = listener_->StopRecording(error); }, Qt::BlockingQueuedConnection);
  recording_ = false;
  emit recordingChanged(false);
  return path;
}

void AudioInputSource::SoundLost(double seconds, const QDateTime& at) {
  emit soundLost(seconds, at);
  emit event(tr("%1 s of sound from %2 was lost at %3 UTC: the computer was too busy to read it in time.")
                 .arg(seconds, 0, 'f', 1)
                 .arg(device_.description(), at.toString("HH:mm:ss")));
}

void AudioInputSource::Lost(const QString& why) {
  if (lost_ || !thread_) return;
  lost_ = true;
  lostWhy_ = why;
  emit event(tr("%1 was lost: %2.").arg(device_.description(), why));
  emit stateChanged();
}

}  // namespace tirvo
