// screenshots.cpp - Renders the README's pictures of the window offscreen, so they can be made again after any change.
//
// Usage: tirvo_screenshots SAMPLE_LOG OUT_DIR [SUFFIX]
// Loads a copy of the sample log (the header file lands beside the copy),
// shows frame 12 with the battery voltage charted, and writes
// main-window<SUFFIX>.png and info-window<SUFFIX>.png.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "ui/form1.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SAMPLE_LOG OUT_DIR [SUFFIX]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString sample = QString::fromLocal8Bit(argv[1]);
  const QDir out(QString::fromLocal8Bit(argv[2]));
  const QString suffix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

  QTemporaryDir work;
  const QString log = work.filePath(QFileInfo(sample).fileName());
  if (!QFile::copy(sample, log)) {
    std::fprintf(stderr, "cannot copy %s\n", argv[1]);
    return 1;
  }

  tirvo::Form1 window;
  window.show();
  window.OpenLog(log);
  window.WaitForLoad();
  window.findChild<QScrollBar*>("HScroll1")->setValue(12);
  QTest::mouseClick(window.findChild<QRadioButton*>("Option1(6)"), Qt::LeftButton, {}, QPoint(8, 8));
  QTest::qWait(200);  // let the chart lay out its axes before the picture is taken
  bool saved = window.grab().save(out.filePath("main-window" + suffix + ".png"));

  window.findChild<QAction*>("MnuInfo")->trigger();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "Info" && top->isVisible()) {
      QTest::qWait(100);
      saved = top->grab().save(out.filePath("info-window" + suffix + ".png")) && saved;
    }
  }
  return saved ? 0 : 1;
}
