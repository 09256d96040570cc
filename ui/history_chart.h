// history_chart.h - The chart of one channel over the frames of the latest pass.
#pragma once

#include <QChartView>
#include <QString>
#include <vector>

class QCategoryAxis;
class QLineSeries;
class QValueAxis;

namespace tirvo {

// A line with point markers over frame numbers. Row i (1-based) is frame i,
// labelled "i" on the frame axis; labels are thinned so that they stay
// legible up to a full store of 100 frames.
class HistoryChart : public QChartView {
  Q_OBJECT

 public:
  explicit HistoryChart(QWidget* parent = nullptr);

  // Replaces the rows with `values` (frame 1 first). `unit` titles the value
  // axis; a status channel's axis shows its two values 0 and 1.
  void SetRows(const std::vector<double>& values, const QString& unit, bool status);

  // A line of text shown above the plot, or none when empty.
  void SetNotice(const QString& notice);

  QLineSeries* Series() const { return series_; }
  QCategoryAxis* FrameAxis() const { return frameAxis_; }
  QValueAxis* ValueAxis() const { return valueAxis_; }

 private:
  QLineSeries* series_;
  QCategoryAxis* frameAxis_;
  QValueAxis* valueAxis_;
  int labelledRows_ = 0;  // row count the frame axis is labelled for
};

// The step between labelled frames for `rows` rows: 1, 2, 5, 10 or 20, the
// smallest that keeps the labels to about a dozen. Frame 1 is always labelled.
int FrameLabelStep(int rows);

}  // namespace tirvo
