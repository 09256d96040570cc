// history_plot.cpp - Painting, zooming and panning the history of one channel.
#include "history_plot.h"

#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tirvo {
namespace {

// Draws one channel's history as one summary per pixel column and turns mouse input into changes
// of the view. SetSpan(), zooming and panning all end in SetView(), which goes through Reload():
// that asks the column source for as many columns as the plot area is wide, fits the value range
// and schedules a repaint. Painting and hit testing share the view, the value range and
// PlotArea(), so a column's index is its pixel offset from the left edge. A click is held back by
// a timer until it can no longer become a double click.
constexpr int kLeft = 72, kRight = 16, kTop = 12, kBottom = 42;
constexpr std::int64_t kMinute = 60'000, kHour = 60 * kMinute, kDay = 24 * kHour;
constexpr std::int64_t kShortestView = 2 * kMinute;
// Hovering and clicking find a column this many pixels away at most.
constexpr int kReach = 4;
// The ring of an uncertain frame.
constexpr double kUncertainRadius = 3.5;

const QColor kAmber(230, 150, 0);
const QColor kRed(210, 30, 30);

// A step for about `ticks` ticks over `span`: whole minutes, hours, days.
std::int64_t TimeStep(std::int64_t span, int ticks) {
  // Must stay in ascending order, since the first step that fits is taken.
  static constexpr std::int64_t steps[] = {kMinute,     2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute,
                                           30 * kMinute, kHour,      2 * kHour,   3 * kHour,    6 * kHour,
                                           12 * kHour,   kDay,       2 * kDay,    7 * kDay,     14 * kDay,
                                           30 * kDay,    61 * kDay,  91 * kDay,   182 * kDay,   365 * kDay};
  for (const std::int64_t s : steps) {
    // A span of one day with room for 9 ticks gives 12 at two hours, too many, and 8 at three
    // hours, so three hours is taken.
    if (span / s <= ticks) return s;
  }
  // Beyond the table the step is a multiple of 365 days: 7300 days with 9 ticks give 1 + 7300 /
  // 3285 = 3, a step of 1095 days.
  return steps[std::size(steps) - 1] * (1 + span / (365 * kDay * std::max(ticks, 1)));
}

// A round step for about `ticks` value ticks over `span`: 1, 2 or 5 times a power of ten.
double ValueStep(double span, int ticks) {
  // A span of 7 with 5 ticks gives 1.4; its power of ten is 1, and the first multiple not below
  // 1.4 is 2. The span must be greater than zero for the logarithm, which FitValues() sees to by
  // widening a flat range.
  const double raw = span / std::max(ticks, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// Shows as much as tells neighbouring ticks apart: the date alone for steps of whole days, date
// and time when the view is longer than a day, otherwise the time alone.
QString TimeLabel(std::int64_t ms, std::int64_t step, std::int64_t span) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  if (step >= kDay) return t.toString(QStringLiteral("yyyy-MM-dd"));
  if (span > kDay) return t.toString(QStringLiteral("MM-dd hh:mm"));
  return t.toString(QStringLiteral("hh:mm"));
}

}  // namespace

HistoryPlot::HistoryPlot(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events would arrive only while a button is held, and hovering would
  // show nothing.
  setMouseTracking(true);
  setMinimumSize(320, 200);
  // Promises Qt that paintEvent() fills the whole widget, as its first fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  clickTimer_ = new QTimer(this);
  clickTimer_->setSingleShot(true);
  connect(clickTimer_, &QTimer::timeout, this, [this] {
    if (!pendingClick_) return;
    // Copied out before the reset, so the values outlive the pending click while the signal is
    // handled.
    const auto [column, value] = *pendingClick_;
    pendingClick_.reset();
    emit columnClicked(column, value);
  });
}

void HistoryPlot::SetChannel(const QString& unit, const std::optional<StateWords>& words) {
  unit_ = unit;
  words_ = words;
  Reload();
}

void HistoryPlot::SetLimits(const std::optional<ChannelLimits>& limits) {
  limits_ = limits;
  // A repaint is enough: colours are chosen while painting, and neither the columns nor the value
  // range depend on the bounds.
  update();
}

void HistoryPlot::SetSpan(std::int64_t fromMs, std::int64_t toMs) {
  spanFrom_ = fromMs;
  // A span that is empty or reversed becomes two minutes long from its start.
  spanTo_ = std::max(toMs, fromMs + kShortestView);
  SetView(spanFrom_, spanTo_);
}

void HistoryPlot::SetView(std::int64_t fromMs, std::int64_t toMs) {
  // Too short a view is widened around its middle: 0 to 60000 ms becomes -30000 to 90000. This
  // also keeps the view's length above zero for the divisions by it.
  if (toMs - fromMs < kShortestView) {
    const std::int64_t middle = fromMs + (toMs - fromMs) / 2;
    fromMs = middle - kShortestView / 2;
    toMs = fromMs + kShortestView;
  }
  viewFrom_ = fromMs;
  viewTo_ = toMs;
  Reload();
  emit viewChanged(viewFrom_, viewTo_);
}

QRect HistoryPlot::PlotArea() const {
  // At least one pixel each way, so that the conversions between pixels and values never divide by
  // a zero width or height.
  return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

void HistoryPlot::Reload() {
  columns_.clear();
  // Before a view has been set both ends are 0, and the source is not asked.
  if (source_ && viewTo_ > viewFrom_) columns_ = source_(viewFrom_, viewTo_, PlotArea().width());
  FitValues();
  // The text described a column that may be gone now.
  hoverText_.clear();
  update();
}

void HistoryPlot::FitValues() {
  // The two states lie at 0 and 1; a quarter on each side keeps their lines off the frame.
  if (words_) {
    low_ = -0.25;
    high_ = 1.25;
    return;
  }
  bool any = false;
  double lo = 0, hi = 0;
  for (const PixelColumn& c : columns_) {
    if (!c.Any()) continue;
    lo = any ? std::min(lo, c.Lowest()) : c.Lowest();
    hi = any ? std::max(hi, c.Highest()) : c.Highest();
    any = true;
  }
  if (!any) {
    lo = 0;
    hi = 1;
  }
  // A constant channel would give a range of zero and a division by zero in YOf(). All values at 5
  // become 4.5 to 5.5, and with the margin 4.42 to 5.58.
  if (hi - lo < 1e-9) {
    lo -= 0.5;
    hi += 0.5;
  }
  const double margin = (hi - lo) * 0.08;
  low_ = lo - margin;
  high_ = hi + margin;
}

double HistoryPlot::YOf(double value) const {
  const QRect a = PlotArea();
  // Rows grow downwards, so low_ falls on the bottom row and high_ on the top one, height - 1 rows
  // above it.
  return a.bottom() - (value - low_) / (high_ - low_) * (a.height() - 1);
}

double HistoryPlot::ValueAt(double y) const {
  const QRect a = PlotArea();
  // The inverse of YOf(). It is not limited to the range, so callers that need a value of the
  // column clamp the result.
  return low_ + (a.bottom() - y) / std::max(1, a.height() - 1) * (high_ - low_);
}

std::int64_t HistoryPlot::TimeAt(double x) const {
  const QRect a = PlotArea();
  // A position outside the plot area gives a time outside the view.
  return viewFrom_ + static_cast<std::int64_t>((x - a.left()) / a.width() * static_cast<double>(viewTo_ - viewFrom_));
}

QColor HistoryPlot::ColourOf(double value) const {
  // Status channels keep the line's colour even when bounds are set.
  if (limits_ && !words_) {
    switch (LevelOf(*limits_, value)) {
      case LimitLevel::kRed:
        return kRed;
      case LimitLevel::kAmber:
        return kAmber;
      case LimitLevel::kInside:
        break;
    }
  }
  return LineColour();
}

void HistoryPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area = PlotArea();
  p.fillRect(area, Qt::white);
  PaintTimeAxis(p, area);
  PaintValueAxis(p, area);
  // Rings and dots at the edges reach past their column; the clip keeps them off the axis labels.
  // The frame is drawn afterwards, on top of them.
  p.setClipRect(area.adjusted(0, 0, 1, 1));
  PaintColumns(p, area);
  p.setClipping(false);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(area);
  if (std::none_of(columns_.begin(), columns_.end(), [](const PixelColumn& c) { return c.Any(); })) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(area, Qt::AlignCenter, tr("No frames in this span"));
  }
}

void HistoryPlot::PaintTimeAxis(QPainter& p, const QRect& area) const {
  const std::int64_t span = viewTo_ - viewFrom_;
  if (span <= 0) return;
  // Roughly one label for every 110 pixels, and a request for at least two.
  const std::int64_t step = TimeStep(span, std::max(2, area.width() / 110));
  const QFontMetrics fm(font());
  // Rounds down to a multiple of the step since 1970, so ticks stay at round UTC times while
  // panning. Adding the step before the second remainder makes this right for negative times too:
  // -1 with a step of 60000 gives -60000, not 0.
  std::int64_t t = viewFrom_ - ((viewFrom_ % step) + step) % step;
  // The rounded time usually lies left of the view, where its tick would fall outside the plot.
  if (t < viewFrom_) t += step;
  for (; t <= viewTo_; t += step) {
    const int x = area.left() + static_cast<int>(static_cast<double>(t - viewFrom_) / span * area.width());
    p.setPen(QColor(232, 232, 232));
    p.drawLine(x, area.top(), x, area.bottom());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(x, area.bottom(), x, area.bottom() + 4);
    const QString label = TimeLabel(t, step, span);
    const int w = fm.horizontalAdvance(label);
    // Kept inside the widget at both ends.
    const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w - 1));
    p.drawText(left, area.bottom() + 6 + fm.ascent(), label);
  }
  p.drawText(QRect(area.left(), area.bottom() + 6 + fm.height(), area.width(), fm.height()), Qt::AlignRight,
             tr("UTC"));
}

void HistoryPlot::PaintValueAxis(QPainter& p, const QRect& area) const {
  const QFontMetrics fm(font());
  auto tick = [&](double v, const QString& label) {
    const int y = static_cast<int>(std::lround(YOf(v)));
    p.setPen(QColor(232, 232, 232));
    p.drawLine(area.left(), y, area.right(), y);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(area.left() - 4, y, area.left(), y);
    p.drawText(QRect(0, y - fm.height() / 2, area.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               fm.elidedText(label, Qt::ElideRight, area.left() - 8));
  };
  if (words_) {
    tick(0, words_->first);
    tick(1, words_->second);
    return;
  }
  const double step = ValueStep(high_ - low_, std::max(2, area.height() / 40));
  // Starts at the first multiple of the step inside the range, so labels are round numbers
  // whatever the range's ends are.
  for (double v = std::ceil(low_ / step) * step; v <= high_; v += step) {
    // Repeated addition leaves a tiny remainder where zero is meant, which would be printed as
    // something like 3e-17.
    tick(v, QString::number(std::fabs(v) < step / 1000 ? 0.0 : v, 'g', 6));
  }
  if (!unit_.isEmpty()) p.drawText(QRect(2, 0, area.left() - 6, kTop + 2), Qt::AlignLeft | Qt::AlignTop, unit_);
}

void HistoryPlot::PaintColumns(QPainter& p, const QRect& area) const {
  int nonEmpty = 0;
  for (const PixelColumn& c : columns_) nonEmpty += c.Any() ? 1 : 0;
  // Few frames for the width: each frame is a visible point.
  const bool points = nonEmpty > 0 && nonEmpty * 4 < area.width();
  const QColor line = LineColour();
  int prev = -1;
  for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
    const PixelColumn& c = columns_[static_cast<std::size_t>(i)];
    // Half a pixel in, the middle of the column.
    const double x = area.left() + i + 0.5;
    if (c.uncertain > 0) PaintUncertain(p, x, c);
    // A column with nothing but uncertain frames gets its rings above but takes no part in the
    // line, which runs on from the last column with other frames.
    if (c.frames == 0) continue;
    if (prev >= 0 && !c.breakBefore) {
      const PixelColumn& b = columns_[static_cast<std::size_t>(prev)];
      const double px = area.left() + prev + 0.5;
      p.setPen(QPen(line, 1));
      // A state holds until the next frame: a level line at the old state, then an upright one to
      // the new. A slanted line would suggest values in between.
      if (words_) {
        p.drawLine(QPointF(px, YOf(b.last)), QPointF(x, YOf(b.last)));
        p.drawLine(QPointF(x, YOf(b.last)), QPointF(x, YOf(c.first)));
      } else {
        p.drawLine(QPointF(px, YOf(b.last)), QPointF(x, YOf(c.first)));
      }
    }
    // The bar from the least to the greatest value: each stretch of it in the
    // colour of the values there, so that only what lies beyond a bound is red or amber.
    const QColor lo = ColourOf(c.min), hi = ColourOf(c.max);
    // Red outranks amber; the result decides whether a dense plot gets marks in this column at
    // all.
    const QColor worst = (lo == kRed || hi == kRed) ? kRed : (lo == kAmber || hi == kAmber) ? kAmber : line;
    PaintBar(p, x, c.min, c.max);
    if (points || worst != line) {
      // Each extreme in its own colour; with many frames for the width only
      // those beyond a bound are marked.
      p.setPen(Qt::NoPen);
      auto mark = [&](double value, const QColor& colour) {
        if (!points && colour == line) return;
        const double r = colour != line ? 2.5 : 2.0;
        p.setBrush(colour);
        p.drawEllipse(QPointF(x, YOf(value)), r, r);
      };
      mark(c.min, lo);
      // A column with a single value gets one dot, not two on the same place.
      if (c.max != c.min) mark(c.max, hi);
      p.setBrush(Qt::NoBrush);
    }
    // Set only for columns that were drawn, so the next line starts at the last of them, however
    // many empty columns lie between.
    prev = i;
  }
}

void HistoryPlot::PaintUncertain(QPainter& p, double x, const PixelColumn& c) const {
  // Hollow rings, apart from the line: what they say may be wrong.
  p.setBrush(Qt::white);
  for (const double v : {c.uncertainMin, c.uncertainMax}) {
    p.setPen(QPen(ColourOf(v), 1.5));
    p.drawEllipse(QPointF(x, YOf(v)), kUncertainRadius, kUncertainRadius);
    // Equal extremes need one ring only.
    if (c.uncertainMax == c.uncertainMin) break;
  }
  p.setBrush(Qt::NoBrush);
}

void HistoryPlot::PaintBar(QPainter& p, double x, double min, double max) const {
  // The bar is cut at each bound strictly inside it. From 1 to 9 with an amber bound at 5 and a
  // red one at 8, the cuts are 1, 5, 8 and 9.
  std::vector<double> cuts{min};
  if (limits_ && !words_) {
    for (const auto& bound : {limits_->redLow, limits_->amberLow, limits_->amberHigh, limits_->redHigh}) {
      if (bound && *bound > min && *bound < max) cuts.push_back(*bound);
    }
  }
  // The pieces below join neighbouring cuts, so the cuts must ascend whatever order the bounds
  // were given in.
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(max);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // The middle of a piece decides its colour, so no piece is judged by a value lying exactly on
    // a bound.
    p.setPen(QPen(ColourOf((cuts[i] + cuts[i + 1]) / 2), 1));
    p.drawLine(QPointF(x, YOf(cuts[i])), QPointF(x, YOf(cuts[i + 1])));
  }
}

void HistoryPlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The number of columns follows the width, so a repaint of the old ones would not fit.
  Reload();
}

int HistoryPlot::ColumnNear(int x) const {
  const int i = x - PlotArea().left();
  // Searches outwards from the pointer, so the nearest filled column wins; at equal distance the
  // left one does.
  for (int d = 0; d <= kReach; ++d) {
    for (const int c : {i - d, i + d}) {
      if (c >= 0 && c < static_cast<int>(columns_.size()) && columns_[static_cast<std::size_t>(c)].Any()) return c;
    }
  }
  return -1;
}

void HistoryPlot::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // One notch is 120: forwards shortens the view to 0.8 of its length, backwards stretches it to
  // 1.25.
  const double factor = std::pow(0.8, delta / 120.0);
  const std::int64_t t = TimeAt(event->position().x());
  // Both sides shrink by the same factor, so the time under the pointer stays put. A view from 0
  // to 100 minutes with the pointer at 25 becomes 5 to 85, the pointer still a quarter of the way
  // in.
  const auto from = t - static_cast<std::int64_t>(static_cast<double>(t - viewFrom_) * factor);
  const auto to = t + static_cast<std::int64_t>(static_cast<double>(viewTo_ - t) * factor);
  SetView(from, to);
  event->accept();
}

void HistoryPlot::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position().toPoint();
  // The view at the press is the base for the whole drag.
  pressFrom_ = viewFrom_;
  pressTo_ = viewTo_;
  dragged_ = false;
}

void HistoryPlot::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
    const int dx = pos.x() - pressAt_->x();
    // Up to three pixels of jitter still count as a click. Once set, the flag holds until the next
    // press, even if the pointer comes back.
    if (std::abs(dx) > 3) dragged_ = true;
    if (dragged_) {
      setCursor(Qt::ClosedHandCursor);
      // Measured from the press, not from the last move, so rounding does not add up. Dragging
      // right shows earlier times: 50 of 500 pixels over a ten-hour view move it back by one hour.
      const auto shift = static_cast<std::int64_t>(-static_cast<double>(dx) / PlotArea().width() *
                                                   static_cast<double>(pressTo_ - pressFrom_));
      SetView(pressFrom_ + shift, pressTo_ + shift);
    }
    return;
  }
  const int c = ColumnNear(pos.x());
  if (c < 0 || !pointText_) {
    hoverText_.clear();
    QToolTip::hideText();
    return;
  }
  const PixelColumn& column = columns_[static_cast<std::size_t>(c)];
  // A pointer above or below the bar counts as resting on the column's greatest or least value.
  const double value = std::clamp(ValueAt(pos.y()), column.Lowest(), column.Highest());
  hoverText_ = pointText_(column, value);
  QToolTip::showText(mapToGlobal(pos), hoverText_, this);
}

void HistoryPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressAt_) return;
  const bool click = !dragged_;
  pressAt_.reset();
  unsetCursor();
  if (!click) return;
  const QPoint pos = event->position().toPoint();
  const int c = ColumnNear(pos.x());
  if (c < 0) return;
  const PixelColumn& column = columns_[static_cast<std::size_t>(c)];
  // A copy of the column, since a reload before the timer fires would discard the original.
  pendingClick_.emplace(column, std::clamp(ValueAt(pos.y()), column.Lowest(), column.Highest()));
  clickTimer_->start(QApplication::doubleClickInterval());
}

void HistoryPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The release that ends a double click then finds no press and starts no new click.
  pressAt_.reset();
  pendingClick_.reset();
  clickTimer_->stop();
  SetView(spanFrom_, spanTo_);
}

bool HistoryPlot::event(QEvent* event) {
  // Qt asks for the tooltip once the pointer rests; without this the widget's general hint would
  // replace the column's text.
  if (event->type() == QEvent::ToolTip && !hoverText_.isEmpty()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hoverText_, this);
    return true;
  }
  return QWidget::event(event);
}

void HistoryPlot::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hoverText_.clear();
}

}  // namespace tirvo
