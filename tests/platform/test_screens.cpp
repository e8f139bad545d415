// Monitors and their pixels from a private X server with a RandR monitor
// layout of several monitors.
#include "platform/screens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/x11_paint.hpp"
#include "support/xvfb.hpp"

namespace {

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, WHITE{255, 255, 255},
    BLACK{0, 0, 0};

Rgb at(const platform::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

struct Expected {
  int x, y;
  std::uint32_t w, h;
};

// One server per pixel depth: 24 bits (32 a pixel) and 16 bits (5-6-5).
class Screens : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test_support::Xvfb>("3840x1080x" + std::to_string(GetParam()));
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    // Two side by side (the first replaces the server's own monitor), and one
    // that reaches past the right and bottom edges of the root window.
    ASSERT_EQ(server_->run("xrandr --setmonitor L 1920/508x1080/286+0+0 screen >/dev/null"), 0);
    ASSERT_EQ(server_->run("xrandr --setmonitor R 1920/508x1080/286+1920+0 none >/dev/null"), 0);
    ASSERT_EQ(server_->run("xrandr --setmonitor C 1000/264x600/159+3400+700 none >/dev/null"), 0);
    ASSERT_TRUE(x11_test::paint_root(server_->display(), {{0, 0, 1920, 1080, RED},
                                                          {1920, 0, 1920, 1080, GREEN},
                                                          {100, 200, 10, 20, BLUE},
                                                          {3400, 700, 440, 380, WHITE}}));
    saved_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server_->display().c_str(), 1);
  }
  void TearDown() override { setenv("DISPLAY", saved_display_.c_str(), 1); }

  std::unique_ptr<test_support::Xvfb> server_;
  std::string saved_display_;
};

TEST_P(Screens, EveryMonitorWithItsPositionAndPixels) {
  auto monitors = platform::list_monitors();
  ASSERT_TRUE(monitors) << to_string(monitors.error());
  ASSERT_EQ(monitors->size(), 3u);

  std::map<int, Expected> by_x;
  std::map<int, platform::RgbaImage> images;
  for (const auto& m : *monitors) {
    auto x = m->x(), y = m->y();
    ASSERT_TRUE(x && y);
    auto img = m->capture();
    ASSERT_TRUE(img) << to_string(img.error());
    ASSERT_EQ(img->pixels.size(), std::size_t{img->width} * img->height * 4);
    by_x[*x] = {*x, *y, img->width, img->height};
    images[*x] = std::move(*img);
  }
  ASSERT_EQ(by_x.size(), 3u);
  auto expect_rect = [&](int x, int y, std::uint32_t w, std::uint32_t h) {
    ASSERT_TRUE(by_x.count(x)) << x;
    EXPECT_EQ(by_x[x].y, y);
    EXPECT_EQ(by_x[x].w, w);
    EXPECT_EQ(by_x[x].h, h);
  };
  expect_rect(0, 0, 1920, 1080);
  expect_rect(1920, 0, 1920, 1080);
  expect_rect(3400, 700, 1000, 600);

  const auto& left = images[0];
  EXPECT_EQ(at(left, 0, 0), RED);
  EXPECT_EQ(at(left, 1919, 1079), RED);
  EXPECT_EQ(at(left, 100, 200), BLUE);
  EXPECT_EQ(at(left, 109, 219), BLUE);
  EXPECT_EQ(at(left, 110, 219), RED);
  EXPECT_EQ(at(left, 109, 220), RED);
  EXPECT_EQ(left.pixels[3], 255) << "opaque";

  const auto& right = images[1920];
  EXPECT_EQ(at(right, 0, 0), GREEN);
  EXPECT_EQ(at(right, 1479, 699), GREEN);
  EXPECT_EQ(at(right, 1480, 700), WHITE);

  // What lies beyond the root window is black.
  const auto& clipped = images[3400];
  EXPECT_EQ(at(clipped, 0, 0), WHITE);
  EXPECT_EQ(at(clipped, 439, 379), WHITE);
  EXPECT_EQ(at(clipped, 440, 0), BLACK);
  EXPECT_EQ(at(clipped, 0, 380), BLACK);
  EXPECT_EQ(at(clipped, 999, 599), BLACK);
}

TEST_P(Screens, CapturesAgainAfterTheScreenChanges) {
  auto monitors = platform::list_monitors();
  ASSERT_TRUE(monitors);
  ASSERT_TRUE(x11_test::paint_root(server_->display(), {{0, 0, 3840, 1080, BLUE}}));
  for (const auto& m : *monitors) {
    auto img = m->capture();
    ASSERT_TRUE(img);
    EXPECT_EQ(at(*img, 0, 0), BLUE);
  }
}

// Screenshots may be taken on several threads at once, the first ones of
// the process among them (each test runs in a process of its own). Under
// the leak checker of the sanitizer build, what the X libraries set up on
// first use must not be lost to a race.
TEST_P(Screens, SeveralCapturesAtOnce) {
  constexpr int THREADS = 4;
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  std::vector<int> captured(THREADS, 0);
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto monitors = platform::list_monitors();
      if (!monitors) return;
      for (const auto& m : *monitors) captured[i] += m->capture() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(captured, std::vector<int>(THREADS, 3));
}

INSTANTIATE_TEST_SUITE_P(Depths, Screens, ::testing::Values(24, 16));

TEST(ScreensWithoutDisplay, ListingFailsWithTheDisplayName) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":987654", 1);
  auto monitors = platform::list_monitors();
  setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_FALSE(monitors);
  EXPECT_EQ(to_string(monitors.error()), "cannot open the X display \":987654\"");
}

}  // namespace
