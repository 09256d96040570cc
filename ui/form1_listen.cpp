// form1_listen.cpp - The main window's view of listening: File > Listen, Stop Listening and the Receiver window.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "form1.h"
#include "listen_dialog.h"
#include "receiver_window.h"
#include "session/audio_input_source.h"
#include "session/recording_rescue.h"
#include "session/session.h"
#include "station/station_database.h"

namespace tirvo {
namespace {
// How long the live indication stays lit after sound arrived, in milliseconds.
constexpr int kListenLitMs = 700;
}  // namespace

void Form1::AddListenActions(QMenu* file) {
  QAction* listen = file->addAction(tr("&Listen\u2026"), this, &Form1::ListenCommand);
  listen->setObjectName("MenuFileListen");
  listen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  stopListening_ = file->addAction(tr("Stop &Listening"), this, &Form1::StopListening);
  stopListening_->setObjectName("MenuFileStopListening");
  stopListening_->setEnabled(false);
  connect(session_.get(), &Session::sourceEnded, this, [this] { stopListening_->setEnabled(IsListening()); });
  // Once the window is built and its database open.
  QTimer::singleShot(0, this, &Form1::FinishLeftRecordings);
}

void Form1::FinishLeftRecordings() {
  auto* rescue = new RecordingRescue(this);
  connect(rescue, &RecordingRescue::finished, this, [this, rescue](const std::vector<LeftRecording>& recordings) {
    rescue->deleteLater();
    QStringList finished;
    for (const LeftRecording& left : recordings) {
      if (!left.path.isEmpty()) finished << QDir::toNativeSeparators(left.path);
      if (!left.error.isEmpty()) {
        messenger_(this, tr("Recording not finished"),
                   tr("A recording cut short when the program last stopped, %1, could not be finished. %2")
                       .arg(QDir::toNativeSeparators(left.found), left.error));
      }
    }
    if (finished.size() == 1) {
      Note(tr("The recording cut short when the program last stopped was finished: %1").arg(finished.front()));
    } else if (finished.size() > 1) {
      Note(tr("%1 recordings cut short when the program last stopped were finished: %2")
               .arg(finished.size())
               .arg(finished.join(QStringLiteral(", "))));
    }
  });
  // Where recordings go: the folder the user chose, and the data folder, the first choice.
  rescue->Start({ReceiverWindow::ChosenRecordFolder(), QFileInfo(QString::fromStdString(DefaultDatabasePath())).absolutePath()});
}

void Form1::AddReceiverAction(QMenu* view) {
  QAction* receiver = view->addAction(tr("&Receiver"), this, &Form1::ReceiverCommand);
  receiver->setObjectName("MenuViewReceiver");
}

bool Form1::IsListening() const { return qobject_cast<AudioInputSource*>(session_->Live()) != nullptr; }

ReceiverWindow* Form1::Receiver() {
  if (!receiver_) {
    receiver_ = new ReceiverWindow(this);
    connect(receiver_, &ReceiverWindow::problem, this, [this](const QString& title, const QString& text) {
      messenger_(receiver_, title, text);
    });
    // Recordings go to the data folder until the user chooses another.
    receiver_->SetRecordFolder(QFileInfo(session_->DatabasePath()).absolutePath());
    receiver_->Attach(qobject_cast<AudioInputSource*>(session_->Live()));
  }
  return receiver_;
}

void Form1::ReceiverCommand() {
  ReceiverWindow* receiver = Receiver();
  receiver->show();
  receiver->raise();
  receiver->activateWindow();
}

void Form1::ListenCommand() {
  const QPointer<AudioInputSource> running = qobject_cast<AudioInputSource*>(session_->Live());
  // An input that was lost may be chosen again to listen anew.
  const QAudioDevice heard = running && !running->StateIsProblem() ? running->Device() : QAudioDevice();
  const std::optional<QAudioDevice> device = ListenDialog::Ask(this, heard);
  if (!device) return;
  if (!heard.isNull() && running && session_->Live() == running) {
    // The input being heard goes on: starting it again would lose the beacon
    // being heard. Another input replaces it only when the user says so.
    if (device->id() == heard.id()) {
      ReceiverCommand();
      return;
    }
    QMessageBox question(QMessageBox::Question, tr("Listen"),
                         tr("Stop listening to %1 and listen to %2?").arg(heard.description(), device->description()),
                         QMessageBox::NoButton, this);
    question.setObjectName("ListenSwitchQuestion");
    question.setInformativeText(tr("A beacon being heard now would be lost. The frames heard so far are kept."));
    QPushButton* keep = question.addButton(tr("&Keep Listening"), QMessageBox::RejectRole);
    QPushButton* change = question.addButton(tr("&Switch"), QMessageBox::AcceptRole);
    keep->setObjectName("ListenKeep");
    change->setObjectName("ListenSwitch");
    question.setDefaultButton(keep);
    question.setEscapeButton(keep);
    question.exec();
    if (question.clickedButton() != change) return;
  }
  StartListening(*device);
}

void Form1::StartListening(const QAudioDevice& device) {
  // The input is opened before anything ends: one that cannot be heard
  // leaves the running session and its frames as they were.
  auto source = std::make_unique<AudioInputSource>(device);
  const QString error = source->Start();
  if (!error.isEmpty()) {
    messenger_(this, tr("Cannot listen"), error);
    return;
  }
  // The input listened to is the one offered first next time.
  ListenDialog::Remember(device);
  session_->EndSources();
  InitChannels();
  text7_->setText(source->Path());
  EmptyText8();
  AudioInputSource* live = source.get();
  connect(live, &LiveSource::stateChanged, this, &Form1::ShowLiveState);
  connect(live, &LiveSource::event, this, &Form1::Note);
  connect(live, &LiveSource::activity, this, [this] {
    followLive_->setStyleSheet(QStringLiteral("color: #1a9c2c;"));
    followLiveTimer_->start(kListenLitMs);
  });
  session_->StartLive(std::move(source));
  stopListening_->setEnabled(true);
  ShowNoFrames();
  statusBar()->clearMessage();
  followLive_->setText(QStringLiteral("\u25CF"));
  followLive_->setStyleSheet(QStringLiteral("color: #9a9a9a;"));
  followLive_->setToolTip(tr("Lights up while sound arrives"));
  followLive_->show();
  followState_->show();
  ShowLiveState();
  // The Receiver opens with the session.
  Receiver()->Attach(live);
  ReceiverCommand();
}

void Form1::StopListening() {
  if (IsListening()) session_->StopLive();
}

}  // namespace tirvo
