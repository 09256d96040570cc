// receiver_window.h - The Receiver window: what the sound input brings, as the decoder hears it.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tirvo {

class AudioInputSource;
class WaterfallView;
struct InputLevel;
struct ReceiverRow;
struct ReceiverText;

class ReceiverWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ReceiverWindow(QWidget* parent = nullptr);

  // Shows what `source` hears from now on; null when nothing is listened to.
  void Attach(AudioInputSource* source);
  // The folder recordings go to (the user's choice, else `fallback`).
  void SetRecordFolder(const QString& folder);
  QString RecordFolder() const;
  // The folder the user chose for recordings; empty when none was chosen.
  static QString ChosenRecordFolder();

  WaterfallView* Waterfall() const { return waterfall_; }

  // How an uncertain character is shown: grey with a wavy underline.
  static QColor UncertainColour();

 signals:
  // Something the user should read in a message box.
  void problem(const QString& title, const QString& text);

 private:
  void ShowRow(ReceiverRow row);
  static QString NoToneYet();
  void ShowLevel(const InputLevel& level);
  void ShowSoundLost(double seconds, const QDateTime& at);
  void ShowSoundLate(double seconds, const QDateTime& at);
  void ShowText(const ReceiverText& text);
  void ShowChar(const QString& text, const QString& pattern, bool certain);
  // Scrolls to the newest text after `change` when the view was at its end.
  void KeepAtEnd(const std::function<void()>& change);
  void ToggleRecording();
  void ChooseFolder();

  QPointer<AudioInputSource> source_;
  WaterfallView* waterfall_ = nullptr;
  QLabel* device_ = nullptr;
  QProgressBar* level_ = nullptr;
  QLabel* levelWarning_ = nullptr;
  QLabel* stream_ = nullptr;
  std::optional<QDateTime> lossShownAt_;
  QLabel* measures_ = nullptr;
  QLabel* tone_ = nullptr;
  QPlainTextEdit* heard_ = nullptr;
  QPushButton* record_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLabel* recordState_ = nullptr;
  bool lineOpen_ = false;  // the last line of ReceiverText takes the characters heard
  std::optional<double> toneSeenAt_;  // when a followed tone last stood out, in the input's seconds
  double toneSeenHz_ = 0;
};

}  // namespace tirvo
