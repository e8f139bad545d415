#include "platform/idle_time.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/xvfb.hpp"

namespace {

using platform::idle_ms_from_ticks;
using platform::X11IdleTime;

TEST(IdleTicks, DifferenceWrapsAt32Bits) {
  struct Case {
    std::uint32_t tick, last_input, idle;
  } cases[] = {
      {1'000, 400, 600},    {5, 0xFFFF'FFF0u, 21},  // the tick count wrapped since the last input
      {0, 1, 0xFFFF'FFFFu}, {0xFFFF'FFFFu, 0, 0xFFFF'FFFFu}, {77, 77, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_ms_from_ticks(c.tick, c.last_input), c.idle);
}

// Polls until the server's idle counter reaches `ms`; the counter runs on the
// server's clock, so this is the one wait the test cannot avoid.
std::uint32_t idle_at_least(X11IdleTime& idle, std::uint32_t ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto v = idle.query();
    if (!v || *v >= ms || std::chrono::steady_clock::now() > give_up) return v.value_or(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(X11IdleTime, SyntheticInputResetsTheIdleTime) {
  test_support::Xvfb x;
  ASSERT_TRUE(x.ok());
  X11IdleTime idle(x.display().c_str());
  ASSERT_TRUE(idle.available());

  ASSERT_EQ(x.run("xdotool mousemove 10 10"), 0);
  const std::uint32_t before = idle_at_least(idle, 200);
  ASSERT_GE(before, 200u);
  ASSERT_EQ(x.run("xdotool mousemove 40 30"), 0);
  const auto after = idle.query();
  ASSERT_TRUE(after);
  EXPECT_LT(*after, before);
}

TEST(X11IdleTime, ProcessWideQueryUsesDisplay) {
  // The process-wide connection opens on first use and stays, so its server
  // must outlive every run of this test in the program.
  static test_support::Xvfb x;
  ASSERT_TRUE(x.ok());
  ASSERT_EQ(setenv("DISPLAY", x.display().c_str(), 1), 0);
  EXPECT_TRUE(platform::query_idle_ms());
  EXPECT_TRUE(platform::idle_time_supported());
}

TEST(X11IdleTime, UnknownWithoutADisplay) {
  X11IdleTime bad(":65000");
  EXPECT_FALSE(bad.available());
  EXPECT_FALSE(bad.query());

  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  X11IdleTime none(nullptr);
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
  EXPECT_FALSE(none.query());
}

TEST(X11IdleTime, UnknownWithoutTheExtension) {
  test_support::Xvfb x("640x480x24", {"-extension", "MIT-SCREEN-SAVER"});
  ASSERT_TRUE(x.ok());
  X11IdleTime idle(x.display().c_str());
  EXPECT_FALSE(idle.available());
  EXPECT_FALSE(idle.query());
}

}  // namespace
