#pragma once
// The main window's colours, sizes and fonts, in one place. Lengths are
// logical pixels; colours are opaque 24-bit RGB.
#include <QColor>
#include <QFont>

namespace nuvoplenk::views {

namespace color {
inline const QColor ACCENT{0x22, 0x63, 0x47};
inline const QColor ACCENT_HOVER{0x17, 0x4b, 0x34};
inline const QColor INK{0x1c, 0x30, 0x28};
inline const QColor MUTED{0x66, 0x77, 0x6d};
inline const QColor BORDER{0xdc, 0xe4, 0xdb};
inline const QColor TINT{0xe8, 0xf1, 0xe8};
inline const QColor PAGE{0xf4, 0xf6, 0xf3};
inline const QColor SURFACE{0xff, 0xff, 0xff};
inline const QColor ROW_HOVER{0xf7, 0xfa, 0xf6};
inline const QColor SECONDARY_BACKGROUND{0xff, 0xf5, 0xf1};
inline const QColor SECONDARY_TEXT{0x9a, 0x3c, 0x32};
inline const QColor SECONDARY_BORDER{0xe9, 0xc7, 0xbd};
inline const QColor SECONDARY_HOVER{0xfd, 0xe9, 0xe2};
inline const QColor ERROR_BACKGROUND{0xff, 0xf1, 0xed};
inline const QColor ERROR_BORDER{0xe8, 0xc2, 0xb9};
inline const QColor ERROR_TEXT{0x8b, 0x33, 0x2a};
}  // namespace color

// Every text of the window is set in this family; the two built-in files
// supply the only weights the views use.
inline constexpr const char* FAMILY = "IBM Plex Sans";
inline constexpr int REGULAR = 400;
inline constexpr int SEMIBOLD = 600;
inline constexpr int ROOT_TEXT_SIZE = 15;

// The family at a pixel size and weight.
inline QFont ui_font(int pixel_size, int weight = REGULAR) {
  QFont font(QString::fromLatin1(FAMILY));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace nuvoplenk::views
