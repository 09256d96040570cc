// audio_input_source.h - The computer's sound input heard by the beacon decoder, as a live source.
//
// The input is read in the window's thread, where Qt's connection to the
// sound server lives, and its samples are decoded on a thread of their own,
// never the window's; what that hears reaches the session and the Receiver
// window through queued signals.
#pragma once

#include <QAudioDevice>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QVector>
#include <functional>
#include <optional>

#include "frame_source.h"

class QAudioSource;
class QIODevice;
class QThread;
class QTimer;

namespace tirvo {

class AudioListener;

// One row of the waterfall, with the tone the decoder followed then.
struct ReceiverRow {
  double timeSeconds = 0;  // since listening began
  double firstHz = 0;
  double binHz = 0;
  QVector<float> powerDb;
  std::optional<double> followedHz;
  // The followed tone stands clearly above the band in this row: a signal is
  // there, not only the place the decoder listens at (it always has one, in
  // silence too). Set by ToneStandsOut.
  bool toneStandsOut = false;
};

// Whether the row's followed tone stands out: its bin (or a neighbour) at
// least kToneStandsOutDb above the band's median. Noise alone practically
// never does; a keyed tone does while the key is down.
inline constexpr float kToneStandsOutDb = 15;
bool ToneStandsOut(const ReceiverRow& row);

// How loud the input was over the last tenth of a second.
struct InputLevel {
  float peak = 0;         // 0..1 of full scale
  bool clipping = false;  // samples at full scale: the receiver's audio is too loud
  bool silent = false;    // nothing at all for a second: a muted or unplugged input
};

// A beacon as the Receiver shows it.
struct ReceiverText {
  QString text;
  bool certain = true;
  double snrDb = 0;
  double wpm = 0;
  double toneHz = 0;
};

class AudioInputSource : public LiveSource {
  Q_OBJECT

 public:
  using Clock = std::function<QDateTime()>;
  // `clock` gives the UTC time (the system's by default; tests may move it).
  explicit AudioInputSource(QAudioDevice device, QObject* parent = nullptr, Clock clock = {});
  ~AudioInputSource() override;

  // Opens the device and begins hearing it; returns why it cannot (no
  // device, a busy one, a format it refuses).
  QString Start() override;
  void Stop() override;
  QString Path() const override { return device_.description(); }
  // "Remapped Monitor of Null Output (receiver)": the name the user sees and
  // the system's id, which tells apart two cards of one name.
  QString StoredName() const override;
  QString StateText() const override;
  bool StateIsProblem() const override { return lost_; }
  bool HearsSound() const override { return true; }
  QAudioDevice Device() const { return device_; }
  int SampleRate() const { return rate_; }

  // The decoder follows this tone (Hz) from now on; nullopt searches the band again.
  void ForceTone(std::optional<double> hz);

  // Keeps the audio from now on as a FLAC file in `folder`, named with its
  // UTC start; returns why it cannot, or the empty text.
  QString StartRecording(const QString& folder);
  // Ends the recording; gives its path (empty when none), with any problem in `error`.
  QString StopRecording(QString& error);
  bool IsRecording() const { return recording_; }

 signals:
  void waterfallRow(const tirvo::ReceiverRow& row);
  void level(const tirvo::InputLevel& level);
  void textHeard(const tirvo::ReceiverText& text);
  // A character of any CW at the followed tone, as it is keyed: `text` is the
  // character, " " a word gap, "\n" a long silence after text, or empty for
  // elements Morse has no character for (then `pattern`, in '.' and '-').
  void charHeard(const QString& text, const QString& pattern, bool certain);
  void recordingChanged(bool on);
  // Sound the input lost (the sound system dropped it while the computer was
  // too busy to read it): how much, and the UTC time of the place it is missing from.
  void soundLost(double seconds, const QDateTime& at);
  // A read brought `seconds` of audio at once, at `at` (UTC): the sound came that late.
  void soundLate(double seconds, const QDateTime& at);

 private:
  friend class AudioListener;
  void Lost(const QString& why);
  void SoundLost(double seconds, const QDateTime& at);
  // Posts what the input has read to the listener.
  void ReadInput();
  // The input said it failed, or stopped giving sound.
  void InputFailed(const QString& why);
  void CloseInput();

  QAudioDevice device_;
  Clock clock_;
  QThread* thread_ = nullptr;
  AudioListener* listener_ = nullptr;  // lives in thread_
  // The input lives in this object's thread, where Qt's connection to the
  // sound server does.
  QAudioSource* input_ = nullptr;
  // Qt deletes the device it handed out when the sound server goes away.
  QPointer<QIODevice> io_;
  QTimer* watchdog_ = nullptr;
  QElapsedTimer lastData_;
  int rate_ = 0;
  QDateTime started_;
  bool lost_ = false;
  QString lostWhy_;
  bool recording_ = false;
};

}  // namespace tirvo

Q_DECLARE_METATYPE(tirvo::ReceiverRow)
Q_DECLARE_METATYPE(tirvo::InputLevel)
Q_DECLARE_METATYPE(tirvo::ReceiverText)
