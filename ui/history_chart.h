// history_chart.h - The chart of one channel over the frames of the latest pass.
#pragma once

#include <QChartView>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractAxis;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

namespace tirvo {

// A line with point markers over frame numbers. Row i (1-based) is frame i,
// labelled "i" on the frame axis; labels are thinned so that they stay
// legible up to a full store of 100 frames. Hovering a point shows what it
// means; clicking one reports its frame.
class HistoryChart : public QChartView {
  Q_OBJECT

 public:
  // The two words of a status channel: for the value 0 and for the value 1.
  using StateWords = std::pair<QString, QString>;
  // The text shown when the pointer rests on frame `frame`'s point.
  using PointText = std::function<QString(int frame)>;

  explicit HistoryChart(QWidget* parent = nullptr);

  // Replaces the rows with `values` (row 1 first). `unit` titles the value
  // axis of an analog channel; a status channel's axis reads its two words.
  // Row 1 is labelled `firstNumber`: a live pass shows its newest frames.
  void SetRows(const std::vector<double>& values, const QString& unit, const std::optional<StateWords>& words,
               long long firstNumber = 1);

  // A line of text shown above the plot, or none when empty.
  void SetNotice(const QString& notice);
  // No rows at all, as before anything was decoded: no points, no frame labels.
  void Clear();

  void SetPointText(PointText text) { pointText_ = std::move(text); }

  QLineSeries* Series() const { return series_; }
  QCategoryAxis* FrameAxis() const { return frameAxis_; }
  // The value axis in use: numbers for an analog channel, words for a status one.
  QAbstractAxis* ValueAxis() const;
  // The frame whose point the pointer rests on, or 0.
  int HoveredFrame() const { return hoveredFrame_; }

 signals:
  void frameClicked(int frame);

 protected:
  // The view's own tooltip comes up after a rest; over a point it shows the
  // point's text instead, so that the text stays while the pointer rests there.
  bool event(QEvent* event) override;

 private:
  void UseAxis(QAbstractAxis* axis);
  void ShowPointText(const QPointF& point, bool entered);

  QLineSeries* series_;
  QCategoryAxis* frameAxis_;
  QValueAxis* numberAxis_;
  QCategoryAxis* stateAxis_;
  PointText pointText_;
  int labelledRows_ = 0;  // row count the frame axis is labelled for
  long long labelledFirst_ = 1;  // and the number of its first row
  int hoveredFrame_ = 0;
};

// The step between labelled frames for `rows` rows: 1, 2, 5, 10 or 20, the
// smallest that keeps the labels to about a dozen. Frame 1 is always labelled.
int FrameLabelStep(int rows);

}  // namespace tirvo
