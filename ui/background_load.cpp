// background_load.cpp - The log pass's thread.
#include "background_load.h"

#include <QMetaObject>

namespace tirvo {

BackgroundLoad::BackgroundLoad(std::unique_ptr<LogReader> reader, const TelemetryStore& start, QObject* parent)
    : QObject(parent), reader_(std::move(reader)), size_(reader_->Size()), store_(start) {
  thread_ = std::thread([this] {
    outcome_ = DecodeLog(*reader_, store_, &progress_);
    // Queued to this object's thread; dropped if the object is gone by then.
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
  });
}

BackgroundLoad::~BackgroundLoad() {
  Cancel();
  Wait();
}

void BackgroundLoad::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tirvo
