// listen_dialog.cpp - Laying out the choice of a sound input, with the default or the last choice selected.
#include "listen_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace tirvo {
namespace {
// Lists the sound inputs found when the dialog is built and hands back the one picked. Row i of
// the list stands for inputs_[i], so both must keep the same order. Ask runs the dialog and
// returns Selected() once it is accepted, but stores nothing; Remember writes the device's id
// under this key, and the next constructor reads it from there.
const char kDeviceKey[] = "listen/device";
}

ListenDialog::ListenDialog(QWidget* parent, const QAudioDevice& current)
    : QDialog(parent), inputs_(QMediaDevices::audioInputs()) {
  setObjectName("ListenDialog");
  setWindowTitle(tr("Listen"));
  auto* layout = new QVBoxLayout(this);
  const bool listening = !current.isNull();
  auto* label = new QLabel(listening ? tr("Listening to %1 now. Listen to the receiver's audio from:").arg(current.description())
                                     : tr("Listen to the receiver's audio from:"),
                           this);
  label->setWordWrap(true);
  layout->addWidget(label);
  list_ = new QListWidget(this);
  list_->setObjectName("ListenInputs");
  label->setBuddy(list_);
  layout->addWidget(list_);
  const QByteArray remembered = QSettings().value(kDeviceKey).toByteArray();
  const QByteArray standard = QMediaDevices::defaultAudioInput().id();
  // The input in use wins, then the remembered one, then the system's default, then the first.
  // With the default at row 1 and the remembered input at row 2, row 2 is selected; if the
  // remembered one is unplugged, chosen stays -1 and row 1 is taken.
  int chosen = -1;
  int fallback = inputs_.isEmpty() ? -1 : 0;
  for (int i = 0; i < inputs_.size(); ++i) {
    QString name = inputs_[i].description();
    if (inputs_[i].id() == standard) {
      name += tr(" (the system's default)");
      fallback = i;
    }
    if (listening && inputs_[i].id() == current.id()) name += tr(" (listening now)");
    list_->addItem(name);
    if (!remembered.isEmpty() && inputs_[i].id() == remembered) chosen = i;
  }
  // Runs after the first loop so that the input in use replaces a remembered one wherever the two
  // stand in the list.
  if (listening) {
    for (int i = 0; i < inputs_.size(); ++i) {
      if (inputs_[i].id() == current.id()) chosen = i;
    }
  }
  if (chosen < 0) chosen = fallback;
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("&Listen"));
  if (inputs_.isEmpty()) {
    // This row has no counterpart in inputs_. It must be added after the loop over the inputs, and
    // Selected tells it apart by its range check.
    list_->addItem(tr("No sound input was found."));
    list_->setEnabled(false);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  } else {
    list_->setCurrentRow(chosen);
  }
  // Wide enough for the names (PulseAudio's are long), up to a sensible size.
  list_->setMinimumWidth(std::min(list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 24, 720));
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  list_->setFocus();
}

QAudioDevice ListenDialog::Selected() const {
  const int row = list_->currentRow();
  // The upper bound matters when there are no inputs: the notice could be row 0 while inputs_ is
  // empty, and indexing would run past the end.
  return row >= 0 && row < inputs_.size() ? inputs_[row] : QAudioDevice();
}

void ListenDialog::Remember(const QAudioDevice& device) {
  if (!device.isNull()) QSettings().setValue(kDeviceKey, device.id());
}

std::optional<QAudioDevice> ListenDialog::Ask(QWidget* parent, const QAudioDevice& current) {
  ListenDialog dialog(parent, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Selected();
}

}  // namespace tirvo
