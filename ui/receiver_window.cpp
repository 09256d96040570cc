// receiver_window.cpp - Laying out and showing the Receiver: waterfall, level, measures, text heard, Record.
#include "receiver_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "session/audio_input_source.h"
#include "waterfall_view.h"

namespace tirvo {
namespace {
// Builds the Receiver window and keeps it in step with one audio source at a time. Attach() is the
// hub: it cuts the former source off, clears what it left on show and routes the new one's signals
// to the Show methods. ShowChar and ShowText write into the same text box and share lineOpen_,
// which tells whether the last line is still growing. Recording goes round in a loop: the button
// asks the source, and the source's recordingChanged signal sets the button. The recording folder
// is kept in QSettings under this key.
const char kFolderKey[] = "listen/recordFolder";
// A tone that stood out is taken for followed this long after, through the
// gaps of its keying.
constexpr double kToneHeldSeconds = 8;
// A followed place this close to where the tone stood out is the same tone, drifting.
constexpr double kSameToneHz = 40;
}

// Qt::Window makes this a window of its own even with a parent, which still owns it. The window
// starts in the state Attach(nullptr) describes: not listening, with Record disabled.
ReceiverWindow::ReceiverWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Receiver");
  setWindowTitle(tr("Receiver"));
  auto* layout = new QVBoxLayout(this);
  device_ = new QLabel(tr("Not listening"), this);
  device_->setObjectName("ReceiverDevice");
  layout->addWidget(device_);
  waterfall_ = new WaterfallView(this);
  layout->addWidget(waterfall_, 1);
  tone_ = new QLabel(this);
  tone_->setObjectName("ReceiverTone");
  layout->addWidget(tone_);

  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(new QLabel(tr("Input level:"), this));
  level_ = new QProgressBar(this);
  level_->setObjectName("ReceiverLevel");
  level_->setRange(0, 100);
  level_->setTextVisible(false);
  levelRow->addWidget(level_, 1);
  levelWarning_ = new QLabel(this);
  levelWarning_->setObjectName("ReceiverLevelWarning");
  levelWarning_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  levelRow->addWidget(levelWarning_);
  layout->addLayout(levelRow);
  // Sound that came late or was lost: the computer or the sound server fell behind.
  stream_ = new QLabel(this);
  stream_->setObjectName("ReceiverStreamWarning");
  stream_->setWordWrap(true);
  stream_->setStyleSheet(QStringLiteral("color: #c00000;"));
  stream_->hide();
  layout->addWidget(stream_);

  measures_ = new QLabel(tr("SNR: \u2013   Speed: \u2013"), this);
  measures_->setObjectName("ReceiverMeasures");
  layout->addWidget(measures_);

  heard_ = new QPlainTextEdit(this);
  heard_->setObjectName("ReceiverText");
  heard_->setReadOnly(true);
  // Past 500 lines the oldest are dropped from the top, so a long session does not grow the
  // document without end.
  heard_->setMaximumBlockCount(500);
  heard_->setPlaceholderText(
      tr("The CW heard at the followed tone appears here as it is keyed, a line to each transmission, uncertain characters in "
         "grey with a wavy underline; each beacon decoded follows in bold, an uncertain one in grey with a ?"));
  layout->addWidget(heard_);

  auto* recordRow = new QHBoxLayout;
  record_ = new QPushButton(tr("Record"), this);
  record_->setObjectName("ReceiverRecord");
  record_->setCheckable(true);
  record_->setEnabled(false);
  // Uses clicked and not toggled: clicked does not fire on setChecked(), so Attach() and
  // recordingChanged can set the button without starting or stopping a recording.
  connect(record_, &QPushButton::clicked, this, &ReceiverWindow::ToggleRecording);
  recordRow->addWidget(record_);
  recordRow->addWidget(new QLabel(tr("to"), this));
  folder_ = new QLineEdit(this);
  folder_->setObjectName("ReceiverFolder");
  folder_->setText(QSettings().value(kFolderKey).toString());
  // setText() does not fire editingFinished, so a fallback from SetRecordFolder() is not stored as
  // the user's choice just by being shown. Emptying the field stores an empty string, which counts
  // as no choice.
  connect(folder_, &QLineEdit::editingFinished, this, [this] { QSettings().setValue(kFolderKey, folder_->text()); });
  recordRow->addWidget(folder_, 1);
  auto* choose = new QPushButton(tr("Folder\u2026"), this);
  choose->setObjectName("ReceiverChooseFolder");
  connect(choose, &QPushButton::clicked, this, &ReceiverWindow::ChooseFolder);
  recordRow->addWidget(choose);
  layout->addLayout(recordRow);
  recordState_ = new QLabel(this);
  recordState_->setObjectName("ReceiverRecordState");
  recordState_->setWordWrap(true);
  layout->addWidget(recordState_);
  resize(760, 620);
}

void ReceiverWindow::SetRecordFolder(const QString& folder) {
  // The user's own choice, once made, stays.
  if (QSettings().value(kFolderKey).toString().isEmpty()) folder_->setText(folder);
}

// Reads the field, so it may return the fallback; ChosenRecordFolder() reads the settings and
// returns just what was stored there.
QString ReceiverWindow::RecordFolder() const { return folder_->text(); }

QString ReceiverWindow::ChosenRecordFolder() { return QSettings().value(kFolderKey).toString(); }

// Runs on a change of source, with null to stop, and again from the source's own destroyed signal.
// With null it returns early, so the text heard so far stays readable; a new source starts with an
// empty box.
void ReceiverWindow::Attach(AudioInputSource* source) {
  // source_ is a QPointer and is already null when destroyed is emitted, so the call made from
  // that signal skips this line and does not touch an object being torn down.
  if (source_) source_->disconnect(this);
  source_ = source;
  record_->setChecked(false);
  record_->setText(tr("Record"));
  record_->setEnabled(source != nullptr);
  if (!source) {
    device_->setText(tr("Not listening"));
    return;
  }
  device_->setText(tr("Listening to %1").arg(source->Path()));
  heard_->clear();
  // Has to go with the clear() above: left true, it would put a first beacon above an empty line
  // and let a line begin with a blank.
  lineOpen_ = false;
  levelWarning_->clear();
  stream_->clear();
  stream_->hide();
  lossShownAt_.reset();
  // The stored time is in the former source's seconds and cannot be compared with the new one's
  // rows.
  toneSeenAt_.reset();
  tone_->setText(NoToneYet());
  connect(source, &AudioInputSource::waterfallRow, this, &ReceiverWindow::ShowRow);
  connect(source, &AudioInputSource::level, this, &ReceiverWindow::ShowLevel);
  connect(source, &AudioInputSource::textHeard, this, &ReceiverWindow::ShowText);
  connect(source, &AudioInputSource::charHeard, this, &ReceiverWindow::ShowChar);
  connect(source, &AudioInputSource::soundLost, this, &ReceiverWindow::ShowSoundLost);
  connect(source, &AudioInputSource::soundLate, this, &ReceiverWindow::ShowSoundLate);
  // The signal is only a prompt: text and problem flag are read from the source when it arrives. A
  // source in trouble also disables Record.
  connect(source, &AudioInputSource::stateChanged, this, [this] {
    if (!source_) return;
    device_->setText(source_->StateText());
    device_->setStyleSheet(source_->StateIsProblem() ? QStringLiteral("color: #c00000;") : QString());
    record_->setEnabled(!source_->StateIsProblem());
  });
  // A click has already flipped the button by itself; this sets it to what the source really does,
  // also when recording starts or ends without a click.
  connect(source, &AudioInputSource::recordingChanged, this, [this](bool on) {
    record_->setChecked(on);
    record_->setText(on ? tr("Stop Recording") : tr("Record"));
  });
  connect(source, &QObject::destroyed, this, [this] { Attach(nullptr); });
  // Gone with the source: the next one makes its own.
  connect(waterfall_, &WaterfallView::toneClicked, source, [source](double hz) { source->ForceTone(hz); });
}

QString ReceiverWindow::NoToneYet() { return tr("No tone yet: searching 200\u20132000 Hz for the beacon"); }

// Takes the row by value because followedHz is cleared in this copy before the waterfall gets it.
void ReceiverWindow::ShowRow(ReceiverRow row) {
  // The decoder always has a place it listens at, in silence too: a tone is
  // followed only once one has stood out there, and for a while after, as
  // keying leaves gaps.
  if (row.followedHz && row.toneStandsOut) {
    toneSeenAt_ = row.timeSeconds;
    toneSeenHz_ = *row.followedHz;
  }
  // With a tone last standing out at 50 s and 1000 Hz, a quiet row at 58 s and 1040 Hz still
  // counts as following; one at 58.5 s, or at 1041 Hz, does not. A row that stands out itself
  // passes at once, since both differences are then 0.
  const bool following = row.followedHz && toneSeenAt_ && row.timeSeconds - *toneSeenAt_ <= kToneHeldSeconds &&
                         std::fabs(*row.followedHz - toneSeenHz_) <= kSameToneHz;
  if (following) {
    tone_->setText(tr("Following the tone at %1 Hz").arg(std::lround(*row.followedHz)));
  } else if (toneSeenAt_) {
    tone_->setText(tr("No tone now; the last was at %1 Hz").arg(std::lround(toneSeenHz_)));
  } else {
    tone_->setText(NoToneYet());
  }
  // The decoder's mark stands beside a tone, not in the noise.
  if (!following) row.followedHz.reset();
  waterfall_->AddRow(row);
}

void ReceiverWindow::ShowLevel(const InputLevel& level) {
  // The peak is taken as a fraction of full scale: 0.256 shows as 26. QProgressBar ignores a value
  // outside its range, so one that rounds past 100 would leave the bar where it was.
  level_->setValue(static_cast<int>(std::lround(level.peak * 100)));
  if (level.clipping) {
    levelWarning_->setText(tr("Clipping: turn the receiver's audio down"));
  } else if (level.silent) {
    levelWarning_->setText(tr("Silent: is the receiver connected and unmuted?"));
  } else {
    levelWarning_->clear();
  }
}

void ReceiverWindow::ShowSoundLost(double seconds, const QDateTime& at) {
  stream_->setText(tr("%1 s of sound lost at %2 UTC: the computer was too busy to read the input in time. "
                      "A beacon heard across it is not certain.")
                       .arg(seconds, 0, 'f', 1)
                       .arg(at.toString("HH:mm:ss")));
  stream_->show();
  // Remembered for ShowSoundLate(), which holds back its own message for a while after a loss.
  lossShownAt_ = at;
}

void ReceiverWindow::ShowSoundLate(double seconds, const QDateTime& at) {
  // A loss is worth more than a delay: it stays for a minute.
  if (lossShownAt_ && lossShownAt_->secsTo(at) < 60) return;
  stream_->setText(tr("The sound came %1 s late at %2 UTC: the computer is busy.")
                       .arg(seconds, 0, 'f', 1)
                       .arg(at.toString("HH:mm:ss")));
  stream_->show();
}

// Writes one decoded beacon as a line of its own without disturbing a line still being keyed.
void ReceiverWindow::ShowText(const ReceiverText& text) {
  measures_->setText(tr("SNR: %1 dB   Speed: %2 WPM   Tone: %3 Hz")
                         .arg(text.snrDb, 0, 'f', 1)
                         .arg(text.wpm, 0, 'f', 1)
                         .arg(std::lround(text.toneHz)));
  QTextCharFormat format;
  format.setFontWeight(QFont::Bold);
  QString line = text.text;
  if (!text.certain) {
    // An uncertain beacon: shown, marked, and never shared.
    format.setForeground(UncertainColour());
    format.setFontItalic(true);
    line += QStringLiteral(" ?");
  }
  KeepAtEnd([&] {
    QTextCursor cursor(heard_->document());
    cursor.movePosition(QTextCursor::End);
    // With "CQ DE" still open, the new block splits off in front of it and leaves an empty line
    // above; the cursor steps back into that line and writes the beacon there. "CQ DE" stays last,
    // so the next ShowChar() goes on at its end.
    if (lineOpen_) {
      // The line being heard stays last: the beacon goes before it.
      cursor.movePosition(QTextCursor::StartOfBlock);
      cursor.insertBlock();
      cursor.movePosition(QTextCursor::PreviousBlock);
    } else if (!heard_->document()->isEmpty()) {
      cursor.insertBlock();
    }
    cursor.insertText(line, format);
  });
}

QColor ReceiverWindow::UncertainColour() { return QColor(0x88, 0x88, 0x88); }

// Adds one keyed character at the end of the document. An empty text means that the pattern
// matched no character and is drawn instead.
void ReceiverWindow::ShowChar(const QString& text, const QString& pattern, bool certain) {
  if (text == QLatin1String("\n")) {
    // The break only closes the line; the new block comes with the next character, so no empty
    // line hangs at the end during a pause.
    lineOpen_ = false;
    return;
  }
  // A line begins with a character, never a blank.
  if (!lineOpen_ && text == QLatin1String(" ")) return;
  QTextCharFormat format;
  QString shown = text;
  // A pattern of "-.-" is shown as a dash, a middle dot and a dash.
  if (shown.isEmpty()) {
    // Elements Morse has no character for are shown as they were keyed.
    for (const QChar e : pattern) shown += e == QLatin1Char('-') ? QChar(0x2013) : QChar(0x00B7);
  }
  if (!certain) {
    format.setForeground(UncertainColour());
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(UncertainColour());
  }
  KeepAtEnd([&] {
    QTextCursor cursor(heard_->document());
    cursor.movePosition(QTextCursor::End);
    // The first character in an empty document uses the block that is already there; inserting one
    // would leave a blank line on top.
    if (!lineOpen_ && !heard_->document()->isEmpty()) cursor.insertBlock();
    lineOpen_ = true;
    cursor.insertText(shown, format);
  });
}

// The position has to be read before the change, because new text raises the maximum and a view at
// its end would then look scrolled up. A user who has scrolled back is left in place.
void ReceiverWindow::KeepAtEnd(const std::function<void()>& change) {
  QScrollBar* bar = heard_->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  change();
  if (atEnd) bar->setValue(bar->maximum());
}

void ReceiverWindow::ToggleRecording() {
  if (!source_) return;
  // Asks the source and not the button, whose checked state the click has already flipped.
  if (source_->IsRecording()) {
    QString error;
    const QString path = source_->StopRecording(error);
    // Path and error are handled apart, since both may be set: the user then sees where the file
    // is and also what went wrong.
    recordState_->setText(path.isEmpty() ? QString() : tr("Recorded to %1").arg(path));
    if (!error.isEmpty()) emit problem(tr("Recording"), error);
    return;
  }
  const QString error = source_->StartRecording(folder_->text());
  if (!error.isEmpty()) {
    // No recording began, so the check mark set by the click is taken back.
    record_->setChecked(false);
    emit problem(tr("Cannot record"), error);
    return;
  }
  recordState_->setText(tr("Recording into %1").arg(folder_->text()));
}

void ReceiverWindow::ChooseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("Record into"), folder_->text());
  // An empty string means that the user cancelled; field and setting stay as they were.
  if (folder.isEmpty()) return;
  folder_->setText(folder);
  // Stored here because the setText() above does not fire editingFinished.
  QSettings().setValue(kFolderKey, folder);
}

}  // namespace tirvo
