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

// A detail of the station that is missing or wrong, and why, in plain words
// that name the value given.
struct SettingsProblem {
  enum class Field { kCallSign, kLatitude, kLongitude, kLocator, kNorad, kServer };
  Field field;
  QString message;
};

struct StationSettings {
  QString callSign;
  std::optional<double> latitude;   // degrees, north positive
  std::optional<double> longitude;  // degrees, east positive
  int noradId = 0;                  // the satellite's NORAD catalogue number; 0 when not set
  QString serverUrl = QString::fromLatin1(kDefaultShareServer);
  QString locator;     // the Maidenhead locator as the operator typed it, if any
  bool share = false;  // the operator's switch "Share received frames"

  // What is missing before frames can be shared, in plain words; empty when nothing is.
  QString Missing() const;
  // The first detail that is missing or wrong (in the order of the fields
  // above), or none: numbers must be finite and in range, the call sign
  // must look like one, the locator (when given) must be one, the server's
  // address must be http or https.
  std::optional<SettingsProblem> Problem() const;
  // Sharing is on: switched on, and nothing missing or wrong.
  bool SharingOn() const { return share && !Problem(); }

  // Read from and written to the program's settings (QSettings).
  static StationSettings Load();
  void Save() const;
};

// The station database file the user chose for the window (File > Station
// Database), kept between runs; empty when none was chosen (the default file).
QString ChosenDatabasePath();
void SaveChosenDatabasePath(const QString& path);

// The centre of a Maidenhead locator square ("JO62qm", "JO62", "JO62QM48"):
// latitude and longitude in degrees, or nullopt for a text that is no locator.
std::optional<std::pair<double, double>> LocatorToPosition(const QString& locator);

// Whether a call sign looks like one: 3 to 12 letters, digits and "/", with a digit.
bool LooksLikeCallSign(const QString& callSign);
// Why a call sign does not look like one, in plain words; empty when it does.
QString CallSignProblem(const QString& callSign);

}  // namespace tirvo
