// info.cpp - Layout of the Info window.
#include "info.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QSvgRenderer>

#include "twips.h"

#include <cstring>

namespace tirvo {
namespace {

// Builds a fixed-size window from positions given in twips, fills in its texts and picture, and
// makes two of its labels act as links. The constructor creates the child widgets once, with the
// helpers here giving each label its name, place, font and colour. The two address labels have no
// click code of their own: the window is installed as their event filter, and eventFilter tells
// them apart by object name, so the names set and the names compared must stay the same. Escape
// closes the window, and each show centres it on its screen again.
QLabel* AddLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setFont(SansFont(8.25));
  return label;
}

// Starts from the widget's present palette, so just the text colour changes and what the label
// took over from the window, such as the white background, stays.
void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

QPixmap RenderPicture(const QSize& size) {
  QPixmap pixmap(size);
  // A new pixmap holds undefined pixels; without this fill, parts the drawing leaves uncovered
  // would show garbage instead of the window's white.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/tirvo/picture.svg"));
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

}  // namespace

QIcon Info::ProgramIcon() { return QIcon(QStringLiteral(":/tirvo/icon.svg")); }

Info::Info(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Info");
  setWindowTitle(tr("Info"));
  setWindowIcon(ProgramIcon());
  // CustomizeWindowHint switches off the default decorations, so just the ones listed are asked
  // for. Minimize and maximize buttons are left out, in keeping with the fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(TwipsToPixels(6615), TwipsToPixels(4065));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  const QRect pictureRect = TwipsRect(0, 480, 4500, 3495);
  auto* image = new QLabel(this);
  image->setObjectName("Image1");
  image->setGeometry(pictureRect);
  image->setPixmap(RenderPicture(pictureRect.size()));

  QLabel* title = AddLabel(this, "Label1", TwipsRect(120, 120, 5295, 375), QStringLiteral("TIRVO-2 CW Telemetry Decoder"));
  title->setFont(SansFont(13.5, true));
  SetTextColour(title, QColor(0, 64, 0));

  AddLabel(this, "Label3", TwipsRect(3120, 720, 3255, 255), QString::fromLatin1(kMakerCredit));
  QLabel* tag = AddLabel(this, "Label8", TwipsRect(3120, 960, 735, 255), QString::fromLatin1(kMakerTag));
  tag->setFont(SansFont(8.25, true));
  SetTextColour(tag, Qt::black);

  auto* versionBox = new QGroupBox(this);
  versionBox->setObjectName("Frame1");
  versionBox->setGeometry(TwipsRect(3240, 1320, 3135, 615));
  // These coordinates count from the corner of versionBox, since the label is its child and not
  // the window's.
  QLabel* version = AddLabel(versionBox, "Label2", TwipsRect(120, 240, 2895, 255), QString());
  version->setAlignment(Qt::AlignCenter);

  AddLabel(this, "Label6", TwipsRect(3720, 2040, 855, 255), QStringLiteral("Homepage:"));
  AddLabel(this, "Label7", TwipsRect(3720, 2400, 615, 255), QStringLiteral("e-mail:"));
  QFont link = SansFont(8.25);
  link.setUnderline(true);
  for (auto [name, top, text] : {std::tuple{"Label4", 2040, kHomePage}, std::tuple{"Label5", 2400, kEmail}}) {
    QLabel* address = AddLabel(this, name, TwipsRect(4680, top, 1815, 255), QString::fromLatin1(text));
    address->setFont(link);
    SetTextColour(address, QColor(0, 0, 255));
    // The address looks like a link, so it acts like one: a click opens the
    // browser or the mail program.
    address->setCursor(Qt::PointingHandCursor);
    // The tooltip comes from the same functions that a click uses, so what is shown and what is
    // opened cannot drift apart.
    address->setToolTip(std::strcmp(name, "Label4") == 0 ? HomePageUrl().toString() : EmailUrl().toString());
    address->installEventFilter(this);
  }

  // The window's load: the version line.
  version->setText(QStringLiteral("Version ") + QStringLiteral("0.1 BETA") + QStringLiteral("    (") +
                   QStringLiteral("April 18, 2012") + QStringLiteral(")"));
}

QUrl Info::HomePageUrl() { return QUrl(QStringLiteral("https://") + QLatin1String(kHomePage) + QStringLiteral("/")); }

QUrl Info::EmailUrl() { return QUrl(QStringLiteral("mailto:") + QLatin1String(kEmail)); }

void Info::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The event type is tested before the cast, as other events are not QMouseEvents. Returning true
// ends the handling of that click; the rest goes to the base class.
bool Info::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched->objectName() == QLatin1String("Label4")) {
      QDesktopServices::openUrl(HomePageUrl());
      return true;
    }
    if (watched->objectName() == QLatin1String("Label5")) {
      QDesktopServices::openUrl(EmailUrl());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// move() takes the corner of the frame, title bar included, so it is the frame that gets centred
// and not the inner area.
void Info::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (const QScreen* s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace tirvo
