#include "activity/activity_tracker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

using nuvoplenk::activity::ActivityTracker;
using nuvoplenk::activity::BlockCounts;
using nuvoplenk::activity::IdleEnded;
using nuvoplenk::activity::ScreenshotDue;
using nuvoplenk::activity::TrackerEvent;
using nuvoplenk::activity::TrackerEvents;
using plenk_client::ActivityBlock;
using plenk_client::TrackingSettings;

constexpr std::int64_t BLOCK = 600'000;
constexpr std::int64_t T = 2'833'334 * BLOCK;  // a block start in November 2023
constexpr std::int64_t MIN_TIME = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

TrackingSettings settings(bool screenshots, std::optional<std::int32_t> idle_minutes) {
  return {.activity = true, .screenshots = screenshots, .idle_minutes = idle_minutes};
}

ActivityTracker tracker(bool screenshots = false,
                        std::optional<std::int32_t> idle_minutes = std::nullopt) {
  return ActivityTracker::create("c1", settings(screenshots, idle_minutes));
}

std::vector<std::int64_t> starts(const std::vector<ActivityBlock>& blocks) {
  std::vector<std::int64_t> out;
  for (const auto& b : blocks) out.push_back(b.block_at);
  return out;
}

TEST(ActivityTracker, CreateStartsEmptyAndSetSettingsKeepsState) {
  auto t = tracker(true, 5);
  EXPECT_EQ(t.company_id(), "c1");
  EXPECT_EQ(t.last_flush(), MIN_TIME);
  EXPECT_EQ(t.block_count(), 0u);
  EXPECT_FALSE(t.idle_since());
  EXPECT_FALSE(t.plan());

  t.sample(T + 1'000, true, 300'000, 0);  // idle, counted, plan made and taken
  ASSERT_TRUE(t.due_blocks(T + 1'000, false));
  const auto before_plan = t.plan();
  t.set_settings(settings(false, 7));
  EXPECT_EQ(t.settings(), settings(false, 7));
  EXPECT_EQ(t.idle_since(), T + 1'000 - 300'000);
  EXPECT_EQ(t.plan(), before_plan);
  EXPECT_EQ(t.last_flush(), T + 1'000);
  EXPECT_EQ(t.counts(T), (BlockCounts{0, 1}));
}

// What one sample adds to its block, for known and unknown idle times.
TEST(ActivityTracker, CountsOneSample) {
  struct Case {
    bool known;
    std::uint64_t idle_ms;
    std::optional<BlockCounts> want;
  } cases[] = {
      {true, 0, BlockCounts{1, 1}},
      {true, 1'499, BlockCounts{1, 1}},
      {true, 1'500, BlockCounts{0, 1}},
      {true, U32_MAX, BlockCounts{0, 1}},
      {true, std::uint64_t{1} << 63, BlockCounts{0, 1}},  // unsigned, not negative
      {false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.known << " " << c.idle_ms);
    auto t = tracker();
    const TrackerEvents events = t.sample(T + 5'000, c.known, c.idle_ms, 42);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(events.capacity(), 0u);  // the common path allocates nothing
    EXPECT_EQ(t.counts(T), c.want);
    EXPECT_EQ(t.block_count(), c.want ? 1u : 0u);
  }
}

TEST(ActivityTracker, BlockStopsCountingAt600Samples) {
  auto t = tracker();
  for (int i = 0; i < 600; ++i) t.sample(T + i * 1'000, true, i < 10 ? 0 : 5'000, 0);
  EXPECT_EQ(t.counts(T), (BlockCounts{10, 600}));
  t.sample(T + 599'500, true, 0, 0);  // the 601st, active
  EXPECT_EQ(t.counts(T), (BlockCounts{10, 600}));
}

TEST(ActivityTracker, BlocksAlignOnTheEpochAlsoBeforeIt) {
  struct Case {
    std::int64_t now;
    std::int64_t block;
  } cases[] = {
      {0, 0},           {599'999, 0},         {600'000, 600'000},
      {-1, -600'000},   {-600'000, -600'000}, {-600'001, -1'200'000},
      {T + 599'999, T},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    auto t = tracker();
    t.sample(c.now, true, 0, 0);
    EXPECT_EQ(t.counts(c.block), (BlockCounts{1, 1}));
  }
  // rem is 599,999 for -1: only one ms of the block is left, so any random
  // number makes the screenshot due at once.
  auto t = tracker(true);
  EXPECT_EQ(t.sample(-1, false, 0, 123'456'789), TrackerEvents{ScreenshotDue{-1}});
  EXPECT_EQ(t.plan()->block_at, -600'000);
}

// Whether one known sample starts an idle period, by limit and idle time.
TEST(ActivityTracker, IdleThreshold) {
  struct Case {
    std::optional<std::int32_t> idle_minutes;
    std::uint64_t idle_ms;
    bool starts;
  } cases[] = {
      {10, 600'000, true},
      {10, 599'999, false},
      {0, 0, true},
      {std::nullopt, U32_MAX, false},
      {-1, U32_MAX, false},  // a negative limit read unsigned is out of reach
      {std::numeric_limits<std::int32_t>::min(), U32_MAX, false},
      {std::numeric_limits<std::int32_t>::max(), U32_MAX, false},  // widened before * 60,000
      {71'582, U32_MAX, true},                                     // 4,294,920,000 ms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.idle_minutes.value_or(-999) << " " << c.idle_ms);
    auto t = tracker(false, c.idle_minutes);
    EXPECT_TRUE(t.sample(T + 30'000, true, c.idle_ms, 0).empty());
    const auto want =
        c.starts ? std::optional(T + 30'000 - static_cast<std::int64_t>(c.idle_ms)) : std::nullopt;
    EXPECT_EQ(t.idle_since(), want);
  }
}

TEST(ActivityTracker, IdlePeriodStartsOnceAndEndsAtTheInput) {
  auto t = tracker(false, 10);
  t.sample(T, true, 600'000, 0);
  EXPECT_EQ(t.idle_since(), T - 600'000);
  EXPECT_TRUE(t.sample(T + 1'000, true, 601'000, 0).empty());
  EXPECT_TRUE(t.sample(T + 9'000, true, 600'000, 0).empty());  // new input, still idle long enough
  EXPECT_EQ(t.idle_since(), T - 600'000);

  // An unknown idle time neither ends nor changes the period.
  EXPECT_TRUE(t.sample(T + 10'000, false, 0, 0).empty());
  EXPECT_EQ(t.idle_since(), T - 600'000);

  const std::int64_t u = T + 700'000;
  EXPECT_EQ(t.sample(u, true, 200, 0), TrackerEvents{(IdleEnded{T - 600'000, u - 200})});
  EXPECT_FALSE(t.idle_since());
  EXPECT_TRUE(t.sample(u + 1'000, true, 1'200, 0).empty());

  // One millisecond below the limit ends a period too.
  t.sample(u + 2'000, true, 600'000, 0);
  EXPECT_EQ(t.sample(u + 3'000, true, 599'999, 0),
            TrackerEvents{(IdleEnded{u + 2'000 - 600'000, u + 3'000 - 599'999})});
}

TEST(ActivityTracker, LimitZeroNeverEndsTheIdlePeriod) {
  auto t = tracker(false, 0);
  EXPECT_TRUE(t.sample(T, true, 0, 0).empty());
  EXPECT_EQ(t.idle_since(), T);
  EXPECT_TRUE(t.sample(T + 1'000, true, 0, 0).empty());
  EXPECT_EQ(t.idle_since(), T);
}

// A limit that disappears or grows during an idle period with no input since
// ends it at the next known sample, at the moment of the last input.
TEST(ActivityTracker, SettingsChangeEndsAnIdlePeriod) {
  for (std::optional<std::int32_t> limit : {std::optional<std::int32_t>{}, std::optional{20}}) {
    SCOPED_TRACE(limit.value_or(-1));
    auto t = tracker(false, 10);
    t.sample(T, true, 600'000, 0);
    t.set_settings(settings(false, limit));
    EXPECT_TRUE(t.sample(T + 1'000, false, 0, 0).empty());  // unknown: still waiting
    EXPECT_EQ(t.sample(T + 6'000, true, 606'000, 0),
              TrackerEvents{(IdleEnded{T - 600'000, T - 600'000})});
  }
}

TEST(ActivityTracker, ScreenshotDueAtTheFirstSampleFromThePlannedMoment) {
  auto t = tracker(true);
  // rem 100,000: 500,000 ms of the block remain, so due_at = now + random % 500,000.
  const std::uint64_t random = 3 * 500'000 + 250'500;
  EXPECT_TRUE(t.sample(T + 100'000, false, 0, random).empty());
  ASSERT_TRUE(t.plan());
  EXPECT_EQ(*t.plan(), (nuvoplenk::activity::ScreenshotPlan{T, T + 350'500, false}));
  // The random numbers of later samples in the block do not move the moment.
  EXPECT_TRUE(t.sample(T + 350'000, true, 0, 0).empty());
  EXPECT_EQ(t.sample(T + 351'000, true, 0, 7), TrackerEvents{ScreenshotDue{T + 351'000}});
  EXPECT_TRUE(t.plan()->taken);

  // Taken stays taken for the block, also across screenshots off and on.
  EXPECT_TRUE(t.sample(T + 352'000, true, 0, 0).empty());
  t.set_settings(settings(false, std::nullopt));
  EXPECT_TRUE(t.sample(T + 353'000, true, 0, 0).empty());
  t.set_settings(settings(true, std::nullopt));
  EXPECT_TRUE(t.sample(T + 599'000, true, 0, 0).empty());

  // The next block gets its own moment; random % remaining == 0 is due at once.
  EXPECT_EQ(t.sample(T + BLOCK + 1'000, true, 0, 599'000 * 9),
            TrackerEvents{ScreenshotDue{T + BLOCK + 1'000}});
  EXPECT_EQ(t.plan()->block_at, T + BLOCK);
}

TEST(ActivityTracker, ScreenshotPlanWaitsWhileSwitchedOffAndLapsesWithItsBlock) {
  auto t = tracker(false);
  t.sample(T + 1'000, true, 0, 0);
  EXPECT_FALSE(t.plan());  // never made while off

  t.set_settings(settings(true, std::nullopt));
  t.sample(T + 2'000, true, 0, 500'000);  // due at T + 502,000
  t.set_settings(settings(false, std::nullopt));
  EXPECT_TRUE(t.sample(T + 510'000, true, 0, 0).empty());  // off: not tested
  t.set_settings(settings(true, std::nullopt));
  EXPECT_EQ(t.sample(T + 511'000, true, 0, 0), TrackerEvents{ScreenshotDue{T + 511'000}});

  // A pending plan whose block ends first is replaced without a screenshot.
  EXPECT_TRUE(t.sample(T + BLOCK + 598'000, true, 0, 1'999).empty());  // due at the last ms
  EXPECT_EQ(t.plan()->due_at, T + 2 * BLOCK - 1);
  EXPECT_TRUE(t.sample(T + 2 * BLOCK, true, 0, 1).empty());
  EXPECT_EQ(t.plan(),
            (nuvoplenk::activity::ScreenshotPlan{T + 2 * BLOCK, T + 2 * BLOCK + 1, false}));
}

TEST(ActivityTracker, ScreenshotDueComesBeforeIdleEnded) {
  auto t = tracker(true, 1);
  t.sample(T + 1'000, true, 60'000, 0);  // idle, and the block's screenshot taken
  const TrackerEvents events = t.sample(T + BLOCK + 5'000, true, 100, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], TrackerEvent{ScreenshotDue{T + BLOCK + 5'000}});
  EXPECT_EQ(events[1], TrackerEvent{(IdleEnded{T + 1'000 - 60'000, T + BLOCK + 4'900})});
}

TEST(ActivityTracker, DueBlocksThrottlesToOneSendAMinute) {
  auto t = tracker();
  EXPECT_FALSE(t.due_blocks(T, false));  // empty: nothing, last flush untouched
  EXPECT_FALSE(t.due_blocks(T, true));
  EXPECT_EQ(t.last_flush(), MIN_TIME);

  t.sample(T + 1'000, true, 0, 0);
  auto first = t.due_blocks(T + 1'000, false);  // no wait after creation
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<ActivityBlock>{{T, 1, 1}}));
  EXPECT_EQ(t.last_flush(), T + 1'000);

  t.sample(T + 2'000, true, 9'000, 0);
  EXPECT_FALSE(t.due_blocks(T + 60'999, false));  // 59,999 ms later
  auto second = t.due_blocks(T + 61'000, false);  // 60,000 ms later: same block, grown
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (std::vector<ActivityBlock>{{T, 1, 2}}));
  EXPECT_TRUE(t.due_blocks(T + 61'001, true));  // force ignores the interval
  EXPECT_EQ(t.last_flush(), T + 61'001);

  // Clock set back: nothing until a minute past the last send again.
  EXPECT_FALSE(t.due_blocks(T - 1'000'000, false));
  EXPECT_FALSE(t.due_blocks(T + 121'000, false));
  EXPECT_TRUE(t.due_blocks(T + 121'001, false));
}

TEST(ActivityTracker, AllBlocksHasNoThrottle) {
  auto t = tracker();
  EXPECT_TRUE(t.all_blocks(T).empty());
  EXPECT_EQ(t.last_flush(), MIN_TIME);

  t.sample(T + BLOCK, true, 0, 0);
  t.sample(T, true, 5'000, 0);  // an older block, inserted before
  ASSERT_TRUE(t.due_blocks(T + BLOCK, false));
  EXPECT_EQ(t.all_blocks(T + BLOCK + 1),
            (std::vector<ActivityBlock>{{T, 0, 1}, {T + BLOCK, 1, 1}}));
  EXPECT_EQ(t.last_flush(), T + BLOCK + 1);
}

TEST(ActivityTracker, PruneKeepsTheLast47Hours50Minutes) {
  auto t = tracker();
  const std::int64_t n = T + 300 * BLOCK;
  const std::int64_t edge = n - 172'200'000;  // 287 blocks back
  for (std::int64_t at : {edge - BLOCK, edge, edge + BLOCK}) t.sample(at, true, 0, 0);
  t.prune(n);
  EXPECT_EQ(starts(t.all_blocks(n)), (std::vector<std::int64_t>{edge, edge + BLOCK}));
  // due_blocks and all_blocks prune before they look.
  EXPECT_FALSE(t.due_blocks(n + 2 * BLOCK, true));
  EXPECT_EQ(t.block_count(), 0u);

  // Near the lowest time the bound does not exist and nothing is older.
  auto early = tracker();
  early.sample(-1, true, 0, 0);
  early.prune(MIN_TIME);
  EXPECT_EQ(early.block_count(), 1u);
}

TEST(ActivityTracker, RemoveRangeTakesWholeBlocksOnly) {
  const std::int64_t s = T + BLOCK;
  struct Case {
    std::int64_t from, to;
    std::vector<std::int64_t> left;
  } cases[] = {
      {s, s + BLOCK, {T, s + BLOCK}},
      {s + 1, s + BLOCK, {T, s, s + BLOCK}},
      {s, s + BLOCK - 1, {T, s, s + BLOCK}},
      {s + 100, s + 100 + BLOCK - 1, {T, s, s + BLOCK}},  // shorter than a block
      {T - 1, s + 2 * BLOCK, {}},
      {T + 1, s + 2 * BLOCK, {T}},
      {s + 2 * BLOCK, T, {T, s, s + BLOCK}},  // reversed
      {MIN_TIME, MIN_TIME + 1, {T, s, s + BLOCK}},
      {MIN_TIME, std::numeric_limits<std::int64_t>::max(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    auto t = tracker();
    for (std::int64_t at : {T, s, s + BLOCK}) t.sample(at + 3'000, true, 0, 0);
    t.remove_range(c.from, c.to);
    EXPECT_EQ(starts(t.all_blocks(s + BLOCK)), c.left);
  }
}

TEST(ActivityTracker, RemoveBlockByExactStart) {
  auto t = tracker();
  t.sample(T, true, 0, 0);
  t.sample(T + BLOCK, true, 0, 0);
  t.remove_block(T + 1);  // not a start: nothing
  t.remove_block(T + 5 * BLOCK);
  EXPECT_EQ(t.block_count(), 2u);
  t.remove_block(T);
  EXPECT_EQ(starts(t.all_blocks(T + BLOCK)), (std::vector<std::int64_t>{T + BLOCK}));
  t.sample(T + 10, true, 0, 0);  // a removed block comes back fresh when sampled again
  EXPECT_EQ(t.counts(T), (BlockCounts{1, 1}));
}

// Random runs of a forward-moving clock with every operation mixed in.
TEST(ActivityTracker, InvariantsHoldOverRandomRuns) {
  std::mt19937_64 rng(20240601);
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    auto t = ActivityTracker::create(
        "c",
        settings(rng() % 4 != 0, rng() % 3 == 0 ? std::nullopt : std::optional<int>(rng() % 3)));
    std::int64_t now = T + static_cast<std::int64_t>(rng() % (10 * BLOCK)) - 5 * BLOCK;
    std::map<std::int64_t, int> shots;  // block start -> ScreenshotDue count
    for (int step = 0; step < 3'000; ++step) {
      const auto r = rng() % 1000;
      if (r < 900)
        now += 1'000 + static_cast<std::int64_t>(rng() % 3) - 1;
      else if (r < 990)
        now += static_cast<std::int64_t>(rng() % 200'000);  // sleep or slow ticks
      else
        now += static_cast<std::int64_t>(rng() % (40 * 3'600'000LL));  // hours away
      const std::uint64_t idle =
          rng() % 2 ? rng() % 3'000 : rng() % (std::uint64_t{1} << (rng() % 33));

      for (const TrackerEvent& e : t.sample(now, rng() % 10 != 0, idle, rng())) {
        if (const auto* due = std::get_if<ScreenshotDue>(&e)) {
          EXPECT_EQ(due->at, now);
          EXPECT_EQ(++shots[now - ((now % BLOCK) + BLOCK) % BLOCK], 1);
        }
      }

      const auto op = rng() % 100;
      if (op == 0) t.set_settings(settings(rng() % 2, std::optional<int>(rng() % 3)));
      if (op == 1) t.remove_range(now - static_cast<std::int64_t>(rng() % (3 * BLOCK)), now);
      if (op == 2) {
        const auto blocks = t.all_blocks(now);
        if (!blocks.empty()) t.remove_block(blocks[rng() % blocks.size()].block_at);
      }

      if (op < 20) {
        const auto blocks = t.all_blocks(now);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          const auto& b = blocks[i];
          EXPECT_LE(b.active_seconds, b.tracked_seconds);
          EXPECT_LE(b.tracked_seconds, 600u);
          EXPECT_GT(b.tracked_seconds, 0u);
          EXPECT_EQ(((b.block_at % BLOCK) + BLOCK) % BLOCK, 0);
          EXPECT_GE(b.block_at, now - 172'200'000);
          if (i > 0) {
            EXPECT_LT(blocks[i - 1].block_at, b.block_at);
          }
        }
        EXPECT_LE(blocks.size(), 288u);
      }
    }
  }
}

}  // namespace
