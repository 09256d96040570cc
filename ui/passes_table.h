// passes_table.h - The table of passes under the history chart: times, frames and the channel's least, mean and greatest.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <vector>

#include "station/history_columns.h"

namespace tirvo {

// Thousands of passes (a year of them) are shown at once: the table reads
// its cells from the pass summaries as it paints them.
class PassesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  void SetPasses(std::vector<PassSummary> passes);
  const std::vector<PassSummary>& Passes() const { return passes_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<PassSummary> passes_;
};

class PassesTable : public QTableView {
  Q_OBJECT

 public:
  explicit PassesTable(QWidget* parent = nullptr);
  // One row per pass, oldest first. A status channel's values are its bit,
  // so its mean is the share of frames that read 1.
  void SetPasses(std::vector<PassSummary> passes);
  const std::vector<PassSummary>& Passes() const { return model_->Passes(); }
  // The text of a cell, as shown.
  QString Text(int row, int column) const;

 signals:
  // A pass was double-clicked: show it.
  void passChosen(std::int64_t startMs, std::int64_t endMs);

 private:
  PassesModel* model_;
};

// "2026-12-13 10:15:32Z"
QString UtcText(std::int64_t ms);

}  // namespace tirvo
