#pragma once
// What the main window shows, as plain values: which screen, its texts, which
// blocks are there, and the enabled, selected and dimmed flags. view_of()
// derives it from the application state on every render; the window's
// widgets compare it with what they show and change only what differs.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plenk_client/records.hpp"
#include "views/kit.hpp"

namespace nuvoplenk::app {
class TrackerApp;
}

namespace nuvoplenk::views {

// "Connecting…" while the stored session is restored.
struct ConnectingScreen {
  bool operator==(const ConnectingScreen&) const = default;
};

struct SignInScreen {
  std::optional<std::string> error;        // the banner; none: no banner
  ButtonState sign_in;                     // "Sign in" / "Signing in…"
  std::optional<std::string> server_line;  // "Server: …" for another service
  bool operator==(const SignInScreen&) const = default;
};

// Signed in, in no company and not clocked in.
struct FirstCompanyScreen {
  std::optional<std::string> error;
  bool loading = false;  // "Loading your companies…" instead of the card
  bool operator==(const FirstCompanyScreen&) const = default;
};

struct IdlePromptView {
  std::string text;  // "No activity from … to … (…). Keep this time, …"
  bool disabled = false;
  bool operator==(const IdlePromptView&) const = default;
};

struct ClockCardView {
  bool clocked_in = false;  // stripe, dot, status label, timer colour
  std::string timer;        // "H:MM:SS", hours not limited
  std::string company;
  std::string today;                  // duration form of today's worked time
  std::optional<std::string> breaks;  // "· 1 break 0h 15m"
  ButtonState clock;
  bool operator==(const ClockCardView&) const = default;
};

struct CompanyRowView {
  std::string id;
  std::string name;
  std::string role;  // "Owner", "Manager", "Worker"
  bool selected = false;
  bool dimmed = false;      // an unselected row while clocked in
  bool selectable = false;  // pointing hand and hover colour
  bool operator==(const CompanyRowView&) const = default;
};

struct CompanyListView {
  bool switch_hint = false;  // "Clock out to switch"
  std::vector<CompanyRowView> rows;
  bool operator==(const CompanyListView&) const = default;
};

struct ClockScreen {
  std::optional<std::string> error;
  std::optional<IdlePromptView> idle_prompt;
  ClockCardView clock;
  std::optional<std::string> activity_notice;
  std::optional<CompanyListView> companies;  // two or more companies
  bool operator==(const ClockScreen&) const = default;
};

using Screen = std::variant<ConnectingScreen, SignInScreen, FirstCompanyScreen, ClockScreen>;

struct ViewState {
  std::optional<std::string> user_name;  // the header's user block
  Screen screen;
  bool operator==(const ViewState&) const = default;
};

// The view of `app` at the instant `now_ms` (Unix ms). Reads only; the one
// state a render changes (the e-mail field's focus request) is the window's.
ViewState view_of(const app::TrackerApp& app, std::int64_t now_ms);

// Pieces of the view, for the window and for tests.
std::string timer_text(std::int64_t elapsed_ms);
std::string role_text(plenk_client::Role role);
std::string activity_notice(bool screenshots, bool idle_supported);
// DEFAULT_SERVER's host name, which the activity notice names.
std::string default_server_host();

}  // namespace nuvoplenk::views
