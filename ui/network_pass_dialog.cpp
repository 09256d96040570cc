// network_pass_dialog.cpp - The network pass dialog's fields and when its OK button can be pressed.
#include "network_pass_dialog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace tirvo {
namespace {

// Collects a satellite number, a UTC span, a server and an optional token, and lets OK be pressed
// just while the required ones make sense. A change to the number, either time or the server runs
// Check, which shows the first problem it finds and switches the OK button. Request copies the
// fields without judging them again, so it relies on Check having passed. Ask ties these together:
// it runs the dialog and returns the request, or nothing on Cancel.
QDateTimeEdit* UtcEdit(const QDateTime& at, const QString& name) {
  auto* edit = new QDateTimeEdit;
  edit->setObjectName(name);
  // Set before the value goes in, so the time is held and shown as UTC and not as local time.
  edit->setTimeSpec(Qt::UTC);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
  edit->setCalendarPopup(true);
  edit->setDateTime(at);
  return edit;
}

}  // namespace

NetworkPassDialog::NetworkPassDialog(int noradId, const QString& server, QWidget* parent) : QDialog(parent) {
  setObjectName("NetworkPassDialog");
  setWindowTitle(tr("Network Pass"));
  auto* form = new QFormLayout;
  norad_ = new QSpinBox;
  norad_->setObjectName("NetworkNorad");
  norad_->setRange(0, 999999);
  // The special text replaces the lowest value, 0, which Check refuses. A dialog opened with 0
  // therefore shows "(none)" and keeps OK disabled until a number is given.
  norad_->setSpecialValueText(tr("(none)"));
  norad_->setValue(noradId);
  form->addRow(tr("Satellite's &NORAD number:"), norad_);
  // Whole minutes, the last two hours by default: a pass lasts a quarter of an hour.
  QDateTime now = QDateTime::currentDateTimeUtc();
  // Drops seconds and milliseconds, which the fields do not display but Request would pass on. At
  // 14:37:52 the span becomes 12:37:00 to 14:37:00.
  now.setTime(QTime(now.time().hour(), now.time().minute()));
  from_ = UtcEdit(now.addSecs(-2 * 3600), QStringLiteral("NetworkFrom"));
  to_ = UtcEdit(now, QStringLiteral("NetworkTo"));
  form->addRow(tr("&From:"), from_);
  form->addRow(tr("&To:"), to_);
  server_ = new QLineEdit(server.isEmpty() ? QString::fromLatin1(kSatnogsNetworkServer) : server);
  server_->setObjectName("NetworkServer");
  server_->setToolTip(tr("The SatNOGS network's address: its public one, or another instance of it."));
  form->addRow(tr("&Server:"), server_);
  token_ = new QLineEdit;
  token_->setObjectName("NetworkToken");
  token_->setEchoMode(QLineEdit::Password);
  token_->setPlaceholderText(tr("optional"));
  token_->setToolTip(tr("Your SatNOGS network API token, for more requests an hour. Used for this pass only; never kept."));
  form->addRow(tr("API t&oken:"), token_);
  // Room for a date and time in full, whatever the style.
  for (QWidget* field : std::initializer_list<QWidget*>{norad_, from_, to_, server_, token_})
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00 UTC")) + 48);
  auto* note = new QLabel(tr("Every observation of the span on the SatNOGS network is downloaded once (kept for the next "
                             "time) and the stations' recordings are combined, each beacon heard once from all of them."));
  note->setWordWrap(true);
  problem_ = new QLabel;
  problem_->setObjectName("NetworkProblem");
  problem_->setWordWrap(true);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons_->button(QDialogButtonBox::Ok)->setText(tr("&Fetch and Decode"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected after problem_ and buttons_ are created, because Check uses both without testing
  // them for null.
  connect(norad_, &QSpinBox::valueChanged, this, &NetworkPassDialog::Check);
  connect(from_, &QDateTimeEdit::dateTimeChanged, this, &NetworkPassDialog::Check);
  connect(to_, &QDateTimeEdit::dateTimeChanged, this, &NetworkPassDialog::Check);
  connect(server_, &QLineEdit::textChanged, this, &NetworkPassDialog::Check);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(problem_);
  layout->addWidget(buttons_);
  // The starting values were set before the connections, so no signal has judged them yet; without
  // this call OK would start enabled whatever they are.
  Check();
}

// The tests run in the order of the fields and stop at the first that fails, so one message shows
// at a time.
void NetworkPassDialog::Check() {
  QString problem;
  if (norad_->value() <= 0) {
    problem = tr("Give the satellite's NORAD number.");
  } else if (from_->dateTime() >= to_->dateTime()) {
    // Equal times are refused too: 12:37 to 12:37 is an empty span.
    problem = tr("The span must end after it starts.");
  } else if (const QUrl url(server_->text().trimmed());
             !url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    // A host name typed without a scheme can still parse as a valid URL, but as a bare path with
    // no host, so validity alone would let it through.
    problem = tr("Give the server as an http or https address, such as %1.").arg(QString::fromLatin1(kSatnogsNetworkServer));
  }
  problem_->setText(problem);
  // Hidden while there is nothing to say, so the empty label takes no room in the layout.
  problem_->setVisible(!problem.isEmpty());
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

NetworkPassRequest NetworkPassDialog::Request() const {
  NetworkPassRequest r;
  r.noradId = norad_->value();
  r.fromMs = from_->dateTime().toMSecsSinceEpoch();
  r.toMs = to_->dateTime().toMSecsSinceEpoch();
  // Trimmed just as in Check, so the text handed on is the text that was judged.
  r.server = server_->text().trimmed();
  r.token = token_->text().trimmed();
  return r;
}

std::optional<NetworkPassRequest> NetworkPassDialog::Ask(QWidget* parent, int noradId, const QString& server) {
  NetworkPassDialog dialog(noradId, server, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The request is a copy of the fields' values, so it outlives the dialog, which is destroyed on
  // return together with the token typed into it.
  return dialog.Request();
}

}  // namespace tirvo
