// limits_table.h - The small editable table of red and amber bounds of the analog channels.
#pragma once

#include <QTableWidget>
#include <vector>

#include "station/station_database.h"

namespace tirvo {

// One row per analog channel (1..6), columns red low, amber low, amber high,
// red high. An empty cell is no bound; a cell that is no number goes back to
// what it held.
class LimitsTable : public QTableWidget {
  Q_OBJECT

 public:
  explicit LimitsTable(QWidget* parent = nullptr);
  // Shows the stored bounds (emits nothing).
  void SetLimits(const std::vector<ChannelLimits>& limits);
  ChannelLimits LimitsOf(int channel) const;

 signals:
  // The user changed a channel's bounds.
  void limitsEdited(const tirvo::ChannelLimits& limits);

 private:
  void CellEdited(QTableWidgetItem* item);
  std::vector<ChannelLimits> limits_;
  bool filling_ = false;
};

}  // namespace tirvo
