#pragma once
// The main window's colours, sizes and fonts, in one place. Lengths are
// logical pixels; colours are opaque 24-bit RGB.
#include <QColor>
#include <QFont>

namespace nuvoplenk::views {

namespace color {
inline const QColor accent{0x22, 0x63, 0x47};
inline const QColor accent_hover{0x17, 0x4b, 0x34};
inline const QColor ink{0x1c, 0x30, 0x28};
inline const QColor muted{0x66, 0x77, 0x6d};
inline const QColor border{0xdc, 0xe4, 0xdb};
inline const QColor tint{0xe8, 0xf1, 0xe8};
inline const QColor page{0xf4, 0xf6, 0xf3};
inline const QColor surface{0xff, 0xff, 0xff};
inline const QColor row_hover{0xf7, 0xfa, 0xf6};
inline const QColor secondary_background{0xff, 0xf5, 0xf1};
inline const QColor secondary_text{0x9a, 0x3c, 0x32};
inline const QColor secondary_border{0xe9, 0xc7, 0xbd};
inline const QColor secondary_hover{0xfd, 0xe9, 0xe2};
inline const QColor error_background{0xff, 0xf1, 0xed};
inline const QColor error_border{0xe8, 0xc2, 0xb9};
inline const QColor error_text{0x8b, 0x33, 0x2a};
}  // namespace color

// Every text of the window is set in this family; the two built-in files
// supply the only weights the views use.
inline constexpr const char* kFamily = "IBM Plex Sans";
inline constexpr int kRegular = 400;
inline constexpr int kSemibold = 600;
inline constexpr int kRootTextSize = 15;

// The family at a pixel size and weight.
inline QFont ui_font(int pixel_size, int weight = kRegular) {
  QFont font(QString::fromLatin1(kFamily));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace nuvoplenk::views
