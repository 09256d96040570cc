// main.cpp - Starts the TIRVO-2 beacon decoder: the command line, or one application with one main window.
#include <QApplication>
#include <QTimer>

#include "cli/command_line.h"
#include "platform/console.h"
#include "ui/close_on_interrupt.h"
#include "ui/form1.h"

int main(int argc, char* argv[]) {
  // Decided before any application object: the command line needs no display.
  if (tirvo::WantsCommandLine(argc, argv)) {
    tirvo::platform::UseParentConsole();
    return tirvo::RunCommandLine(argc, argv);
  }
  QApplication app(argc, argv);
  // Where the station's settings and the queue of frames to share are kept.
  QCoreApplication::setOrganizationName(QStringLiteral("tirvo2-decoder"));
  QCoreApplication::setApplicationName(QStringLiteral("tirvo2-decoder"));
  tirvo::Form1 window;
  window.show();
  tirvo::CloseOnInterrupt(&window);
  // "tirvo2-decoder FILE", as the desktop's Open With passes it: opened as
  // File > Open would, once the window is up.
  if (const auto file = tirvo::FileToOpen(QCoreApplication::arguments())) {
    QTimer::singleShot(0, &window, [&window, path = *file] { window.OpenLog(path); });
  }
  return app.exec();
}
