// waterfall_view.h - The Receiver's waterfall: 200 to 2000 Hz over the last 30 s, the followed tone marked.
#pragma once

#include <QImage>
#include <QVector>
#include <QWidget>
#include <optional>

namespace tirvo {

struct ReceiverRow;

class WaterfallView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kLowHz = 200;
  static constexpr double kHighHz = 2000;
  static constexpr int kRows = 300;  // 30 s of rows, one every 100 ms
  static constexpr int kColumns = 360;  // 5 Hz a column

  explicit WaterfallView(QWidget* parent = nullptr);

  // Scrolls the waterfall up by one row and draws `row` at the bottom.
  void AddRow(const ReceiverRow& row);
  // The waterfall itself, one pixel a column and a row, the newest row at the bottom.
  const QImage& Image() const { return image_; }
  // The column of `hz` in Image(), and the frequency at x in the widget.
  static int ColumnOf(double hz);
  double HzAt(int x) const;
  // The x in the widget where `hz` is drawn.
  int XOf(double hz) const;
  // The tone followed at each row (newest last); absent where none.
  const QVector<std::optional<double>>& Followed() const { return followed_; }
  static QColor MarkColour() { return QColor(255, 40, 200); }

  QSize sizeHint() const override { return QSize(720, 300); }
  QSize minimumSizeHint() const override { return QSize(360, 150); }

 signals:
  // The user clicked a trace at `hz`: the decoder should follow it.
  void toneClicked(double hz);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  QVector<std::optional<double>> followed_;
  float floorDb_ = -200;  // a slowly following noise floor, so the colours suit any input level
};

}  // namespace tirvo
