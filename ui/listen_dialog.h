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
  // when it is still there, else the system's default.
  explicit ListenDialog(QWidget* parent = nullptr);

  // The input selected; null when there is none.
  QAudioDevice Selected() const;
  // Remembers the input selected for the next time.
  void Remember() const;

  // Asks; the empty optional on Cancel, a null device when the computer has no input.
  static std::optional<QAudioDevice> Ask(QWidget* parent);

 private:
  QList<QAudioDevice> inputs_;
  QListWidget* list_ = nullptr;
};

}  // namespace tirvo
