// form1.h - The main window: text area, channel rows, chart, counter and navigator.
#pragma once

#include <QMainWindow>
#include <QSet>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "decoder/telemetry.h"
#include "input/info_header.h"
#include "station/satnogs_network.h"
#include "station/station_settings.h"

class QAudioDevice;
class QButtonGroup;
class QMenu;
class QProgressBar;
class QThread;
class QTimer;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace tirvo {

struct BatchOutcome;
class HistoryChart;
class ReceiverWindow;
class Session;
struct ShareStatus;
class Info;

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Asks the user for a log to open; returns the empty text on cancel.
  using FileChooser = std::function<QString(QWidget* parent)>;
  using PassChooser = std::function<QStringList(QWidget* parent)>;
  using NetworkPassAsker = std::function<std::optional<NetworkPassRequest>(QWidget* parent)>;
  // Tells the user about a fault, with a title and a text.
  using Messenger = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  TelemetryStore& Store();

  // Fills the channel table and writes the channel names on the window.
  void InitChannels();
  // The text-area pass: decodes the whole text of Text8 anew.
  void DecodeTextArea();
  // Ends every pass: navigator, counter, frame view, channel 1 selected and charted.
  void RefreshAfterPass();
  // A live session that has no frame yet: the window as before any pass, the
  // navigator off, the counter, the value boxes and the chart empty, channel 1 selected.
  void ShowNoFrames();
  // Fills the value boxes from slot f (at least 1).
  void ShowFrame(int f);
  // Highlights channel k, makes it the only selection and charts it.
  void SelectChannel(int k);
  void DrawChannelChart(int k);
  // File > Open: asks for a log and loads it.
  void OpenLogCommand();
  // What File > Open does with a chosen path (the empty text for none); a
  // log dropped on the window comes here too.
  void OpenLog(const QString& path);
  // Checks and opens the log, writes its header and empties the text area,
  // then decodes the log on a thread of its own; the frames and the refresh
  // follow when it ends (WaitForLoad waits for that).
  void LoadLogFile(const QString& path);
  // Decodes a recording's audio on a thread of its own, like a log.
  void LoadRecording(const QString& path);
  // File > Open Pass Recordings: asks for several stations' recordings of a
  // pass and opens them together.
  void OpenPassCommand();
  // Decodes the recordings on a thread of their own, each beacon once from
  // every station that heard it (see PassSource); nothing for none.
  void OpenPass(const QStringList& paths);
  // File > Network Pass: asks for the satellite and the span, then fetches
  // and combines the network's observations of it.
  void NetworkPassCommand();
  // Lists, downloads (into the user's cache folder when the request names
  // none) and combines the observations on a thread of their own, with
  // progress and Cancel like any load.
  void OpenNetworkPass(NetworkPassRequest request);
  // File > Export CSV: saves frames 1..FrameCount of the latest pass.
  void ExportCsvCommand();
  // View > History: the station database's history window (one, raised when open).
  void HistoryCommand();
  // Opens a stored frame in this window: its source's pass read back from the
  // database, the navigator on that frame and channel `channel` selected.
  void OpenStoredFrame(std::int64_t sourceId, std::int64_t frameId, int channel = 1);

  // File > Follow: asks for a decoder's capture file and follows it.
  void FollowCommand();
  // Follows the capture at `path`: its frames now, and each new one as the
  // decoder writes it. Open, a drop, any change of the text area and Stop
  // Following end it. A capture that cannot be followed leaves the running
  // session as it was.
  void StartFollowing(const QString& path);
  void StopFollowing();
  bool IsFollowing() const;

  // File > Listen: asks for a sound input and decodes what it hears, live.
  void ListenCommand();
  // Listens to `device`; one that cannot be opened leaves the running session as it was.
  void StartListening(const QAudioDevice& device);
  void StopListening();
  bool IsListening() const;
  // View > Receiver: the window that shows what the sound input hears.
  void ReceiverCommand();
  ReceiverWindow* Receiver();

  // File > Station: the station's details and the switch that shares frames.
  void StationCommand();
  // Takes new station details: saved, and sharing started or stopped.
  void ApplyStation(const StationSettings& station);
  const StationSettings& Station() const;
  // Whether frames are being shared (the switch is on and nothing is missing).
  bool IsSharing() const;

  // File > Station Database: asks for the file to keep the frames in, an
  // existing database or a new name, and uses it from now on and at the next start.
  void StationDatabaseCommand();
  // Keeps the frames in the database at `path` (made when new); a file that
  // is no station database or is damaged is told of and changes nothing.
  bool UseDatabase(const QString& path);
  // The database file the frames are kept in, or would be when it can be used.
  QString DatabaseInUse() const;

  // Whether a log is being read.
  bool IsLoading() const;
  // Blocks until the log being read is read, then shows its frames.
  void WaitForLoad();
  // Stops reading the log; the frames read so far are shown.
  void CancelLoad();
  // The file the frames on screen came from; empty after a text-area pass.
  QString FramesSource() const;
  Session& StationSession() { return *session_; }

  // Replaces the dialogs that choose a log to open and a capture to follow.
  void SetFileChooser(FileChooser chooser) {
    chooser_ = chooser;
    captureChooser_ = std::move(chooser);
  }
  void SetSaveChooser(FileChooser chooser) { saveChooser_ = std::move(chooser); }
  // Replaces the dialog that chooses the recordings of a pass.
  void SetPassChooser(PassChooser chooser) { passChooser_ = std::move(chooser); }
  // Replaces the dialog that asks for a network pass.
  void SetNetworkPassAsker(NetworkPassAsker asker) { networkPassAsker_ = std::move(asker); }
  // The Open dialog for several recordings at once.
  static QStringList ChoosePassRecordings(QWidget* parent);
  void SetDatabaseChooser(FileChooser chooser) { databaseChooser_ = std::move(chooser); }
  void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }
  // How long a note about an event stays in the status line (10 s by default).
  void SetNoteMs(int ms) { noteMs_ = ms; }

  // The Open dialog of the desktop, with the log filters.
  static QString ChooseLogFile(QWidget* parent);
  // The dialog that chooses a decoder's capture to follow.
  static QString ChooseCaptureFile(QWidget* parent);
  void SetCaptureChooser(FileChooser chooser) { captureChooser_ = std::move(chooser); }
  // The Save dialog for the CSV export.
  static QString ChooseCsvFile(QWidget* parent);
  // The dialog that chooses or names the station database, at `current`.
  static QString ChooseDatabaseFile(QWidget* parent, const QString& current);

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void AddListenActions(QMenu* file);
  // Recordings a killed run left unfinished are finished, and the user told.
  void FinishLeftRecordings();
  void AddReceiverAction(QMenu* view);
  void FitToScreen();
  void BuildControls();
  void NavigatorChanged(int position);
  void EmptyText8();
  void ShowStoreNotice();
  void SetBusy(bool busy);
  QString PointText(int frame) const;
  bool HandleFileDrop(QObject* watched, QEvent* event);
  // The end of a background load: its frames, the refresh and what to tell.
  void FinishLoad(const QString& path, const BatchOutcome& outcome, double fraction);
  // Whatever filled the store stopped: its indications go.
  void SourceEnded();
  void ShowLoadProgress();
  void HideLoadProgress();
  void BuildStatusBar();
  void ConnectSession();
  // New frames of the live pass, and the live pass starting again.
  void RefreshLiveFrames(int rolled, bool newPass);
  void RestartLivePass();
  void ShowShareStatus(const ShareStatus& status);
  void ShowDatabaseProblem(const QString& message);
  void ShowLiveState();
  // A passing note in the status line: it goes after a while, since it
  // tells of an event and not of what holds now.
  void Note(const QString& text);
  // The counter's text for navigator position `position`, numbered within the pass.
  QString Counter(int position) const;
  // The counter's tooltip: the frame's reception time, and the store's notice.
  void UpdateCounterToolTip();
  QString StoreNotice() const;

  std::unique_ptr<Session> session_;
  FileChooser chooser_;
  PassChooser passChooser_;
  NetworkPassAsker networkPassAsker_;
  // The last network pass's satellite and server, offered again by the next.
  int networkNorad_ = 0;
  QString networkServer_;
  QString networkLoad_;  // the network pass being loaded, by its source's name
  FileChooser saveChooser_;
  FileChooser captureChooser_;
  FileChooser databaseChooser_;
  Messenger messenger_;
  bool busy_ = false;
  bool centred_ = false;
  int noteMs_ = 10000;

  HeaderOutcome loadHeader_;  // what became of the header file of the log being read, told at its end
  QTimer* loadProgressTimer_ = nullptr;
  QProgressBar* loadProgress_ = nullptr;
  QPushButton* loadCancel_ = nullptr;

  QLabel* followState_ = nullptr;
  QLabel* followLive_ = nullptr;  // lights up as text arrives
  QTimer* followLiveTimer_ = nullptr;
  QAction* stopFollowing_ = nullptr;
  QAction* stopListening_ = nullptr;
  ReceiverWindow* receiver_ = nullptr;
  QLabel* shareState_ = nullptr;
  QLabel* databaseState_ = nullptr;  // shown only while frames cannot be kept

  QPlainTextEdit* text8_ = nullptr;
  QPushButton* command1_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  QGroupBox* frame3_ = nullptr;
  HistoryChart* chart_ = nullptr;
  QLineEdit* text7_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QScrollBar* hscroll1_ = nullptr;
  QButtonGroup* selection_ = nullptr;
  // Control arrays addressed by channel index 1..18 (Label2: 1..6); slot 0 unused.
  std::array<QRadioButton*, kChannelCount + 1> option1_{};
  std::array<QLabel*, kChannelCount + 1> label1_{};
  std::array<QLineEdit*, kChannelCount + 1> text1_{};
  std::array<QLabel*, kFirstStatusChannel> label2_{};
  std::unique_ptr<Info> info_;
};

// The window's text as the decoder reads it: Latin-1, one byte a character;
// a character without a Latin-1 form becomes one "?".
QByteArray ToDecoderText(const QString& text);

}  // namespace tirvo
