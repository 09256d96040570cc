// passes_table.cpp - The passes table's cells, made from the pass summaries as they are shown.
#include "passes_table.h"

#include <QDateTime>
#include <QHeaderView>
#include <QStyle>

#include "decoder/display_text.h"

namespace tirvo {

// Turns pass summaries into cell text on demand and shows them in a read-only table.
// PassesTable::SetPasses moves the vector into PassesModel, which owns it; from then on data()
// builds a cell's text when the view asks for it. Rows keep the vector's order, so a row number is
// also the index of its summary. A double-click relies on that: it looks up the summary by row and
// emits its exact milliseconds, while the cells show whole seconds in UTC.
QString UtcText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'Z';
}

// The swap has to sit between the two reset calls: views then drop their indexes and read the row
// count again, instead of painting old rows that may no longer exist.
void PassesModel::SetPasses(std::vector<PassSummary> passes) {
  beginResetModel();
  passes_ = std::move(passes);
  endResetModel();
}

// A valid parent is a cell, and the cells of a table have no children.
int PassesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(passes_.size());
}

int PassesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant PassesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(passes_.size())) return {};
  if (role == Qt::TextAlignmentRole) {
    return index.column() >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  const PassSummary& p = passes_[static_cast<std::size_t>(index.row())];
  if (role == Qt::ToolTipRole) {
    // An empty variant means no tooltip.
    if (p.uncertain == 0) return {};
    return p.uncertain == 1 ? tr("1 uncertain frame of this pass is left out of Min, Mean and Max")
                            : tr("%1 uncertain frames of this pass are left out of Min, Mean and Max").arg(p.uncertain);
  }
  if (role != Qt::DisplayRole) return {};
  // A pass can have frames but no readings; its Min, Mean and Max then stay blank, so that a 0.00
  // is a real value.
  auto number = [&p](double v) { return p.readings > 0 ? QString::fromStdString(FormatFixed2(v)) : QString(); };
  switch (index.column()) {
    case 0:
      return UtcText(p.startMs);
    case 1:
      return UtcText(p.endMs);
    case 2:
      return QString::number(p.frames);
    case 3:
      return number(p.min);
    case 4:
      return number(p.mean);
    default:
      return number(p.max);
  }
}

QVariant PassesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"Start (UTC)", "End (UTC)", "Frames", "Min", "Mean", "Max"};
  // The range check guards the array; the literal 6 here, in columnCount() and in the width loops
  // has to change together with the titles.
  return section >= 0 && section < 6 ? tr(titles[section]) : QVariant();
}

PassesTable::PassesTable(QWidget* parent) : QTableView(parent), model_(new PassesModel(this)) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  verticalHeader()->hide();
  // Fixed widths: fitting them to the contents would measure every row.
  const int stamp = fontMetrics().horizontalAdvance(QStringLiteral("2026-12-13 10:15:32Z")) + 16;
  setColumnWidth(0, stamp);
  setColumnWidth(1, stamp);
  const int number = fontMetrics().horizontalAdvance(QStringLiteral("-0000.00")) + 16;
  for (int column = 2; column < 6; ++column) setColumnWidth(column, number);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
  // Never narrower than its columns with a scroll bar down beside them: Max
  // stays in view however many passes there are.
  int columns = 0;
  for (int column = 0; column < 6; ++column) columns += columnWidth(column);
  // Adds the frame on both sides and a scroll bar's width, whether or not the bar is showing.
  setMinimumWidth(columns + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * frameWidth() + 2);
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    const auto& passes = model_->Passes();
    if (index.row() >= 0 && index.row() < static_cast<int>(passes.size())) {
      const PassSummary& p = passes[static_cast<std::size_t>(index.row())];
      emit passChosen(p.startMs, p.endMs);
    }
  });
}

void PassesTable::SetPasses(std::vector<PassSummary> passes) {
  model_->SetPasses(std::move(passes));
  if (model_->rowCount() > 0) scrollToBottom();
}

// A row or column out of range gives an invalid index, and so an empty string.
QString PassesTable::Text(int row, int column) const { return model_->index(row, column).data().toString(); }

}  // namespace tirvo
