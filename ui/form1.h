// form1.h - The main window: text area, channel rows, chart, counter and navigator.
#pragma once

#include <QMainWindow>
#include <QSet>
#include <array>
#include <functional>
#include <memory>

#include "decoder/telemetry.h"
#include "input/info_header.h"
#include "station/station_settings.h"

class QButtonGroup;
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

class BackgroundLoad;
class FrameSharer;
struct ShareStatus;
class CaptureFollower;
class HistoryChart;
class Info;

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Asks the user for a log to open; returns the empty text on cancel.
  using FileChooser = std::function<QString(QWidget* parent)>;
  // Tells the user about a fault, with a title and a text.
  using Messenger = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  TelemetryStore& Store() { return store_; }

  // Fills the channel table and writes the channel names on the window.
  void InitChannels();
  // The text-area pass: decodes the whole text of Text8 anew.
  void DecodeTextArea();
  // Ends every pass: navigator, counter, frame view, channel 1 selected and charted.
  void RefreshAfterPass();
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
  // File > Export CSV: saves frames 1..FrameCount of the latest pass.
  void ExportCsvCommand();

  // File > Follow: asks for a decoder's capture file and follows it.
  void FollowCommand();
  // Follows the capture at `path`: its frames now, and each new one as the
  // decoder writes it. Open, a drop, any change of the text area and Stop
  // Following end it.
  void StartFollowing(const QString& path);
  void StopFollowing();
  bool IsFollowing() const;
  CaptureFollower* Follower() const { return follower_; }

  // File > Station: the station's details and the switch that shares frames.
  void StationCommand();
  // Takes new station details: saved, and sharing started or stopped.
  void ApplyStation(const StationSettings& station);
  const StationSettings& Station() const { return station_; }
  // Whether frames are being shared (the switch is on and nothing is missing).
  bool IsSharing() const { return sharer_ != nullptr; }

  // Whether a log is being read.
  bool IsLoading() const { return load_ != nullptr; }
  // Blocks until the log being read is read, then shows its frames.
  void WaitForLoad();
  // Stops reading the log; the frames read so far are shown.
  void CancelLoad();
  // The file the frames on screen came from; empty after a text-area pass.
  QString FramesSource() const { return framesSource_; }

  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetSaveChooser(FileChooser chooser) { saveChooser_ = std::move(chooser); }
  void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }

  // The Open dialog of the desktop, with the log filters.
  static QString ChooseLogFile(QWidget* parent);
  // The Save dialog for the CSV export.
  static QString ChooseCsvFile(QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildControls();
  void NavigatorChanged(int position);
  void EmptyText8();
  void ShowStoreNotice();
  void SetBusy(bool busy);
  QString PointText(int frame) const;
  bool HandleFileDrop(QObject* watched, QEvent* event);
  // The end of a background load: its frames, the refresh and what to tell.
  void FinishLoad();
  // Stops a load whose frames are not wanted (a new pass replaces them).
  void DiscardLoad();
  void ShowLoadProgress();
  void HideLoadProgress();
  void BuildStatusBar();
  void ConnectFollower();
  // A followed capture's beacon, its file starting again, its file's state.
  void AddFollowedBeacon(const QByteArray& frame, const QByteArray& text, const ReceptionTime& time);
  void StartSharing();
  void StopSharing();
  void ShowShareStatus(const ShareStatus& status);
  void RefreshFollowedFrames();
  void RestartFollowedSession();
  void ShowFollowState();
  // The counter's tooltip: the frame's reception time, and the store's notice.
  void UpdateCounterToolTip();
  QString StoreNotice() const;

  TelemetryStore store_;
  FileChooser chooser_;
  FileChooser saveChooser_;
  Messenger messenger_;
  bool busy_ = false;
  bool centred_ = false;

  std::unique_ptr<BackgroundLoad> load_;
  QString loadPath_;          // the log being read
  HeaderOutcome loadHeader_;  // what became of its header file, told at the end
  QString framesSource_;
  QSet<QString> readLogs_;  // canonical paths of every log read, never an export's target
  QTimer* loadProgressTimer_ = nullptr;
  QProgressBar* loadProgress_ = nullptr;
  QPushButton* loadCancel_ = nullptr;

  CaptureFollower* follower_ = nullptr;
  bool following_ = false;
  QLabel* followState_ = nullptr;
  QLabel* followLive_ = nullptr;  // lights up as text arrives
  QTimer* followLiveTimer_ = nullptr;
  QAction* stopFollowing_ = nullptr;
  // Frames of a followed capture not yet shown, and how the navigator stood before them.
  bool followRefreshPending_ = false;
  bool followAtNewest_ = true;
  int followRolled_ = 0;
  bool followNewPass_ = false;

  StationSettings station_;
  QThread* shareThread_ = nullptr;
  FrameSharer* sharer_ = nullptr;  // lives in shareThread_; null while sharing is off
  QLabel* shareState_ = nullptr;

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
