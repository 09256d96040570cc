// station_settings.cpp - Checking, storing and converting the station's details.
#include "station_settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <cmath>

namespace tirvo {
namespace {
// Load and Save both work under this group, so changing it would leave settings already stored
// unread.
const QString kGroup = QStringLiteral("station");
}  // namespace

bool LooksLikeCallSign(const QString& callSign) {
  // Static, so the pattern is compiled on the first call and reused after that.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9/]{3,12}$"));
  // The pattern alone would let "ABC" through, so a second search asks for at least one digit;
  // "W1A" passes both.
  return pattern.match(callSign).hasMatch() && callSign.contains(QRegularExpression(QStringLiteral("[0-9]")));
}

// Tests run from the plainest fault to the least, so the message names the first that applies.
QString CallSignProblem(const QString& callSign) {
  if (LooksLikeCallSign(callSign)) return {};
  const QString given = QStringLiteral("The call sign \u201C%1\u201D").arg(callSign);
  if (callSign.isEmpty()) return QStringLiteral("The call sign is missing.");
  if (callSign.contains(QRegularExpression(QStringLiteral("\\s")))) return given + QStringLiteral(" holds a blank.");
  if (callSign.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9/]")))) {
    return given + QStringLiteral(" holds a character other than letters, digits and \"/\".");
  }
  if (callSign.size() < 3 || callSign.size() > 12) return given + QStringLiteral(" is not 3 to 12 characters long.");
  // Characters and length have passed by now, so the missing digit is what made LooksLikeCallSign
  // refuse.
  return given + QStringLiteral(" holds no digit.");
}

namespace {

// A coordinate's problem: missing, not a finite number, or out of its range.
std::optional<QString> DegreesProblem(const std::optional<double>& value, const QString& name, double limit) {
  if (!value) return QStringLiteral("The %1 is missing.").arg(name);
  // Must come before the range test: NaN compares false with both limits and would pass as in
  // range.
  if (!std::isfinite(*value)) return QStringLiteral("The %1 %2 is not a finite number.").arg(name).arg(*value);
  // The limits themselves are allowed, so a latitude of exactly 90 is accepted.
  if (*value < -limit || *value > limit) {
    return QStringLiteral("The %1 %2 is out of range: it lies between -%3 and %3 degrees.").arg(name).arg(*value).arg(limit);
  }
  return std::nullopt;
}

}  // namespace

// Gathers every gap into one list, where Problem stops at the first. It doesn't judge values: a
// negative NORAD number isn't missing here, but Problem refuses it.
QString StationSettings::Missing() const {
  QStringList missing;
  if (callSign.trimmed().isEmpty()) missing << QStringLiteral("the call sign");
  if (!latitude || !longitude) missing << QStringLiteral("the station's position");
  if (noradId == 0) missing << QStringLiteral("the satellite's NORAD number");
  if (serverUrl.trimmed().isEmpty()) missing << QStringLiteral("the server's address");
  return missing.join(QStringLiteral(", "));
}

std::optional<SettingsProblem> StationSettings::Problem() const {
  using Field = SettingsProblem::Field;
  if (const QString why = CallSignProblem(callSign); !why.isEmpty()) return SettingsProblem{Field::kCallSign, why};
  if (const auto why = DegreesProblem(latitude, QStringLiteral("latitude"), 90)) return SettingsProblem{Field::kLatitude, *why};
  if (const auto why = DegreesProblem(longitude, QStringLiteral("longitude"), 180)) return SettingsProblem{Field::kLongitude, *why};
  // A blank locator is fine. One that is given must convert, but its position isn't compared with
  // the latitude and longitude.
  if (!locator.trimmed().isEmpty() && !LocatorToPosition(locator)) {
    return SettingsProblem{Field::kLocator,
                           QStringLiteral("\u201C%1\u201D is no Maidenhead locator: two letters A to R, two digits, "
                                          "then optionally two letters A to X and two digits.")
                               .arg(locator)};
  }
  if (noradId <= 0) {
    return SettingsProblem{Field::kNorad, noradId == 0 ? QStringLiteral("The satellite's NORAD number is missing.")
                                                       : QStringLiteral("The NORAD number %1 is not a positive number.").arg(noradId)};
  }
  if (serverUrl.trimmed().isEmpty()) return SettingsProblem{Field::kServer, QStringLiteral("The server's address is missing.")};
  // Strict mode refuses a malformed address instead of quietly repairing it as QUrl's tolerant
  // mode would.
  const QUrl url(serverUrl, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
      url.host().isEmpty()) {
    return SettingsProblem{Field::kServer,
                           QStringLiteral("The server's address \u201C%1\u201D is not an http or https address with a host.")
                               .arg(serverUrl)};
  }
  return std::nullopt;
}

// Takes values as stored without checking them; Problem does that.
StationSettings StationSettings::Load() {
  QSettings settings;
  settings.beginGroup(kGroup);
  StationSettings s;
  s.callSign = settings.value(QStringLiteral("callSign")).toString();
  bool ok = false;
  // A failed conversion yields 0, which is a real latitude, so `ok` decides whether the field is
  // set. The next conversion overwrites `ok`, so it must be tested first.
  const double lat = settings.value(QStringLiteral("latitude")).toDouble(&ok);
  if (ok && settings.contains(QStringLiteral("latitude"))) s.latitude = lat;
  const double lon = settings.value(QStringLiteral("longitude")).toDouble(&ok);
  if (ok && settings.contains(QStringLiteral("longitude"))) s.longitude = lon;
  s.noradId = settings.value(QStringLiteral("noradId"), 0).toInt();
  // The default applies only when the key is absent; an address saved as empty comes back empty.
  s.serverUrl = settings.value(QStringLiteral("serverUrl"), QString::fromLatin1(kDefaultShareServer)).toString();
  s.locator = settings.value(QStringLiteral("locator")).toString();
  s.share = settings.value(QStringLiteral("share"), false).toBool();
  return s;
}

void StationSettings::Save() const {
  QSettings settings;
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("callSign"), callSign);
  // An unset coordinate has its key removed, or the next Load would bring the old value back.
  if (latitude) settings.setValue(QStringLiteral("latitude"), *latitude); else settings.remove(QStringLiteral("latitude"));
  if (longitude) settings.setValue(QStringLiteral("longitude"), *longitude); else settings.remove(QStringLiteral("longitude"));
  settings.setValue(QStringLiteral("noradId"), noradId);
  settings.setValue(QStringLiteral("serverUrl"), serverUrl);
  settings.setValue(QStringLiteral("locator"), locator);
  settings.setValue(QStringLiteral("share"), share);
  // Writes the changes out now instead of leaving it to QSettings' own later moment.
  settings.sync();
}

QString ChosenDatabasePath() { return QSettings().value(QStringLiteral("database/path")).toString(); }

void SaveChosenDatabasePath(const QString& path) {
  QSettings settings;
  settings.setValue(QStringLiteral("database/path"), path);
  settings.sync();
}

// Each pair of characters narrows the square, longitude first. "JO62": J is 9 and O is 14, giving
// longitude -180 + 180 = 0 and latitude -90 + 140 = 50; 6 and 2 add 12 and 2; half a square more
// gives latitude 52.5, longitude 13.
std::optional<std::pair<double, double>> LocatorToPosition(const QString& text) {
  const QString locator = text.trimmed().toUpper();
  // Leaves lengths 4, 6 and 8, so the loop stays within the four rows of the tables.
  if (locator.size() < 4 || locator.size() > 8 || locator.size() % 2 != 0) return std::nullopt;
  // Field (A-R), square (0-9), subsquare (A-X), extended square (0-9).
  const char ranges[4][2] = {{'A', 'R'}, {'0', '9'}, {'A', 'X'}, {'0', '9'}};
  // Degrees one step spans at each level: 18 fields of 20 cover 360, then each is split by 10, 24
  // and 10.
  const double lonSize[4] = {20, 2, 2.0 / 24, 2.0 / 240};
  const double latSize[4] = {10, 1, 1.0 / 24, 1.0 / 240};
  double lon = -180, lat = -90;
  int pairs = static_cast<int>(locator.size() / 2);
  for (int i = 0; i < pairs; ++i) {
    const QChar a = locator.at(2 * i), b = locator.at(2 * i + 1);
    const char lo = ranges[i][0], hi = ranges[i][1];
    if (a.unicode() < lo || a.unicode() > hi || b.unicode() < lo || b.unicode() > hi) return std::nullopt;
    lon += (a.unicode() - lo) * lonSize[i];
    lat += (b.unicode() - lo) * latSize[i];
  }
  // The centre of the smallest square given.
  lon += lonSize[pairs - 1] / 2;
  // Without these halves the result would be the square's south-west corner.
  lat += latSize[pairs - 1] / 2;
  // Latitude goes first in the result, the reverse of the order in the text.
  return std::make_pair(lat, lon);
}

}  // namespace tirvo
