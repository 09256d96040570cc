// network_pass_source.cpp - The network's audio fetched on the pass's own thread, then heard and combined as recordings opened together are.
#include "network_pass_source.h"

#include <QDateTime>
#include <algorithm>

namespace tirvo {
namespace {

// Downloads the audio of a span's observations, then hands the files to a PassSource that hears
// and stores them. Progress runs twice, first in observations fetched, then in milliseconds of
// audio. Until the second stage pass_ is null, and the accessors that rest on it give the title or
// nothing. The messages of the download are gathered under a lock, so Said can be called while Run
// goes on.
constexpr long long kPerObservation = 1000;

QString Utc(std::int64_t ms, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(format);
}

}  // namespace

NetworkPassSource::NetworkPassSource(NetworkPassRequest request) : request_(std::move(request)) {
  // No slash in it: the window shows what it reads as a file's name.
  const QString day = QStringLiteral("yyyy-MM-dd"), time = QStringLiteral("HH:mm");
  // A span within one day ends in the time alone, as 11:00; one from 23:50 to 00:10 crosses
  // midnight UTC and repeats the date at its end.
  const bool sameDay = Utc(request_.fromMs, day) == Utc(request_.toMs, day);
  title_ = QStringLiteral("SatNOGS network: NORAD %1, %2 %3 to %4 UTC")
               .arg(request_.noradId)
               .arg(Utc(request_.fromMs, day), Utc(request_.fromMs, time),
                    sameDay ? Utc(request_.toMs, time) : Utc(request_.toMs, day + QLatin1Char(' ') + time));
}

QStringList NetworkPassSource::Said() const {
  std::lock_guard<std::mutex> hold(saidLock_);
  return said_;
}

BatchOutcome NetworkPassSource::Run(TelemetryStore& store, LogPassProgress& progress) {
  BatchOutcome outcome;
  // The hooks go on a copy, because they refer to `progress`, which need not outlive this call.
  NetworkPassRequest request = request_;
  request.stop = [&progress] { return progress.cancel.load(std::memory_order_relaxed); };
  request.say = [this](const QString& text) {
    std::lock_guard<std::mutex> hold(saidLock_);
    said_ << text;
  };
  request.advanced = [this, &progress](int done, int listed) {
    // Seven observations listed make a size of 7000, and three done make 3000. With none listed
    // the size is 1, never zero.
    size_.store(std::max(1LL, listed * kPerObservation), std::memory_order_relaxed);
    progress.bytesRead.store(done * kPerObservation, std::memory_order_relaxed);
  };
  const NetworkPass fetched = FetchNetworkPass(request);
  if (fetched.stopped) {
    outcome.cancelled = true;
    return outcome;
  }
  if (!fetched.error.isEmpty()) {
    outcome.error = fetched.error;
    return outcome;
  }
  if (fetched.recordings.isEmpty()) {
    outcome.error = fetched.listed == 0 ? QStringLiteral("No observation of NORAD %1 in the span.").arg(request_.noradId)
                                        : QStringLiteral("None of the %1 observations had audio to decode.").arg(fetched.listed);
    return outcome;
  }
  QString openError;
  pass_ = PassSource::Open(fetched.recordings, openError);
  if (!pass_) {
    outcome.error = openError;
    return outcome;
  }
  // The unit changes here: a count left at 7000 would pass for seven seconds already heard.
  progress.bytesRead.store(0, std::memory_order_relaxed);
  size_.store(pass_->Size(), std::memory_order_relaxed);
  outcome = pass_->Run(store, progress);
  // Added after the pass has run, since its outcome replaces the whole of this one.
  if (fetched.skipped > 0) {
    QStringList skipped;
    for (const QString& line : Said())
      if (line.contains(QLatin1String(" skipped: "))) skipped << line;
    outcome.note = QStringLiteral("%1 of the %2 observations were skipped:\n%3")
                        .arg(fetched.skipped)
                        .arg(fetched.listed)
                        .arg(skipped.join(QLatin1Char('\n')));
  }
  return outcome;
}

}  // namespace tirvo
