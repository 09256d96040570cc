// network_pass_dialog.h - File > Network Pass's question: which satellite, which span, which server, and the network token if the user has one.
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
  // Starts at the satellite `noradId` (none when 0), the last two hours and
  // `server` (the network's public address when empty).
  explicit NetworkPassDialog(int noradId, const QString& server = {}, QWidget* parent = nullptr);

  // What was asked for: the satellite, the span, the server and the token.
  // The token is never kept anywhere.
  NetworkPassRequest Request() const;

  // Asks; the empty optional on Cancel.
  static std::optional<NetworkPassRequest> Ask(QWidget* parent, int noradId, const QString& server = {});

 private:
  // OK only for a satellite, a span that ends after it starts, and a server
  // at an http or https address.
  void Check();

  QSpinBox* norad_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* token_ = nullptr;
  QLabel* problem_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace tirvo
