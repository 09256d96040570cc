// waterfall_view.cpp - Drawing the waterfall row by row and the followed tone on it.
#include "waterfall_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "session/audio_input_source.h"

namespace tirvo {
namespace {
// Colours from the noise floor (dark blue) to 40 dB above it (yellow-white).
QRgb Colour(float aboveFloorDb) {
  const float t = std::clamp(aboveFloorDb / 40.0f, 0.0f, 1.0f);
  const int r = static_cast<int>(255 * std::clamp(t * 2.0f - 0.4f, 0.0f, 1.0f));
  const int g = static_cast<int>(255 * std::clamp(t * 1.6f - 0.6f, 0.0f, 1.0f));
  const int b = static_cast<int>(60 + 120 * std::clamp(t * 3.0f, 0.0f, 1.0f) * (1 - t));
  return qRgb(r, g, b);
}
}  // namespace

WaterfallView::WaterfallView(QWidget* parent)
    : QWidget(parent), image_(kColumns, kRows, QImage::Format_RGB32), followed_(kRows) {
  image_.fill(qRgb(0, 0, 60));
  setObjectName("Waterfall");
  setCursor(Qt::CrossCursor);
  setToolTip(tr("200 to 2000 Hz over the last 30 s, the newest at the bottom.\nClick a trace to follow that tone."));
}

int WaterfallView::ColumnOf(double hz) {
  return static_cast<int>(std::floor((hz - kLowHz) / (kHighHz - kLowHz) * kColumns));
}

double WaterfallView::HzAt(int x) const {
  return kLowHz + (x + 0.5) / std::max(1, width()) * (kHighHz - kLowHz);
}

int WaterfallView::XOf(double hz) const {
  return static_cast<int>(std::lround((hz - kLowHz) / (kHighHz - kLowHz) * width()));
}

void WaterfallView::AddRow(const ReceiverRow& row) {
  // Scroll up by one row: the oldest leaves at the top.
  const qsizetype stride = image_.bytesPerLine();
  std::memmove(image_.bits(), image_.bits() + stride, static_cast<std::size_t>(stride * (kRows - 1)));
  followed_.removeFirst();
  followed_.append(row.followedHz);
  if (row.powerDb.isEmpty() || row.binHz <= 0) {
    std::fill_n(reinterpret_cast<QRgb*>(image_.scanLine(kRows - 1)), kColumns, qRgb(0, 0, 60));
    update();
    return;
  }
  // Each column shows the strongest bin within its 5 Hz.
  std::vector<float> columns(kColumns, -300.0f);
  for (qsizetype i = 0; i < row.powerDb.size(); ++i) {
    const int c = ColumnOf(row.firstHz + row.binHz * static_cast<double>(i));
    if (c >= 0 && c < kColumns) columns[static_cast<std::size_t>(c)] = std::max(columns[static_cast<std::size_t>(c)], row.powerDb[i]);
  }
  // Columns between bins (bins wider than a column) take the nearest bin.
  for (int c = 0; c < kColumns; ++c) {
    if (columns[static_cast<std::size_t>(c)] > -300.0f) continue;
    const double hz = kLowHz + (c + 0.5) * (kHighHz - kLowHz) / kColumns;
    const auto i = static_cast<qsizetype>(std::lround((hz - row.firstHz) / row.binHz));
    if (i >= 0 && i < row.powerDb.size()) columns[static_cast<std::size_t>(c)] = row.powerDb[i];
  }
  std::vector<float> sorted = columns;
  std::nth_element(sorted.begin(), sorted.begin() + kColumns / 2, sorted.end());
  const float median = sorted[kColumns / 2];
  floorDb_ = floorDb_ < -190 ? median : floorDb_ + 0.1f * (median - floorDb_);
  auto* line = reinterpret_cast<QRgb*>(image_.scanLine(kRows - 1));
  for (int c = 0; c < kColumns; ++c) line[c] = Colour(columns[static_cast<std::size_t>(c)] - floorDb_);
  update();
}

void WaterfallView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), image_);
  // The followed tone: a mark at each row where the decoder held one.
  painter.setPen(QPen(MarkColour(), 1));
  const double rowHeight = static_cast<double>(height()) / kRows;
  for (int r = 0; r < kRows; ++r) {
    if (!followed_[r]) continue;
    const int x = XOf(*followed_[r]);
    const int y = static_cast<int>(r * rowHeight);
    painter.fillRect(QRect(x - 4, y, 3, std::max(1, static_cast<int>(std::ceil(rowHeight)))), MarkColour());
    painter.fillRect(QRect(x + 2, y, 3, std::max(1, static_cast<int>(std::ceil(rowHeight)))), MarkColour());
  }
  // A scale every 200 Hz along the top.
  painter.setPen(QColor(220, 220, 220));
  for (int hz = 400; hz < kHighHz; hz += 400) {
    const int x = XOf(hz);
    painter.drawLine(x, 0, x, 4);
    painter.drawText(x + 2, 14, QString::number(hz));
  }
}

void WaterfallView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit toneClicked(HzAt(static_cast<int>(event->position().x())));
  QWidget::mousePressEvent(event);
}

}  // namespace tirvo
