// capture_source.cpp - What following a capture tells the session.
#include "capture_source.h"

#include <QFileInfo>

#include "station/capture_follower.h"

namespace tirvo {

// Turns what a capture follower reports into the signals of a live source. Beacons are repacked by
// Heard(), restarts and replaced files also give a note for the user, and arriving text is passed
// straight on. The file's state is kept only in the follower, so the state text and the problem
// flag are worked out from it at each call.
CaptureSource::CaptureSource(QString path, QObject* parent)
    : LiveSource(parent), path_(std::move(path)), follower_(new CaptureFollower(this)) {
  connect(follower_, &CaptureFollower::beaconReceived, this, &CaptureSource::Heard);
  connect(follower_, &CaptureFollower::restarted, this, [this] {
    emit restarted();
    emit event(tr("The capture started again from its beginning."));
  });
  connect(follower_, &CaptureFollower::fileStateChanged, this, [this](CaptureFollower::FileState state) {
    if (state == CaptureFollower::FileState::kReplaced) {
      emit event(tr("%1 was replaced by a new file; following the new one.").arg(QFileInfo(path_).fileName()));
    }
    // Sent for a replaced file too, after its note, since the state text depends on the file
    // state.
    emit stateChanged();
  });
  connect(follower_, &CaptureFollower::textArrived, this, &LiveSource::activity);
}

QString CaptureSource::Start() { return follower_->Start(path_); }

void CaptureSource::Stop() { follower_->Stop(); }

QString CaptureSource::StateText() const {
  const QString name = QFileInfo(path_).fileName();
  if (follower_->State() == CaptureFollower::FileState::kMissing) {
    return tr("%1 was deleted; waiting for it to come back").arg(name);
  }
  return tr("Following %1").arg(name);
}

bool CaptureSource::StateIsProblem() const { return follower_->State() == CaptureFollower::FileState::kMissing; }

// Leaves utcMs, measures and heardBy unset, and certain at its default of true: doubt about the
// characters travels in garbled alone.
void CaptureSource::Heard(const FollowedBeacon& beacon) {
  HeardBeacon heard;
  heard.frame = beacon.frame;
  heard.text = beacon.text;
  heard.time = beacon.time;
  heard.place = beacon.line;
  heard.garbled = beacon.garbled;
  emit beaconHeard(heard);
}

}  // namespace tirvo
