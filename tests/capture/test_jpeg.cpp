// The bytes of the screenshot JPEG: its segments, tables and pixels.
#include "capture/jpeg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "capture/capture.hpp"
#include "capture/jpeg_reader.hpp"

namespace {

using capture::RgbImage;
using capture_test::read_segments;
using capture_test::Segment;

// JPEG Annex K.1 and K.2, natural (row-major) order.
constexpr std::array<int, 64> LUMA = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                      58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                      22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                      77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                      103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr std::array<int, 64> CHROMA = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Natural index of each zig-zag position: diagonals of equal row+column,
// odd ones walked downwards, even ones upwards.
std::array<int, 64> zigzag() {
  std::array<int, 64> z{};
  int k = 0;
  for (int s = 0; s < 15; ++s) {
    for (int i = 0; i <= s; ++i) {
      const int row = s % 2 ? i : s - i;
      const int col = s - row;
      if (row < 8 && col < 8) z[k++] = row * 8 + col;
    }
  }
  return z;
}

std::array<int, 64> scaled(const std::array<int, 64>& base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<int, 64> out{};
  for (int i = 0; i < 64; ++i) out[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
  return out;
}

RgbImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1u));
      p[2] = static_cast<std::uint8_t>((x + y) & 0xFF);
    }
  }
  return img;
}

int be16(const std::vector<std::uint8_t>& p, std::size_t i) { return p[i] << 8 | p[i + 1]; }

class JpegSegments : public ::testing::TestWithParam<int> {};

TEST_P(JpegSegments, BaselineJfifWithStandardTablesAndNothingElse) {
  const int quality = GetParam();
  auto jpeg = capture::encode_jpeg(gradient(37, 21), quality);
  ASSERT_TRUE(jpeg) << to_string(jpeg.error());
  auto segments = read_segments(*jpeg);
  ASSERT_TRUE(segments) << "not a well-formed marker sequence";

  // The order of kinds: SOI, APP0, DQT..., SOF0, DHT..., SOS, EOI.
  std::vector<std::uint8_t> kinds;
  for (const auto& s : *segments) {
    if (kinds.empty() || kinds.back() != s.marker) kinds.push_back(s.marker);
  }
  EXPECT_THAT(kinds, ::testing::ElementsAre(0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xDA, 0xD9));

  std::vector<std::array<int, 64>> qt(2);
  std::set<int> qt_seen;
  struct Huffman {
    std::vector<int> bits;
    std::vector<int> values;
  };
  std::map<int, Huffman> dht;  // class << 4 | id
  int sof = 0, sos = 0;
  for (const auto& s : *segments) {
    const auto& p = s.payload;
    switch (s.marker) {
      case 0xE0:
        ASSERT_EQ(p.size(), 14u);
        EXPECT_EQ(std::string(p.begin(), p.begin() + 5), std::string("JFIF\0", 5));
        EXPECT_EQ(p[5], 1);  // major
        EXPECT_EQ(p[6], 2);  // minor
        EXPECT_EQ(p[7], 0);  // units: aspect ratio only
        EXPECT_EQ(be16(p, 8), 1);
        EXPECT_EQ(be16(p, 10), 1);
        EXPECT_EQ(p[12], 0);  // no thumbnail
        EXPECT_EQ(p[13], 0);
        break;
      case 0xDB:
        for (std::size_t i = 0; i < p.size(); i += 65) {
          ASSERT_LE(i + 65, p.size());
          ASSERT_EQ(p[i] >> 4, 0) << "8-bit precision";
          const int id = p[i] & 15;
          ASSERT_LT(id, 2);
          EXPECT_TRUE(qt_seen.insert(id).second);
          const auto z = zigzag();
          for (int k = 0; k < 64; ++k) qt[id][z[k]] = p[i + 1 + k];
        }
        break;
      case 0xC0:
        ++sof;
        ASSERT_EQ(p.size(), 15u);
        EXPECT_EQ(p[0], 8);
        EXPECT_EQ(be16(p, 1), 21);
        EXPECT_EQ(be16(p, 3), 37);
        ASSERT_EQ(p[5], 3);
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(p[6 + 3 * c], c + 1);
          EXPECT_EQ(p[7 + 3 * c], 0x11) << "component " << c + 1 << " sampled 1x1";
          EXPECT_EQ(p[8 + 3 * c], c == 0 ? 0 : 1);
        }
        break;
      case 0xC4:
        for (std::size_t i = 0; i < p.size();) {
          Huffman h;
          const int key = p[i];
          std::size_t n = 0;
          for (int k = 0; k < 16; ++k) {
            h.bits.push_back(p[i + 1 + k]);
            n += p[i + 1 + k];
          }
          ASSERT_LE(i + 17 + n, p.size());
          h.values.assign(p.begin() + i + 17, p.begin() + i + 17 + n);
          EXPECT_TRUE(dht.emplace(key, h).second);
          i += 17 + n;
        }
        break;
      case 0xDA:
        ++sos;
        ASSERT_EQ(p.size(), 10u);
        EXPECT_EQ(p[0], 3);
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(p[1 + 2 * c], c + 1);
          EXPECT_EQ(p[2 + 2 * c], c == 0 ? 0x00 : 0x11);
        }
        EXPECT_EQ(p[7], 0);
        EXPECT_EQ(p[8], 63);
        EXPECT_EQ(p[9], 0);
        break;
    }
  }
  EXPECT_EQ(sof, 1);
  EXPECT_EQ(sos, 1);
  EXPECT_EQ(qt_seen, (std::set<int>{0, 1}));
  EXPECT_EQ(qt[0], scaled(LUMA, quality));
  EXPECT_EQ(qt[1], scaled(CHROMA, quality));

  // Annex K.3: the code length counts, and the values of the AC tables are
  // every run/size pair plus end-of-block and the 16-zero run.
  ASSERT_EQ(dht.size(), 4u);
  std::vector<int> dc_values(12);
  for (int i = 0; i < 12; ++i) dc_values[i] = i;
  EXPECT_THAT(dht[0x00].bits,
              ::testing::ElementsAre(0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(dht[0x00].values, dc_values);
  EXPECT_THAT(dht[0x01].bits,
              ::testing::ElementsAre(0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(dht[0x01].values, dc_values);
  EXPECT_THAT(dht[0x10].bits,
              ::testing::ElementsAre(0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d));
  EXPECT_THAT(dht[0x11].bits,
              ::testing::ElementsAre(0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77));
  std::set<int> ac_values{0x00, 0xF0};
  for (int run = 0; run < 16; ++run) {
    for (int size = 1; size <= 10; ++size) ac_values.insert(run << 4 | size);
  }
  for (int key : {0x10, 0x11}) {
    EXPECT_EQ(dht[key].values.size(), 162u);
    EXPECT_EQ(std::set<int>(dht[key].values.begin(), dht[key].values.end()), ac_values);
  }
  EXPECT_THAT(std::vector<int>(dht[0x10].values.begin(), dht[0x10].values.begin() + 8),
              ::testing::ElementsAre(0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12));
  EXPECT_THAT(std::vector<int>(dht[0x11].values.begin(), dht[0x11].values.begin() + 8),
              ::testing::ElementsAre(0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21));
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegSegments, ::testing::Values(60, 40, 25));

TEST(Jpeg, DecodesBackToThePictureWithFullColourResolution) {
  // Single-pixel colour detail survives only without chroma subsampling.
  RgbImage img(64, 16);
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = &img.pixels[(y * 64 + x) * 3];
      const bool left = x < 32;
      p[0] = left ? 220 : 20;
      p[1] = left ? 30 : 200;
      p[2] = left ? 40 : 60;
    }
  }
  auto jpeg = capture::encode_jpeg(img, 60);
  ASSERT_TRUE(jpeg);
  auto back = capture_test::decode(*jpeg);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, 64u);
  ASSERT_EQ(back->height, 16u);
  for (std::uint32_t x : {0u, 10u, 31u, 32u, 50u, 63u}) {
    for (std::uint32_t y : {0u, 8u, 15u}) {
      const std::uint8_t* got = &back->pixels[(y * 64 + x) * 3];
      const std::uint8_t* want = &img.pixels[(y * 64 + x) * 3];
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], 12) << "x=" << x << " y=" << y << " c=" << c;
      }
    }
  }
}

TEST(Jpeg, LowerQualityIsSmaller) {
  const RgbImage img = gradient(640, 360);
  auto q60 = capture::encode_jpeg(img, 60), q40 = capture::encode_jpeg(img, 40),
       q25 = capture::encode_jpeg(img, 25);
  ASSERT_TRUE(q60 && q40 && q25);
  EXPECT_GT(q60->size(), q40->size());
  EXPECT_GT(q40->size(), q25->size());
}

TEST(Jpeg, EmptyPictureIsRefusedWithTheEncodersMessage) {
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{0u, 0u}}) {
    auto jpeg = capture::encode_jpeg(RgbImage(w, h), 60);
    ASSERT_FALSE(jpeg) << w << "x" << h;
    EXPECT_FALSE(to_string(jpeg.error()).empty());
  }
}

}  // namespace
