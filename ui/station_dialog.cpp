// station_dialog.cpp - The station dialog's fields, the locator's conversion and what is missing.
#include "station_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tirvo {

StationDialog::StationDialog(const StationSettings& settings, QWidget* parent)
    : QDialog(parent), positionSet_(settings.latitude && settings.longitude) {
  setObjectName("StationDialog");
  setWindowTitle(tr("Station"));
  auto* form = new QFormLayout;

  callSign_ = new QLineEdit(settings.callSign, this);
  callSign_->setObjectName("CallSign");
  callSign_->setMaxLength(12);
  form->addRow(tr("&Call sign:"), callSign_);

  locator_ = new QLineEdit(this);
  locator_->setObjectName("Locator");
  locator_->setPlaceholderText(tr("e.g. JO62qm, fills in the position"));
  locator_->setMaxLength(8);
  form->addRow(tr("&Locator:"), locator_);

  latitude_ = new QDoubleSpinBox(this);
  latitude_->setObjectName("Latitude");
  latitude_->setRange(-90, 90);
  latitude_->setDecimals(4);
  latitude_->setSuffix(tr(" ° (north +)"));
  latitude_->setValue(settings.latitude.value_or(0));
  form->addRow(tr("L&atitude:"), latitude_);

  longitude_ = new QDoubleSpinBox(this);
  longitude_->setObjectName("Longitude");
  longitude_->setRange(-180, 180);
  longitude_->setDecimals(4);
  longitude_->setSuffix(tr(" ° (east +)"));
  longitude_->setValue(settings.longitude.value_or(0));
  form->addRow(tr("L&ongitude:"), longitude_);

  norad_ = new QSpinBox(this);
  norad_->setObjectName("Norad");
  norad_->setRange(0, 999999);
  norad_->setSpecialValueText(tr("not set"));
  norad_->setValue(settings.noradId);
  form->addRow(tr("Satellite's &NORAD number:"), norad_);

  server_ = new QLineEdit(settings.serverUrl, this);
  server_->setObjectName("Server");
  server_->setMinimumWidth(QFontMetrics(server_->font()).horizontalAdvance(QString::fromLatin1(kDefaultShareServer)) + 24);
  form->addRow(tr("&Server (SiDS):"), server_);

  share_ = new QCheckBox(tr("Share received frames"), this);
  share_->setObjectName("Share");
  share_->setChecked(settings.share);
  form->addRow(QString(), share_);

  missing_ = new QLabel(this);
  missing_->setObjectName("Missing");
  missing_->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* note = new QLabel(tr("Frames with a reception time (followed captures) are sent to the server above, with the "
                             "call sign and position, and to no other."),
                          this);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(missing_);
  layout->addWidget(buttons);

  connect(locator_, &QLineEdit::textEdited, this, &StationDialog::LocatorEdited);
  for (QLineEdit* e : {callSign_, server_}) connect(e, &QLineEdit::textChanged, this, &StationDialog::ShowMissing);
  connect(latitude_, &QDoubleSpinBox::valueChanged, this, [this] {
    positionSet_ = true;
    ShowMissing();
  });
  connect(longitude_, &QDoubleSpinBox::valueChanged, this, [this] {
    positionSet_ = true;
    ShowMissing();
  });
  connect(norad_, &QSpinBox::valueChanged, this, &StationDialog::ShowMissing);
  connect(share_, &QCheckBox::toggled, this, &StationDialog::ShowMissing);
  ShowMissing();
}

void StationDialog::LocatorEdited(const QString& text) {
  if (const auto position = LocatorToPosition(text)) {
    latitude_->setValue(position->first);
    longitude_->setValue(position->second);
    positionSet_ = true;
  }
  ShowMissing();
}

StationSettings StationDialog::Settings() const {
  StationSettings s;
  s.callSign = callSign_->text().trimmed().toUpper();
  if (positionSet_) {
    s.latitude = latitude_->value();
    s.longitude = longitude_->value();
  }
  s.noradId = norad_->value();
  s.serverUrl = server_->text().trimmed();
  s.share = share_->isChecked();
  return s;
}

// Sharing stays off until everything it needs is given; the dialog says what is missing.
void StationDialog::ShowMissing() {
  const QString missing = Settings().Missing();
  if (!share_->isChecked()) {
    missing_->setText(tr("Sharing is off."));
  } else if (missing.isEmpty()) {
    missing_->setText(tr("Sharing is on."));
  } else {
    missing_->setText(tr("Sharing stays off until these are given: %1.").arg(missing));
  }
}

}  // namespace tirvo
