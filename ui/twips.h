// twips.h - The one conversion from the layout's twips to Qt's logical pixels.
//
// The window's layout is drawn up in twips, 15 to a pixel at 96 dots per inch.
// Qt scales logical pixels for high-DPI screens itself.
#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>
#include <cmath>

namespace tirvo {

inline int TwipsToPixels(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

inline QRect TwipsRect(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

// "MS Sans Serif" of the layout: the platform's sans-serif at the given size.
// Liberation Sans comes first among the substitutes: its narrower letters fit
// the captions into the widths the layout gives them.
inline QFont SansFont(double points, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// "Courier New" of the layout: a monospace face at the given size.
inline QFont MonoFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(points);
  return font;
}

}  // namespace tirvo
