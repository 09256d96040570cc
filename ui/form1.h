// form1.h - The main window: text area, channel rows, chart, counter and navigator.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

#include "decoder/telemetry.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace tirvo {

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
  void LoadLogFile(const QString& path);
  // File > Export CSV: saves frames 1..FrameCount of the latest pass.
  void ExportCsvCommand();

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

 private:
  void BuildMenus();
  void BuildControls();
  void NavigatorChanged(int position);
  void EmptyText8();
  void ShowStoreNotice();
  void SetBusy(bool busy);
  QString PointText(int frame) const;

  TelemetryStore store_;
  FileChooser chooser_;
  FileChooser saveChooser_;
  Messenger messenger_;
  bool busy_ = false;
  bool centred_ = false;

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
