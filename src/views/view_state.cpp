/*
 * Turns the application state and an instant into the plain values the window draws. view_of()
 * chooses the screen from the sign-in state; once signed in, signed_in_screen() decides between
 * the first-company and the clock screen and fills the latter from the helpers above it. The
 * instant is an argument rather than read from a clock here, so the caller decides which moment a
 * screen stands for.
 */
#include "views/view_state.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <QString>
#include <QUrl>

#include "app/local_time.hpp"
#include "app/tracker_app.hpp"
#include "nuvoplenk/saturating.hpp"

namespace nuvoplenk::views {
namespace {

using std::int64_t;

// The service's instants and totals are plain 64-bit numbers; odd ones
// (far past, far future) must saturate, never overflow.
using nuvoplenk::saturating_add;
using nuvoplenk::saturating_sub;

int64_t non_negative(int64_t v) { return std::max<int64_t>(0, v); }

SignInScreen sign_in_screen(const app::TrackerApp& app) {
  SignInScreen s;
  s.error = app.error;
  s.sign_in = ButtonState{app.busy ? "Signing in…" : "Sign in", false, app.busy};
  if (app.server_url != app::DEFAULT_SERVER) s.server_line = "Server: " + app.server_url;
  return s;
}

// While clocked in, the running session's own company name is used, whatever the selection or the
// company list holds. A selected id that is not in the list yields an empty text instead of
// failing.
std::string company_text(const app::TrackerApp& app) {
  if (app.active_session) return app.active_session->company_name;
  if (!app.selected_company) return {};
  const auto it =
      std::find_if(app.companies.begin(), app.companies.end(),
                   [&](const plenk_client::Company& c) { return c.id == *app.selected_company; });
  return it == app.companies.end() ? std::string() : it->name;
}

// The timer counts the whole session, while today's total gets only the part since local midnight.
// A session started at 23:00 yesterday and viewed at 01:00 shows 02:00:00 on the timer but adds
// one hour to app.today.worked_ms.
ClockCardView clock_card(const app::TrackerApp& app, int64_t now_ms) {
  ClockCardView card;
  card.clocked_in = app.active_session.has_value();
  int64_t elapsed = 0;
  int64_t running_today = 0;
  if (card.clocked_in) {
    const int64_t started_at = app.active_session->session.started_at;
    const int64_t day_start = app::local_day_bounds(app::local_date(now_ms)).from;
    // A start later than now_ms would give a negative span; it is shown as zero.
    elapsed = non_negative(saturating_sub(now_ms, started_at));
    running_today = non_negative(saturating_sub(now_ms, std::max(started_at, day_start)));
  }
  card.timer = timer_text(elapsed);
  card.company = company_text(app);
  card.today = app::duration_form(non_negative(saturating_add(app.today.worked_ms, running_today)));
  if (app.today.break_count != 0) {
    card.breaks = "· " + std::to_string(app.today.break_count) +
                  (app.today.break_count == 1 ? " break " : " breaks ") +
                  app::duration_form(non_negative(app.today.break_ms));
  }
  const char* label = card.clocked_in ? (app.busy ? "Clocking out…" : "Clock out")
                                      : (app.busy ? "Clocking in…" : "Clock in");
  card.clock = ButtonState{label, card.clocked_in, app.busy};
  return card;
}

IdlePromptView idle_prompt(const app::TrackerApp& app) {
  // Needs app.idle_prompt to hold a value; signed_in_screen() checks that before calling.
  const app::IdlePrompt& p = *app.idle_prompt;
  IdlePromptView view;
  view.text = "No activity from " + app::format_clock_time(p.from) + " to " +
              app::format_clock_time(p.to) + " (" +
              app::duration_form(non_negative(saturating_sub(p.to, p.from))) +
              "). Keep this time, or remove it from your hours?";
  view.disabled = app.busy;
  return view;
}

CompanyListView company_list(const app::TrackerApp& app) {
  CompanyListView list;
  const bool clocked_in = app.active_session.has_value();
  list.switch_hint = clocked_in;
  list.rows.reserve(app.companies.size());
  for (const plenk_client::Company& company : app.companies) {
    CompanyRowView row;
    row.id = company.id;
    row.name = company.name;
    row.role = role_text(company.role);
    row.selected = app.selected_company && *app.selected_company == company.id;
    // While clocked in no row can be picked: unselected ones are dimmed, and the selected one is
    // neither dimmed nor selectable.
    row.dimmed = !row.selected && clocked_in;
    row.selectable = !row.selected && !clocked_in;
    list.rows.push_back(std::move(row));
  }
  return list;
}

Screen signed_in_screen(const app::TrackerApp& app, int64_t now_ms) {
  // A running session is enough for the clock screen, so the timer and the clock button are there
  // even while the company list is empty.
  if (!app.active_session && app.companies.empty()) {
    return FirstCompanyScreen{app.error, app.busy};
  }
  ClockScreen s;
  s.error = app.error;
  if (app.idle_prompt) s.idle_prompt = idle_prompt(app);
  s.clock = clock_card(app, now_ms);
  if (app.tracker) {
    s.activity_notice = activity_notice(app.tracker->settings().screenshots, app.idle_supported);
  }
  if (app.companies.size() >= 2) s.companies = company_list(app);
  return s;
}

}  // namespace

ViewState view_of(const app::TrackerApp& app, int64_t now_ms) {
  ViewState view;
  view.user_name = app.user_name();
  if (std::holds_alternative<app::Connecting>(app.auth)) {
    view.screen = ConnectingScreen{};
  } else if (std::holds_alternative<app::SignedOut>(app.auth)) {
    view.screen = sign_in_screen(app);
  } else {
    // Any sign-in state other than Connecting and SignedOut counts as signed in, so a new
    // alternative in app.auth would land here.
    view.screen = signed_in_screen(app, now_ms);
  }
  return view;
}

// Whole seconds, rounded down, with hours that run past 24: 90,061,999 ms gives 25:01:01. The
// largest int64_t input needs 13 hour digits, 19 characters in all, which fits the buffer.
std::string timer_text(int64_t elapsed_ms) {
  const int64_t seconds = non_negative(elapsed_ms) / 1000;
  char out[40];
  std::snprintf(out, sizeof out, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                seconds % 3600 / 60, seconds % 60);
  return out;
}

std::string role_text(plenk_client::Role role) {
  switch (role) {
    case plenk_client::Role::Owner:
      return "Owner";
    case plenk_client::Role::Manager:
      return "Manager";
    case plenk_client::Role::Worker:
      return "Worker";
  }
  return {};
}

std::string activity_notice(bool screenshots, bool idle_supported) {
  std::string tracked = "activity level";
  if (screenshots) tracked += " and a screenshot every 10 minutes";
  std::string text = "Your company tracks " + tracked +
                     " while you're clocked in. Never keystrokes, apps or websites. See and "
                     "remove it at " +
                     default_server_host() + ".";
  if (!idle_supported) {
    text += " This desktop doesn't report idle time, so activity isn't measured.";
  }
  return text;
}

std::string default_server_host() {
  // Parsed on the first call and kept for the life of the process; later calls copy the stored
  // text.
  static const std::string host =
      QUrl(QString::fromUtf8(app::DEFAULT_SERVER.data(),
                             static_cast<qsizetype>(app::DEFAULT_SERVER.size())))
          .host()
          .toStdString();
  return host;
}

}  // namespace nuvoplenk::views
