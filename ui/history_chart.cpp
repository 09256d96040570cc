// history_chart.cpp - Line chart of one channel, with thinned frame labels.
#include "history_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

namespace tirvo {

// Labels of up to three digits stay apart on the chart's width.
constexpr int kMaxFrameLabels = 12;

int FrameLabelStep(int rows) {
  for (int step : {1, 2, 5, 10}) {
    if (rows <= kMaxFrameLabels * step) return step;
  }
  return 20;
}

HistoryChart::HistoryChart(QWidget* parent)
    // The view is given its chart from the start: a view made without one
    // makes a default chart that it never deletes once another replaces it.
    : QChartView(new QChart, parent), series_(new QLineSeries), frameAxis_(new QCategoryAxis), valueAxis_(new QValueAxis) {
  QChart* chart = this->chart();
  chart->legend()->hide();
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->addSeries(series_);
  series_->setPointsVisible(true);
  series_->setColor(QColor(0, 90, 160));

  frameAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  frameAxis_->setTitleText(tr("Frame"));
  chart->addAxis(frameAxis_, Qt::AlignBottom);
  chart->addAxis(valueAxis_, Qt::AlignLeft);
  series_->attachAxis(frameAxis_);
  series_->attachAxis(valueAxis_);
  frameAxis_->setVisible(false);
  valueAxis_->setVisible(false);

  setRenderHint(QPainter::Antialiasing);
}

void HistoryChart::SetRows(const std::vector<double>& values, const QString& unit, bool status) {
  const int rows = static_cast<int>(values.size());
  if (rows == 0) return;
  QList<QPointF> points;
  points.reserve(rows);
  for (int i = 1; i <= rows; ++i) points.append(QPointF(i, values[static_cast<std::size_t>(i - 1)]));
  series_->replace(points);

  // Frame axis: a little room left and right of the first and last frame.
  // Its labels depend on the row count only, so they are rebuilt when it changes.
  if (rows != labelledRows_) {
    labelledRows_ = rows;
    for (const QString& label : frameAxis_->categoriesLabels()) frameAxis_->remove(label);
    const int step = FrameLabelStep(rows);
    for (int i = 1; i <= rows; ++i) {
      if (i == 1 || i % step == 0) frameAxis_->append(QString::number(i), i);
    }
    frameAxis_->setRange(0.5, rows + 0.5);
    frameAxis_->setStartValue(0.5);
  }

  valueAxis_->setTitleText(unit);
  if (status) {
    valueAxis_->setRange(-0.25, 1.25);
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    valueAxis_->setTickAnchor(0);
    valueAxis_->setTickInterval(1);
    valueAxis_->setLabelFormat("%.0f");
  } else {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    double low = *lo, high = *hi;
    const double pad = std::max((high - low) * 0.1, std::max(std::abs(high), 1.0) * 0.01);
    valueAxis_->setTickType(QValueAxis::TicksFixed);
    valueAxis_->setRange(low - pad, high + pad);
    valueAxis_->applyNiceNumbers();
    valueAxis_->setLabelFormat("%g");
  }
  frameAxis_->setVisible(true);
  valueAxis_->setVisible(true);
}

void HistoryChart::SetNotice(const QString& notice) { chart()->setTitle(notice); }

}  // namespace tirvo
