// Local days and times in real time zones (tzdata), among them days whose
// midnight is skipped or repeated by a clock change; and the duration form.
#include "app/local_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using nuvoplenk::app::DayBounds;

void set_zone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// Unix ms of a UTC date and time.
std::int64_t utc_ms(year_month_day d, int hour, int minute = 0) {
  return (sys_days(d).time_since_epoch().count() * 86'400LL + hour * 3600 + minute * 60) * 1000;
}

class LocalTime : public ::testing::Test {
 protected:
  void TearDown() override { set_zone("UTC"); }
};

TEST_F(LocalTime, DayBoundsAcrossClockChanges) {
  struct Case {
    const char* zone;
    year_month_day date;
    DayBounds expected;
  };
  const std::vector<Case> cases = {
      {"UTC", 2024y / March / 5, {utc_ms(2024y / March / 5, 0), utc_ms(2024y / March / 6, 0)}},
      {"Asia/Kolkata",
       2024y / March / 5,
       {utc_ms(2024y / March / 4, 18, 30), utc_ms(2024y / March / 5, 18, 30)}},
      {"Europe/Berlin",
       2024y / March / 31,  // clocks change at 02:00: a 23-hour day
       {utc_ms(2024y / March / 30, 23), utc_ms(2024y / March / 31, 22)}},
      // Havana moves its clocks forward at midnight: 2023-03-12 has no
      // 00:00, so the day before ends at 0 and the day itself starts at 0.
      {"America/Havana", 2023y / March / 11, {utc_ms(2023y / March / 11, 5), 0}},
      {"America/Havana", 2023y / March / 12, {0, utc_ms(2023y / March / 13, 4)}},
      // ... and back from 01:00 to 00:00: midnight of 2023-11-05 comes twice
      // (04:00Z in summer time, 05:00Z in winter time); the earlier counts.
      {"America/Havana",
       2023y / November / 4,
       {utc_ms(2023y / November / 4, 4), utc_ms(2023y / November / 5, 4)}},
      {"America/Havana",
       2023y / November / 5,
       {utc_ms(2023y / November / 5, 4), utc_ms(2023y / November / 6, 5)}},
      // Sao Paulo started summer time at midnight too (2018-11-04).
      {"America/Sao_Paulo", 2018y / November / 4, {0, utc_ms(2018y / November / 5, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(int(c.date.year())) + "-" +
                 std::to_string(unsigned(c.date.month())) + "-" +
                 std::to_string(unsigned(c.date.day())));
    set_zone(c.zone);
    EXPECT_EQ(nuvoplenk::app::local_day_bounds(c.date), c.expected);
  }
}

// Asked again for the same day, the bounds follow a zone that has changed
// in between (the last answer is kept only while it still holds).
TEST_F(LocalTime, DayBoundsAskedAgainFollowAChangedZone) {
  const year_month_day day = 2024y / March / 5;
  const DayBounds utc{utc_ms(day, 0), utc_ms(2024y / March / 6, 0)};
  const DayBounds kolkata{utc_ms(2024y / March / 4, 18, 30), utc_ms(day, 18, 30)};
  for (int i = 0; i < 2; ++i) {
    set_zone("UTC");
    EXPECT_EQ(nuvoplenk::app::local_day_bounds(day), utc);
    EXPECT_EQ(nuvoplenk::app::local_day_bounds(day), utc);
    set_zone("Asia/Kolkata");
    EXPECT_EQ(nuvoplenk::app::local_day_bounds(day), kolkata);
  }
  // A day whose midnight is skipped is worked out anew each time, and stays 0.
  set_zone("America/Havana");
  EXPECT_EQ(nuvoplenk::app::local_day_bounds(2023y / March / 12).from, 0);
  EXPECT_EQ(nuvoplenk::app::local_day_bounds(2023y / March / 12).from, 0);
}

TEST_F(LocalTime, DateFollowsTheZone) {
  const std::int64_t t = utc_ms(2024y / March / 5, 23, 30);
  set_zone("UTC");
  EXPECT_EQ(nuvoplenk::app::local_date(t), 2024y / March / 5);
  set_zone("Asia/Kolkata");
  EXPECT_EQ(nuvoplenk::app::local_date(t), 2024y / March / 6);
  set_zone("America/Havana");
  EXPECT_EQ(nuvoplenk::app::local_date(t), 2024y / March / 5);
  set_zone("UTC");
  EXPECT_EQ(nuvoplenk::app::local_date(-1), 1969y / December / 31);
}

TEST_F(LocalTime, ClockTimeOnTheTwelveHourClock) {
  set_zone("Asia/Kolkata");
  struct Case {
    std::int64_t at;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {utc_ms(2024y / March / 4, 18, 30), "12:00 AM"},  // local midnight
      {utc_ms(2024y / March / 5, 6, 30), "12:00 PM"},   // local noon
      {utc_ms(2024y / March / 5, 7, 35) + 59'999, "1:05 PM"},
      {utc_ms(2024y / March / 5, 4, 29), "9:59 AM"},
      {utc_ms(2024y / March / 5, 18, 29), "11:59 PM"},
      {std::numeric_limits<std::int64_t>::max(), ""},  // beyond the calendar
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(nuvoplenk::app::format_clock_time(c.at), c.shown);
  }
}

TEST(DurationForm, HoursUnboundedMinutesPadded) {
  EXPECT_EQ(nuvoplenk::app::duration_form(0), "0h 00m");
  EXPECT_EQ(nuvoplenk::app::duration_form(59'999), "0h 00m");
  EXPECT_EQ(nuvoplenk::app::duration_form(5'580'000), "1h 33m");
  EXPECT_EQ(nuvoplenk::app::duration_form((25 * 60 + 3) * 60'000LL + 59'999), "25h 03m");
  EXPECT_EQ(nuvoplenk::app::duration_form(-5'000), "0h 00m");
}

}  // namespace
