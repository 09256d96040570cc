// test_small_screen.cpp - The window on a screen smaller than itself (1920x1080 at 200 %):
// every control stays reachable, and at a size where it fits nothing changes.
#include <QtTest>

#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "ui/form1.h"

using namespace tirvo;

class TestSmallScreen : public QObject {
  Q_OBJECT

 private slots:
  void everyControlStaysReachable() {
    // CTest runs this program with a 1920x1080 screen at a scale factor of 2.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.height() < 659, "the screen must be smaller than the window for this test");
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(screen.contains(w.frameGeometry()));
    auto* scroll = qobject_cast<QScrollArea*>(w.centralWidget());
    QVERIFY(scroll);
    QCOMPARE(scroll->objectName(), QString("ClientScroll"));
    // The client area keeps its size and layout inside the scroll area.
    QCOMPARE(scroll->widget()->size(), QSize(778, 613));
    // The status line stays on the window, and the navigator and counter can be scrolled into view.
    QVERIFY(w.rect().contains(w.statusBar()->geometry()));
    for (const char* name : {"HScroll1", "Text2", "Text7"}) {
      QWidget* control = w.findChild<QWidget*>(name);
      scroll->ensureWidgetVisible(control);
      const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
      QVERIFY2(scroll->viewport()->rect().contains(shown), name);
    }
  }
};

QTEST_MAIN(TestSmallScreen)
#include "test_small_screen.moc"
