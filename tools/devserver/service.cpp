#include "service.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "now.hpp"
#include "nuvoplenk/saturating.hpp"
#include "plenk_client/json.hpp"

namespace devserver {

namespace {

using nuvoplenk::unexpected;
using plenk_client::Role;

constexpr std::int64_t BLOCK_MS = 600'000;

// Random bytes from the kernel's CSPRNG, as lower-case hexadecimal.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(raw.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 0xF]);
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

Reply json_reply(int status, const auto& record) {
  return Reply::json(status, to_json_text(record));
}

}  // namespace

Service::Service(ServiceConfig config) : config_(std::move(config)) {
  const std::string& pw = config_.demo_password;
  accounts_ = {
      {{"u-dana", "demo@example.com", "Dana Demo", true}, pw},
      {{"u-olive", "olive@example.com", "Olive Owner", true}, pw},
  };
  // Different policies on purpose: screenshots with a short idle limit, activity
  // alone without idle detection, and a company the demo account manages (no
  // tracking for that role) or does not belong to at all.
  companies_ = {
      {"c-northwind", "Northwind Studio", {true, true, 3}},
      {"c-harbor", "Harbor Logistics", {true, false, std::nullopt}},
      {"c-summit", "Summit Advisory", {false, false, std::nullopt}},
      {"c-quarry", "Quarry Works", {true, true, 10}},
  };
  memberships_ = {
      {"c-northwind", "u-dana", Role::Worker}, {"c-harbor", "u-dana", Role::Owner},
      {"c-summit", "u-dana", Role::Manager},   {"c-northwind", "u-olive", Role::Owner},
      {"c-summit", "u-olive", Role::Owner},    {"c-quarry", "u-olive", Role::Owner},
  };
}

std::vector<std::string> Service::describe_demo() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const Account& a : accounts_) {
    lines.push_back("account: " + a.user.email + " " + a.password + " " + a.user.name);
  }
  const std::string& first = accounts_.front().user.id;
  for (const Membership& m : memberships_) {
    if (m.user_id != first) continue;
    const CompanyRecord* c = company(m.company_id);
    std::string tracking;
    if (m.role == Role::Manager || !c->settings.activity) {
      tracking = "no-tracking";
    } else {
      tracking = c->settings.screenshots ? "activity+screenshots" : "activity";
      tracking += c->settings.idle_minutes
                      ? ",idle-limit=" + std::to_string(*c->settings.idle_minutes) + "min"
                      : ",no-idle-limit";
    }
    lines.push_back("company: " + c->id + " " + std::string(role_text(m.role)) + " " + tracking +
                    " " + c->name);
  }
  return lines;
}

// ---- lookups (mutex_ held) --------------------------------------------------

const Service::Account* Service::account(std::string_view user_id) const {
  for (const Account& a : accounts_) {
    if (a.user.id == user_id) return &a;
  }
  return nullptr;
}

const Service::CompanyRecord* Service::company(std::string_view id) const {
  for (const CompanyRecord& c : companies_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

Service::Period* Service::running_period(const std::string& user_id) {
  for (Period& p : periods_) {
    if (p.session.user_id == user_id && !p.session.ended_at) return &p;
  }
  return nullptr;
}

nuvoplenk::Result<Service::SignIn*, Reply> Service::authenticate(Bearer auth) {
  if (!auth) {
    return unexpected(
        api_error(401, "missing_token", "This request needs \"Authorization: Bearer <token>\"."));
  }
  // The scheme is case-insensitive; exactly one space before the token.
  std::string_view value = *auth;
  if (value.size() <= 7 || !iequals(value.substr(0, 7), "bearer ")) {
    return unexpected(
        api_error(401, "invalid_token", "The Authorization header is not a bearer token."));
  }
  const std::string_view token = value.substr(7);
  for (SignIn& s : sign_ins_) {
    if (s.signed_out_at || s.access_token != token) continue;
    if (now_ms() >= s.access_expires_at) {
      return unexpected(api_error(401, "token_expired", "The access token has expired."));
    }
    return &s;
  }
  return unexpected(api_error(401, "invalid_token", "The access token is not valid."));
}

nuvoplenk::Result<Service::Member, Reply> Service::member(Bearer auth,
                                                          std::string_view company_id) {
  auto caller = authenticate(auth);
  if (!caller) return unexpected(std::move(caller).error());
  const std::string& user_id = (*caller)->user_id;
  const CompanyRecord* c = company(company_id);
  if (c == nullptr) return unexpected(api_error(404, "company_not_found", "No such company."));
  for (const Membership& m : memberships_) {
    if (m.company_id == c->id && m.user_id == user_id) return Member{c, m.role, user_id};
  }
  return unexpected(api_error(403, "not_a_member", "You are not a member of this company."));
}

std::string Service::issue_token(std::string_view prefix) {
  return std::string(prefix) + random_hex(32);
}

plenk_client::MobileAuth Service::grant(SignIn& s, std::int64_t now) {
  s.access_token = issue_token("pat_");
  s.refresh_token = issue_token("prt_");
  s.access_expires_at = nuvoplenk::saturating_add(now, config_.access_ttl.count());
  s.refresh_expires_at = nuvoplenk::saturating_add(now, config_.refresh_ttl.count());
  return plenk_client::MobileAuth{account(s.user_id)->user, s.session_id,    s.access_token,
                                  s.access_expires_at,      s.refresh_token, s.refresh_expires_at};
}

// ---- sign-in, refresh, sign-out ---------------------------------------------

Reply Service::login(const BodyResult<plenk_client::LoginRequest>& body) {
  if (!body) return body.error();
  std::lock_guard lock(mutex_);
  const Account* found = nullptr;
  for (const Account& a : accounts_) {
    if (iequals(a.user.email, body->email)) found = &a;
  }
  if (found == nullptr || found->password != body->password) {
    return api_error(401, "invalid_credentials", "The e-mail address or the password is wrong.");
  }
  const std::int64_t now = now_ms();
  SignIn s;
  s.session_id = "signin-" + std::to_string(next_sign_in_++);
  s.user_id = found->user.id;
  s.device_name = body->device_name;
  s.platform = std::string(plenk_client::to_string(body->platform));
  s.signed_in_at = now;
  sign_ins_.push_back(std::move(s));
  return json_reply(200, grant(sign_ins_.back(), now));
}

Reply Service::refresh(const BodyResult<plenk_client::RefreshRequest>& body) {
  if (!body) return body.error();
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_ms();
  for (SignIn& s : sign_ins_) {
    if (s.signed_out_at || s.refresh_token != body->refresh_token) continue;
    if (now >= s.refresh_expires_at) {
      return api_error(401, "refresh_token_expired", "The sign-in has expired; sign in again.");
    }
    // Rotation: the old refresh token and the old access token stop working.
    ++s.refreshes;
    return json_reply(200, grant(s, now));
  }
  return api_error(401, "invalid_refresh_token", "The refresh token is not valid.");
}

Reply Service::logout(Bearer auth, const NoBody& body) {
  std::lock_guard lock(mutex_);
  auto caller = authenticate(auth);
  if (!caller) return caller.error();
  if (!body) return body.error();
  SignIn& s = **caller;
  s.signed_out_at = now_ms();
  s.access_token.clear();
  s.refresh_token.clear();
  return Reply::empty(204);
}

// ---- reading ---------------------------------------------------------------

Reply Service::companies(Bearer auth, const NoBody& body) {
  std::lock_guard lock(mutex_);
  auto caller = authenticate(auth);
  if (!caller) return caller.error();
  if (!body) return body.error();
  JsonOut out;
  out.begin_array();
  for (const Membership& m : memberships_) {
    if (m.user_id != (*caller)->user_id) continue;
    write(out, plenk_client::Company{m.company_id, company(m.company_id)->name, m.role});
  }
  out.end_array();
  return Reply::json(200, out.take());
}

Reply Service::active_session(Bearer auth, const NoBody& body) {
  std::lock_guard lock(mutex_);
  auto caller = authenticate(auth);
  if (!caller) return caller.error();
  if (!body) return body.error();
  const Period* p = running_period((*caller)->user_id);
  if (p == nullptr) return Reply::json(200, "null");
  return json_reply(200,
                    plenk_client::ActiveSession{p->session, company(p->session.company_id)->name});
}

Reply Service::tracking(Bearer auth, std::string_view company_id, const NoBody& body) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  if (!body) return body.error();
  return json_reply(200, m->company->settings);
}

Reply Service::work_day(Bearer auth, std::string_view company_id,
                        const BodyResult<plenk_client::DayQuery>& query) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  const std::string& user_id = m->user_id;
  if (!query) return query.error();
  if (query->user_id && *query->user_id != user_id) {
    return api_error(403, "forbidden", "Only your own work day can be read.");
  }
  const std::int64_t now = now_ms();
  plenk_client::WorkDay day;
  day.company_id = m->company->id;
  day.user_id = user_id;
  day.from = query->from;
  day.to = query->to;
  day.as_of = now;
  // The day's periods in this company, in time order; a running one counts
  // up to now. Breaks are the gaps between consecutive periods.
  std::vector<const Period*> mine;
  for (const Period& p : periods_) {
    if (p.session.company_id != day.company_id || p.session.user_id != user_id) continue;
    const std::int64_t end = p.session.ended_at.value_or(std::max(now, p.session.started_at));
    if (p.session.started_at < day.to && end > day.from) mine.push_back(&p);
  }
  std::sort(mine.begin(), mine.end(), [](const Period* a, const Period* b) {
    return a->session.started_at < b->session.started_at;
  });
  std::optional<std::int64_t> previous_end;
  for (const Period* p : mine) {
    const std::int64_t start = std::max(p->session.started_at, day.from);
    const std::int64_t end =
        std::min(p->session.ended_at.value_or(std::max(now, p->session.started_at)), day.to);
    const std::int64_t duration = std::max<std::int64_t>(0, end - start);
    day.sessions.push_back({p->session, duration});
    day.worked_ms += duration;
    if (previous_end && start > *previous_end) {
      day.breaks.push_back({*previous_end, start, start - *previous_end});
      day.break_ms += start - *previous_end;
    }
    previous_end = std::max(previous_end.value_or(end), end);
  }
  return json_reply(200, day);
}

// ---- clock -----------------------------------------------------------------

Reply Service::clock_in(Bearer auth, std::string_view company_id,
                        const BodyResult<plenk_client::ClockInRequest>& body) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  const std::string& user_id = m->user_id;
  if (!body) return body.error();
  // The request id makes a repeated clock-in (a lost reply, a retry) give the
  // period it made the first time instead of a second one.
  const auto key = std::pair{user_id, body->request_id};
  if (auto it = clock_ins_.find(key); it != clock_ins_.end()) {
    for (const Period& p : periods_) {
      if (p.session.id == it->second && p.session.company_id == m->company->id) {
        return json_reply(200, p.session);
      }
    }
    return api_error(409, "request_id_reused",
                     "This request id belongs to another clock-in, or its period was removed.");
  }
  if (const Period* running = running_period(user_id)) {
    return api_error(
        409, "already_clocked_in",
        "You are already clocked in at " + company(running->session.company_id)->name + ".");
  }
  Period p;
  p.session.id = "p-" + std::to_string(next_period_++);
  p.session.company_id = m->company->id;
  p.session.user_id = user_id;
  p.session.started_at = now_ms();
  p.request_id = body->request_id;
  clock_ins_[key] = p.session.id;
  periods_.push_back(p);
  return json_reply(201, p.session);
}

Reply Service::clock_out(Bearer auth, std::string_view company_id, std::string_view session_id,
                         const NoBody& null_body) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  const std::string& user_id = m->user_id;
  if (!null_body) return null_body.error();
  for (Period& p : periods_) {
    if (p.session.id != session_id || p.session.company_id != m->company->id ||
        p.session.user_id != user_id) {
      continue;
    }
    if (p.session.ended_at) {
      return api_error(409, "not_clocked_in", "This period has already ended.");
    }
    p.session.ended_at = std::max(now_ms(), p.session.started_at);
    return json_reply(200, p.session);
  }
  return api_error(404, "session_not_found", "No such period of yours in this company.");
}

// ---- tracking uploads ------------------------------------------------------

Reply Service::activity(Bearer auth, std::string_view company_id,
                        const BodyResult<plenk_client::ActivityBlock>& body) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  const std::string& user_id = m->user_id;
  if (m->role == Role::Manager) return api_error(403, "not_tracked", "Managers are not tracked.");
  if (!m->company->settings.activity) {
    return api_error(403, "activity_off", "This company does not track activity.");
  }
  if (!body) return body.error();
  // Each post carries the block's counts so far: the last one stands.
  BlockRecord& b = blocks_[{m->company->id, user_id, body->block_at}];
  b.active_seconds = body->active_seconds;
  b.tracked_seconds = body->tracked_seconds;
  ++b.posts;
  b.last_posted_at = now_ms();
  return Reply::empty(204);
}

Reply Service::screenshot(Bearer auth, std::string_view company_id,
                          const BodyResult<Upload>& upload) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  const std::string& user_id = m->user_id;
  if (m->role == Role::Manager) return api_error(403, "not_tracked", "Managers are not tracked.");
  if (!m->company->settings.activity || !m->company->settings.screenshots) {
    return api_error(403, "screenshots_off", "This company does not take screenshots.");
  }
  if (!upload) return upload.error();
  const plenk_client::ScreenshotQuery& q = upload->query;
  // Every attempt at one screenshot carries the same request id: a repeat
  // gets the first one's answer and stores nothing.
  const auto key = std::pair{user_id, q.request_id};
  if (auto it = uploads_.find(key); it != uploads_.end()) {
    for (const Screenshot& s : screenshots_) {
      if (s.id == it->second && s.company_id == m->company->id && s.taken_at == q.taken_at) {
        return json_reply(200, plenk_client::ScreenshotRef{s.id, s.taken_at});
      }
    }
    return api_error(409, "request_id_reused", "This request id belongs to another screenshot.");
  }
  Screenshot s;
  s.id = "shot-" + random_hex(6);
  s.company_id = m->company->id;
  s.user_id = user_id;
  s.request_id = q.request_id;
  s.taken_at = q.taken_at;
  s.received_at = now_ms();
  s.bytes = upload->jpeg.size();
  s.size = upload->size;
  // The file name is the server's own id: nothing of the request reaches the path.
  s.file = config_.data_dir / (s.id + ".jpg");
  std::FILE* f = std::fopen(s.file.c_str(), "wbx");
  bool stored = f != nullptr;
  if (f != nullptr) {
    stored = std::fwrite(upload->jpeg.data(), 1, upload->jpeg.size(), f) == upload->jpeg.size();
    stored = std::fclose(f) == 0 && stored;
    if (!stored) std::filesystem::remove(s.file);
  }
  if (!stored) return api_error(500, "storage_failed", "The screenshot could not be stored.");
  uploads_[key] = s.id;
  screenshots_.push_back(s);
  return json_reply(201, plenk_client::ScreenshotRef{s.id, s.taken_at});
}

Reply Service::remove_time(Bearer auth, std::string_view company_id,
                           const BodyResult<plenk_client::TimeRange>& body) {
  std::lock_guard lock(mutex_);
  auto m = member(auth, company_id);
  if (!m) return m.error();
  const std::string& user_id = m->user_id;
  if (!body) return body.error();
  const std::int64_t from = body->from;
  const std::int64_t to = body->to;
  Removal r{m->company->id, user_id, from, to, now_ms(), 0};
  if (from < to) {
    // Cut [from, to] out of each period: drop one that lies wholly inside,
    // trim one that it overlaps at an end, split one that contains it (the
    // later part keeps the id, so a running period stays the same period).
    std::vector<Period> kept;
    for (Period& p : periods_) {
      plenk_client::TimeSession& s = p.session;
      if (s.company_id != r.company_id || s.user_id != user_id) {
        kept.push_back(std::move(p));
        continue;
      }
      const std::int64_t end = s.ended_at.value_or(std::numeric_limits<std::int64_t>::max());
      if (to <= s.started_at || from >= end) {
        kept.push_back(std::move(p));
      } else if (from <= s.started_at && to >= end) {
        // removed whole
      } else if (from <= s.started_at) {
        s.started_at = to;
        kept.push_back(std::move(p));
      } else if (to >= end) {
        s.ended_at = from;
        kept.push_back(std::move(p));
      } else {
        Period head;
        head.session = {"p-" + std::to_string(next_period_++), s.company_id, s.user_id,
                        s.started_at, from};
        kept.push_back(std::move(head));
        s.started_at = to;
        kept.push_back(std::move(p));
      }
    }
    periods_ = std::move(kept);
    // The blocks that lie wholly inside the range go with it.
    for (auto it = blocks_.begin(); it != blocks_.end();) {
      const auto& [c, u, block_at] = it->first;
      if (c == r.company_id && u == user_id && block_at >= from &&
          static_cast<__int128>(block_at) + BLOCK_MS <= to) {
        it = blocks_.erase(it);
        ++r.blocks_removed;
      } else {
        ++it;
      }
    }
  }
  removals_.push_back(r);
  return Reply::empty(204);
}

std::optional<std::string> Service::screenshot_bytes(std::string_view id) const {
  std::filesystem::path file;
  {
    std::lock_guard lock(mutex_);
    for (const Screenshot& s : screenshots_) {
      if (s.id == id) file = s.file;
    }
  }
  if (file.empty()) return std::nullopt;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string bytes;
  char buf[65'536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

}  // namespace devserver
