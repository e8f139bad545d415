// Screen capture on GDI: the monitors as the system lists them, and their
// pixels as 8-bit RGBA, rows top to bottom.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screens.hpp"

namespace {

struct Layout {
  std::int32_t x, y;
  std::uint32_t width, height;
  bool operator==(const Layout&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Layout& l) {
  return os << l.width << "x" << l.height << (l.x < 0 ? "" : "+") << l.x << (l.y < 0 ? "" : "+")
            << l.y;
}

// The layout the test's display was set up with, "WxH+X+Y" separated by
// spaces (scripts/test-windows.sh sets it); empty when unknown.
std::vector<Layout> expected_layout() {
  std::vector<Layout> out;
  const char* env = std::getenv("NUVOPLENK_EXPECT_MONITORS");
  if (!env) return out;
  std::istringstream in(env);
  std::string item;
  while (in >> item) {
    Layout l{};
    char x_sep = 0, sign_x = 0, sign_y = 0;
    std::istringstream part(item);
    part >> l.width >> x_sep >> l.height >> sign_x >> l.x >> sign_y >> l.y;
    if (!part || x_sep != 'x') {
      ADD_FAILURE() << "bad NUVOPLENK_EXPECT_MONITORS item: " << item;
      return {};
    }
    if (sign_x == '-') l.x = -l.x;
    if (sign_y == '-') l.y = -l.y;
    out.push_back(l);
  }
  return out;
}

TEST(WinScreens, ListsEveryMonitorWithPositionAndSize) {
  auto monitors = platform::list_monitors();
  ASSERT_TRUE(monitors) << to_string(monitors.error());
  ASSERT_FALSE(monitors->empty());
  EXPECT_EQ(monitors->size(), static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS)));

  std::vector<Layout> seen;
  for (const auto& monitor : *monitors) {
    auto x = monitor->x();
    auto y = monitor->y();
    auto image = monitor->capture();
    ASSERT_TRUE(x) << to_string(x.error());
    ASSERT_TRUE(y) << to_string(y.error());
    ASSERT_TRUE(image) << to_string(image.error());
    ASSERT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4);
    // Screen pixels have no transparency.
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
      ASSERT_EQ(image->pixels[i], 255) << "pixel " << i / 4;
    }
    seen.push_back({*x, *y, image->width, image->height});
  }

  const auto expected = expected_layout();
  if (!expected.empty()) {
    EXPECT_EQ(seen, expected);
  } else {
    // Without a known layout, at least the primary monitor is the one at the
    // origin with the primary screen's size.
    const Layout primary{0, 0, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                         static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))};
    EXPECT_NE(std::find(seen.begin(), seen.end(), primary), seen.end());
  }
}

// A window of two known colours, one above the other, that stays on top.
class PaintedWindow {
 public:
  static constexpr COLORREF TOP = RGB(200, 40, 10);
  static constexpr COLORREF BOTTOM = RGB(10, 120, 230);

  PaintedWindow(int x, int y, int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PaintedWindow::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NuvoPlenkTestPaint";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, x, y,
                            width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd_) return;
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd_);
  }
  ~PaintedWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  explicit operator bool() const { return hwnd_ != nullptr; }

  // Lets the window system handle what is queued (painting, mapping).
  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    GdiFlush();
  }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      RECT top = r, bottom = r;
      top.bottom = bottom.top = r.top + (r.bottom - r.top) / 2;
      HBRUSH a = CreateSolidBrush(TOP);
      HBRUSH b = CreateSolidBrush(BOTTOM);
      FillRect(dc, &top, a);
      FillRect(dc, &bottom, b);
      DeleteObject(a);
      DeleteObject(b);
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
};

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "rgba(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}
Rgba pixel(const platform::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
Rgba rgba(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c), 255}; }

// Every monitor that shows the window shows its colours at the window's
// place on that monitor.
TEST(WinScreens, CapturesWhatIsOnScreen) {
  // Placed off the origin, so that a capture that loses the window's offset
  // or turns the rows upside down sees other colours.
  constexpr int X = 40, Y = 30, W = 200, H = 100;
  PaintedWindow window(X, Y, W, H);
  ASSERT_TRUE(window) << GetLastError();
  const POINT top_point{X + W / 2, Y + H / 4};
  const POINT bottom_point{X + W / 2, Y + 3 * H / 4};

  auto monitors = platform::list_monitors();
  ASSERT_TRUE(monitors) << to_string(monitors.error());

  // The window reaches the screen asynchronously (under wine through the X
  // server), so the window system gets a bounded number of rounds.
  std::vector<std::string> mismatches;
  for (int round = 0; round < 50; ++round) {
    PaintedWindow::pump();
    mismatches.clear();
    int showing = 0;
    for (const auto& monitor : *monitors) {
      const std::int32_t mx = monitor->x().value(), my = monitor->y().value();
      auto image = monitor->capture();
      ASSERT_TRUE(image) << to_string(image.error());
      auto inside = [&](POINT p) {
        return p.x >= mx && p.y >= my && p.x < mx + std::int64_t(image->width) &&
               p.y < my + std::int64_t(image->height);
      };
      if (!inside(top_point) || !inside(bottom_point)) continue;
      ++showing;
      const Rgba top = pixel(*image, top_point.x - mx, top_point.y - my);
      const Rgba bottom = pixel(*image, bottom_point.x - mx, bottom_point.y - my);
      if (top != rgba(PaintedWindow::TOP) || bottom != rgba(PaintedWindow::BOTTOM)) {
        std::ostringstream text;
        text << "monitor at " << mx << "," << my << ": top " << top << ", bottom " << bottom;
        mismatches.push_back(text.str());
      }
    }
    ASSERT_GT(showing, 0) << "no monitor shows the window";
    if (mismatches.empty()) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  for (const auto& m : mismatches) ADD_FAILURE() << m;
}

}  // namespace
