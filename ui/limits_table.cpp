// limits_table.cpp - Showing and editing the channels' bounds.
#include "limits_table.h"

#include <QHeaderView>
#include <cmath>

#include "decoder/display_text.h"

namespace tirvo {
namespace {

// Keeps the channels' bounds in limits_ and mirrors them in the table's cells. Row r and
// limits_[r] both stand for channel r + 1, and SetLimits rewrites the cells from limits_. A user's
// edit reaches CellEdited, which parses the text, updates limits_, redraws and then emits
// limitsEdited. Writing a cell also fires itemChanged, so filling_ is raised during a redraw to
// keep CellEdited from taking the table's own writes for edits.
std::optional<double>& Bound(ChannelLimits& l, int column) {
  switch (column) {
    case 0:
      return l.redLow;
    case 1:
      return l.amberLow;
    case 2:
      return l.amberHigh;
    default:
      return l.redHigh;
  }
}

// Six significant digits are shown, so 3.1415926 reads 3.14159 while limits_ keeps the full value.
QString BoundText(const std::optional<double>& v) { return v ? QString::number(*v, 'g', 6) : QString(); }

}  // namespace

LimitsTable::LimitsTable(QWidget* parent) : QTableWidget(kFirstStatusChannel - 1, 4, parent) {
  setHorizontalHeaderLabels({tr("Red low"), tr("Amber low"), tr("Amber high"), tr("Red high")});
  TelemetryStore names;
  InitChannels(names);
  for (int k = 1; k < kFirstStatusChannel; ++k) {
    setVerticalHeaderItem(k - 1, new QTableWidgetItem(QString::fromLatin1(ChartTitle(names.Channels(k)).c_str())));
    limits_.push_back(ChannelLimits{k, {}, {}, {}, {}});
  }
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  SetLimits(limits_);
  connect(this, &QTableWidget::itemChanged, this, &LimitsTable::CellEdited);
}

// Channels missing from the list keep their bounds. Callers here pass limits_ itself, so it must
// not be cleared or resized inside the loop.
void LimitsTable::SetLimits(const std::vector<ChannelLimits>& limits) {
  filling_ = true;
  for (const ChannelLimits& l : limits) {
    if (l.channel < 1 || l.channel >= kFirstStatusChannel) continue;
    limits_[static_cast<std::size_t>(l.channel - 1)] = l;
  }
  for (int row = 0; row < rowCount(); ++row) {
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* cell = item(row, column);
      if (!cell) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setItem(row, column, cell);
      }
      cell->setText(BoundText(Bound(limits_[static_cast<std::size_t>(row)], column)));
    }
  }
  filling_ = false;
}

ChannelLimits LimitsTable::LimitsOf(int channel) const {
  if (channel < 1 || channel >= kFirstStatusChannel) return {};
  return limits_[static_cast<std::size_t>(channel - 1)];
}

void LimitsTable::CellEdited(QTableWidgetItem* cell) {
  if (filling_) return;
  ChannelLimits edited = limits_[static_cast<std::size_t>(cell->row())];
  // The reference points into the copy, so a text that fails to parse leaves limits_ untouched.
  std::optional<double>& bound = Bound(edited, cell->column());
  QString text = cell->text().trimmed();
  text.replace(u',', u'.');  // a decimal comma as typed in many countries
  if (text.isEmpty()) {
    bound.reset();
  } else {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
      SetLimits(limits_);  // back to what it held
      return;
    }
    bound = v;
  }
  limits_[static_cast<std::size_t>(cell->row())] = edited;
  // Redrawing shows the value as it was understood: "1,50" turns into "1.5".
  SetLimits(limits_);
  emit limitsEdited(edited);
}

}  // namespace tirvo
