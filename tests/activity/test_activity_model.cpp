// The tracker against a plain reference written for clarity, not speed: a
// std::map of blocks and 128-bit arithmetic for every bound, so that no
// shortcut of the real one (flat storage, overflow-free rewrites of the
// bounds, the back-of-vector fast path) is shared with it. Random runs mix
// clocks set back and forward, idle times on every edge, settings changes
// and every operation, and compare each result and the whole state.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "activity/activity_tracker.hpp"

// Readable failures: values, not bytes.
namespace plenk_client {
void PrintTo(const ActivityBlock& b, std::ostream* os) {
  *os << "{" << b.block_at << ", " << b.active_seconds << ", " << b.tracked_seconds << "}";
}
}  // namespace plenk_client
namespace nuvoplenk::activity {
void PrintTo(const BlockCounts& c, std::ostream* os) {
  *os << "{" << c.active << ", " << c.samples << "}";
}
void PrintTo(const ScreenshotPlan& p, std::ostream* os) {
  *os << "{" << p.block_at << ", " << p.due_at << ", " << p.taken << "}";
}
void PrintTo(const ScreenshotDue& e, std::ostream* os) { *os << "ScreenshotDue{" << e.at << "}"; }
void PrintTo(const IdleEnded& e, std::ostream* os) {
  *os << "IdleEnded{" << e.from << ", " << e.to << "}";
}
}  // namespace nuvoplenk::activity

namespace {

using nuvoplenk::activity::ActivityTracker;
using nuvoplenk::activity::BlockCounts;
using nuvoplenk::activity::IdleEnded;
using nuvoplenk::activity::ScreenshotDue;
using nuvoplenk::activity::ScreenshotPlan;
using nuvoplenk::activity::TrackerEvents;
using plenk_client::ActivityBlock;
using plenk_client::TrackingSettings;

using i128 = __int128;
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t T = 2'833'334LL * 600'000;  // a block start in November 2023

// The signed 64-bit difference of a time and an unsigned idle time.
std::int64_t minus_idle(std::int64_t now, std::uint64_t idle) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - idle);
}

struct Model {
  std::optional<std::int64_t> idle_since;
  std::optional<ScreenshotPlan> plan;
  std::map<std::int64_t, BlockCounts> blocks;
  std::int64_t last_flush = I64_MIN;
  TrackingSettings settings;

  TrackerEvents sample(std::int64_t now, bool known, std::uint64_t idle, std::uint64_t random) {
    TrackerEvents out;
    const std::int64_t rem = static_cast<std::int64_t>(((i128{now} % 600'000) + 600'000) % 600'000);
    const std::int64_t block = now - rem;

    if (known) {
      BlockCounts& c = blocks[block];
      if (c.samples < 600) {
        c.samples += 1;
        if (idle <= 1'499) c.active += 1;
      }
    }

    if (settings.screenshots) {
      if (!plan || plan->block_at != block) {
        const std::uint64_t left = static_cast<std::uint64_t>(600'000 - rem);
        plan = ScreenshotPlan{block, now + static_cast<std::int64_t>(random % left), false};
      }
      if (!plan->taken && now >= plan->due_at) {
        plan->taken = true;
        out.push_back(ScreenshotDue{now});
      }
    }

    if (!known) return out;
    if (settings.idle_minutes) {
      const std::int64_t widened = *settings.idle_minutes;
      const std::uint64_t threshold = static_cast<std::uint64_t>(widened * 60'000);
      if (idle >= threshold) {
        if (!idle_since) idle_since = minus_idle(now, idle);
        return out;
      }
    }
    if (idle_since) {
      out.push_back(IdleEnded{*idle_since, minus_idle(now, idle)});
      idle_since.reset();
    }
    return out;
  }

  void prune(std::int64_t now) {
    std::erase_if(blocks, [&](const auto& e) { return i128{e.first} < i128{now} - 172'200'000; });
  }

  std::vector<ActivityBlock> copy() const {
    std::vector<ActivityBlock> out;
    for (const auto& [at, c] : blocks) out.push_back({at, c.active, c.samples});
    return out;
  }

  std::optional<std::vector<ActivityBlock>> due_blocks(std::int64_t now, bool force) {
    prune(now);
    if (blocks.empty()) return std::nullopt;
    i128 since = i128{now} - last_flush;
    if (since > I64_MAX) since = I64_MAX;
    if (since < I64_MIN) since = I64_MIN;
    if (!force && since < 60'000) return std::nullopt;
    last_flush = now;
    return copy();
  }

  std::vector<ActivityBlock> all_blocks(std::int64_t now) {
    prune(now);
    if (blocks.empty()) return {};
    last_flush = now;
    return copy();
  }

  void remove_range(std::int64_t from, std::int64_t to) {
    std::erase_if(blocks,
                  [&](const auto& e) { return e.first >= from && i128{e.first} + 600'000 <= to; });
  }
};

void expect_same_state(const ActivityTracker& t, const Model& m) {
  EXPECT_EQ(t.idle_since(), m.idle_since);
  EXPECT_EQ(t.plan(), m.plan);
  EXPECT_EQ(t.last_flush(), m.last_flush);
  EXPECT_EQ(t.settings(), m.settings);
  ASSERT_EQ(t.block_count(), m.blocks.size());
  for (const auto& [at, c] : m.blocks) EXPECT_EQ(t.counts(at), c) << "block " << at;
}

TEST(ActivityTrackerModel, AgreesWithTheReferenceOnRandomRuns) {
  std::mt19937_64 rng(7'2024);
  auto pick = [&](auto... values) {
    const std::int64_t all[] = {static_cast<std::int64_t>(values)...};
    return all[rng() % sizeof...(values)];
  };
  auto random_settings = [&] {
    std::optional<std::int32_t> limit;
    if (rng() % 4 != 0)
      limit =
          static_cast<std::int32_t>(pick(0, 1, 1, 10, -1, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max(), 71'582));
    return TrackingSettings{.activity = true, .screenshots = rng() % 3 != 0, .idle_minutes = limit};
  };

  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const TrackingSettings first = random_settings();
    auto t = ActivityTracker::create("c", first);
    Model m;
    m.settings = first;
    std::int64_t now = pick(T, 0, -3 * 600'000, T + 599'999) + static_cast<std::int64_t>(rng() % 5);

    int burst = 0;
    for (int step = 0; step < 2'000; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step << " now " << now);
      const auto r = rng() % 1'000;
      if (burst == 0 && r == 0) burst = 800;
      if (burst > 0) {
        --burst;  // fast ticks, so that a block fills up
        now += static_cast<std::int64_t>(rng() % 700);
      } else if (r < 850)
        now += 1'000 + static_cast<std::int64_t>(rng() % 5) - 2;
      else if (r < 950)
        now += static_cast<std::int64_t>(rng() % 400'000);
      else if (r < 980)
        now -= static_cast<std::int64_t>(rng() % 7'200'000);  // clock set back
      else
        now += static_cast<std::int64_t>(rng() % (60 * 3'600'000LL));  // asleep for hours

      const std::uint64_t threshold =
          m.settings.idle_minutes
              ? static_cast<std::uint64_t>(std::int64_t{*m.settings.idle_minutes} * 60'000)
              : 600'000;
      std::uint64_t idle;
      switch (rng() % 9) {
        case 0:
          idle = 1'499;
          break;
        case 1:
          idle = 1'500;
          break;
        case 2:
          idle = threshold - 1;
          break;
        case 3:
          idle = threshold;
          break;
        case 4:
          idle = threshold + 1;
          break;
        case 5:
          idle = std::numeric_limits<std::uint32_t>::max();
          break;
        case 6:
          idle = rng() % 3'000;
          break;
        default:
          idle = rng() % (std::uint64_t{1} << (rng() % 33));
          break;
      }
      const std::uint64_t random = rng() % 8 == 0 ? rng() % 3 : rng();
      const bool known = rng() % 10 != 0;
      ASSERT_EQ(t.sample(now, known, idle, random), m.sample(now, known, idle, random));

      // No removals during a burst, or the block would seldom fill up.
      const auto op = burst > 0 ? rng() % 17 : rng() % 100;
      if (op < 15) {
        const bool force = rng() % 4 == 0;
        std::int64_t at = now + static_cast<std::int64_t>(rng() % 3) - 1;
        if (rng() % 2 == 0 && m.last_flush > I64_MIN && m.last_flush < now)
          at = m.last_flush + pick(59'999, 60'000);
        EXPECT_EQ(t.due_blocks(at, force), m.due_blocks(at, force));
      } else if (op < 17) {
        EXPECT_EQ(t.all_blocks(now), m.all_blocks(now));
      } else if (op < 19) {
        const auto s = random_settings();
        t.set_settings(s);
        m.settings = s;
      } else if (op < 21 && !m.blocks.empty()) {
        auto it = m.blocks.begin();
        std::advance(it, rng() % m.blocks.size());
        const std::int64_t at = it->first + pick(0, 0, 1, -1);
        t.remove_block(at);
        m.blocks.erase(at);
      } else if (op < 23) {
        // On and around block edges, sometimes reversed or empty.
        std::int64_t edge = now - static_cast<std::int64_t>(rng() % 3'000'000);
        if (!m.blocks.empty() && rng() % 2 == 0) {
          auto it = m.blocks.begin();
          std::advance(it, rng() % m.blocks.size());
          edge = it->first;
        }
        const std::int64_t from = edge + pick(0, 0, 1, -1);
        const std::int64_t to =
            edge + static_cast<std::int64_t>(rng() % 4) * 600'000 + pick(0, 0, 1, -1, -300'000);
        t.remove_range(from, to);
        m.remove_range(from, to);
      } else if (op < 24) {
        // Sometimes exactly at the keep limit of the oldest block.
        std::int64_t at = now;
        if (!m.blocks.empty() && rng() % 2 == 0)
          at = m.blocks.begin()->first + 172'200'000 + pick(0, 1, -1);
        t.prune(at);
        m.prune(at);
      } else if (op < 25) {
        // The extremes of time: saturation and bounds that leave 64 bits.
        const std::int64_t at = pick(I64_MIN, I64_MAX, I64_MIN + 1'000, I64_MAX - 1'000);
        const bool force = rng() % 2 == 0;
        EXPECT_EQ(t.due_blocks(at, force), m.due_blocks(at, force));
        const std::int64_t from = pick(I64_MIN, now - 600'000);
        const std::int64_t to = pick(I64_MAX, I64_MIN + 599'999, now + 600'000);
        t.remove_range(from, to);
        m.remove_range(from, to);
      }
      expect_same_state(t, m);
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
