// Composing the screenshot from captured screens: order, sizes, scaling,
// the quality steps and the errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "capture/capture.hpp"
#include "capture/jpeg.hpp"
#include "capture/jpeg_reader.hpp"

namespace {

using capture::CapturedScreen;
using capture::RgbImage;
using nuvoplenk::Error;
using nuvoplenk::Result;

using Rgb = std::array<std::uint8_t, 3>;

RgbImage filled(std::uint32_t w, std::uint32_t h, Rgb c) {
  RgbImage img(w, h);
  for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = c[0];
    img.pixels[i + 1] = c[1];
    img.pixels[i + 2] = c[2];
  }
  return img;
}

Rgb at(const RgbImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
  return {p[0], p[1], p[2]};
}

constexpr Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, BLACK{0, 0, 0};

CapturedScreen screen(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, Rgb c) {
  return {x, y, filled(w, h, c)};
}

// The colour at the middle of each screen-wide band, left to right.
std::vector<Rgb> bands(const RgbImage& canvas, std::initializer_list<std::uint32_t> widths) {
  std::vector<Rgb> out;
  std::uint32_t left = 0;
  for (auto w : widths) {
    out.push_back(at(canvas, left + w / 2, 0));
    left += w;
  }
  return out;
}

TEST(LimitScreenHeight, ScalesOnlyWhatIsTallerThan720Rows) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  for (auto c :
       {Case{1920, 1080, 1280, 720}, Case{1366, 768, 1280, 720}, Case{2560, 1440, 1280, 720},
        Case{1000, 700, 1000, 700}, Case{1280, 720, 1280, 720}, Case{100, 100'000, 1, 720}}) {
    const RgbImage out = capture::limit_screen_height(filled(c.w, c.h, {10, 120, 250}));
    EXPECT_EQ(out.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.want_h) << c.w << "x" << c.h;
    ASSERT_EQ(out.pixels.size(), std::size_t{out.width} * out.height * 3);
    // A plain colour stays that colour: the weights of each sample add up to one.
    EXPECT_EQ(at(out, out.width - 1, out.height - 1), (Rgb{10, 120, 250}));
  }
}

TEST(LimitScreenHeight, UnscaledImageIsUntouched) {
  RgbImage img = filled(1000, 700, RED);
  img.pixels[12345] = 7;
  EXPECT_EQ(capture::limit_screen_height(img).pixels, img.pixels);
}

TEST(ScaleTriangle, AveragesNeighboursWhenShrinking) {
  // Alternating white and black columns halved give mid grey, not every
  // other column (which nearest-neighbour would keep).
  RgbImage stripes(64, 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 64; x += 2) {
      for (int c = 0; c < 3; ++c) stripes.pixels[(y * 64 + x) * 3 + c] = 255;
    }
  }
  const RgbImage half = capture::scale_triangle(stripes, 32, 4);
  for (std::uint32_t x = 1; x < 31; ++x) EXPECT_NEAR(at(half, x, 2)[0], 128, 1) << x;

  // A step from black to white becomes a ramp a few pixels wide.
  RgbImage step(16, 1);
  for (std::uint32_t x = 8; x < 16; ++x) {
    for (int c = 0; c < 3; ++c) step.pixels[x * 3 + c] = 255;
  }
  const RgbImage quarter = capture::scale_triangle(step, 4, 1);
  EXPECT_LT(at(quarter, 0, 0)[0], 20);
  EXPECT_GT(at(quarter, 1, 0)[0], 20);
  EXPECT_LT(at(quarter, 2, 0)[0], 235);
  EXPECT_GT(at(quarter, 3, 0)[0], 235);
}

RgbImage noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  RgbImage img(w, h);
  for (auto& b : img.pixels)
    b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  return img;
}

TEST(ScaleTriangle, VectorCodeGivesThePortableBytes) {
  // Odd sizes reach the ends of rows, where the vector loops hand over;
  // reductions beyond 2x have more than four taps a sample, narrow rows too
  // few pixels for any vector load.
  struct Case {
    std::uint32_t w, h, to_w, to_h;
  };
  for (auto c :
       {Case{1920, 1080, 1280, 720}, Case{3840, 720, 2560, 480}, Case{2560, 1440, 1280, 720},
        Case{5120, 9, 1279, 2}, Case{37, 23, 5, 7}, Case{17, 3, 16, 2}, Case{6, 1000, 1, 9},
        Case{7, 2, 6, 2}, Case{2, 2, 1, 1}, Case{300, 5, 299, 5}, Case{5, 300, 5, 7},
        Case{3, 3, 8, 8}, Case{101, 4, 203, 3}}) {
    const RgbImage src = noise(c.w, c.h, c.w * 31 + c.to_w);
    const RgbImage plain = capture::scale_triangle(src, c.to_w, c.to_h, capture::Simd::Portable);
    ASSERT_EQ(plain.pixels.size(), std::size_t{c.to_w} * c.to_h * 3);
    for (auto simd : capture::supported_simd()) {
      const RgbImage fast = capture::scale_triangle(src, c.to_w, c.to_h, simd);
      ASSERT_EQ(fast.width, c.to_w);
      ASSERT_EQ(fast.height, c.to_h);
      EXPECT_EQ(fast.pixels, plain.pixels) << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h
                                           << " simd " << static_cast<int>(simd);
    }
  }
}

TEST(ComposeCanvas, GivesTheBytesOfTheStepByStepCanvas) {
  // The canvas is made row by row, straight from the screens; it must be
  // exactly the picture of the plain steps: each screen limited to 720 rows,
  // pasted on black, the whole then narrowed to 2,560 columns.
  const auto reference = [](std::vector<CapturedScreen> screens) {
    std::vector<RgbImage> limited;
    std::uint32_t width = 0, height = 0;
    for (auto& s : screens) {
      RgbImage img = s.image;
      if (img.height > 720) {
        const auto w = std::max<std::uint64_t>(std::uint64_t{img.width} * 720 / img.height, 1);
        img = capture::scale_triangle(img, static_cast<std::uint32_t>(w), 720,
                                      capture::Simd::Portable);
      }
      width += img.width;
      height = std::max(height, img.height);
      limited.push_back(std::move(img));
    }
    RgbImage canvas(width, height);
    std::size_t left = 0;
    for (const auto& img : limited) {
      for (std::uint32_t y = 0; y < img.height; ++y) {
        std::copy_n(img.pixels.begin() + std::size_t{y} * img.width * 3, img.width * 3,
                    canvas.pixels.begin() + (std::size_t{y} * width * 3 + left));
      }
      left += img.width * 3;
    }
    if (width <= 2560) return canvas;
    const auto h = std::max<std::uint64_t>(std::uint64_t{height} * 2560 / width, 1);
    return capture::scale_triangle(canvas, 2560, static_cast<std::uint32_t>(h),
                                   capture::Simd::Portable);
  };
  struct Case {
    std::string name;
    std::vector<std::array<std::uint32_t, 2>> sizes;  // already in x order
  };
  for (const auto& c : std::vector<Case>{
           {"three full HD, narrowed", {{1920, 1080}, {1920, 1080}, {1920, 1080}}},
           {"mixed heights, narrowed", {{2000, 1440}, {700, 600}, {1366, 768}}},
           {"one tall and one short, not narrowed", {{1000, 2000}, {1280, 700}}},
           {"unscaled, just wider than the limit", {{1281, 720}, {1280, 719}}},
           {"screens without pixels: a black column, then nothing",
            {{0, 900}, {0, 500}, {2600, 100}}},
           {"the tallest screen has no columns", {{1200, 300}, {0, 700}}},
       }) {
    std::vector<CapturedScreen> screens;
    std::int32_t x = 0;
    for (auto [w, h] : c.sizes) {
      screens.push_back({x, 0, noise(w, h, w + h)});
      x += static_cast<std::int32_t>(w);
    }
    const RgbImage want = reference(screens);
    const RgbImage got = capture::compose_canvas(std::move(screens));
    ASSERT_EQ(got.width, want.width) << c.name;
    ASSERT_EQ(got.height, want.height) << c.name;
    EXPECT_TRUE(got.pixels == want.pixels) << c.name;
  }
}

TEST(ComposeCanvas, OrdersScreensByXThenYStably) {
  struct Case {
    std::string name;
    std::vector<CapturedScreen> screens;
    std::vector<Rgb> want;
  };
  std::vector<Case> cases;
  cases.push_back({"left of the origin comes first",
                   {screen(0, 0, 100, 50, RED), screen(-1920, 0, 100, 50, GREEN)},
                   {GREEN, RED}});
  cases.push_back({"stacked: upper first",
                   {screen(0, 0, 100, 50, RED), screen(0, -1080, 100, 50, GREEN)},
                   {GREEN, RED}});
  cases.push_back(
      {"same place keeps the platform's order",
       {screen(5, 5, 100, 50, RED), screen(5, 5, 100, 50, GREEN), screen(5, 5, 100, 50, BLUE)},
       {RED, GREEN, BLUE}});
  cases.push_back({"x before y",
                   {screen(10, -500, 100, 50, RED), screen(-10, 900, 100, 50, GREEN),
                    screen(10, -600, 100, 50, BLUE)},
                   {GREEN, BLUE, RED}});
  for (auto& c : cases) {
    const std::size_t n = c.screens.size();
    const RgbImage canvas = capture::compose_canvas(std::move(c.screens));
    ASSERT_EQ(canvas.width, 100 * n) << c.name;
    ASSERT_EQ(canvas.height, 50u) << c.name;
    EXPECT_EQ(bands(canvas, {100, 100, 100}).size() >= n, true);
    std::vector<Rgb> got = bands(canvas, {100, 100, 100});
    got.resize(n);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ComposeCanvas, LowerScreenLeavesBlackRowsBelowIt) {
  std::vector<CapturedScreen> s;
  s.push_back(screen(0, 0, 1280, 720, RED));
  s.push_back(screen(1280, 0, 800, 600, GREEN));
  const RgbImage canvas = capture::compose_canvas(std::move(s));
  ASSERT_EQ(canvas.width, 2080u);
  ASSERT_EQ(canvas.height, 720u);
  EXPECT_EQ(at(canvas, 1279, 719), RED);
  EXPECT_EQ(at(canvas, 1280, 0), GREEN);
  EXPECT_EQ(at(canvas, 2079, 599), GREEN);
  for (std::uint32_t y = 600; y < 720; ++y) {
    ASSERT_EQ(at(canvas, 1280, y), BLACK) << y;
    ASSERT_EQ(at(canvas, 2079, y), BLACK) << y;
  }
}

TEST(ComposeCanvas, ThreeFullHdScreensAreNarrowedTo2560) {
  std::vector<CapturedScreen> s;
  s.push_back(screen(3840, 0, 1920, 1080, BLUE));
  s.push_back(screen(0, 0, 1920, 1080, RED));
  s.push_back(screen(1920, 0, 1920, 1080, GREEN));
  const RgbImage canvas = capture::compose_canvas(std::move(s));
  ASSERT_EQ(canvas.width, 2560u);
  ASSERT_EQ(canvas.height, 480u);
  // Each screen is a third of the width; its middle keeps its colour.
  EXPECT_EQ(bands(canvas, {853, 854, 853}), (std::vector<Rgb>{RED, GREEN, BLUE}));
  EXPECT_EQ(at(canvas, 0, 479), RED);
  EXPECT_EQ(at(canvas, 2559, 0), BLUE);
}

TEST(ComposeCanvas, NarrowTallScreenBecomesOnePixelWide) {
  std::vector<CapturedScreen> s;
  s.push_back(screen(0, 0, 100, 100'000, GREEN));
  const RgbImage canvas = capture::compose_canvas(std::move(s));
  EXPECT_EQ(canvas.width, 1u);
  EXPECT_EQ(canvas.height, 720u);
  EXPECT_EQ(at(canvas, 0, 719), GREEN);
}

// The encoder seam: each call is recorded and answered with `sizes[i]` bytes.
struct FakeEncoder {
  std::vector<std::size_t> sizes;
  std::vector<int> qualities;
  std::optional<int> fail_at;
  capture::JpegEncoder fn() {
    return [this](const RgbImage&, int q) -> Result<std::vector<std::uint8_t>> {
      qualities.push_back(q);
      if (fail_at == q) return nuvoplenk::unexpected(Error::message("encoder broke"));
      return std::vector<std::uint8_t>(sizes.at(qualities.size() - 1),
                                       static_cast<std::uint8_t>(q));
    };
  }
};

std::vector<CapturedScreen> one_screen() {
  std::vector<CapturedScreen> s;
  s.push_back(screen(0, 0, 16, 16, RED));
  return s;
}

TEST(ComposeScreenshot, FirstQualityWithin1900000BytesWins) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::vector<int> want_tried;
    int want_quality;  // 0: too large
  };
  for (const auto& c : {
           Case{{1'900'000}, {60}, 60},
           Case{{1'900'001, 1'900'000}, {60, 40}, 40},
           Case{{2'500'000, 2'000'000, 1'899'999}, {60, 40, 25}, 25},
           Case{{3'000'000, 2'000'000, 1'900'001}, {60, 40, 25}, 0},
       }) {
    FakeEncoder enc;
    enc.sizes = c.sizes;
    auto jpeg = capture::compose_screenshot(one_screen(), enc.fn());
    EXPECT_EQ(enc.qualities, c.want_tried);
    if (c.want_quality == 0) {
      ASSERT_FALSE(jpeg);
      EXPECT_EQ(to_string(jpeg.error()), "the screenshot is too large to upload");
      EXPECT_TRUE(jpeg.error().contexts().empty());
    } else {
      ASSERT_TRUE(jpeg);
      EXPECT_EQ(jpeg->front(), c.want_quality);
      EXPECT_EQ(jpeg->size(), c.sizes.back());
    }
  }
}

TEST(ComposeScreenshot, EncoderFailureStopsWithoutTryingLowerQualities) {
  FakeEncoder enc;
  enc.sizes = {1'900'001, 1'900'001, 10};
  enc.fail_at = 40;
  auto jpeg = capture::compose_screenshot(one_screen(), enc.fn());
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(to_string(jpeg.error()), "encode the screenshot: encoder broke");
  EXPECT_EQ(enc.qualities, (std::vector<int>{60, 40}));
}

TEST(ComposeScreenshot, EmptyCanvasIsAnEncodingError) {
  std::vector<CapturedScreen> s;
  s.push_back({0, 0, RgbImage(0, 300)});
  auto jpeg = capture::compose_screenshot(std::move(s), capture::encode_jpeg);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().contexts(), std::vector<std::string>{"encode the screenshot"});
}

TEST(ComposeScreenshot, OneLargeMonitorGivesA1280x720Jpeg) {
  std::vector<CapturedScreen> s;
  s.push_back(screen(0, 0, 2560, 1440, {200, 100, 50}));
  auto jpeg = capture::compose_screenshot(std::move(s), capture::encode_jpeg);
  ASSERT_TRUE(jpeg) << to_string(jpeg.error());
  auto img = capture_test::decode(*jpeg);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1280u);
  EXPECT_EQ(img->height, 720u);
  const Rgb mid = at(*img, 640, 360);
  EXPECT_NEAR(mid[0], 200, 4);
  EXPECT_NEAR(mid[1], 100, 4);
  EXPECT_NEAR(mid[2], 50, 4);
}

TEST(ComposeScreenshot, ThreeFullHdScreensDecodeSideBySide) {
  std::vector<CapturedScreen> s;
  s.push_back(screen(1920, 0, 1920, 1080, GREEN));
  s.push_back(screen(3840, 0, 1920, 1080, BLUE));
  s.push_back(screen(0, 0, 1920, 1080, RED));
  auto jpeg = capture::compose_screenshot(std::move(s), capture::encode_jpeg);
  ASSERT_TRUE(jpeg);
  auto img = capture_test::decode(*jpeg);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 2560u);
  ASSERT_EQ(img->height, 480u);
  const std::vector<Rgb> got = bands(*img, {853, 854, 853});
  const std::vector<Rgb> want{RED, GREEN, BLUE};
  for (std::size_t i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], want[i][c], 6) << i << "/" << c;
  }
}

// Monitor doubles for the failure paths.
struct FakeMonitor : platform::Monitor {
  std::optional<std::int32_t> px, py;
  Result<platform::RgbaImage> pixels;
  FakeMonitor(std::optional<std::int32_t> x, std::optional<std::int32_t> y,
              Result<platform::RgbaImage> p)
      : px(x), py(y), pixels(std::move(p)) {}
  Result<std::int32_t> x() const override {
    if (px) return *px;
    return nuvoplenk::unexpected(Error::message("no x"));
  }
  Result<std::int32_t> y() const override {
    if (py) return *py;
    return nuvoplenk::unexpected(Error::message("no y"));
  }
  Result<platform::RgbaImage> capture() const override { return pixels; }
};

platform::RgbaImage rgba(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  platform::RgbaImage img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    img.pixels.insert(img.pixels.end(), c.begin(), c.end());
  return img;
}

capture::MonitorLister lister(std::function<platform::MonitorList()> make) {
  return [make] { return Result<platform::MonitorList>(make()); };
}

TEST(CaptureScreens, KeepsPlatformOrderDropsAlphaAndZeroesUnreadablePositions) {
  auto screens = capture::capture_screens(lister([] {
    platform::MonitorList l;
    l.push_back(std::make_unique<FakeMonitor>(1920, std::nullopt, rgba(2, 1, {1, 2, 3, 4})));
    l.push_back(std::make_unique<FakeMonitor>(std::nullopt, -5, rgba(1, 2, {9, 8, 7, 0})));
    return l;
  }));
  ASSERT_TRUE(screens);
  ASSERT_EQ(screens->size(), 2u);
  EXPECT_EQ((*screens)[0].x, 1920);
  EXPECT_EQ((*screens)[0].y, 0);
  EXPECT_EQ((*screens)[0].image.pixels, (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ((*screens)[1].x, 0);
  EXPECT_EQ((*screens)[1].y, -5);
  EXPECT_EQ((*screens)[1].image.width, 1u);
  EXPECT_EQ((*screens)[1].image.height, 2u);
  EXPECT_EQ((*screens)[1].image.pixels, (std::vector<std::uint8_t>{9, 8, 7, 9, 8, 7}));
}

TEST(CaptureScreenshot, Errors) {
  FakeEncoder never;
  struct Case {
    std::string name;
    capture::MonitorLister list;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"listing fails",
       [] {
         return Result<platform::MonitorList>(nuvoplenk::unexpected(Error::message("no display")));
       },
       "list screens: no display"},
      {"no monitors", lister([] { return platform::MonitorList{}; }), "no screens to capture"},
      {"second monitor fails", lister([] {
         platform::MonitorList l;
         l.push_back(std::make_unique<FakeMonitor>(0, 0, rgba(4, 4, {1, 1, 1, 1})));
         l.push_back(std::make_unique<FakeMonitor>(
             4, 0, nuvoplenk::unexpected(Error::message("BadMatch"))));
         return l;
       }),
       "capture a screen: BadMatch"},
  };
  for (const auto& c : cases) {
    auto jpeg = capture::capture_screenshot(c.list, never.fn());
    ASSERT_FALSE(jpeg) << c.name;
    EXPECT_EQ(to_string(jpeg.error()), c.want) << c.name;
  }
  EXPECT_TRUE(never.qualities.empty());
}

}  // namespace
