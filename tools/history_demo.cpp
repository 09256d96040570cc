// history_demo.cpp - A year of made-up passes in a station database, and the README's picture of the History window.
//
// Usage: tirvo_history_demo DATABASE [PICTURE.png | --show]
// Fills DATABASE with a year of synthetic passes when it holds no frame, and
// with PICTURE renders the History window on it offscreen: the battery
// voltage over the year, with a red and an amber bound. With --show it opens
// the main window and its History window on DATABASE, to be used by hand.
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "station/station_database.h"
#include "tools/synthetic_history.h"
#include "ui/form1.h"
#include "ui/history_window.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATABASE [PICTURE.png]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  {
    auto db = tirvo::StationDatabase::Open(path);
    if (!db.ok()) {
      std::fprintf(stderr, "%s\n", db.error.message.c_str());
      return 1;
    }
    if (db.value->FrameCount().value == 0) {
      const auto added = tirvo::AddSyntheticPasses(*db.value, tirvo::SyntheticPlan{});
      if (!added.ok()) {
        std::fprintf(stderr, "%s\n", added.error.message.c_str());
        return 1;
      }
      std::printf("%lld frames stored in %s\n", added.value, path.c_str());
    }
    if (argc < 3) return 0;
    if (std::string(argv[2]) == "--show") {
      QApplication app(argc, argv);
      tirvo::Form1 form;
      auto* history = new tirvo::HistoryWindow(QString::fromStdString(path), &form);
      QObject::connect(history, &tirvo::HistoryWindow::frameChosen, &form, &tirvo::Form1::OpenStoredFrame);
      form.show();
      form.HistoryCommand();
      history->move(0, 0);
      return app.exec();
    }
    tirvo::ChannelLimits limits;
    limits.channel = 6;
    limits.amberLow = 3.95;
    limits.redLow = 3.9;
    db.value->SetLimits(limits);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tirvo::HistoryWindow window(QString::fromStdString(path));
  window.resize(1100, 760);
  window.show();
  window.SetChannel(6);
  window.SetSpan(tirvo::HistoryWindow::Span::kEverything);
  QTest::qWait(200);
  return window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
