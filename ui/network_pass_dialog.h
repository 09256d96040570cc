// network_pass_dialog.h - File > Network Pass's question: which satellite, which span, and the network token if the user has one.
#pragma once

#include <QDialog>
#include <optional>

#include "station/satnogs_network.h"

class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tirvo {

class NetworkPassDialog : public QDialog {
  Q_OBJECT

 public:
  // Starts at the satellite `noradId` (none when 0) and the last two hours.
  explicit NetworkPassDialog(int noradId, QWidget* parent = nullptr);

  // What was asked for: the satellite, the span and the token, at the
  // network's public address. The token is never kept anywhere.
  NetworkPassRequest Request() const;

  // Asks; the empty optional on Cancel.
  static std::optional<NetworkPassRequest> Ask(QWidget* parent, int noradId);

 private:
  // OK only for a satellite and a span that ends after it starts.
  void Check();

  QSpinBox* norad_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QLineEdit* token_ = nullptr;
  QLabel* problem_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace tirvo
