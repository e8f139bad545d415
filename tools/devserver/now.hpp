#pragma once
// The service's clock: whole milliseconds since the Unix epoch, UTC.
#include <chrono>
#include <cstdint>

namespace devserver {

inline std::int64_t now_ms() {
  return std::chrono::floor<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace devserver
