// capture_source.h - A CW decoder's capture, followed as it is written, as a live source.
#pragma once

#include "frame_source.h"

namespace tirvo {

class CaptureFollower;
struct FollowedBeacon;

class CaptureSource : public LiveSource {
  Q_OBJECT

 public:
  // `quietMs`: how long the capture must be quiet before its last beacon is closed.
  explicit CaptureSource(QString path, QObject* parent = nullptr);

  QString Start() override;
  void Stop() override;
  QString Path() const override { return path_; }
  QString StateText() const override;
  bool StateIsProblem() const override;

  CaptureFollower* Follower() const { return follower_; }

 private:
  void Heard(const FollowedBeacon& beacon);

  QString path_;
  CaptureFollower* follower_;
};

}  // namespace tirvo
