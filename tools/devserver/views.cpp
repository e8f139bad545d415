// What the service has received, shown two ways: a JSON dump for tests and a
// page for people. Neither holds a token or a password.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "now.hpp"
#include "service.hpp"

namespace devserver {

namespace {

// Every text that reaches the page goes through here.
std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Local time, to the second.
std::string local_time(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::to_string(ms);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string duration(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t s = ms / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return buf;
}

}  // namespace

std::string Service::state_json(const Faults& faults) const {
  JsonOut out;
  out.begin_object();
  {
    std::lock_guard lock(mutex_);
    out.key("now").num(now_ms());
    out.key("access_ttl_ms").num(config_.access_ttl.count());
    out.key("refresh_ttl_ms").num(config_.refresh_ttl.count());
    out.key("data_dir").str(config_.data_dir.string());
    out.key("users").begin_array();
    for (const Account& a : accounts_) write(out, a.user);
    out.end_array();
    out.key("companies").begin_array();
    for (const CompanyRecord& c : companies_) {
      out.begin_object().key("id").str(c.id).key("name").str(c.name).key("settings");
      write(out, c.settings);
      out.key("members").begin_array();
      for (const Membership& m : memberships_) {
        if (m.company_id != c.id) continue;
        out.begin_object()
            .key("user_id")
            .str(m.user_id)
            .key("role")
            .str(role_text(m.role))
            .end_object();
      }
      out.end_array().end_object();
    }
    out.end_array();
    out.key("sign_ins").begin_array();
    for (const SignIn& s : sign_ins_) {
      out.begin_object()
          .key("session_id")
          .str(s.session_id)
          .key("user_id")
          .str(s.user_id)
          .key("device_name")
          .str(s.device_name)
          .key("platform")
          .str(s.platform)
          .key("signed_in_at")
          .num(s.signed_in_at)
          .key("access_expires_at")
          .num(s.access_expires_at)
          .key("refresh_expires_at")
          .num(s.refresh_expires_at)
          .key("refreshes")
          .num(s.refreshes)
          .key("signed_out_at")
          .opt_num(s.signed_out_at)
          .end_object();
    }
    out.end_array();
    out.key("periods").begin_array();
    for (const Period& p : periods_) {
      out.begin_object()
          .key("id")
          .str(p.session.id)
          .key("company_id")
          .str(p.session.company_id)
          .key("user_id")
          .str(p.session.user_id)
          .key("started_at")
          .num(p.session.started_at)
          .key("ended_at")
          .opt_num(p.session.ended_at)
          .key("request_id");
      if (p.request_id) {
        out.str(*p.request_id);
      } else {
        out.null();
      }
      out.end_object();
    }
    out.end_array();
    out.key("activity").begin_array();
    for (const auto& [key, b] : blocks_) {
      const auto& [company_id, user_id, block_at] = key;
      out.begin_object()
          .key("company_id")
          .str(company_id)
          .key("user_id")
          .str(user_id)
          .key("block_at")
          .num(block_at)
          .key("active_seconds")
          .num(b.active_seconds)
          .key("tracked_seconds")
          .num(b.tracked_seconds)
          .key("posts")
          .num(b.posts)
          .key("last_posted_at")
          .num(b.last_posted_at)
          .end_object();
    }
    out.end_array();
    out.key("screenshots").begin_array();
    for (const Screenshot& s : screenshots_) {
      out.begin_object()
          .key("id")
          .str(s.id)
          .key("company_id")
          .str(s.company_id)
          .key("user_id")
          .str(s.user_id)
          .key("request_id")
          .str(s.request_id)
          .key("taken_at")
          .num(s.taken_at)
          .key("received_at")
          .num(s.received_at)
          .key("bytes")
          .num(static_cast<std::int64_t>(s.bytes))
          .key("width")
          .num(s.size.width)
          .key("height")
          .num(s.size.height)
          .key("file")
          .str(s.file.string())
          .end_object();
    }
    out.end_array();
    out.key("removals").begin_array();
    for (const Removal& r : removals_) {
      out.begin_object()
          .key("company_id")
          .str(r.company_id)
          .key("user_id")
          .str(r.user_id)
          .key("from")
          .num(r.from)
          .key("to")
          .num(r.to)
          .key("at")
          .num(r.at)
          .key("blocks_removed")
          .num(r.blocks_removed)
          .end_object();
    }
    out.end_array();
  }
  out.key("faults");
  faults.write(out);
  out.end_object();
  return out.take();
}

std::string Service::page_html(const Faults& faults) const {
  std::string faults_json;
  {
    JsonOut f;
    faults.write(f);
    faults_json = f.take();
  }
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_ms();
  auto user_name = [&](const std::string& id) {
    const Account* a = account(id);
    return a != nullptr ? a->user.name : id;
  };
  auto company_name = [&](const std::string& id) {
    const CompanyRecord* c = company(id);
    return c != nullptr ? c->name : id;
  };
  std::string h;
  h += R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="refresh" content="5">
<title>NuvoPlenk development service</title>
<style>
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}
h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.6em}
table{border-collapse:collapse}td,th{padding:.2em .8em;border-bottom:1px solid #ddd;text-align:left}
th{background:#f3f3f3}.num{text-align:right;font-variant-numeric:tabular-nums}
.open{color:#0a7d32;font-weight:600}.muted{color:#777}
figure{display:inline-block;margin:.4em;font-size:12px}img{border:1px solid #ccc;max-width:320px;display:block}
code{background:#f3f3f3;padding:0 .3em}
</style></head><body>
<h1>NuvoPlenk development service</h1>
<p class="muted">As of )" +
       html(local_time(now)) + R"(; this page reloads every 5 seconds. Access tokens last )" +
       html(format_duration(config_.access_ttl)) + ", refresh tokens " +
       html(format_duration(config_.refresh_ttl)) + ". Screenshots are kept in <code>" +
       html(config_.data_dir.string()) + "</code>.</p>\n";

  h += "<h2>Accounts</h2><table><tr><th>Name</th><th>E-mail</th><th>Id</th></tr>\n";
  for (const Account& a : accounts_) {
    h += "<tr><td>" + html(a.user.name) + "</td><td>" + html(a.user.email) + "</td><td><code>" +
         html(a.user.id) + "</code></td></tr>\n";
  }
  h += "</table>\n";

  h += "<h2>Companies</h2><table><tr><th>Company</th><th>Id</th><th>Activity</th>"
       "<th>Screenshots</th><th>Idle limit</th><th>Members</th></tr>\n";
  for (const CompanyRecord& c : companies_) {
    std::string members;
    for (const Membership& m : memberships_) {
      if (m.company_id != c.id) continue;
      if (!members.empty()) members += ", ";
      members += html(user_name(m.user_id)) + " (" + html(role_text(m.role)) + ")";
    }
    h += "<tr><td>" + html(c.name) + "</td><td><code>" + html(c.id) + "</code></td><td>" +
         (c.settings.activity ? "on" : "off") + "</td><td>" +
         (c.settings.screenshots ? "on" : "off") + "</td><td>" +
         (c.settings.idle_minutes ? std::to_string(*c.settings.idle_minutes) + " min" : "none") +
         "</td><td>" + members + "</td></tr>\n";
  }
  h += "</table>\n";

  h += "<h2>Sign-ins</h2>";
  if (sign_ins_.empty()) h += "<p class=\"muted\">None yet.</p>\n";
  if (!sign_ins_.empty()) {
    h += "<table><tr><th>Who</th><th>Device</th><th>Platform</th><th>Signed in</th>"
         "<th>Refreshes</th><th>Access until</th><th>State</th></tr>\n";
    for (const SignIn& s : sign_ins_) {
      h += "<tr><td>" + html(user_name(s.user_id)) + "</td><td>" + html(s.device_name) +
           "</td><td>" + html(s.platform) + "</td><td>" + html(local_time(s.signed_in_at)) +
           "</td><td class=\"num\">" + std::to_string(s.refreshes) + "</td><td>" +
           html(local_time(s.access_expires_at)) + "</td><td>" +
           (s.signed_out_at ? "signed out " + html(local_time(*s.signed_out_at))
                            : std::string("<span class=\"open\">active</span>")) +
           "</td></tr>\n";
    }
    h += "</table>\n";
  }

  h += "<h2>Periods</h2>";
  if (periods_.empty()) h += "<p class=\"muted\">Nobody has clocked in yet.</p>\n";
  if (!periods_.empty()) {
    std::vector<const Period*> sorted;
    for (const Period& p : periods_) sorted.push_back(&p);
    std::sort(sorted.begin(), sorted.end(), [](const Period* a, const Period* b) {
      return a->session.started_at > b->session.started_at;
    });
    h += "<table><tr><th>Who</th><th>Company</th><th>Started</th><th>Ended</th>"
         "<th class=\"num\">Duration</th><th>Id</th></tr>\n";
    for (const Period* p : sorted) {
      const auto& s = p->session;
      const std::int64_t end = s.ended_at.value_or(now);
      h += "<tr><td>" + html(user_name(s.user_id)) + "</td><td>" +
           html(company_name(s.company_id)) + "</td><td>" + html(local_time(s.started_at)) +
           "</td><td>" +
           (s.ended_at ? html(local_time(*s.ended_at))
                       : std::string("<span class=\"open\">running</span>")) +
           "</td><td class=\"num\">" + html(duration(end - s.started_at)) + "</td><td><code>" +
           html(s.id) + "</code></td></tr>\n";
    }
    h += "</table>\n";
  }

  h += "<h2>Activity per 10-minute block</h2>";
  if (blocks_.empty()) h += "<p class=\"muted\">No activity received yet.</p>\n";
  if (!blocks_.empty()) {
    h += "<table><tr><th>Block</th><th>Who</th><th>Company</th><th class=\"num\">Active s</th>"
         "<th class=\"num\">Tracked s</th><th class=\"num\">Active</th><th class=\"num\">Posts</th>"
         "</tr>\n";
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
      const auto& [company_id, user_id, block_at] = it->first;
      const BlockRecord& b = it->second;
      const std::string percent =
          b.tracked_seconds > 0 ? std::to_string(b.active_seconds * 100 / b.tracked_seconds) + " %"
                                : "-";
      h += "<tr><td>" + html(local_time(block_at)) + "</td><td>" + html(user_name(user_id)) +
           "</td><td>" + html(company_name(company_id)) + "</td><td class=\"num\">" +
           std::to_string(b.active_seconds) + "</td><td class=\"num\">" +
           std::to_string(b.tracked_seconds) + "</td><td class=\"num\">" + percent +
           "</td><td class=\"num\">" + std::to_string(b.posts) + "</td></tr>\n";
    }
    h += "</table>\n";
  }

  h += "<h2>Screenshots</h2>";
  if (screenshots_.empty()) h += "<p class=\"muted\">No screenshot received yet.</p>\n";
  for (auto it = screenshots_.rbegin(); it != screenshots_.rend(); ++it) {
    const Screenshot& s = *it;
    h += "<figure><a href=\"/_dev/screenshots/" + html(s.id) +
         ".jpg\"><img src=\"/_dev/screenshots/" + html(s.id) + ".jpg\" alt=\"screenshot " +
         html(s.id) + "\" loading=\"lazy\"></a>" + "<figcaption>" + html(local_time(s.taken_at)) +
         " &middot; " + html(user_name(s.user_id)) + " &middot; " +
         html(company_name(s.company_id)) + "<br>" + std::to_string(s.size.width) + " &times; " +
         std::to_string(s.size.height) + " px, " + std::to_string(s.bytes / 1024) +
         " KiB</figcaption></figure>\n";
  }

  if (!removals_.empty()) {
    h += "<h2>Time removed</h2><table><tr><th>Who</th><th>Company</th><th>From</th><th>To</th>"
         "<th class=\"num\">Blocks dropped</th></tr>\n";
    for (const Removal& r : removals_) {
      h += "<tr><td>" + html(user_name(r.user_id)) + "</td><td>" +
           html(company_name(r.company_id)) + "</td><td>" + html(local_time(r.from)) + "</td><td>" +
           html(local_time(r.to)) + "</td><td class=\"num\">" + std::to_string(r.blocks_removed) +
           "</td></tr>\n";
    }
    h += "</table>\n";
  }

  h += "<h2>Injected faults</h2><p><code>" + html(faults_json) + "</code></p>\n";
  h += "</body></html>\n";
  return h;
}

}  // namespace devserver
