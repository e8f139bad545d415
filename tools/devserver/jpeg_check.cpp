#include "jpeg_check.hpp"

#include <cstddef>
#include <cstdint>

namespace devserver {

std::optional<JpegSize> jpeg_size(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::size_t n = bytes.size();
  if (n < 4 || at(0) != 0xFF || at(1) != 0xD8 || at(n - 2) != 0xFF || at(n - 1) != 0xD9) {
    return std::nullopt;
  }
  std::size_t i = 2;
  while (i < n) {
    if (at(i) != 0xFF) return std::nullopt;
    while (i < n && at(i) == 0xFF) ++i;  // fill bytes
    if (i >= n) return std::nullopt;
    const std::uint8_t marker = at(i++);
    // Markers without a length: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // EOI or a scan before any frame header: no picture size to be had.
    if (marker == 0xD9 || marker == 0xDA || marker == 0xD8 || marker == 0x00) return std::nullopt;
    if (i + 2 > n) return std::nullopt;
    const std::size_t length = (std::size_t{at(i)} << 8) | at(i + 1);
    if (length < 2 || i + length > n) return std::nullopt;
    // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC).
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8) return std::nullopt;
      const int height = (at(i + 3) << 8) | at(i + 4);
      const int width = (at(i + 5) << 8) | at(i + 6);
      if (width == 0 || height == 0) return std::nullopt;
      return JpegSize{width, height};
    }
    i += length;
  }
  return std::nullopt;
}

}  // namespace devserver
