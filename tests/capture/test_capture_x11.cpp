// The whole screenshot from a private X server: monitors read, ordered,
// scaled and encoded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture/capture.hpp"
#include "capture/jpeg_reader.hpp"
#include "platform/x11_paint.hpp"
#include "support/xvfb.hpp"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& display) {
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~ScopedDisplay() { setenv("DISPLAY", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

void expect_near(const capture::RgbImage& img, std::uint32_t x, std::uint32_t y, Rgb want) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], want[c], 6) << "x=" << x << " y=" << y;
}

TEST(CaptureX11, StackedMonitorsComeOutSideBySideUpperFirst) {
  test_support::Xvfb server("1920x1080x24");
  ASSERT_TRUE(server.ok());
  // The lower monitor is made first, so the server lists it first.
  ASSERT_EQ(server.run("xrandr --setmonitor Low 1920/508x540/143+0+540 screen >/dev/null"), 0);
  ASSERT_EQ(server.run("xrandr --setmonitor Up 1920/508x540/143+0+0 none >/dev/null"), 0);
  ASSERT_TRUE(x11_test::paint_root(
      server.display(), {{0, 0, 1920, 540, {255, 0, 0}}, {0, 540, 1920, 540, {0, 0, 255}}}));
  ScopedDisplay scoped(server.display());

  auto jpeg = capture::capture_screenshot();
  ASSERT_TRUE(jpeg) << to_string(jpeg.error());
  EXPECT_LE(jpeg->size(), capture::MAX_SCREENSHOT_BYTES);
  auto img = capture_test::decode(*jpeg);
  ASSERT_TRUE(img);
  // 3,840 x 540 side by side, narrowed to 2,560 x 360.
  ASSERT_EQ(img->width, 2560u);
  ASSERT_EQ(img->height, 360u);
  expect_near(*img, 10, 10, {255, 0, 0});
  expect_near(*img, 1270, 350, {255, 0, 0});
  expect_near(*img, 1290, 10, {0, 0, 255});
  expect_near(*img, 2550, 350, {0, 0, 255});
}

TEST(CaptureX11, NoDisplayIsAListingError) {
  ScopedDisplay scoped(":987654");
  auto jpeg = capture::capture_screenshot();
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().contexts(), std::vector<std::string>{"list screens"});
  EXPECT_EQ(to_string(jpeg.error()), "list screens: cannot open the X display \":987654\"");
}

}  // namespace
