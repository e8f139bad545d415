/*
 * Builds compact JSON by appending to one string, while a stack with one flag per open object or
 * array settles where commas go. Values and keys pass through the same comma step before they add
 * their text. The record writers chain these calls and nest by handing the same writer to one
 * another right after a key. Call order is not checked: a begin needs its matching end, and a key
 * needs exactly one value after it.
 */
#include "json_out.hpp"

#include <charconv>

#include "plenk_client/json.hpp"

namespace devserver {

// For {"a":1,"b":2}, key a finds the flag true, adds no comma and clears it; the value 1 only uses
// up after_key_; key b finds the flag false and puts the comma. Outside any container nothing is
// added.
void JsonOut::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonOut& JsonOut::begin_object() {
  // Has to run before the push, as the comma belongs to the enclosing container. Run afterwards,
  // it would clear the new flag instead and the first member would come out as "{,".
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonOut& JsonOut::end_object() {
  out_.push_back('}');
  // Uncovers the parent's flag, which the matching begin already cleared, so the next sibling gets
  // its comma. With nothing open, pop_back is undefined behaviour.
  first_.pop_back();
  return *this;
}

JsonOut& JsonOut::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonOut& JsonOut::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonOut& JsonOut::key(std::string_view k) {
  before_value();
  plenk_client::append_json_string(out_, k);
  out_.push_back(':');
  // Set only after before_value, which would otherwise take this key for a value and skip its
  // comma.
  after_key_ = true;
  return *this;
}

JsonOut& JsonOut::str(std::string_view v) {
  before_value();
  plenk_client::append_json_string(out_, v);
  return *this;
}

JsonOut& JsonOut::num(std::int64_t v) {
  before_value();
  // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room. to_chars writes no terminator; res.ptr marks the end.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

JsonOut& JsonOut::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
  return *this;
}

JsonOut& JsonOut::null() {
  before_value();
  out_.append("null");
  return *this;
}

std::string_view role_text(plenk_client::Role role) {
  switch (role) {
    case plenk_client::Role::Owner:
      return "owner";
    case plenk_client::Role::Manager:
      return "manager";
    case plenk_client::Role::Worker:
      return "worker";
  }
  // Reached when the value matches none of the cases.
  return "worker";
}

void write(JsonOut& out, const plenk_client::User& v) {
  out.begin_object()
      .key("id")
      .str(v.id)
      .key("email")
      .str(v.email)
      .key("name")
      .str(v.name)
      .key("email_verified")
      .boolean(v.email_verified)
      .end_object();
}

void write(JsonOut& out, const plenk_client::Company& v) {
  out.begin_object()
      .key("id")
      .str(v.id)
      .key("name")
      .str(v.name)
      .key("role")
      .str(role_text(v.role))
      .end_object();
}

void write(JsonOut& out, const plenk_client::TimeSession& v) {
  out.begin_object()
      .key("id")
      .str(v.id)
      .key("company_id")
      .str(v.company_id)
      .key("user_id")
      .str(v.user_id)
      .key("started_at")
      .num(v.started_at)
      .key("ended_at")
      .opt_num(v.ended_at)
      .end_object();
}

void write(JsonOut& out, const plenk_client::ActiveSession& v) {
  out.begin_object().key("session");
  // The nested object's begin_object uses up the pending key, so no comma lands after the colon.
  write(out, v.session);
  out.key("company_name").str(v.company_name).end_object();
}

void write(JsonOut& out, const plenk_client::WorkDay& v) {
  out.begin_object()
      .key("company_id")
      .str(v.company_id)
      .key("user_id")
      .str(v.user_id)
      .key("from")
      .num(v.from)
      .key("to")
      .num(v.to)
      .key("as_of")
      .num(v.as_of)
      .key("worked_ms")
      .num(v.worked_ms)
      .key("break_ms")
      .num(v.break_ms)
      .key("sessions")
      .begin_array();
  // An empty list leaves [].
  for (const auto& s : v.sessions) {
    out.begin_object().key("session");
    write(out, s.session);
    out.key("duration_ms").num(s.duration_ms).end_object();
  }
  out.end_array().key("breaks").begin_array();
  for (const auto& b : v.breaks) {
    out.begin_object()
        .key("start")
        .num(b.start)
        .key("end")
        .num(b.end)
        .key("duration_ms")
        .num(b.duration_ms)
        .end_object();
  }
  out.end_array().end_object();
}

void write(JsonOut& out, const plenk_client::TrackingSettings& v) {
  out.begin_object()
      .key("activity")
      .boolean(v.activity)
      .key("screenshots")
      .boolean(v.screenshots)
      .key("idle_minutes")
      .opt_num(v.idle_minutes)
      .end_object();
}

// Both tokens are written in clear, so the resulting text is as secret as they are.
void write(JsonOut& out, const plenk_client::MobileAuth& v) {
  out.begin_object().key("user");
  write(out, v.user);
  out.key("session_id")
      .str(v.session_id)
      .key("access_token")
      .str(v.access_token)
      .key("access_expires_at")
      .num(v.access_expires_at)
      .key("refresh_token")
      .str(v.refresh_token)
      .key("session_expires_at")
      .num(v.session_expires_at)
      .end_object();
}

void write(JsonOut& out, const plenk_client::ApiError& v) {
  out.begin_object().key("code").str(v.code).key("message").str(v.message).end_object();
}

void write(JsonOut& out, const plenk_client::ScreenshotRef& v) {
  out.begin_object().key("id").str(v.id).key("taken_at").num(v.taken_at).end_object();
}

}  // namespace devserver
