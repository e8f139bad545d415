// The idle-time query on GetLastInputInfo and GetTickCount.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/idle_time.hpp"

namespace {

using platform::idle_ms_from_ticks;
using platform::query_idle_ms;

// Both counters wrap every 2^32 ms (49.7 days); the difference is taken in
// 32 bits, so an input just before the wrap and a tick just after give the
// short idle time, not a negative or huge one.
TEST(WinIdleTime, ArithmeticAcrossTheWrap) {
  struct Case {
    std::uint32_t tick, last_input, idle;
  };
  const Case cases[] = {
      {5'000, 1'000, 4'000},
      {1'000, 1'000, 0},
      {0, 0, 0},
      {4, 0xFFFF'FFFAu, 10},            // input 6 ms before the wrap, tick 4 ms after
      {0, 0xFFFF'FFFFu, 1},             // tick exactly at the wrap
      {0xFFFF'FFFFu, 0, 0xFFFF'FFFFu},  // the longest idle time it can tell
      {0x0000'1000u, 0x8000'1000u, 0x8000'0000u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idle_ms_from_ticks(c.tick, c.last_input), c.idle)
        << "tick " << c.tick << ", last input " << c.last_input;
  }
}

// The real query succeeds and is the tick count minus the last input time:
// bracketed by the two counters read around it (wine may leave the last
// input at 0, which this still checks).
TEST(WinIdleTime, QueryIsTickCountMinusLastInput) {
  LASTINPUTINFO before{};
  before.cbSize = sizeof before;
  ASSERT_TRUE(GetLastInputInfo(&before));
  const DWORD t0 = GetTickCount();
  const auto idle = query_idle_ms();
  const DWORD t1 = GetTickCount();
  LASTINPUTINFO after{};
  after.cbSize = sizeof after;
  ASSERT_TRUE(GetLastInputInfo(&after));

  ASSERT_TRUE(idle.has_value());
  if (before.dwTime != after.dwTime) GTEST_SKIP() << "input arrived during the query";
  EXPECT_GE(*idle, idle_ms_from_ticks(t0, before.dwTime));
  EXPECT_LE(*idle, idle_ms_from_ticks(t1, before.dwTime));
  EXPECT_TRUE(platform::idle_time_supported());
}

}  // namespace
