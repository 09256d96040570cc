// station_settings.h - The station's own details for sharing frames, kept between runs.
//
// Nothing is shared until the operator turns sharing on and has given the
// call sign, the position and the satellite's catalogue number.
#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace tirvo {

inline constexpr const char* kDefaultShareServer = "https://db.satnogs.org/api/telemetry/";

struct StationSettings {
  QString callSign;
  std::optional<double> latitude;   // degrees, north positive
  std::optional<double> longitude;  // degrees, east positive
  int noradId = 0;                  // the satellite's NORAD catalogue number; 0 when not set
  QString serverUrl = QString::fromLatin1(kDefaultShareServer);
  bool share = false;  // the operator's switch "Share received frames"

  // What is missing before frames can be shared, in plain words; empty when nothing is.
  QString Missing() const;
  // Sharing is on: switched on, and nothing missing.
  bool SharingOn() const { return share && Missing().isEmpty(); }

  // Read from and written to the program's settings (QSettings).
  static StationSettings Load();
  void Save() const;
};

// The centre of a Maidenhead locator square ("JO62qm", "JO62", "JO62QM48"):
// latitude and longitude in degrees, or nullopt for a text that is no locator.
std::optional<std::pair<double, double>> LocatorToPosition(const QString& locator);

// Whether a call sign looks like one: 3 to 12 letters, digits and "/", with a digit.
bool LooksLikeCallSign(const QString& callSign);

}  // namespace tirvo
