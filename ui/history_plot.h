// history_plot.h - One channel over UTC time, painted column by column from the history's pixel columns.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "station/history_columns.h"

namespace tirvo {

// Each pixel column of the plot area is one PixelColumn: a bar from its least
// to its greatest value, joined to its neighbours by a line unless a pass gap
// lies between them; uncertain frames are hollow rings off the line. Status channels are drawn as steps between their two
// words. The wheel zooms around the pointer, dragging pans, a double click
// shows the whole span again.
class HistoryPlot : public QWidget {
  Q_OBJECT

 public:
  // The columns of [fromMs, toMs] for `width` pixels (read from the database).
  using ColumnSource = std::function<std::vector<PixelColumn>(std::int64_t fromMs, std::int64_t toMs, int width)>;
  // The text for the pointer resting on a column at a value.
  using PointText = std::function<QString(const PixelColumn& column, double value)>;
  using StateWords = std::pair<QString, QString>;  // for the values 0 and 1

  explicit HistoryPlot(QWidget* parent = nullptr);

  void SetColumnSource(ColumnSource source) { source_ = std::move(source); }
  void SetPointText(PointText text) { pointText_ = std::move(text); }
  // What is drawn: the unit of an analog channel, or a status channel's words.
  void SetChannel(const QString& unit, const std::optional<StateWords>& words);
  // Bounds whose crossings are coloured; none by default.
  void SetLimits(const std::optional<ChannelLimits>& limits);
  // The whole span (a double click returns to it); the view becomes it.
  void SetSpan(std::int64_t fromMs, std::int64_t toMs);
  void SetView(std::int64_t fromMs, std::int64_t toMs);
  // Reads the columns again (after new frames or another channel).
  void Reload();

  std::int64_t SpanFrom() const { return spanFrom_; }
  std::int64_t SpanTo() const { return spanTo_; }
  std::int64_t ViewFrom() const { return viewFrom_; }
  std::int64_t ViewTo() const { return viewTo_; }
  const std::vector<PixelColumn>& Columns() const { return columns_; }
  // Where the columns are drawn: column i is at PlotArea().left() + i.
  QRect PlotArea() const;
  // The pixel row of a value, and the value of a pixel row.
  double YOf(double value) const;
  double ValueAt(double y) const;
  // What the pointer last rested on; empty when nothing.
  QString HoverText() const { return hoverText_; }
  // The colour of a value under the limits: red, amber or the line's.
  QColor ColourOf(double value) const;

  static QColor LineColour() { return {30, 90, 180}; }

 signals:
  void viewChanged(std::int64_t fromMs, std::int64_t toMs);
  // A click on a column, at the value under the pointer.
  void columnClicked(const tirvo::PixelColumn& column, double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Over a point its text stays while the pointer rests there, not the plot's hint.
  bool event(QEvent* event) override;

 private:
  void FitValues();
  // The column with frames nearest to x (within a few pixels), or -1.
  int ColumnNear(int x) const;
  std::int64_t TimeAt(double x) const;
  void PaintTimeAxis(QPainter& p, const QRect& area) const;
  void PaintValueAxis(QPainter& p, const QRect& area) const;
  void PaintColumns(QPainter& p, const QRect& area) const;
  // One column's bar from `min` to `max` at x, each stretch in its values' colour.
  void PaintBar(QPainter& p, double x, double min, double max) const;
  // A column's uncertain frames: hollow rings at their least and greatest value.
  void PaintUncertain(QPainter& p, double x, const PixelColumn& c) const;

  ColumnSource source_;
  PointText pointText_;
  QString unit_;
  std::optional<StateWords> words_;
  std::optional<ChannelLimits> limits_;
  std::int64_t spanFrom_ = 0, spanTo_ = 0;
  std::int64_t viewFrom_ = 0, viewTo_ = 0;
  std::vector<PixelColumn> columns_;
  double low_ = 0, high_ = 1;  // the value range shown
  QString hoverText_;
  std::optional<QPoint> pressAt_;
  std::int64_t pressFrom_ = 0, pressTo_ = 0;
  bool dragged_ = false;
  // A click waits for the double-click time, so that a double click only
  // returns to the whole span and opens no frame.
  QTimer* clickTimer_ = nullptr;
  std::optional<std::pair<PixelColumn, double>> pendingClick_;
};

}  // namespace tirvo
