// network_decode.cpp - From the network's observations to the recordings a pass decode combines.
#include "network_decode.h"

#include <QDir>
#include <QStandardPaths>

#include "decode_finish.h"
#include "pass_decode.h"
#include "platform/interrupt.h"
#include "station/satnogs_network.h"

namespace tirvo {

// Turns a satellite and a time span into recordings on disk, then hands them to RunPassDecode as
// if they had been named on the command line. The fetch's outcome is checked in order: stopped,
// failed, nothing to decode; each returns before any output is opened. options.network must be
// set, since it is dereferenced unchecked.
int RunNetworkDecode(const DecodeOptions& options, std::FILE* errors) {
  platform::ClearInterrupt();
  platform::CatchInterrupts();
  const NetworkOptions& n = *options.network;
  NetworkPassRequest request;
  request.server = n.server;
  request.noradId = n.noradId;
  request.fromMs = n.fromMs;
  request.toMs = n.toMs;
  request.token = n.token;
  request.timeoutMs = n.timeoutMs;
  request.cacheFolder = !n.cache.isEmpty()
                            ? n.cache
                            : QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("satnogs"));
  request.say = [errors](const QString& text) { Say(errors, text); };
  // An interrupt noticed here comes back as pass.stopped, which gives 130 rather than the 1 of an
  // error.
  request.stop = [] { return platform::Interrupted(); };
  const NetworkPass pass = FetchNetworkPass(request);
  if (pass.stopped) {
    Say(errors, QStringLiteral("interrupted while fetching the observations; nothing written"));
    return 130;
  }
  if (!pass.error.isEmpty()) {
    Say(errors, pass.error);
    return 1;
  }
  if (pass.recordings.isEmpty()) {
    Say(errors, pass.listed == 0 ? QStringLiteral("no observation of NORAD %1 in the span").arg(n.noradId)
                                 : QStringLiteral("none of the %1 observations had audio to decode").arg(pass.listed));
    return 1;
  }
  DecodeOptions files = options;
  files.network.reset();
  // The list is not empty by now, as constFirst requires; recordings a, b, c become input a and
  // moreInputs b, c.
  files.input = pass.recordings.constFirst();
  files.moreInputs = pass.recordings.mid(1);
  // A single recording is still decoded on the road the others take, for the same columns.
  const int status = RunPassDecode(files, errors);
  if (pass.skipped > 0) {
    Say(errors, QStringLiteral("%1 of the %2 observations were skipped").arg(pass.skipped).arg(pass.listed));
    // Only a clean decode becomes 4: with 2 of 5 skipped, a status of 3 stays 3.
    if (status == 0) return 4;
  }
  return status;
}

}  // namespace tirvo
