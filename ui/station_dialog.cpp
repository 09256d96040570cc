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
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tirvo {

// Lets the user edit the station's details and turns a position into a Maidenhead locator. The
// constructor fills the fields and only then connects them; from there on, edits lead to
// ShowMissing(), which collects the fields through Settings() and tells what sharing still lacks.
// A typed locator sets the degrees, but changed degrees do not rewrite the locator. OK goes
// through Accept(), which checks call sign, locator and server before it closes the dialog.
// positionSet_ tells a position that was given from the zeros of untouched boxes.
QString PositionToLocator(double latitude, double longitude) {
  // Field (20 x 10 degrees), square (2 x 1), subsquare (5 x 2.5 minutes).
  const double lon = std::clamp(longitude + 180.0, 0.0, 359.999999);
  const double lat = std::clamp(latitude + 90.0, 0.0, 179.999999);
  // For 52.52 north, 13.40 east, lon is 193.40 and lat 142.52: fields 9 and 14 give "JO", squares
  // 6 and 2 give "62", and subsquares 16 (1.40 * 12) and 12 (0.52 * 24) give "qm".
  const int fieldLon = static_cast<int>(lon / 20), fieldLat = static_cast<int>(lat / 10);
  const int squareLon = static_cast<int>(std::fmod(lon, 20) / 2), squareLat = static_cast<int>(std::fmod(lat, 10));
  const int subLon = static_cast<int>(std::fmod(lon, 2) * 12), subLat = static_cast<int>(std::fmod(lat, 1) * 24);
  QString text;
  text += QChar('A' + fieldLon);
  text += QChar('A' + fieldLat);
  text += QChar('0' + squareLon);
  text += QChar('0' + squareLat);
  text += QChar('a' + subLon);
  text += QChar('a' + subLat);
  return text;
}

// A stored position counts only when it has both halves; with one missing, Settings() returns
// neither unless the user changes the position.
StationDialog::StationDialog(const StationSettings& settings, QWidget* parent)
    : QDialog(parent), positionSet_(settings.latitude && settings.longitude) {
  setObjectName("StationDialog");
  setWindowTitle(tr("Station"));
  auto* form = new QFormLayout;

  callSign_ = new QLineEdit(settings.callSign, this);
  callSign_->setObjectName("CallSign");
  callSign_->setMaxLength(12);
  form->addRow(tr("&Call sign:"), callSign_);

  // The locator as it was typed; for a position given in degrees, its square.
  QString locator = settings.locator;
  if (locator.isEmpty() && settings.latitude && settings.longitude) {
    locator = PositionToLocator(*settings.latitude, *settings.longitude);
  }
  locator_ = new QLineEdit(locator, this);
  locator_->setObjectName("Locator");
  locator_->setPlaceholderText(tr("e.g. JO62qm, fills in the position"));
  locator_->setMaxLength(8);
  form->addRow(tr("&Locator:"), locator_);

  latitude_ = new QDoubleSpinBox(this);
  latitude_->setObjectName("Latitude");
  latitude_->setRange(-90, 90);
  latitude_->setDecimals(4);
  latitude_->setSuffix(tr(" ° (north +)"));
  // The 0 for a missing latitude is only for show: while positionSet_ is false, Settings() leaves
  // it out.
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
  // Shown in place of the minimum, so 0 stands for no satellite.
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
  // Goes to the checking Accept() and not to QDialog::accept, which would close the dialog with
  // whatever was typed.
  connect(buttons, &QDialogButtonBox::accepted, this, &StationDialog::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* note = new QLabel(tr("Frames with a reception time (from a followed capture, from listening to the receiver, or "
                             "from a recording whose start is known) are sent to the server above, with the call "
                             "sign and position, and to no other. A frame heard in audio is sent only when it is "
                             "certain."),
                          this);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(missing_);
  layout->addWidget(buttons);

  // Connected after the fields are filled: otherwise a stored latitude without a longitude would
  // set positionSet_ during construction and turn the missing half into 0.
  connect(locator_, &QLineEdit::textEdited, this, &StationDialog::LocatorEdited);
  for (QLineEdit* e : {callSign_, server_}) connect(e, &QLineEdit::textChanged, this, &StationDialog::ShowMissing);
  // A change to either box marks the pair as given.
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

// Runs at each keystroke. While the text is not yet a locator, the position stays as it was, and
// clearing the field does not clear the position.
void StationDialog::LocatorEdited(const QString& text) {
  if (const auto position = LocatorToPosition(text)) {
    latitude_->setValue(position->first);
    longitude_->setValue(position->second);
    // Set here as well, because setValue() emits valueChanged only when the value changes: a
    // locator that matches the numbers already shown would otherwise not count as a position.
    positionSet_ = true;
  }
  ShowMissing();
}

// Collects the fields trimmed but unchecked; ShowMissing() also calls it on half-typed input, so
// only the values read after OK have passed Accept().
StationSettings StationDialog::Settings() const {
  StationSettings s;
  s.callSign = callSign_->text().trimmed().toUpper();
  if (positionSet_) {
    s.latitude = latitude_->value();
    s.longitude = longitude_->value();
  }
  s.noradId = norad_->value();
  s.locator = locator_->text().trimmed();
  s.serverUrl = server_->text().trimmed();
  s.share = share_->isChecked();
  return s;
}

// OK takes the details only when each field that holds something holds a
// good value; otherwise the first wrong field is marked, the message says
// what is wrong with it, and everything typed stays as it is.
void StationDialog::Accept() {
  QWidget* wrong = nullptr;
  QString why;
  const QString call = callSign_->text().trimmed();
  const QString locator = locator_->text().trimmed();
  // Strict mode refuses malformed text where the default mode would try to repair it. An empty
  // address is not valid either, so unlike the call sign and the locator this field cannot be left
  // blank.
  const QUrl server(server_->text().trimmed(), QUrl::StrictMode);
  // The checks form one chain, so a single field is reported at a time: with a bad call sign and a
  // bad server, the server's message comes only once the call sign is right.
  if (!call.isEmpty() && !LooksLikeCallSign(call.toUpper())) {
    wrong = callSign_;
    why = tr("\"%1\" is no call sign: 3 to 12 letters, digits and \"/\", with a digit and no blank.").arg(call);
  } else if (!locator.isEmpty() && !LocatorToPosition(locator)) {
    wrong = locator_;
    why = tr("\"%1\" is no Maidenhead locator: two letters A to R, two digits, then optionally two letters A to X "
             "and two digits, as in JO62qm.")
              .arg(locator);
  } else if (!server.isValid() || (server.scheme() != "http" && server.scheme() != "https") || server.host().isEmpty()) {
    wrong = server_;
    why = tr("\"%1\" is no web address: it must begin with http:// or https:// and name a server.")
              .arg(server_->text().trimmed());
  }
  // Goes over all three fields so that a mark from an earlier try disappears once its field is
  // right.
  for (QWidget* field : {static_cast<QWidget*>(callSign_), static_cast<QWidget*>(locator_), static_cast<QWidget*>(server_)}) {
    field->setStyleSheet(field == wrong ? QStringLiteral("background: #ffd8d8;") : QString());
  }
  if (wrong) {
    // Borrows the label that ShowMissing() writes to, so the next edit replaces the message and
    // its red, while the field's background stays until OK is pressed again.
    missing_->setText(why);
    missing_->setStyleSheet(QStringLiteral("color: #c00000;"));
    wrong->setFocus();
    return;
  }
  accept();
}

// Sharing stays off until everything it needs is given; the dialog says what is missing.
void StationDialog::ShowMissing() {
  // Judges the same trimmed values a caller would get, so a call sign of blanks alone is passed on
  // as empty.
  const QString missing = Settings().Missing();
  missing_->setStyleSheet(QString());
  // With sharing off nothing is needed, so the missing details are not listed.
  if (!share_->isChecked()) {
    missing_->setText(tr("Sharing is off."));
  } else if (missing.isEmpty()) {
    missing_->setText(tr("Sharing is on."));
  } else {
    missing_->setText(tr("Sharing stays off until these are given: %1.").arg(missing));
  }
}

}  // namespace tirvo
