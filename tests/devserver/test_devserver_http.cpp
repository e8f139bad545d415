// The development service seen from outside: what a strict server refuses,
// its command line, what it prints at start, its request log, its page, and
// stopping on a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devserver/devserver_test_support.hpp"

namespace {

using namespace devserver_test;

// This body fits only a server started without --demo-password. The second test sets another
// password and therefore writes its own sign-in body.
const char* const LOGIN_BODY =
    R"({"email":"demo@example.com","password":"nuvoplenk-demo","device_name":"t","platform":"linux"})";
// A well-formed request id for the rows that must fail for another reason. In the "unknown field"
// row the id is in order, so the extra "note" is what gets the body refused.
const char* const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Both arguments are pasted into the JSON text as they are, without escaping, so a quote or
// backslash in either would break the body. The password is fixed to the default one.
std::string login_with(const std::string& email, const std::string& device) {
  return R"({"email":")" + email + R"(","password":"nuvoplenk-demo","device_name":")" + device +
         R"(","platform":"windows"})";
}

// Both texts stay empty when the sign-in failed.
struct Signed {
  std::string access_token;
  std::string refresh_token;
};

// A failure here is recorded but does not stop the caller, which goes on with empty tokens.
// Searches for an empty token then fail as well, because find("") gives 0 and not npos.
Signed sign_in(const DevServer& server, const std::string& body) {
  auto res = server.client().Post("/api/auth/mobile/login", body, "application/json");
  if (!res || res->status != 200) {
    ADD_FAILURE() << "sign-in failed";
    return {};
  }
  // text() copies each value into its own string, so the tokens outlive the parsed document, which
  // ends with this function.
  Json auth(res->body);
  return {text(auth["access_token"]), text(auth["refresh_token"])};
}

TEST(DevServerHttp, RequestsAStrictServerRefuses) {
  DevServer server;
  // This has to stop the test: without the start-up lines port() would hand an empty text to
  // std::stoi, which throws.
  ASSERT_TRUE(server.ready()) << server.log();
  const std::string token = sign_in(server, LOGIN_BODY).access_token;
  const std::string json = "application/json";
  // One row is one request and the answer it must get. Rows run in order against the same server
  // with the same token, so a row that did store something would show in the counts at the end.
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string auth;  // "" none, "*" the valid bearer token, else the header as given
    std::string content_type;
    std::string body;
    int status;
    // An empty code means that the body is not looked at, as in the rows that expect 200.
    std::string code;
  };
  const std::string clock_in = "/api/companies/c-northwind/clock-in";
  const std::string activity = "/api/companies/c-northwind/activity";
  // Holds no query; the rows add their own, such as "?from=1&to=2".
  const std::string day = "/api/companies/c-northwind/day";
  // Some rows pin down which check comes first or where a limit lies. "Membership before body"
  // sends the broken body "{" to a company the account is not in and must get 403, not 400.
  // c-nowhere gives 404 where c-quarry gives 403. A day from 5 to 5 is refused, so an empty range
  // counts as backwards, and 601 tracked seconds is just over the limit of 600.
  const std::vector<Case> cases = {
      // tokens
      {"no token", "GET", "/api/companies", "", "", "", 401, "missing_token"},
      {"unknown token", "GET", "/api/companies", "Bearer pat_nope", "", "", 401, "invalid_token"},
      {"not a bearer", "GET", "/api/companies", "Basic " + token, "", "", 401, "invalid_token"},
      {"lower-case scheme", "GET", "/api/companies", "bearer " + token, "", "", 200, ""},
      // routes and methods
      {"unknown path", "GET", "/api/nothing", "*", "", "", 404, "not_found"},
      {"trailing slash", "GET", "/api/companies/", "*", "", "", 404, "not_found"},
      {"wrong method", "POST", "/api/companies", "*", json, "{}", 405, "method_not_allowed"},
      {"unknown query", "GET", "/api/companies?page=2", "*", "", "", 400, "invalid_query"},
      {"body on a GET", "GET", "/api/companies", "*", json, "{}", 400, "invalid_body"},
      // companies and membership
      {"no such company", "GET", "/api/companies/c-nowhere/tracking", "*", "", "", 404,
       "company_not_found"},
      {"not a member", "GET", "/api/companies/c-quarry/tracking", "*", "", "", 403, "not_a_member"},
      {"membership before body", "POST", "/api/companies/c-quarry/clock-in", "*", json, "{", 403,
       "not_a_member"},
      // bodies
      {"not JSON type", "POST", clock_in, "*", "text/plain", R"({"request_id":"x"})", 415,
       "unsupported_media_type"},
      {"malformed JSON", "POST", clock_in, "*", json, "{", 400, "invalid_body"},
      {"empty body", "POST", clock_in, "*", json, "", 400, "invalid_body"},
      {"array form", "POST", clock_in, "*", json, "[\"" + std::string(UUID) + "\"]", 400,
       "invalid_body"},
      {"missing field", "POST", clock_in, "*", json, "{}", 400, "invalid_body"},
      {"unknown field", "POST", clock_in, "*", json,
       R"({"request_id":")" + std::string(UUID) + R"(","note":1})", 400, "invalid_body"},
      {"duplicate field", "POST", clock_in, "*", json,
       R"({"request_id":")" + std::string(UUID) + R"(","request_id":")" + UUID + R"("})", 400,
       "invalid_body"},
      {"request id not a UUID", "POST", clock_in, "*", json, R"({"request_id":"abc"})", 400,
       "invalid_body"},
      {"clock-out body not null", "POST", "/api/companies/c-northwind/sessions/p-1/clock-out", "*",
       json, "{}", 400, "invalid_body"},
      {"counts as decimals", "POST", activity, "*", json,
       R"({"block_at":600000,"active_seconds":5.0,"tracked_seconds":10})", 400, "invalid_body"},
      {"counts over 600", "POST", activity, "*", json,
       R"({"block_at":600000,"active_seconds":1,"tracked_seconds":601})", 400, "invalid_body"},
      {"counts as texts", "POST", activity, "*", json,
       R"({"block_at":"600000","active_seconds":1,"tracked_seconds":1})", 400, "invalid_body"},
      {"removal backwards", "POST", "/api/companies/c-northwind/time/remove", "*", json,
       R"({"from":2000,"to":1000})", 400, "invalid_body"},
      {"sign-out with a body", "POST", "/api/auth/logout", "*", json, "{}", 400, "invalid_body"},
      // queries
      {"day without to", "GET", day + "?from=1", "*", "", "", 400, "invalid_query"},
      {"day backwards", "GET", day + "?from=5&to=5", "*", "", "", 400, "invalid_query"},
      {"day not a number", "GET", day + "?from=1&to=2x", "*", "", "", 400, "invalid_query"},
      {"day repeated", "GET", day + "?from=1&to=2&to=3", "*", "", "", 400, "invalid_query"},
      {"someone else's day", "GET", day + "?from=1&to=2&user_id=u-olive", "*", "", "", 403,
       "forbidden"},
      {"own day", "GET", day + "?from=1&to=2&user_id=u-dana", "*", "", "", 200, ""},
      {"screenshot without request id", "POST",
       "/api/companies/c-northwind/activity/screenshots?taken_at=1", "*",
       "application/octet-stream", "x", 400, "invalid_query"},
      {"screenshot as JSON", "POST",
       "/api/companies/c-northwind/activity/screenshots?taken_at=1&request_id=" + std::string(UUID),
       "*", json, "x", 415, "unsupported_media_type"},
      // sign-in
      {"wrong password", "POST", "/api/auth/mobile/login", "", json,
       R"({"email":"demo@example.com","password":"x","device_name":"t","platform":"linux"})", 401,
       "invalid_credentials"},
      {"e-mail in capitals", "POST", "/api/auth/mobile/login", "", json,
       login_with("DEMO@Example.com", "t"), 200, ""},
      {"unknown platform", "POST", "/api/auth/mobile/login", "", json,
       R"({"email":"demo@example.com","password":"nuvoplenk-demo","device_name":"t","platform":"beos"})",
       400, "invalid_body"},
      {"refresh token unknown", "POST", "/api/auth/mobile/refresh", "", json,
       R"({"refresh_token":"prt_nope"})", 401, "invalid_refresh_token"},
  };
  auto c = server.client();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    httplib::Headers headers;
    // Only a text that is exactly "*" stands for the valid token. An empty one leaves the header
    // out altogether, which is how the first row gets missing_token and not invalid_token.
    if (k.auth == "*") {
      headers.emplace("Authorization", "Bearer " + token);
    } else if (!k.auth.empty()) {
      headers.emplace("Authorization", k.auth);
    }
    // The request is put together by hand so that a row can combine method, type and body freely,
    // such as a GET that carries a body.
    httplib::Request req;
    req.method = k.method;
    // The path includes the query, if the row has one.
    req.path = k.path;
    req.headers = headers;
    req.body = k.body;
    // The rows without a type have no body either, so they send no Content-Type of their own.
    if (!k.content_type.empty()) req.set_header("Content-Type", k.content_type);
    auto res = c.send(req);
    // Ends the test when no answer came, since the lines below read through res.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status) << res->body;
    if (!k.code.empty()) {
      Json error(res->body);
      EXPECT_EQ(text(error["code"]), k.code);
      // The wording of the message is free; only the code is compared exactly.
      EXPECT_FALSE(text(error["message"]).empty());
    }
  }
  // None of it changed anything.
  auto st = state(server);
  EXPECT_EQ(count((*st)["periods"]), 0u);
  EXPECT_EQ(count((*st)["activity"]), 0u);
}

TEST(DevServerHttp, CommandLineStartupLinesLogAndStop) {
  {
    // With --help the process ends before printing "ready", so the constructor returns with
    // ready() false and without a test failure.
    DevServer help({"--help"});
    EXPECT_EQ(help.wait_exit(30s), 0);
  }
  // Each entry is a whole argument list. 70000 lies above 65535, the highest port number, and
  // --data-dir comes without its value.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "70000"},    {"--fail", "activity=200"},
      {"--fail", "activity"}, {"--stall", "nope=1s"},
      {"--access-ttl", "5x"}, {"--fail", "activity=503:0"},
      {"--data-dir"},         {"--bogus"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
    DevServer refused(args);
    EXPECT_FALSE(refused.ready());
    // Waiting here also collects the process. Otherwise the destructor would do it and report the
    // status 2 as a failure. After the exit the log is complete, so the message can be searched
    // for.
    EXPECT_EQ(refused.wait_exit(30s), 2);
    EXPECT_NE(refused.log().find("nuvoplenk-devserver: "), std::string::npos) << refused.log();
  }

  TempDir data;
  // This folder does not exist yet; the server has to create it. TempDir is declared before the
  // server and so is removed after the server has ended.
  const fs::path shots = data.path() / "shots";
  // A password of its own gives the test a distinct text to look for in the page, the dump and the
  // log.
  DevServer server({"--data-dir", shots.string(), "--demo-password", "s3cret-pw"});
  ASSERT_TRUE(server.ready()) << server.log();
  const std::vector<std::string>& lines = server.startup_lines();
  // No port was asked for, so its number is not known beforehand and the two printed lines are
  // checked against each other.
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(server.data_dir(), shots);
  EXPECT_TRUE(fs::is_directory(shots));
  EXPECT_EQ(server.line_value("account"), "demo@example.com s3cret-pw Dana Demo");
  std::vector<std::string> companies;
  // line_value() gives only the first line with a key, so the company lines are gathered here, in
  // the order they were printed.
  for (const auto& l : lines) {
    if (l.rfind("company: ", 0) == 0) companies.push_back(l);
  }
  EXPECT_EQ(companies,
            (std::vector<std::string>{
                "company: c-northwind worker activity+screenshots,idle-limit=3min Northwind Studio",
                "company: c-harbor owner activity,no-idle-limit Harbor Logistics",
                "company: c-summit manager no-tracking Summit Advisory"}));
  // Lines that arrive in the same read after "ready" are kept too, so output behind it would show
  // here.
  EXPECT_EQ(lines.back(), "ready");

  // A second server cannot take the same port.
  {
    DevServer busy({"--port", std::to_string(server.port())});
    EXPECT_FALSE(busy.ready());
    // A busy port ends with 1, bad options with 2.
    EXPECT_EQ(busy.wait_exit(30s), 1);
  }

  // The page shows what the request brought, escaped, and no password.
  const Signed t = sign_in(
      server,
      R"({"email":"demo@example.com","password":"s3cret-pw","device_name":"<script>alert(1)</script> & co","platform":"windows"})");
  auto page = server.client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
  // Checks that the text is escaped exactly once: "<" becomes "&lt;" and "&" becomes "&amp;".
  // Replacing "&" last would turn "&lt;" into "&amp;lt;", and this text would not be found.
  EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; co"), std::string::npos);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("Northwind Studio"), std::string::npos);
  EXPECT_EQ(page->body.find("s3cret-pw"), std::string::npos);
  // The dump names the sign-in but holds neither token nor the password.
  const std::string dump = server.client().Get("/_dev/state")->body;
  // Finding the sign-in shows that the dump has content, which gives the searches for absent texts
  // below their meaning.
  EXPECT_NE(dump.find("signin-1"), std::string::npos);
  EXPECT_EQ(dump.find(t.access_token), std::string::npos);
  EXPECT_EQ(dump.find(t.refresh_token), std::string::npos);
  EXPECT_EQ(dump.find("s3cret-pw"), std::string::npos);
  // The refresh token still has to work although the dump does not show it. This request also
  // leaves the refresh line that the log is searched for below.
  auto refreshed =
      server.client().Post("/api/auth/mobile/refresh",
                           R"({"refresh_token":")" + t.refresh_token + R"("})", "application/json");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status, 200);

  // stop() returns after the process has ended, so the log read next is complete. A server killed
  // by the signal itself would give 128 + 2 = 130, not 0.
  EXPECT_EQ(server.stop(SIGINT), 0);
  // One line per request, with method, path and status, and no secret.
  const std::string log = server.log();
  // The leading space lets other text stand before the method, while the newline demands that the
  // line ends with the status.
  EXPECT_NE(log.find(" POST /api/auth/mobile/login 200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" POST /api/auth/mobile/refresh 200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" GET / 200\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(t.access_token), std::string::npos);
  EXPECT_EQ(log.find(t.refresh_token), std::string::npos);
  EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
  // The device name from the sign-in must not reach the log as it was sent.
  EXPECT_EQ(log.find("<script>"), std::string::npos);
  // A data folder that was named stays.
  EXPECT_TRUE(fs::is_directory(shots));

  // Without one, the server's own temporary folder goes with it.
  DevServer temporary;
  ASSERT_TRUE(temporary.ready());
  const fs::path own = temporary.data_dir();
  EXPECT_TRUE(fs::is_directory(own));
  // The folder can be checked only after the exit that stop() waits for. Ending from SIGTERM
  // without handling it would give 128 + 15 = 143.
  EXPECT_EQ(temporary.stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(own));
}

}  // namespace
