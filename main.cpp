// main.cpp - Starts the TIRVO-2 beacon decoder: one application, one main window.
#include <QApplication>

#include "ui/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  tirvo::Form1 window;
  window.show();
  return app.exec();
}
