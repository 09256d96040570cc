// listen_dialog.h - File > Listen's question: which sound input to listen to.
#pragma once

#include <QAudioDevice>
#include <QDialog>
#include <QList>

class QListWidget;

namespace tirvo {

class ListenDialog : public QDialog {
  Q_OBJECT

 public:
  // Lists the computer's sound inputs with the one chosen last time selected
  // when it is still there, else the system's default. While an input is
  // being listened to (`current`), it is marked and selected.
  explicit ListenDialog(QWidget* parent = nullptr, const QAudioDevice& current = QAudioDevice());

  // The input selected; null when there is none.
  QAudioDevice Selected() const;
  // Remembers `device` as the input listened to, for the next time.
  static void Remember(const QAudioDevice& device);

  // Asks; the empty optional on Cancel, a null device when the computer has no input.
  static std::optional<QAudioDevice> Ask(QWidget* parent, const QAudioDevice& current = QAudioDevice());

 private:
  QList<QAudioDevice> inputs_;
  QListWidget* list_ = nullptr;
};

}  // namespace tirvo
