// satnogs_network.h - The SatNOGS network's observations of a satellite in a span: listed through its API, their audio downloaded once into a cache.
//
// The observations API answers a JSON list a page at a time, the next page
// named in a `Link: <...>; rel="next"` header. Each observation's audio (its
// `payload`, Ogg Vorbis) is kept in the cache folder under SatNOGS's own
// name, `satnogs_<id>_<start>.ogg`, so that its start is known from its name
// as for any recording downloaded by hand. Anonymous clients are limited to
// about 60 requests an hour: a 429 is waited out as its Retry-After says,
// and nothing is asked twice.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tirvo {

// The public network, for --network without --network-server.
inline constexpr char kSatnogsNetworkServer[] = "https://network.satnogs.org";

struct NetworkObservation {
  std::int64_t id = 0;
  QString start, end;  // ISO 8601, UTC
  std::int64_t startMs = 0;
  int groundStation = 0;
  QString stationName;
  double latitude = 0, longitude = 0, altitude = 0;
  QString status;
  QString payload;  // the audio's URL; empty when it has none
};

// One page of the observations API. nullopt, with `error` in plain words,
// when it is not a JSON list of observations; an entry without an id or a
// start time it can be placed by is left out.
std::optional<std::vector<NetworkObservation>> ParseObservations(const QByteArray& json, QString& error);

// The URL of the next page from a Link header, or empty.
QString NextPageUrl(const QByteArray& linkHeader);

// The cache's name for an observation's audio: SatNOGS's own.
QString ObservationFileName(const NetworkObservation& o);

struct NetworkPassRequest {
  QString server = QString::fromLatin1(kSatnogsNetworkServer);
  int noradId = 0;
  std::int64_t fromMs = 0, toMs = 0;  // the span, UTC
  QString token;                      // sent as "Authorization: Token ..."; never written anywhere
  QString cacheFolder;                // created when missing
  int timeoutMs = 30000;              // a request with nothing received for this long is given up
  std::function<void(const QString&)> say;       // each step and each skip, in a line
  std::function<bool()> stop;                    // true ends the run at once
  // How far the downloads are: observations done of those listed (0 of N
  // once the list is in).
  std::function<void(int done, int listed)> advanced;
};

struct NetworkPass {
  QStringList recordings;  // the downloaded audio, in the cache
  int listed = 0;          // observations in the span
  int skipped = 0;         // listed but without usable audio
  QString error;           // the listing failed: nothing to decode
  bool stopped = false;
};

// Lists the span's observations and downloads each one's audio that the
// cache does not hold yet. Runs its own event loop: call it off a window's
// thread.
NetworkPass FetchNetworkPass(const NetworkPassRequest& request);

}  // namespace tirvo
