// ApiClient against a real local HTTP server: what each operation puts on
// the wire, and how every kind of reply and failure comes back.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "support/run.hpp"

#include "nuvoplenk/error.hpp"
#include "plenk_client/api_client.hpp"
#include "support/fake_service.hpp"
#include "support/transport_policy.hpp"

namespace {

using plenk_client::ApiClient;
using plenk_client::ClientError;
using plenk_client::ClientTask;
using plenk_client::HttpErrorKind;
using test_support::FakeService;
using test_support::Reply;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace asio = boost::asio;

using test_support::run_here;

// An operation's outcome without its value: none on success.
template <class T>
asio::awaitable<std::optional<ClientError>> outcome(ClientTask<T> task) {
  auto r = co_await std::move(task);
  if (r) co_return std::nullopt;
  co_return r.error();
}

const std::string TIME_SESSION =
    R"({"id":"s1","company_id":"c1","user_id":"u1","started_at":1000,"ended_at":null})";
const std::string MOBILE_AUTH =
    R"({"user":{"id":"u1","email":"ann@example.com","name":"Ann","email_verified":true},)"
    R"("session_id":"sid","access_token":"at","access_expires_at":5000,"refresh_token":"rt",)"
    R"("session_expires_at":9000})";
const std::string WORK_DAY =
    R"({"company_id":"c1","user_id":"u1","from":1000,"to":2000,"as_of":1500,"worked_ms":0,)"
    R"("break_ms":0,"sessions":[],"breaks":[]})";

ApiClient client_for(const FakeService& svc, std::optional<std::string> token = "tok") {
  auto c = ApiClient::create(svc.base_url(), std::move(token));
  EXPECT_TRUE(c) << "fake service address refused";
  return std::move(c).value();
}

// ---- What each operation sends -------------------------------------------

struct WireCase {
  std::string name;
  bool with_token;
  std::string method;
  std::string path;
  Reply reply;
  std::function<ClientTask<void>(const ApiClient&)> call;
  std::optional<std::string> query;  // none: no "?" at all
  std::optional<std::string> body;   // none: not checked (see the screenshot case)
  std::vector<std::string> header_names;
};

template <class T>
ClientTask<void> drop_value(ClientTask<T> task) {
  auto r = co_await std::move(task);
  if (!r) co_return nuvoplenk::unexpected(std::move(r).error());
  co_return plenk_client::ClientResult<void>{};
}

std::vector<WireCase> wire_cases() {
  using plenk_client::ActivityBlock;
  using plenk_client::LoginRequest;
  using plenk_client::Platform;
  const std::vector<std::string> get = {"authorization", "host"};
  const std::vector<std::string> json = {"authorization", "content-length", "content-type", "host"};
  return {
      {"login",
       false,
       "POST",
       "/api/auth/mobile/login",
       Reply::json(200, MOBILE_AUTH),
       [](const ApiClient& c) {
         return drop_value(
             c.login(LoginRequest{"ann@example.com", "p\"w\\", "Ann's PC", Platform::Windows}));
       },
       std::nullopt,
       R"({"email":"ann@example.com","password":"p\"w\\","device_name":"Ann's PC","platform":"windows"})",
       {"content-length", "content-type", "host"}},
      {"refresh",
       false,
       "POST",
       "/api/auth/mobile/refresh",
       Reply::json(200, MOBILE_AUTH),
       [](const ApiClient& c) { return drop_value(c.refresh("rt-1")); },
       std::nullopt,
       R"({"refresh_token":"rt-1"})",
       {"content-length", "content-type", "host"}},
      {"logout",
       true,
       "POST",
       "/api/auth/logout",
       Reply::empty(204),
       [](const ApiClient& c) { return c.logout(); },
       std::nullopt,
       "",
       {"authorization", "content-length", "host"}},
      {"companies", true, "GET", "/api/companies",
       Reply::json(200, R"([{"id":"c1","name":"Acme","role":"worker"}])"),
       [](const ApiClient& c) { return drop_value(c.companies()); }, std::nullopt, "", get},
      {"clock_in", true, "POST", "/api/companies/c1/clock-in", Reply::json(200, TIME_SESSION),
       [](const ApiClient& c) { return drop_value(c.clock_in("c1", "r-1")); }, std::nullopt,
       R"({"request_id":"r-1"})", json},
      {"clock_out", true, "POST", "/api/companies/c1/sessions/s1/clock-out",
       Reply::json(200, TIME_SESSION),
       [](const ApiClient& c) { return drop_value(c.clock_out("c1", "s1")); }, std::nullopt, "null",
       json},
      {"active_session", true, "GET", "/api/me/active-session", Reply::json(200, "null"),
       [](const ApiClient& c) { return drop_value(c.active_session()); }, std::nullopt, "", get},
      {"work_day", true, "GET", "/api/companies/c1/day", Reply::json(200, WORK_DAY),
       [](const ApiClient& c) { return drop_value(c.work_day("c1", 1000, 2000, "u1")); },
       "from=1000&to=2000&user_id=u1", "", get},
      {"work_day without user", true, "GET", "/api/companies/c1/day", Reply::json(200, WORK_DAY),
       [](const ApiClient& c) { return drop_value(c.work_day("c1", -5, 2000, std::nullopt)); },
       "from=-5&to=2000", "", get},
      {"tracking_settings", true, "GET", "/api/companies/c1/tracking",
       Reply::json(200, R"({"activity":true,"screenshots":false,"idle_minutes":5})"),
       [](const ApiClient& c) { return drop_value(c.tracking_settings("c1")); }, std::nullopt, "",
       get},
      {"post_activity", true, "POST", "/api/companies/c1/activity", Reply::empty(204),
       [](const ApiClient& c) {
         return c.post_activity("c1", ActivityBlock{1200000, 420, 600});
       },
       std::nullopt, R"({"block_at":1200000,"active_seconds":420,"tracked_seconds":600})", json},
      {"remove_time", true, "POST", "/api/companies/c1/time/remove", Reply::empty(200),
       [](const ApiClient& c) { return c.remove_time("c1", -1000, 2000); }, std::nullopt,
       R"({"from":-1000,"to":2000})", json},
  };
}

TEST(ApiClientWire, EachOperationSendsExactlyItsRequest) {
  for (auto& tc : wire_cases()) {
    SCOPED_TRACE(tc.name);
    FakeService svc;
    svc.reply(tc.method, tc.path, tc.reply);
    auto client = client_for(svc, tc.with_token ? std::optional<std::string>("tok") : std::nullopt);

    auto result = run_here(tc.call(client));
    ASSERT_TRUE(result) << result.error();

    ASSERT_EQ(svc.request_count(), 1u);
    auto req = svc.last_request();
    EXPECT_EQ(req.method, tc.method);
    EXPECT_EQ(req.path, tc.path);
    EXPECT_EQ(req.has_query, tc.query.has_value());
    if (tc.query) {
      EXPECT_EQ(req.query, *tc.query);
    }
    if (tc.body) {
      EXPECT_EQ(req.body, *tc.body);
    }
    // No header beyond the operation's own: no Accept, user agent or Expect.
    EXPECT_THAT(req.header_names(), ElementsAreArray(tc.header_names));
    if (tc.with_token) {
      EXPECT_EQ(req.header("Authorization"), "Bearer tok");
    }
    if (req.has_header("Content-Type")) {
      EXPECT_EQ(req.header("Content-Type"), "application/json");
    }
  }
}

TEST(ApiClientWire, ScreenshotUploadSendsQueryOctetStreamAndRawBytes) {
  FakeService svc;
  svc.reply("POST", "/api/companies/c1/activity/screenshots", 200,
            R"({"id":"shot","taken_at":1000})");
  // Large enough that curl would ask for "100-continue", with every byte
  // value, NULs and line breaks among them.
  std::vector<std::uint8_t> jpeg(2 * 1024 * 1024 + 3);
  for (std::size_t i = 0; i < jpeg.size(); ++i)
    jpeg[i] = static_cast<std::uint8_t>(i * 7 + i / 256);

  auto result = run_here(client_for(svc).upload_screenshot("c1", 1000, "r1", jpeg));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->id, "shot");

  auto req = svc.last_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/companies/c1/activity/screenshots");
  EXPECT_EQ(req.query, "taken_at=1000&request_id=r1");
  EXPECT_EQ(req.header("Content-Type"), "application/octet-stream");
  EXPECT_THAT(req.header_names(),
              ElementsAre("authorization", "content-length", "content-type", "host"));
  EXPECT_EQ(req.body, std::string(jpeg.begin(), jpeg.end()));
}

TEST(ApiClientWire, IdsAreEncodedAsSinglePathSegments) {
  struct Case {
    std::string id;
    std::string segment;
  };
  const std::vector<Case> cases = {
      {"Az09-._~", "Az09-._~"},  // unreserved: unchanged
      {"...", "..."},            // not a dot segment
      {"a/b", "a%2Fb"},
      {"../x", "..%2Fx"},
      {"c?x=1#f", "c%3Fx%3D1%23f"},
      {"sp ace%", "sp%20ace%25"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.id);
    FakeService svc;
    const std::string clock_in = "/api/companies/" + tc.segment + "/clock-in";
    const std::string clock_out =
        "/api/companies/" + tc.segment + "/sessions/" + tc.segment + "/clock-out";
    svc.reply("POST", clock_in, 200, TIME_SESSION);
    svc.reply("POST", clock_out, 200, TIME_SESSION);
    auto client = client_for(svc);

    EXPECT_TRUE(run_here(client.clock_in(tc.id, "r")));
    EXPECT_TRUE(run_here(client.clock_out(tc.id, tc.id)));
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, clock_in);
    EXPECT_EQ(reqs[1].path, clock_out);
    EXPECT_FALSE(reqs[0].has_query);
    EXPECT_FALSE(reqs[1].has_query);
  }
}

// "." and ".." stay as they are when encoded, and the URL Standard would
// resolve them (clock_in("..") would reach /api/clock-in): they fail every
// operation that puts an id into its path, and nothing is sent.
TEST(ApiClientWire, DotSegmentIdsFailBeforeAnythingIsSent) {
  using Call = std::function<ClientTask<void>(const ApiClient&, const std::string&)>;
  const std::vector<std::pair<std::string, Call>> calls = {
      {"clock_in",
       [](const ApiClient& c, const std::string& id) { return drop_value(c.clock_in(id, "r")); }},
      {"clock_out company",
       [](const ApiClient& c, const std::string& id) { return drop_value(c.clock_out(id, "s1")); }},
      {"clock_out session",
       [](const ApiClient& c, const std::string& id) { return drop_value(c.clock_out("c1", id)); }},
      {"work_day",
       [](const ApiClient& c, const std::string& id) {
         return drop_value(c.work_day(id, 1, 2, std::nullopt));
       }},
      {"tracking_settings",
       [](const ApiClient& c, const std::string& id) {
         return drop_value(c.tracking_settings(id));
       }},
      {"post_activity",
       [](const ApiClient& c, const std::string& id) {
         return c.post_activity(id, plenk_client::ActivityBlock{0, 1, 1});
       }},
      {"upload_screenshot",
       [](const ApiClient& c, const std::string& id) {
         return drop_value(c.upload_screenshot(id, 1, "r", std::vector<std::uint8_t>{1, 2}));
       }},
      {"remove_time",
       [](const ApiClient& c, const std::string& id) { return c.remove_time(id, 1, 2); }},
  };
  FakeService svc;
  auto client = client_for(svc);
  for (const std::string id : {".", ".."}) {
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name + " with " + id);
      auto result = run_here(call(client, id));
      ASSERT_FALSE(result);
      ASSERT_NE(result.error().http(), nullptr) << result.error();
      EXPECT_EQ(result.error().http()->kind, HttpErrorKind::Builder);
      EXPECT_EQ(to_string(result.error()),
                "HTTP request failed: the id \"" + id + "\" cannot name a path segment");
    }
  }
  EXPECT_EQ(svc.request_count(), 0u);
}

TEST(ApiClientWire, QueryValuesAreFormEncoded) {
  FakeService svc;
  svc.reply("GET", "/api/companies/c1/day", 200, WORK_DAY);
  EXPECT_TRUE(run_here(client_for(svc).work_day("c1", 1, 2, "a b&c=d+\xC3\xA9*")));
  EXPECT_EQ(svc.last_request().query, "from=1&to=2&user_id=a+b%26c%3Dd%2B%C3%A9*");
}

TEST(ApiClientCore, BaseUrlDropsTrailingSlashesAndKeepsTheText) {
  FakeService svc;
  auto client = ApiClient::create(svc.base_url() + "/", std::nullopt);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url(), svc.base_url());
  EXPECT_FALSE(client->access_token());

  auto upper = ApiClient::create("HTTP://LOCALHOST:" + std::to_string(svc.port()), "t");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->base_url(), "HTTP://LOCALHOST:" + std::to_string(svc.port()));

  svc.reply("GET", "/api/companies", 200, "[]");
  auto list = run_here(client->companies());
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(svc.last_request().path, "/api/companies");
  EXPECT_FALSE(svc.last_request().has_header("Authorization"));
}

// Spellings of this computer that the address rule admits reach this
// computer, and no other host: the request goes where the rule looked.
TEST(ApiClientCore, AdmittedLoopbackSpellingsReachThisComputer) {
  FakeService svc;
  svc.reply("GET", "/api/companies", 200, "[]");
  const std::string port = std::to_string(svc.port());
  for (const std::string& address : {"HTTP://LOCALHOST:" + port, "http://127.0.0.1.:" + port,
                                     "http://0x7f.1:" + port + "/", "http://%6Cocalhost:" + port}) {
    SCOPED_TRACE(address);
    auto client = ApiClient::create(address, std::nullopt);
    ASSERT_TRUE(client);
    auto list = run_here(client->companies());
    EXPECT_TRUE(list) << list.error();
  }
  EXPECT_EQ(svc.request_count(), 4u);
}

TEST(ApiClientCore, RefusedAddressesGiveInvalidServer) {
  for (const char* address :
       {"http://example.com", "https://example.com/api", "https://example.com//",
        "https://example.com/?", "https://example.com#", "https://example.com/?a=1",
        "https://example.com/#top", "ftp://localhost", "https://user@example.com",
        "https://:secret@example.com", "not a url"}) {
    SCOPED_TRACE(address);
    auto client = ApiClient::create(address, std::nullopt);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().is_invalid_server());
  }
}

// ---- Replies and failures --------------------------------------------------

TEST(ApiClientReplies, RepliesDecodeIntoTheirRecords) {
  FakeService svc;
  svc.reply("POST", "/api/auth/mobile/login", 200, MOBILE_AUTH);
  svc.reply("GET", "/api/me/active-session", 200,
            R"({"session":)" + TIME_SESSION + R"(,"company_name":"Acme"})");
  auto client = client_for(svc, std::nullopt);

  auto auth =
      run_here(client.login({"ann@example.com", "pw", "pc", plenk_client::Platform::Windows}));
  ASSERT_TRUE(auth) << auth.error();
  EXPECT_EQ(auth->access_token, "at");
  EXPECT_EQ(auth->access_expires_at, 5000);
  EXPECT_EQ(auth->user.name, "Ann");

  auto active = run_here(client.active_session());
  ASSERT_TRUE(active) << active.error();
  ASSERT_TRUE(active->has_value());
  EXPECT_EQ((*active)->company_name, "Acme");
  EXPECT_EQ((*active)->session.id, "s1");
}

TEST(ApiClientReplies, ActiveSessionNullIsNoneButAnEmptyBodyFails) {
  FakeService svc;
  svc.reply("GET", "/api/me/active-session", 200, "null");
  svc.reply("GET", "/api/me/active-session", Reply::empty(200));
  auto client = client_for(svc);

  auto none = run_here(client.active_session());
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  auto empty = run_here(client.active_session());
  ASSERT_FALSE(empty);
  ASSERT_NE(empty.error().http(), nullptr) << empty.error();
  EXPECT_EQ(empty.error().http()->kind, HttpErrorKind::Decode);
}

TEST(ApiClientReplies, StatusOutside2xxBecomesApi) {
  struct Case {
    std::string name;
    Reply reply;
    ClientError::Api expected;
  };
  Reply html = Reply::json(500, "<html><body>Internal error</body></html>");
  html.content_type = "text/html";
  Reply redirect = Reply::empty(302);
  redirect.headers = {{"Location", "/api/elsewhere"}};
  Reply redirect_api = Reply::json(302, R"({"code":"moved","message":"Gone elsewhere"})");
  redirect_api.headers = {{"Location", "/api/elsewhere"}};
  const std::vector<Case> cases = {
      {"ApiError body",
       Reply::json(400, R"({"code":"bad_request","message":"Nope"})"),
       {400, "bad_request", "Nope"}},
      {"HTML body", html, {500, "http_error", "Server returned HTTP 500"}},
      {"empty 401", Reply::empty(401), {401, "http_error", "Server returned HTTP 401"}},
      {"404 without message",
       Reply::json(404, R"({"code":"not_found"})"),
       {404, "http_error", "Server returned HTTP 404"}},
      {"502 with ApiError array form",
       Reply::json(502, R"(["gw","Bad gateway"])"),
       {502, "gw", "Bad gateway"}},
      {"302 not followed", redirect, {302, "http_error", "Server returned HTTP 302"}},
      {"302 with ApiError body", redirect_api, {302, "moved", "Gone elsewhere"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeService svc;
    svc.reply("GET", "/api/companies", tc.reply);
    svc.reply("GET", "/api/elsewhere", 200, "[]");

    auto result = run_here(client_for(svc).companies());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ClientError(tc.expected)) << result.error();
    EXPECT_EQ(to_string(result.error()), tc.expected.code + ": " + tc.expected.message);
    EXPECT_EQ(svc.request_count(), 1u);  // redirects are never followed
  }
}

TEST(ApiClientReplies, StatusOnlyOperationsIgnoreTheBodyAndFailOnStatus) {
  FakeService svc;
  svc.reply("POST", "/api/auth/logout", Reply::empty(204));
  svc.reply("POST", "/api/auth/logout", 200, "this is not json");
  svc.reply("POST", "/api/auth/logout", Reply::empty(401));
  auto client = client_for(svc);

  EXPECT_TRUE(run_here(client.logout()));
  EXPECT_TRUE(run_here(client.logout()));
  auto refused = run_here(client.logout());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().api_status(), 401);
}

TEST(ApiClientReplies, Undecodable2xxBodyIsHttpWithTheReaderErrorAsCause) {
  FakeService svc;
  svc.reply("GET", "/api/companies", 200, R"({"not":"a list"})");

  auto result = run_here(client_for(svc).companies());
  ASSERT_FALSE(result);
  const auto* http = result.error().http();
  ASSERT_NE(http, nullptr) << result.error();
  EXPECT_EQ(http->kind, HttpErrorKind::Decode);
  ASSERT_TRUE(http->source);
  EXPECT_FALSE(http->source->message.empty());
  EXPECT_EQ(to_string(result.error()), "HTTP request failed: " + http->text);
  EXPECT_THAT(error_sources(result.error()), ElementsAre(http->text, to_string(*http->source)));
}

TEST(ApiClientReplies, NoServerListeningIsHttpConnect) {
  std::string address;
  {
    FakeService gone;
    address = gone.base_url();
  }
  auto client = ApiClient::create(address, std::nullopt);
  ASSERT_TRUE(client);
  auto result = run_here(client->companies());
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().http(), nullptr) << result.error();
  EXPECT_EQ(result.error().http()->kind, HttpErrorKind::Connect);
}

TEST(ApiClientReplies, TheTotalTimeOutIsTwentySeconds) {
  auto client = ApiClient::create("https://example.com", std::nullopt);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->total_timeout(), std::chrono::seconds(20));
}

// The time-out is the whole request's: it also ends a reply whose body stops
// coming. The client here gives up after a fifth of a second instead of 20.
TEST(ApiClientReplies, NoCompleteReplyWithinTheTotalTimeOutIsHttpTimeout) {
  Reply body_stalls = Reply::json(200, R"([{"id":"c1","name":"Acme","role":"owner"}])");
  body_stalls.stall_body = true;
  for (const auto& [name, reply] :
       {std::pair{"no reply", Reply::stalled()}, std::pair{"body stops half-way", body_stalls}}) {
    SCOPED_TRACE(name);
    FakeService svc;
    svc.reply("GET", "/api/companies", reply);
    auto client = [&] {
      test_support::TestTransportPolicy quick({std::nullopt, std::chrono::milliseconds(200)});
      return ApiClient::create(svc.base_url(), "tok");
    }();
    ASSERT_TRUE(client);

    auto result = run_here(client->companies());
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().http(), nullptr) << result.error();
    EXPECT_EQ(result.error().http()->kind, HttpErrorKind::Timeout);
  }
}

// A token is sent as it is, so one that would break the header line (or be
// cut short by a NUL) fails the request before anything is sent.
TEST(ApiClientReplies, TokenThatWouldBreakTheHeaderLineIsRefused) {
  for (const std::string& token :
       {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    FakeService svc;
    svc.reply("POST", "/api/auth/logout", Reply::empty(204));
    auto client = client_for(svc, token);

    auto result = run_here(client.logout());
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().http(), nullptr) << result.error();
    EXPECT_EQ(result.error().http()->kind, HttpErrorKind::Builder);
    EXPECT_EQ(to_string(result.error()).find(token), std::string::npos);  // never shown
    EXPECT_EQ(svc.request_count(), 0u);
  }
}

// ---- Error forms ------------------------------------------------------------

TEST(ClientErrorForms, DisplayDebugAndChain) {
  const ClientError http = plenk_client::HttpError{HttpErrorKind::Timeout, "timed out", {}};
  const ClientError api = ClientError::api(409, "conflict", "Already \"clocked\" in");
  const ClientError invalid = ClientError::InvalidServer{};

  EXPECT_EQ(to_string(http), "HTTP request failed: timed out");
  EXPECT_EQ(to_string(api), "conflict: Already \"clocked\" in");
  EXPECT_EQ(to_string(invalid), "Server URL must be HTTPS (HTTP is permitted only on localhost)");

  EXPECT_EQ(debug_string(http),
            R"(Http(HttpError { kind: Timeout, text: "timed out", source: None }))");
  EXPECT_EQ(debug_string(api),
            R"(Api { status: 409, code: "conflict", message: "Already \"clocked\" in" })");
  EXPECT_EQ(debug_string(invalid), "InvalidServer");

  EXPECT_THAT(error_sources(http), ElementsAre("timed out"));
  EXPECT_TRUE(error_sources(api).empty());
  EXPECT_TRUE(error_sources(invalid).empty());

  // Beneath a context text the root stays findable by type.
  auto wrapped = nuvoplenk::Error(api).context("clock in");
  ASSERT_NE(wrapped.find<ClientError>(), nullptr);
  EXPECT_EQ(wrapped.find<ClientError>()->api_status(), 409);
  EXPECT_EQ(to_string(wrapped), "clock in: conflict: Already \"clocked\" in");
  EXPECT_EQ(to_string(nuvoplenk::Error(http)), "HTTP request failed: timed out: timed out");
}

// ---- Concurrency ----------------------------------------------------------

// Three requests wait on the network at once on two threads, and a fourth
// coroutine still gets to run: no request holds a thread while it waits.
TEST(ApiClientConcurrency, WaitingRequestsHoldNoThread) {
  FakeService svc;
  Reply held = Reply::json(200, R"([{"id":"c1","name":"Acme","role":"owner"}])");
  held.stall = true;
  svc.reply("GET", "/api/companies", held);
  auto client = client_for(svc);

  // Two threads on one io_context, stopped and joined however the test ends.
  struct TwoThreads {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    TwoThreads() {
      for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~TwoThreads() {
      io.stop();
      for (auto& t : threads) t.join();
    }
  } pool;
  auto& io = pool.io;

  std::vector<std::promise<bool>> done(3);
  std::vector<std::future<bool>> results;
  for (auto& p : done) {
    results.push_back(p.get_future());
    asio::co_spawn(
        io,
        [&client, &p]() -> asio::awaitable<void> {
          auto r = co_await client.companies();
          p.set_value(r && r->size() == 1);
        },
        asio::detached);
  }
  ASSERT_TRUE(svc.wait_for_requests(3));

  std::promise<void> other;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await asio::post(io, asio::use_awaitable);
        other.set_value();
      },
      asio::detached);
  EXPECT_EQ(other.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  for (auto& r : results) {
    EXPECT_EQ(r.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }

  svc.release_stalled();
  for (auto& r : results) {
    ASSERT_EQ(r.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_TRUE(r.get());
  }
}

// Many transfers sharing two threads: sockets come and go and their numbers
// are reused, yet every request gets its own reply.
TEST(ApiClientConcurrency, ManyTransfersAtOnceEachGetTheirOwnReply) {
  FakeService svc;
  svc.handle("GET", "/api/companies/c/day", [](const test_support::RecordedRequest& req) {
    // Echo the "from" value back as the day's break time.
    auto from = req.query.substr(5, req.query.find('&') - 5);
    return Reply::json(200, R"({"company_id":"c","user_id":"u","from":0,"to":0,"as_of":0,)"
                            R"("worked_ms":0,"break_ms":)" +
                                from + R"(,"sessions":[],"breaks":[]})");
  });
  auto client = client_for(svc);

  constexpr int REQUESTS = 64;
  asio::io_context io;
  std::vector<std::optional<std::int64_t>> got(REQUESTS);
  for (int i = 0; i < REQUESTS; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto day = co_await client.work_day("c", i, i + 1, std::nullopt);
          if (day) got[i] = day->break_ms;
        },
        asio::detached);
  }
  std::thread second([&] { io.run(); });
  io.run();
  second.join();

  for (int i = 0; i < REQUESTS; ++i) EXPECT_EQ(got[i], i) << "request " << i;
  EXPECT_EQ(svc.request_count(), static_cast<std::size_t>(REQUESTS));
}

}  // namespace
