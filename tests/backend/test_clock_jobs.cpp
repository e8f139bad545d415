// Clock-in, clock-out and time removal: what is sent and what counts as done.
#include "backend/clock_jobs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "backend/session_test_support.hpp"
#include "support/transport_policy.hpp"

namespace {

using namespace session_test;
using backend::ClockAction;

using ClockJobTest = SessionTest;

// An hour of token life keeps a refresh out of the way, so the last request seen is the clock-in
// itself, still carrying access-0.
TEST_F(ClockJobTest, ClockInSendsTheRequestIdAndSucceedsOnATimeSession) {
  svc.reply("POST", "/api/companies/c1/clock-in", 201, time_session_json("s1", "c1"));
  auto s = signed_in(3'600'000);
  auto r = run(backend::clock_job(s, ClockAction::clock_in("c1", "7f1c-req")));
  ASSERT_TRUE(r) << to_string(r.error());
  auto req = svc.last_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/companies/c1/clock-in");
  EXPECT_EQ(req.body, R"({"request_id":"7f1c-req"})");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("Authorization"), "Bearer access-0");
}

// A clock-out has nothing to say in its body, yet it sends the JSON literal null and the JSON
// content type, not an empty body. The session id travels only in the path.
TEST_F(ClockJobTest, ClockOutSendsNullToTheSessionPath) {
  svc.reply("POST", "/api/companies/c1/sessions/s1/clock-out", 200,
            time_session_json("s1", "c1", 5000));
  auto s = signed_in(3'600'000);
  ASSERT_TRUE(run(backend::clock_job(s, ClockAction::clock_out("c1", "s1"))));
  auto req = svc.last_request();
  EXPECT_EQ(req.body, "null");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
}

// Unlike a removal, a clock action counts as done only when its 2xx body decodes as a time
// session. Undecodable 2xx replies end as an Http error, other statuses as an Api error that keeps
// the status.
TEST_F(ClockJobTest, RepliesThatAreNotATimeSessionFail) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::uint16_t> status;  // none: Http
    std::string text;                     // expected error text, when fixed
  };
  // The huge started_at does not fit 64 bits and has to fail instead of wrapping. The 404 carries
  // the service's error object, so its code and message are printed; the 409 body is plain text,
  // so the text falls back to http_error with the status number.
  const std::vector<Case> cases = {
      {"200 empty", Reply::empty(200), std::nullopt, ""},
      {"200 other record", Reply::json(200, R"({"id":"s1"})"), std::nullopt, ""},
      {"200 truncated", Reply::json(200, time_session_json("s1", "c1").substr(0, 30)), std::nullopt,
       ""},
      {"200 huge number",
       Reply::json(200, R"({"id":"s1","company_id":"c1","user_id":"u1","started_at":)"
                        R"(123456789012345678901234567890})"),
       std::nullopt, ""},
      {"404 api error", Reply::json(404, api_error_json("not_found", "No such period")), 404,
       "not_found: No such period"},
      {"409 plain", Reply::json(409, "conflict"), 409, "http_error: Server returned HTTP 409"},
  };
  auto s = signed_in(3'600'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drop the previous case's reply so that only this one can answer.
    svc.clear("POST", "/api/companies/c1/sessions/s1/clock-out");
    svc.reply("POST", "/api/companies/c1/sessions/s1/clock-out", c.reply);
    auto r = run(backend::clock_job(s, ClockAction::clock_out("c1", "s1")));
    ASSERT_FALSE(r);
    const auto* ce = client_error(r.error());
    ASSERT_NE(ce, nullptr) << to_string(r.error());
    // The job hands the client's error on without adding a context, which is why the fixed texts
    // below match exactly.
    EXPECT_TRUE(r.error().contexts().empty());
    if (c.status) {
      ASSERT_NE(ce->api(), nullptr);
      EXPECT_EQ(ce->api()->status, *c.status);
      EXPECT_EQ(to_string(r.error()), c.text);
    } else {
      EXPECT_NE(ce->http(), nullptr) << to_string(r.error());
    }
    EXPECT_EQ(to_string(r.error()).find("access-0"), std::string::npos);
  }
}

// The range is not checked before sending: an empty one (5 to 5), a negative start and a reversed
// one (9 to 3) all go out as given, and the job succeeds because the service answers 204.
TEST_F(ClockJobTest, RemoveTimeSendsTheRangeUnchanged) {
  struct Case {
    std::int64_t from, to;
    std::string body;
  };
  // One scripted reply serves all four runs below.
  svc.reply("POST", "/api/companies/c1/time/remove", Reply::empty(204));
  auto s = signed_in(3'600'000);
  for (const Case& c :
       {Case{1'000, 601'000, R"({"from":1000,"to":601000})"}, Case{5, 5, R"({"from":5,"to":5})"},
        Case{-1'000, 7, R"({"from":-1000,"to":7})"}, Case{9, 3, R"({"from":9,"to":3})"}}) {
    auto r = run(backend::remove_time_job(s, "c1", c.from, c.to));
    ASSERT_TRUE(r) << to_string(r.error());
    EXPECT_EQ(svc.last_request().body, c.body);
  }
}

TEST_F(ClockJobTest, RemoveTimeSucceedsOnAny2xxAndFailsOtherwise) {
  auto s = signed_in(3'600'000);
  // The body of a success is never read, so even garbage passes.
  svc.reply("POST", "/api/companies/c1/time/remove", 200, "{not json");
  EXPECT_TRUE(run(backend::remove_time_job(s, "c1", 1, 2)));
  svc.clear("POST", "/api/companies/c1/time/remove");
  svc.reply("POST", "/api/companies/c1/time/remove", 400, api_error_json("bad_range", "Bad"));
  auto r = run(backend::remove_time_job(s, "c1", 1, 2));
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error(r.error())->api_status(), 400);
}

// The request goes through with_client like every other: an expiring token
// is refreshed first, and a failed refresh fails the job with its error.
TEST_F(ClockJobTest, RefreshRunsAheadOfTheClockRequest) {
  script_refresh("access-1", "refresh-1");
  svc.reply("POST", "/api/companies/c1/clock-in", 201, time_session_json("s1", "c1"));
  // With 59'999 ms left the token already counts as expiring, so the refresh scripted above runs
  // first and the clock-in carries access-1.
  auto s = signed_in(59'999);
  ASSERT_TRUE(run(backend::clock_job(s, ClockAction::clock_in("c1", "r1"))));
  EXPECT_EQ(svc.last_request().header("Authorization"), "Bearer access-1");

  auto expiring = signed_in(0, "access-2", "refresh-2");
  // The successful refresh reply has to go first, or the second session could still be renewed.
  svc.clear("POST", "/api/auth/mobile/refresh");
  svc.reply("POST", "/api/auth/mobile/refresh", 401, api_error_json("invalid_token", "Gone"));
  // The first half already sent one clock-in, so the check compares counts before and after. The
  // clock-in path would still answer 201; the 401 can therefore only come from the refresh.
  const std::size_t clock_ins = svc.requests("POST", "/api/companies/c1/clock-in").size();
  auto r = run(backend::clock_job(expiring, ClockAction::clock_in("c1", "r1")));
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error(r.error())->api_status(), 401);
  EXPECT_EQ(svc.requests("POST", "/api/companies/c1/clock-in").size(), clock_ins);
}

// A service that accepts the request and never answers: the job ends with
// the client's time-out instead of hanging, and the session's lock is free
// again afterwards. The job's client gives up after a fifth of a second
// instead of 20.
TEST_F(ClockJobTest, StalledServiceEndsWithTheTimeout) {
  svc.reply("POST", "/api/companies/c1/clock-in", Reply::stalled());
  svc.reply("POST", "/api/companies/c1/time/remove", Reply::empty(204));
  auto s = signed_in(3'600'000);
  // The short time-out has to be in force while the job runs. The lambda ends its lifetime before
  // the removal below, which then runs without it.
  auto r = [&] {
    test_support::TestTransportPolicy quick({std::nullopt, std::chrono::milliseconds(200)});
    return run(backend::clock_job(s, ClockAction::clock_in("c1", "r1")));
  }();
  ASSERT_FALSE(r);
  ASSERT_NE(client_error(r.error()), nullptr);
  // No status ever arrived, so the time-out shows up as an Http error and not as an Api error.
  EXPECT_NE(client_error(r.error())->http(), nullptr) << to_string(r.error());
  svc.release_stalled();
  // This uses the same session on purpose: it could not finish if the timed-out job still held the
  // lock.
  EXPECT_TRUE(run(backend::remove_time_job(s, "c1", 1, 2)));
}

}  // namespace
