// history_window.h - The History window: any channel over UTC time across passes, from the station database.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "station/history_columns.h"
#include "station/station_database.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tirvo {

class HistoryImport;
class HistoryPlot;
class LimitsTable;
class PassesTable;

// A window of its own, not modal. It reads the database through a
// connection of its own on the window's thread; a database that cannot be
// used is told in plain words with its path, and nothing else is touched.
class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Span { kLastPass, kDay, kWeek, kMonth, kYear, kEverything };
  // Asks for a file to save to (`save`) or to import; the empty text on cancel.
  using FileChooser = std::function<QString(QWidget* parent, bool save)>;
  using Messenger = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

  explicit HistoryWindow(const QString& databasePath, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  QString DatabasePath() const { return path_; }
  // Why the database cannot be used, naming the file; empty when it can.
  QString Problem() const { return problem_; }

  void SetChannel(int k);
  int Channel() const;
  void SetSpan(Span span);
  // Reads everything again (after frames were stored or imported).
  void Refresh();

  // Export of what is shown: the view's span, the channel or all channels.
  void ExportCommand();
  bool ExportTo(const QString& path);
  // Import of a file of frames in the background.
  void ImportCommand();
  bool StartImport(const QString& file);
  bool IsImporting() const;
  void CancelImport();
  void WaitForImport();

  HistoryPlot* Plot() const { return plot_; }
  QString Notice() const;

  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }

 signals:
  // The user clicked a point of channel `channel`: open that frame in the
  // main window, on that channel.
  void frameChosen(qint64 sourceId, qint64 frameId, int channel);

 private:
  void BuildControls();
  void ShowProblem(const QString& problem);
  void ChannelChanged();
  void ApplySpan();
  void RefreshTables();
  void RefreshCrossings();
  void StoreLimits(const ChannelLimits& limits);
  QString PointText(const PixelColumn& column, double value);
  void PointClicked(const PixelColumn& column, double value);
  void ImportFinished(const QString& file, bool ok, const QString& message);
  void ShowImportProgress();
  void Tell(const QString& title, const QString& text);

  QString path_;
  QString problem_;
  std::unique_ptr<StationDatabase> db_;
  std::vector<ChannelLimits> limits_;

  QComboBox* channel_ = nullptr;
  QComboBox* span_ = nullptr;
  QCheckBox* allChannels_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* import_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* problemLabel_ = nullptr;
  HistoryPlot* plot_ = nullptr;
  PassesTable* passes_ = nullptr;
  LimitsTable* limitsTable_ = nullptr;
  QListWidget* crossings_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  HistoryImport* importer_ = nullptr;
  FileChooser chooser_;
  Messenger messenger_;
};

}  // namespace tirvo
