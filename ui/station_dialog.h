// station_dialog.h - File > Station: the station's details and the switch that shares frames.
#pragma once

#include <QDialog>

#include "station/station_settings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tirvo {

class StationDialog : public QDialog {
  Q_OBJECT

 public:
  explicit StationDialog(const StationSettings& settings, QWidget* parent = nullptr);

  // What the dialog holds now.
  StationSettings Settings() const;

 private:
  void LocatorEdited(const QString& text);
  void Accept();
  void ShowMissing();

  QLineEdit* callSign_;
  QLineEdit* locator_;
  QDoubleSpinBox* latitude_;
  QDoubleSpinBox* longitude_;
  QSpinBox* norad_;
  QLineEdit* server_;
  QCheckBox* share_;
  QLabel* missing_;
  bool positionSet_;
};

// The six-character Maidenhead locator of a position ("JO62qm").
QString PositionToLocator(double latitude, double longitude);

}  // namespace tirvo
