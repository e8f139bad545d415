#pragma once
// Recognising an uploaded screenshot as a JPEG and reading its size in pixels
// from its frame header, without decoding it.
#include <optional>
#include <string_view>

namespace devserver {

struct JpegSize {
  int width = 0;
  int height = 0;
};

// The picture's size when `bytes` is a JPEG: it starts with SOI, its segments
// are well formed up to a frame header (SOFn) that comes before the first
// scan, and it ends with EOI. None otherwise.
std::optional<JpegSize> jpeg_size(std::string_view bytes);

}  // namespace devserver
