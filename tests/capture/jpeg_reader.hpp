#pragma once
// Test helpers: walk a JPEG's segments and decode it back to RGB.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "capture/image.hpp"

namespace capture_test {

struct Segment {
  std::uint8_t marker = 0;            // the byte after 0xFF
  std::vector<std::uint8_t> payload;  // without the length field
};

// The segments in file order; the entropy-coded data after SOS is skipped
// up to the next marker that is not a stuffed zero or a restart.
inline std::optional<std::vector<Segment>> read_segments(const std::vector<std::uint8_t>& b) {
  std::vector<Segment> out;
  std::size_t i = 0;
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[i + 1];
    i += 2;
    if (m == 0xD8 || m == 0xD9) {
      out.push_back({m, {}});
      if (m == 0xD9) return i == b.size() ? std::optional(out) : std::nullopt;
      continue;
    }
    if (i + 2 > b.size()) return std::nullopt;
    const std::size_t len = std::size_t{b[i]} << 8 | b[i + 1];
    if (len < 2 || i + len > b.size()) return std::nullopt;
    out.push_back({m, std::vector<std::uint8_t>(b.begin() + i + 2, b.begin() + i + len)});
    i += len;
    if (m == 0xDA) {
      while (i + 1 < b.size() &&
             !(b[i] == 0xFF && b[i + 1] != 0x00 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))) {
        ++i;
      }
    }
  }
  return std::nullopt;
}

struct Jump {
  jpeg_error_mgr pub;
  std::jmp_buf buf;
};

inline void jump_on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<Jump*>(c->err)->buf, 1); }

// Decodes to RGB; nullopt when libjpeg refuses the data.
inline std::optional<capture::RgbImage> decode(const std::vector<std::uint8_t>& bytes) {
  static jpeg_decompress_struct d;  // static: nothing with a destructor between setjmp and longjmp
  static Jump err;
  static capture::RgbImage out;
  out = capture::RgbImage();
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_on_error;
  if (setjmp(err.buf)) {
    jpeg_destroy_decompress(&d);
    return std::nullopt;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  out = capture::RgbImage(d.output_width, d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.pixels.data() + std::size_t{d.output_scanline} * d.output_width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

}  // namespace capture_test
