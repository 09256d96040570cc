// history_chart.cpp - Line chart of one channel, with thinned frame labels, hover and click.
#include "history_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QHelpEvent>
#include <QLineSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace tirvo {

// Labels of up to three digits stay apart on the chart's width.
constexpr int kMaxFrameLabels = 12;

// Returns the first step for which twelve labels times the step cover all rows: 12 rows give 1, 13
// give 2, 25 give 5, 61 and a full 100 give 10. From 121 rows on the step is 20.
int FrameLabelStep(int rows) {
  for (int step : {1, 2, 5, 10}) {
    if (rows <= kMaxFrameLabels * step) return step;
  }
  return 20;
}

HistoryChart::HistoryChart(QWidget* parent)
    // The view is given its chart from the start: a view made without one
    // makes a default chart that it never deletes once another replaces it.
    : QChartView(new QChart, parent),
      series_(new QLineSeries),
      frameAxis_(new QCategoryAxis),
      numberAxis_(new QValueAxis),
      stateAxis_(new QCategoryAxis) {
  QChart* chart = this->chart();
  chart->legend()->hide();
  chart->setMargins(QMargins(4, 4, 4, 4));
  // The chart takes ownership of the series here and of each axis in addAxis(), so there is no
  // destructor to free them.
  chart->addSeries(series_);
  series_->setPointsVisible(true);
  series_->setColor(QColor(0, 90, 160));

  frameAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  frameAxis_->setTitleText(tr("Frame"));
  stateAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // The words sit at 0 and 1; a quarter of a unit beyond each keeps the line off the plot's edges.
  stateAxis_->setRange(-0.25, 1.25);
  stateAxis_->setStartValue(-0.25);
  chart->addAxis(frameAxis_, Qt::AlignBottom);
  chart->addAxis(numberAxis_, Qt::AlignLeft);
  chart->addAxis(stateAxis_, Qt::AlignLeft);
  // An axis can be attached only once the series and the axis both belong to the chart, so this
  // follows the addSeries() and addAxis() calls.
  series_->attachAxis(frameAxis_);
  series_->attachAxis(numberAxis_);
  // No axis shows until SetRows() brings rows; it then turns on the frame axis and, through
  // UseAxis(), one value axis.
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(frameAxis_), static_cast<QAbstractAxis*>(numberAxis_),
                              static_cast<QAbstractAxis*>(stateAxis_)}) {
    axis->setVisible(false);
  }

  connect(series_, &QLineSeries::hovered, this, &HistoryChart::ShowPointText);
  // The signal carries the row, counted from 1, not the number on its label: with firstNumber 41,
  // a click on the third point emits 3, not 43.
  connect(series_, &QLineSeries::clicked, this,
          [this](const QPointF& point) { emit frameClicked(static_cast<int>(std::lround(point.x()))); });
  setRenderHint(QPainter::Antialiasing);
}

QAbstractAxis* HistoryChart::ValueAxis() const {
  return series_->attachedAxes().contains(stateAxis_) ? static_cast<QAbstractAxis*>(stateAxis_) : numberAxis_;
}

// Which value axis is attached to the series is the only record of the one in use, and ValueAxis()
// reads it back. The checks make repeated calls with the same axis harmless to that state.
void HistoryChart::UseAxis(QAbstractAxis* axis) {
  QAbstractAxis* other = axis == stateAxis_ ? static_cast<QAbstractAxis*>(numberAxis_) : stateAxis_;
  if (series_->attachedAxes().contains(other)) series_->detachAxis(other);
  if (!series_->attachedAxes().contains(axis)) series_->attachAxis(axis);
  other->setVisible(false);
  axis->setVisible(true);
}

void HistoryChart::SetRows(const std::vector<double>& values, const QString& unit,
                           const std::optional<StateWords>& words, long long firstNumber) {
  const int rows = static_cast<int>(values.size());
  // Empty input leaves the earlier points and labels standing; Clear() is the way to empty the
  // chart. The minimum and maximum below also need at least one value.
  if (rows == 0) return;
  QList<QPointF> points;
  points.reserve(rows);
  for (int i = 1; i <= rows; ++i) points.append(QPointF(i, values[static_cast<std::size_t>(i - 1)]));
  series_->replace(points);

  // Frame axis: a little room left and right of the first and last frame.
  // Its labels depend on the row count only, so they are rebuilt when it changes.
  if (rows != labelledRows_ || firstNumber != labelledFirst_) {
    labelledRows_ = rows;
    labelledFirst_ = firstNumber;
    for (const QString& label : frameAxis_->categoriesLabels()) frameAxis_->remove(label);
    const int step = FrameLabelStep(rows);
    for (int i = 1; i <= rows; ++i) {
      const long long number = firstNumber + i - 1;
      // Points lie at row i while the label tells the frame's number, so multiples of the step are
      // labelled whatever the first row is: 30 rows from 41 have step 5 and read 41, 45, 50 up to
      // 70.
      if (i == 1 || number % step == 0) frameAxis_->append(QString::number(number), i);
    }
    frameAxis_->setRange(0.5, rows + 0.5);
    frameAxis_->setStartValue(0.5);
  }
  frameAxis_->setVisible(true);

  if (words) {
    if (stateAxis_->categoriesLabels() != QStringList{words->first, words->second}) {
      for (const QString& label : stateAxis_->categoriesLabels()) stateAxis_->remove(label);
      stateAxis_->append(words->first, 0);
      stateAxis_->append(words->second, 1);
    }
    UseAxis(stateAxis_);
    return;
  }
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // The margin is a tenth of the span, but at least a hundredth of the highest value's size, taken
  // as 1 or more. Values 0 to 10 get 1 on each side; a flat line at 5 gets 0.05, so its range
  // never shrinks to nothing.
  const double pad = std::max((*hi - *lo) * 0.1, std::max(std::abs(*hi), 1.0) * 0.01);
  numberAxis_->setRange(*lo - pad, *hi + pad);
  numberAxis_->applyNiceNumbers();
  numberAxis_->setLabelFormat("%g");
  numberAxis_->setTitleText(unit);
  UseAxis(numberAxis_);
}

void HistoryChart::SetNotice(const QString& notice) { chart()->setTitle(notice); }

void HistoryChart::Clear() {
  series_->clear();
  for (const QString& label : frameAxis_->categoriesLabels()) frameAxis_->remove(label);
  // No call with rows can match 0, so the next SetRows() builds the frame labels anew.
  labelledRows_ = 0;
  labelledFirst_ = 1;
  SetNotice(QString());
}

void HistoryChart::ShowPointText(const QPointF& point, bool entered) {
  // Rows start at 1, which leaves 0 free to mean that no point is hovered. This is kept even when
  // no text function is set.
  hoveredFrame_ = entered ? static_cast<int>(std::lround(point.x())) : 0;
  if (!entered || !pointText_) {
    QToolTip::hideText();
    return;
  }
  QToolTip::showText(QCursor::pos(), pointText_(hoveredFrame_), this);
}

bool HistoryChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && hoveredFrame_ > 0 && pointText_) {
    const QString text = pointText_(hoveredFrame_);
    if (!text.isEmpty()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
      return true;
    }
  }
  return QChartView::event(event);
}

}  // namespace tirvo
