#pragma once
// Test helper: fills rectangles of an X server's root window with exact
// colours, whatever the server's pixel format.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace x11_test {

struct Fill {
  int x, y;
  unsigned width, height;
  std::array<std::uint8_t, 3> rgb;
};

inline unsigned long pixel_of(const Visual* v, std::array<std::uint8_t, 3> rgb) {
  auto place = [](unsigned long mask, std::uint8_t value) {
    if (!mask) return 0ul;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while ((mask >> (shift + bits)) & 1) ++bits;
    return (static_cast<unsigned long>(value) * ((1ul << bits) - 1) / 255) << shift;
  };
  return place(v->red_mask, rgb[0]) | place(v->green_mask, rgb[1]) | place(v->blue_mask, rgb[2]);
}

// False when the display cannot be opened.
inline bool paint_root(const std::string& display, const std::vector<Fill>& fills) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSetSubwindowMode(dpy, gc, IncludeInferiors);
  for (const auto& f : fills) {
    XSetForeground(dpy, gc, pixel_of(DefaultVisual(dpy, screen), f.rgb));
    XFillRectangle(dpy, root, gc, f.x, f.y, f.width, f.height);
  }
  XFreeGC(dpy, gc);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}

}  // namespace x11_test
