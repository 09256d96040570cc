// station_settings.cpp - Checking, storing and converting the station's details.
#include "station_settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace tirvo {
namespace {
const QString kGroup = QStringLiteral("station");
}  // namespace

bool LooksLikeCallSign(const QString& callSign) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9/]{3,12}$"));
  return pattern.match(callSign).hasMatch() && callSign.contains(QRegularExpression(QStringLiteral("[0-9]")));
}

QString StationSettings::Missing() const {
  QStringList missing;
  if (!LooksLikeCallSign(callSign)) missing << QStringLiteral("the call sign");
  if (!latitude || !longitude || *latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180) {
    missing << QStringLiteral("the station's position");
  }
  if (noradId <= 0) missing << QStringLiteral("the satellite's NORAD number");
  const QUrl url(serverUrl, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
      url.host().isEmpty()) {
    missing << QStringLiteral("the server's address");
  }
  return missing.join(QStringLiteral(", "));
}

StationSettings StationSettings::Load() {
  QSettings settings;
  settings.beginGroup(kGroup);
  StationSettings s;
  s.callSign = settings.value(QStringLiteral("callSign")).toString();
  bool ok = false;
  const double lat = settings.value(QStringLiteral("latitude")).toDouble(&ok);
  if (ok && settings.contains(QStringLiteral("latitude"))) s.latitude = lat;
  const double lon = settings.value(QStringLiteral("longitude")).toDouble(&ok);
  if (ok && settings.contains(QStringLiteral("longitude"))) s.longitude = lon;
  s.noradId = settings.value(QStringLiteral("noradId"), 0).toInt();
  s.serverUrl = settings.value(QStringLiteral("serverUrl"), QString::fromLatin1(kDefaultShareServer)).toString();
  s.share = settings.value(QStringLiteral("share"), false).toBool();
  return s;
}

void StationSettings::Save() const {
  QSettings settings;
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("callSign"), callSign);
  if (latitude) settings.setValue(QStringLiteral("latitude"), *latitude); else settings.remove(QStringLiteral("latitude"));
  if (longitude) settings.setValue(QStringLiteral("longitude"), *longitude); else settings.remove(QStringLiteral("longitude"));
  settings.setValue(QStringLiteral("noradId"), noradId);
  settings.setValue(QStringLiteral("serverUrl"), serverUrl);
  settings.setValue(QStringLiteral("share"), share);
  settings.sync();
}

std::optional<std::pair<double, double>> LocatorToPosition(const QString& text) {
  const QString locator = text.trimmed().toUpper();
  if (locator.size() < 4 || locator.size() > 8 || locator.size() % 2 != 0) return std::nullopt;
  // Field (A-R), square (0-9), subsquare (A-X), extended square (0-9).
  const char ranges[4][2] = {{'A', 'R'}, {'0', '9'}, {'A', 'X'}, {'0', '9'}};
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
  lat += latSize[pairs - 1] / 2;
  return std::make_pair(lat, lon);
}

}  // namespace tirvo
