#pragma once
// Sums and differences of 64-bit instants and durations that stop at the
// ends of the range instead of overflowing. The service's numbers come from
// outside: a far-past or far-future one gives an extreme result, never
// undefined behaviour.
#include <cstdint>
#include <limits>

namespace nuvoplenk {

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace nuvoplenk
