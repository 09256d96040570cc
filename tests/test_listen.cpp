// test_listen.cpp - Listening in the window through a real PulseAudio server of the test's own.
#include <QtTest>

#include <algorithm>

#include <QAction>
#include <QAudioDevice>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <sndfile.h>

#include <csignal>
#include <sys/stat.h>

#include "audio/beacon_decoder.h"
#include "audio/sound_reader.h"
#include "audio/synth.h"
#include "session/audio_input_source.h"
#include "session/recording_source.h"
#include "session/session.h"
#include "session/sound_recorder.h"
#include "station/station_database.h"
#include "ui/close_on_interrupt.h"
#include "ui/form1.h"
#include "ui/receiver_window.h"
#include "ui/waterfall_view.h"

using namespace tirvo;

namespace {
#ifdef __SANITIZE_ADDRESS__
// The sanitizers slow the decoder several times over: the delay is measured in the optimised build.
constexpr qint64 kLateMs = 12000;
#else
constexpr qint64 kLateMs = 2000;
#endif

// The frames a recording gives when decoded after the fact.
QStringList DecodeRecording(const QString& path) {
  std::string error;
  auto reader = audio::OpenRecording(path.toStdString(), error);
  if (!reader) return {QStringLiteral("<%1>").arg(QString::fromStdString(error))};
  QStringList frames;
  audio::BeaconDecoder decoder(reader->SampleRate(), [&](const audio::HeardBeacon& b) {
    frames << QString::fromStdString(b.frame);
  });
  std::vector<float> block(1 << 14);
  while (const std::size_t n = reader->Read(block.data(), block.size())) decoder.Push(block.data(), n);
  decoder.Finish();
  return frames;
}

QString Fields(const TelemetryStore& store, int slot) {
  const auto& f = store.Frames(slot).Fields;
  return QString::fromLatin1(f.data(), static_cast<qsizetype>(f.size()));
}
}  // namespace

class TestListen : public QObject {
  Q_OBJECT

  QTemporaryDir runtime_;
  QProcess server_;

  // The second sound input of the test's server, once Qt lists it.
  bool SecondInput() {
    auto count = [] { return QMediaDevices::audioInputs().size(); };
    QElapsedTimer waited;
    waited.start();
    while (count() < 2 && waited.elapsed() < 5000) QTest::qWait(50);
    return count() >= 2;
  }

  bool Pactl(const QStringList& args) {
    QProcess p;
    p.start("pactl", args);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // The test's own sound server, started as it is at first and again after a kill.
  bool StartServer() {
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n", "--load=module-native-protocol-unix",
                                 "--load=module-null-sink sink_name=beacon",
                                 "--load=module-remap-source master=beacon.monitor source_name=receiver",
                                 // A second input, silent, to choose another while listening.
                                 "--load=module-null-sink sink_name=quiet",
                                 "--load=module-remap-source master=quiet.monitor source_name=second "
                                 "source_properties=device.description=Second"});
    if (!server_.waitForStarted(5000)) return false;
    QElapsedTimer waited;
    waited.start();
    while (!Pactl({"info"})) {
      if (server_.state() != QProcess::Running || waited.elapsed() > 10000) return false;
      QTest::qWait(100);
    }
    return Pactl({"set-default-source", "receiver"});
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) {
      QSKIP("Debian's pulseaudio is not installed: make test installs it (pulseaudio, pulseaudio-utils)");
    }
    QVERIFY(runtime_.isValid());
    // The server of this test only: its socket in a private runtime folder,
    // found by Qt and by paplay/pactl through these variables.
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + runtime_.path() + "/pulse/native").toLocal8Bit());
    qunsetenv("PULSE_SINK");
    qunsetenv("PULSE_SOURCE");
    QVERIFY(StartServer());
    QSettings().setValue("listen/device", QByteArray("receiver"));
    // Qt lists the inputs once it has heard from the server.
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::audioInputs().isEmpty(), 5000);
  }

  void cleanupTestCase() {
    if (server_.state() == QProcess::Running) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
      server_.waitForFinished(2000);
    }
  }

  // File > Listen with the default input: every beacon played into the
  // server is on screen within 2 s of its end, as decoding the file gives it,
  // with the clock's time; Record keeps the audio as a FLAC file that decodes the same.
  void listeningShowsEveryBeaconAsItIsHeard() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    audio::SynthOptions o;
    o.sampleRate = 48000;
    o.wpm = 40;
    o.toneHz = 900;
    o.snrDb = 12;
    o.beacons = 2;
    o.leadSeconds = 1.0;
    o.gapSeconds = 1.0;
    o.gapJitterSeconds = 0.5;
    o.tailSeconds = 1.0;
    o.seed = 18;
    std::vector<audio::SynthBeacon> sent;
    const std::vector<float> samples = audio::Synthesise(o, &sent);
    const QString pass = dir.filePath("pass.wav");
    QCOMPARE(QString::fromStdString(audio::WriteSoundFile(pass.toStdString(), samples, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16)),
             QString());
    QStringList expected;
    for (const auto& b : sent) expected << QString::fromStdString(b.frame);
    QCOMPARE(DecodeRecording(pass), expected);
    // A database of this test's own (test mode's), made afresh.
    for (const QString suffix : {"", "-wal", "-shm"}) QFile::remove(QString::fromStdString(DefaultDatabasePath()) + suffix);

    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.show();
    // The dialog opens with the system's default input chosen: Return listens to it.
    bool answered = false;
    QTimer::singleShot(300, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* list = dialog->findChild<QListWidget*>("ListenInputs");
      answered = list && list->currentItem() && list->currentItem()->text().contains("default");
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    w.findChild<QAction*>("MenuFileListen")->trigger();
    QVERIFY2(answered, "the Listen dialog did not open with the default input chosen");
    QVERIFY2(w.IsListening(), qPrintable(told.join("\n")));
    QCOMPARE(w.findChild<QLabel*>("FollowState")->text().left(13), QString("Listening to "));
    QVERIFY(w.findChild<QAction*>("MenuFileStopListening")->isEnabled());
    ReceiverWindow* receiver = w.findChild<ReceiverWindow*>("Receiver");
    QVERIFY(receiver);
    QVERIFY(receiver->isVisible());
    // The input is silent until the pass plays.
    QTRY_VERIFY_WITH_TIMEOUT(receiver->findChild<QLabel*>("ReceiverLevelWarning")->text().contains("Silent"), 10000);

    receiver->findChild<QLineEdit*>("ReceiverFolder")->setText(dir.path());
    // Record pressed late in a second, where a recording named by the second
    // it began in would date its beacons more than half a second early.
    for (QElapsedTimer waited; QDateTime::currentMSecsSinceEpoch() % 1000 < 600 || QDateTime::currentMSecsSinceEpoch() % 1000 >= 800;) {
      if (!waited.isValid()) waited.start();
      QVERIFY(waited.elapsed() < 5000);
      QTest::qWait(10);
    }
    receiver->findChild<QPushButton*>("ReceiverRecord")->click();
    QVERIFY(qobject_cast<AudioInputSource*>(w.StationSession().Live())->IsRecording());

    // The beacons as listening dated them.
    QList<HeardBeacon> live;
    connect(w.StationSession().Live(), &LiveSource::beaconHeard, this, [&](const HeardBeacon& b) { live << b; });
    // Each frame's arrival, measured from when paplay began.
    QElapsedTimer clock;
    QList<qint64> arrived;
    QStringList shown;
    connect(&w.StationSession(), &Session::liveFramesAdded, this, [&] {
      const TelemetryStore& store = w.StationSession().Store();
      while (arrived.size() < store.FrameCount) {
        arrived << clock.elapsed();
        qInfo("frame %lld on screen at %lld ms", static_cast<long long>(arrived.size()), arrived.back());
        shown << Fields(store, static_cast<int>(arrived.size()));
      }
    });
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QProcess play;
    // A short playback buffer: the sound reaches the sink as paplay starts, not seconds later.
    play.start("paplay", {"-d", "beacon", "--latency-msec=50", pass});
    clock.start();
    QVERIFY(play.waitForStarted(5000));
    for (const auto& b : sent) qInfo("beacon %s keyed %.1f to %.1f s", b.frame.c_str(), b.start, b.end);
    QTRY_VERIFY_WITH_TIMEOUT(arrived.size() >= static_cast<qsizetype>(sent.size()), static_cast<int>(sent.back().end * 1000) + 30000);
    if (play.state() != QProcess::NotRunning) QVERIFY(play.waitForFinished(10000));
    QCOMPARE(play.exitCode(), 0);
    QCOMPARE(shown, expected);
    for (int i = 0; i < static_cast<int>(sent.size()); ++i) {
      // On screen within 2 s of the beacon's end.
      const qint64 late = arrived[i] - static_cast<qint64>(sent[static_cast<std::size_t>(i)].end * 1000);
      qInfo("beacon %d on screen %lld ms after its end", i + 1, late);
      QVERIFY2(late <= kLateMs, qPrintable(QString("beacon %1 came %2 ms after its end").arg(i + 1).arg(late)));
      // Its time: the clock's, at the beacon's start.
      const auto& time = w.StationSession().Store().Frames(i + 1).Received;
      QVERIFY(time);
      const qint64 start = before + static_cast<qint64>(sent[static_cast<std::size_t>(i)].start);
      QVERIFY2(std::llabs(time->unixSeconds - start) <= 2, qPrintable(QString("frame %1 dated %2, began about %3").arg(i + 1).arg(time->unixSeconds).arg(start)));
    }
    // The newest frame is the one on screen.
    QCOMPARE(w.findChild<QLineEdit*>("Text2")->text().section(' ', 0, 0).trimmed().isEmpty(), false);
    QCOMPARE(w.Store().FrameCount, static_cast<int>(sent.size()));
    // The Receiver heard the same beacons, the tone and the level.
    const auto* receiverText = receiver->findChild<QPlainTextEdit*>("ReceiverText");
    for (const QString& frame : expected)
      QVERIFY2(receiverText->toPlainText().contains("QZ9QXV TIRVO " + frame), qPrintable(receiverText->toPlainText()));
    // The CW text decoder read the last beacon as it was keyed, once the tone was followed: its
    // line twice. It writes a word once the word's gap has passed, which on a busy machine may
    // be after the frame came.
    QTRY_VERIFY2_WITH_TIMEOUT(receiverText->toPlainText().count("TIRVO " + expected.back()) >= 2,
                              qPrintable(receiverText->toPlainText()), 10000);
    QVERIFY(receiver->findChild<QLabel*>("ReceiverMeasures")->text().contains("WPM"));
    const auto& followed = receiver->Waterfall()->Followed();
    QVERIFY(std::any_of(followed.begin(), followed.end(), [&](const std::optional<double>& hz) { return hz && std::fabs(*hz - 900) < 15; }));

    // Stopping keeps the frames and the recording, under its UTC start.
    receiver->findChild<QPushButton*>("ReceiverRecord")->click();
    w.findChild<QAction*>("MenuFileStopListening")->trigger();
    QVERIFY(!w.IsListening());
    QCOMPARE(w.Store().FrameCount, static_cast<int>(sent.size()));
    const QStringList recordings = QDir(dir.path()).entryList({"tirvo2_*.flac"}, QDir::Files);
    QCOMPARE(recordings.size(), 1);
    QVERIFY(QRegularExpression("^tirvo2_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.flac$").match(recordings[0]).hasMatch());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".flac.").size(), 0);
    QCOMPARE(DecodeRecording(dir.filePath(recordings[0])), expected);
    QVERIFY2(told.isEmpty(), qPrintable(told.join("\n")));

    // The recording decoded afterwards dates each beacon as listening did,
    // to well within the second: the same beacon, the same time, whichever
    // road it took into the database and to the server.
    QString why;
    auto recording = RecordingSource::Open(dir.filePath(recordings[0]), why);
    QVERIFY2(recording, qPrintable(why));
    TelemetryStore decoded;
    LogPassProgress progress;
    QVERIFY(recording->Run(decoded, progress).error.isEmpty());
    const std::vector<HeardBeacon> again = recording->Heard();
    QCOMPARE(static_cast<qsizetype>(again.size()), live.size());
    for (qsizetype i = 0; i < live.size(); ++i) {
      const HeardBeacon& heard = again[static_cast<std::size_t>(i)];
      QCOMPARE(heard.frame, live[i].frame);
      QVERIFY(live[i].utcMs && heard.utcMs && live[i].time && heard.time);
      const qint64 apart = *heard.utcMs - *live[i].utcMs;
      qInfo("beacon %lld: listening dated it %lld ms, the recording %lld ms apart", static_cast<long long>(i + 1),
            static_cast<long long>(*live[i].utcMs), static_cast<long long>(apart));
      QVERIFY2(std::llabs(apart) <= 250, qPrintable(QString("beacon %1 dated %2 ms apart").arg(i + 1).arg(apart)));
      QCOMPARE(live[i].time->unixSeconds, *live[i].utcMs / 1000);
    }

    // The database knows the input by its own name and id, not as a file
    // under the folder the program happened to be started from.
    auto db = StationDatabase::Open(DefaultDatabasePath());
    QVERIFY2(db.ok(), db.error.message.c_str());
    QSet<QString> sources;
    QVERIFY(!db.value->ForEachFrame(*live.front().utcMs - 5000, *live.back().utcMs + 5000, [&](const StoredFrame& f) {
      const auto source = db.value->Source(f.sourceId);
      if (source.ok() && source.value.kind == SourceKind::kLiveAudio) sources << QString::fromStdString(source.value.path);
      return true;
    }));
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    QCOMPARE(sources, QSet<QString>{input.description() + " (" + QString::fromUtf8(input.id()) + ")"});
  }

  // Recordings are shared as the user's other new files are: the umask's
  // permissions, not the temporary file's owner-only ones.
  void recordingsTakeTheUmask_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("002") << 002 << 0664;
    QTest::newRow("077") << 077 << 0600;
  }
  void recordingsTakeTheUmask() {
    QFETCH(int, mask);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const mode_t before = ::umask(static_cast<mode_t>(mask));
    SoundRecorder recorder;
    const std::string began = recorder.Start(dir.path().toStdString(), 1797156900, 8000);
    const std::vector<float> silence(8000, 0.f);
    recorder.Write(silence.data(), silence.size());
    std::string error;
    const std::string path = recorder.Finish(error);
    ::umask(before);
    QCOMPARE(QString::fromStdString(began), QString());
    QCOMPARE(QString::fromStdString(error), QString());
    QCOMPARE(QString::fromStdString(path), dir.filePath("tirvo2_2026-12-13T10-15-00.flac"));
    struct stat st{};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
  }

  // A recorder killed while it records (kill -9, a crash, the power gone)
  // leaves the sound in its hidden temporary file: the next start finishes
  // it under the name it was to have and says so. A recording still being
  // made in the folder (another window's) is left alone.
  void aKilledRecordingIsFinishedAtTheNextStart() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings().setValue("listen/recordFolder", dir.path());
    audio::SynthOptions o;
    o.sampleRate = 8000;
    o.wpm = 30;
    o.toneHz = 800;
    o.snrDb = 15;
    o.beacons = 1;
    o.leadSeconds = 1;
    o.tailSeconds = 2;
    o.seed = 7;
    std::vector<audio::SynthBeacon> sent;
    const std::vector<float> samples = audio::Synthesise(o, &sent);
    const QString pass = dir.filePath("pass.wav");
    QVERIFY(audio::WriteSoundFile(pass.toStdString(), samples, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16).empty());
    QProcess recorder;
    recorder.start(TIRVO_RECORD_HELPER, {dir.path(), pass, "1797156900"});  // 2026-12-13 10:15:00 UTC
    QVERIFY(recorder.waitForStarted(5000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += recorder.readAllStandardOutput()).contains("recording"), 10000);
    recorder.kill();  // SIGKILL
    QVERIFY(recorder.waitForFinished(5000));
    QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);
    const auto hidden = [&] { return QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".flac."); };
    QCOMPARE(hidden().size(), 1);

    SoundRecorder running;
    QCOMPARE(QString::fromStdString(running.Start(dir.path().toStdString(), 1797157800, 8000)), QString());
    running.Write(samples.data(), samples.size());
    QCOMPARE(hidden().size(), 2);

    const QString finished = dir.filePath("tirvo2_2026-12-13T10-15-00.flac");
    {
      Form1 w;
      QStringList told;
      w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
      QTRY_VERIFY_WITH_TIMEOUT(w.statusBar()->currentMessage().contains("finished"), 10000);
      QVERIFY2(w.statusBar()->currentMessage().contains(QDir::toNativeSeparators(finished)), qPrintable(w.statusBar()->currentMessage()));
      QVERIFY2(told.isEmpty(), qPrintable(told.join("\n")));
    }
    QVERIFY(QFileInfo::exists(finished));
    QCOMPARE(DecodeRecording(finished), QStringList{QString::fromStdString(sent[0].frame)});
    std::string error;
    auto reader = audio::OpenRecording(finished.toStdString(), error);
    QVERIFY2(reader, error.c_str());
    QVERIFY2(reader->Seconds() > sent[0].end && reader->Seconds() <= samples.size() / 8000.0, qPrintable(QString::number(reader->Seconds())));
    // Only the recording still being made is left under a temporary name.
    QCOMPARE(hidden().size(), 1);
    QVERIFY2(hidden().front().startsWith(".tirvo2_2026-12-13T10-30-00.flac."), qPrintable(hidden().join(", ")));
    std::string why;
    QCOMPARE(QString::fromStdString(running.Finish(why)), dir.filePath("tirvo2_2026-12-13T10-30-00.flac"));
    QCOMPARE(hidden().size(), 0);
    QSettings().remove("listen/recordFolder");
  }

  // Listen started: no frame heard yet is shown as a window with no frames,
  // whatever the window showed before.
  void listeningStartsWithNoFrames() {
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.findChild<QPlainTextEdit*>("Text8")->setPlainText("9CB9B8B680D0842");
    QCOMPARE(w.findChild<QLineEdit*>("Text2")->text(), QString("#1 / 1"));
    w.StartListening(QMediaDevices::defaultAudioInput());
    QVERIFY2(w.IsListening(), qPrintable(told.join("\n")));
    QTest::qWait(500);
    QCOMPARE(w.Store().FrameCount, 0);
    QCOMPARE(w.findChild<QLineEdit*>("Text2")->text(), QString());
    QVERIFY(!w.findChild<QScrollBar*>("HScroll1")->isEnabled());
    for (int k = 1; k <= kChannelCount; ++k) {
      QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(k))->text(), QString());
    }
    w.StopListening();
  }

  // File > Listen chosen again while listening: the same input goes on
  // undisturbed (never started again, which would cut the beacon being
  // heard and store its half), another is taken only once the user says so.
  void listenAgainKeepsTheInputHeard_data() {
    QTest::addColumn<QString>("choice");   // the input chosen in the dialog
    QTest::addColumn<QString>("answer");   // the button pressed in the question; empty for none asked
    QTest::newRow("the same input") << "receiver" << QString();
    QTest::newRow("another input, kept") << "monitor" << "ListenKeep";
    QTest::newRow("cancelled") << QString() << QString();
  }
  void listenAgainKeepsTheInputHeard() {
    QFETCH(QString, choice);
    QFETCH(QString, answer);
    // A second input to choose.
    QVERIFY(SecondInput());
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.show();
    QAudioDevice receiverInput;
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
      if (d.id() == "receiver") receiverInput = d;
    }
    QVERIFY(!receiverInput.isNull());
    w.StartListening(receiverInput);
    QVERIFY2(w.IsListening(), qPrintable(told.join("\n")));
    const AudioInputSource* first = qobject_cast<AudioInputSource*>(w.StationSession().Live());

    // Answers the dialogs as they open: the input named in `choice` (or
    // Cancel), then the question's button.
    QStringList seen;
    QTimer answerer;
    answerer.setInterval(50);
    connect(&answerer, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* list = modal->findChild<QListWidget*>("ListenInputs")) {
        seen << "dialog";
        QVERIFY(list->currentItem()->text().contains("listening now"));
        if (choice.isEmpty()) {
          QTest::keyClick(modal, Qt::Key_Escape);
          return;
        }
        for (int i = 0; i < list->count(); ++i) {
          const bool wanted = choice == "receiver" ? list->item(i)->text().contains("listening now")
                                                   : !list->item(i)->text().contains("listening now");
          if (wanted) list->setCurrentRow(i);
        }
        QTest::keyClick(modal, Qt::Key_Return);
      } else if (modal->objectName() == "ListenSwitchQuestion") {
        seen << "question";
        if (auto* button = modal->findChild<QPushButton*>(answer)) button->click();
      }
    });
    answerer.start();

    w.findChild<QAction*>("MenuFileListen")->trigger();
    QTest::qWait(500);
    answerer.stop();
    QCOMPARE(seen, answer.isEmpty() ? QStringList{"dialog"} : (QStringList{"dialog", "question"}));
    // The same input goes on, never started again: nothing it was hearing is lost or cut.
    QVERIFY(w.IsListening());
    QCOMPARE(static_cast<const void*>(w.StationSession().Live()), static_cast<const void*>(first));
    QCOMPARE(w.Store().FrameCount, 0);
    QVERIFY2(told.isEmpty(), qPrintable(told.join("\n")));
    w.StopListening();
  }

  // Another input, and the user says to switch: it is listened to from then on.
  void listenAgainSwitchesOnceConfirmed() {
    QVERIFY(SecondInput());
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.show();
    w.StartListening(QMediaDevices::defaultAudioInput());
    QVERIFY2(w.IsListening(), qPrintable(told.join("\n")));
    const QString before = qobject_cast<AudioInputSource*>(w.StationSession().Live())->Device().id();
    QString asked;
    QTimer answerer;
    answerer.setInterval(50);
    connect(&answerer, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* list = modal->findChild<QListWidget*>("ListenInputs")) {
        for (int i = 0; i < list->count(); ++i) {
          if (!list->item(i)->text().contains("listening now")) list->setCurrentRow(i);
        }
        QTest::keyClick(modal, Qt::Key_Return);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        asked = box->text();
        box->findChild<QPushButton*>("ListenSwitch")->click();
      }
    });
    answerer.start();
    w.findChild<QAction*>("MenuFileListen")->trigger();
    answerer.stop();
    QVERIFY2(asked.startsWith("Stop listening to "), qPrintable(asked));
    QVERIFY(w.IsListening());
    const QString after = qobject_cast<AudioInputSource*>(w.StationSession().Live())->Device().id();
    QVERIFY(after != before);
    QVERIFY2(told.isEmpty(), qPrintable(told.join("\n")));
    w.StopListening();
  }

  // The waterfall drawn offscreen: the tone's trace in its column at the rows
  // where it was keyed, the decoder's mark beside it, and a click asks for another tone.
  void waterfallShowsTheTraceAndTheMark() {
    audio::SynthOptions o;
    o.sampleRate = 8000;
    o.wpm = 30;
    o.toneHz = 1000;
    o.snrDb = 15;
    o.beacons = 1;
    o.leadSeconds = 2;
    o.tailSeconds = 1;
    std::vector<audio::SynthBeacon> sent;
    const std::vector<float> samples = audio::Synthesise(o, &sent);
    WaterfallView view;
    view.resize(720, 300);
    std::vector<double> times;
    audio::BeaconDecoder decoder(8000, [](const audio::HeardBeacon&) {});
    decoder.SetWaterfall([&](const audio::WaterfallRow& row) {
      ReceiverRow out;
      out.timeSeconds = row.timeSeconds;
      out.firstHz = row.firstHz;
      out.binHz = row.binHz;
      out.powerDb = QVector<float>(row.powerDb.begin(), row.powerDb.end());
      out.followedHz = decoder.FollowedTone();
      view.AddRow(out);
      times.push_back(row.timeSeconds);
    });
    for (std::size_t i = 0; i < samples.size(); i += 800) decoder.Push(samples.data() + i, std::min<std::size_t>(800, samples.size() - i));
    QVERIFY(times.size() > 50 && times.size() < static_cast<std::size_t>(WaterfallView::kRows));
    const QImage& image = view.Image();
    auto brightness = [&](int row, double hz) {
      int best = 0;
      for (int c = WaterfallView::ColumnOf(hz) - 1; c <= WaterfallView::ColumnOf(hz) + 1; ++c) best = std::max(best, qGray(image.pixel(c, row)));
      return best;
    };
    // Row of the i-th row added: the newest is at the bottom.
    const int first = WaterfallView::kRows - static_cast<int>(times.size());
    int keyedBright = 0, keyedRows = 0, leadBright = 0, elsewhereBright = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const int row = first + static_cast<int>(i);
      if (times[i] > sent[0].start + 0.3 && times[i] < sent[0].end - 0.3) {
        ++keyedRows;
        if (brightness(row, 1000) > 150) ++keyedBright;
        if (brightness(row, 1600) > 150) ++elsewhereBright;
      } else if (times[i] < sent[0].start - 0.3) {
        if (brightness(row, 1000) > 150) ++leadBright;
      }
    }
    QVERIFY2(keyedBright > keyedRows / 3, qPrintable(QString("%1 of %2 keyed rows bright").arg(keyedBright).arg(keyedRows)));
    QCOMPARE(leadBright, 0);
    QCOMPARE(elsewhereBright, 0);
    // The decoder's mark beside the trace, where it followed the tone.
    const QImage shot = view.grab().toImage();
    const auto& followed = view.Followed();
    int marked = 0;
    for (int r = 0; r < WaterfallView::kRows; ++r) {
      if (!followed[r]) continue;
      QVERIFY(std::fabs(*followed[r] - 1000) < 10);
      const int y = r * view.height() / WaterfallView::kRows;
      if (shot.pixelColor(view.XOf(*followed[r]) - 3, y) == WaterfallView::MarkColour()) ++marked;
    }
    QVERIFY2(marked > 20, qPrintable(QString("%1 rows marked").arg(marked)));
    // A click on another trace asks the decoder for that tone.
    QSignalSpy clicked(&view, &WaterfallView::toneClicked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.XOf(1500), 150));
    QCOMPARE(clicked.size(), 1);
    QVERIFY(std::fabs(clicked[0][0].toDouble() - 1500) < 5);
  }

  // No device at all: a clear message, nothing running, the frames as they were.
  void noDeviceIsToldAndNothingHangs() {
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    QElapsedTimer took;
    took.start();
    w.StartListening(QAudioDevice());
    QVERIFY(took.elapsed() < 2000);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains("No sound input was found"), qPrintable(told[0]));
    QVERIFY(!w.IsListening());
    QVERIFY(!w.findChild<QAction*>("MenuFileStopListening")->isEnabled());
  }

  // A polite kill while recording (logout, shutdown) closes the window as
  // Exit would: the recording is finished under its name, no temporary left.
  void aPoliteKillKeepsTheRecording() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.show();
    w.StartListening(QMediaDevices::defaultAudioInput());
    QVERIFY2(w.IsListening(), qPrintable(told.join("\n")));
    ReceiverWindow* receiver = w.findChild<ReceiverWindow*>("Receiver");
    QVERIFY(receiver);
    receiver->findChild<QLineEdit*>("ReceiverFolder")->setText(dir.path());
    receiver->findChild<QPushButton*>("ReceiverRecord")->click();
    QVERIFY(qobject_cast<AudioInputSource*>(w.StationSession().Live())->IsRecording());
    QTest::qWait(1000);
    CloseOnInterrupt(&w);
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
    QVERIFY(!w.IsListening());
    QCOMPARE(QDir(dir.path()).entryList({"tirvo2_*.flac"}, QDir::Files).size(), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".flac.").size(), 0);
  }

  // The server going away while listening (a sound card pulled): the state
  // says so, the frames stay, and stopping does not hang.
  void aLostDeviceIsToldAndTheFramesStay() {
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    w.StartListening(QMediaDevices::defaultAudioInput());
    QVERIFY2(w.IsListening(), qPrintable(told.join("\n")));
    QTest::qWait(500);
    server_.kill();
    QVERIFY(server_.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QLabel*>("FollowState")->text().contains("was lost"), 8000);
    QElapsedTimer took;
    took.start();
    w.findChild<QAction*>("MenuFileStopListening")->trigger();
    QVERIFY(took.elapsed() < 3000);
    QVERIFY(!w.IsListening());
  }

  // Sound dropped while listening (the computer too busy to read the input),
  // as the input's timing shows it: the clock runs on 1.5 s further than the
  // sound heard, in the middle of the first beacon. The Receiver says so, the
  // beacon across it is not certain, and the next one is certain and dated by
  // the clock as it is after the loss. Reads that only come late for a while
  // (the clock ahead for a second, then right again) lose nothing: both
  // beacons certain, nothing said lost.
  void soundLostIsToldAndNoBeaconAcrossItIsCertain_data() {
    QTest::addColumn<qint64>("aheadForMs");  // how long the clock is ahead; 0 for ever after
    QTest::newRow("1.5 s lost") << qint64(0);
    QTest::newRow("reads 1.5 s late for a second") << qint64(1000);
  }
  void soundLostIsToldAndNoBeaconAcrossItIsCertain() {
    QFETCH(qint64, aheadForMs);
    const bool loses = aheadForMs == 0;
    QTemporaryDir dir;
    audio::SynthOptions o;
    o.wpm = 25;
    o.leadSeconds = 1;
    o.gapSeconds = 3;
    o.gapJitterSeconds = 0;
    o.tailSeconds = 2;
    o.snrDb = 20;
    o.beacons = 2;
    o.frames = {"5C0FFEE1234ABCD", "9A8B7C6D5E4F321"};
    std::vector<audio::SynthBeacon> sent;
    const QString pass = dir.filePath("pass.wav");
    QCOMPARE(QString::fromStdString(audio::WriteSoundFile(pass.toStdString(), audio::Synthesise(o, &sent), 48000,
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16)),
             QString());
    if (server_.state() != QProcess::Running) QVERIFY(StartServer());
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioInput().isNull(), 10000);

    QElapsedTimer played;
    const double jumpAt = sent[0].start + 0.5 * (sent[0].end - sent[0].start);
    const qint64 jumpMs = 1500;
    AudioInputSource source(QMediaDevices::defaultAudioInput(), nullptr, [&] {
      const QDateTime now = QDateTime::currentDateTimeUtc();
      const bool ahead = played.isValid() && played.elapsed() >= jumpAt * 1000 &&
                         (loses || played.elapsed() < jumpAt * 1000 + aheadForMs);
      return ahead ? now.addMSecs(jumpMs) : now;
    });
    ReceiverWindow receiver;
    receiver.Attach(&source);
    QList<HeardBeacon> heard;
    connect(&source, &LiveSource::beaconHeard, this, [&](const HeardBeacon& b) { heard << b; });
    QList<double> lost;
    connect(&source, &AudioInputSource::soundLost, this, [&](double seconds, const QDateTime&) { lost << seconds; });
    // A server started again by an earlier test is heard by Qt within a few seconds.
    QString why;
    QElapsedTimer waited;
    waited.start();
    while (!(why = source.Start()).isEmpty() && waited.elapsed() < 20000) QTest::qWait(500);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTest::qWait(500);
    QProcess play;
    play.start("paplay", {"-d", "beacon", "--latency-msec=50", pass});
    played.start();
    QVERIFY(play.waitForStarted(5000));
    // The frames of both beacons; the one across the loss is decided once its
    // longest frame would be over. Frames are told apart by where they began:
    // the stream's first beacon starts near its offset in the pass.
    auto of = [&](int i) -> const HeardBeacon* {
      double earliest = 1e9;
      for (const HeardBeacon& b : heard) earliest = std::min(earliest, b.measures ? b.measures->OffsetSeconds : 1e9);
      for (const HeardBeacon& b : heard) {
        if (b.measures && std::fabs(b.measures->OffsetSeconds - earliest -
                                    (sent[static_cast<std::size_t>(i)].start - sent[0].start)) < 1.0 + (i ? jumpMs / 1000.0 : 0))
          return &b;
      }
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= 2 && of(0) && of(1), 60000);
    if (play.state() != QProcess::NotRunning) QVERIFY(play.waitForFinished(10000));
    source.Stop();
    for (const HeardBeacon& b : heard)
      qInfo("heard %s%s at %.2f s", b.frame.constData(), b.certain ? "" : "?", b.measures ? b.measures->OffsetSeconds : -1.0);
    // Never a certain frame that was not sent.
    for (const HeardBeacon& b : heard) {
      if (b.certain) QVERIFY2(b.frame == sent[0].frame.c_str() || b.frame == sent[1].frame.c_str(), b.frame.constData());
    }
    const HeardBeacon* first = of(0);
    const HeardBeacon* second = of(1);
    QCOMPARE(second->frame, QByteArray(sent[1].frame.c_str()));

    // A busy machine may really lose sound too, and that is told as well:
    // only the loss made here is checked, and what such a loss rightly makes
    // uncertain is not asked for.
    QStringList said;
    for (double seconds : lost) said << QString::number(seconds);
    qInfo("sound lost: %s", qPrintable(said.join(", ")));
    const auto made = std::count_if(lost.begin(), lost.end(), [&](double s) { return std::fabs(s - jumpMs / 1000.0) < 0.3; });
    const bool othersLost = lost.size() > made;
    if (!othersLost) QVERIFY(second->certain);
    const auto* warning = receiver.findChild<QLabel*>("ReceiverStreamWarning");
    if (!loses) {
      QVERIFY2(made == 0, qPrintable(said.join(", ")));
      if (othersLost) return;
      QVERIFY2(!warning->text().contains("lost"), qPrintable(warning->text()));
      QCOMPARE(first->frame, QByteArray(sent[0].frame.c_str()));
      QVERIFY(first->certain);
      return;
    }
    QVERIFY2(made == 1, qPrintable(said.join(", ")));
    QVERIFY(warning->isVisibleTo(&receiver));
    QVERIFY2(warning->text().contains(othersLost ? "of sound lost" : "1.5 s of sound lost"), qPrintable(warning->text()));
    QVERIFY2(!first->certain, first->frame.constData());
    if (othersLost) return;  // the dates then hold those losses as well
    // Dated by the clock after the jump: the sound lost is allowed for. (Against
    // the first beacon's date, which paplay's start does not move.)
    QVERIFY(first->utcMs && second->utcMs);
    const qint64 apart = *second->utcMs - *first->utcMs;
    const qint64 expected = static_cast<qint64>((sent[1].start - sent[0].start) * 1000) + jumpMs;
    QVERIFY2(std::llabs(apart - expected) < 300, qPrintable(QString::number(apart - expected)));
  }

  // The sound server restarted (killed while listening, then started again):
  // Listen works again once the server is back, with no restart of the program,
  // and hears the beacon played into it.
  void listenWorksAgainOnceTheServerIsBack() {
    QTemporaryDir dir;
    audio::SynthOptions o;
    o.wpm = 25;
    o.leadSeconds = 1;
    o.tailSeconds = 3;
    o.snrDb = 20;
    o.frames = {"4E1A62B0C3D75F8"};
    const QString pass = dir.filePath("pass.wav");
    QCOMPARE(QString::fromStdString(audio::WriteSoundFile(pass.toStdString(), audio::Synthesise(o), 48000,
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16)),
             QString());
    Form1 w;
    QStringList told;
    w.SetMessenger([&](QWidget*, const QString& title, const QString& text) { told << title + ": " + text; });
    // Listen as a user would try it: while the program has not yet heard that
    // the server is there, it says so; within a few seconds it listens.
    auto listen = [&] {
      QElapsedTimer waited;
      waited.start();
      for (;;) {
        told.clear();
        QAudioDevice input;
        for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
          if (d.id() == "receiver") input = d;
        }
        if (!input.isNull()) w.StartListening(input);
        if (w.IsListening() || waited.elapsed() > 20000) return w.IsListening();
        QTest::qWait(500);
      }
    };
    if (server_.state() != QProcess::Running) QVERIFY(StartServer());
    QVERIFY2(listen(), qPrintable(told.join("\n")));
    QTest::qWait(300);
    server_.kill();
    QVERIFY(server_.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QLabel*>("FollowState")->text().contains("was lost"), 8000);
    w.StopListening();

    QVERIFY(StartServer());
    QVERIFY2(listen(), qPrintable("Listen still fails 20 s after the server came back: " + told.join("\n")));
    QProcess play;
    play.start("paplay", {"-d", "beacon", pass});
    QVERIFY(play.waitForFinished(60000));
    QCOMPARE(play.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.Store().FrameCount, 1, 20000);
    QCOMPARE(Fields(w.Store(), 1), QString("4E1A62B0C3D75F8"));
    w.StopListening();
  }
};

QTEST_MAIN(TestListen)
#include "test_listen.moc"
