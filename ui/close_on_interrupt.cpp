// close_on_interrupt.cpp - Polling the interrupt noted by the platform layer from the window's event loop.
#include "close_on_interrupt.h"

#include <QTimer>
#include <QWidget>

#include "platform/interrupt.h"

namespace tirvo {

void CloseOnInterrupt(QWidget* window) {
  platform::CatchInterrupts();
  // A signal handler may do almost nothing; the event loop looks for what it noted.
  auto* timer = new QTimer(window);
  QObject::connect(timer, &QTimer::timeout, window, [window] {
    if (!platform::Interrupted()) return;
    platform::ClearInterrupt();
    window->close();
  });
  timer->start(250);
}

}  // namespace tirvo
