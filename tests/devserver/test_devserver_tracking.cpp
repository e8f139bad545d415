// The development service receiving what tracking sends: activity blocks
// from the flush job, screenshots from the upload job, time removal, and the
// faults a test injects to see the program ride them out.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "backend/activity_upload.hpp"
#include "backend/clock_jobs.hpp"
#include "backend/company_data.hpp"
#include "backend/screenshot_upload.hpp"
#include "backend/session_jobs.hpp"
#include "devserver/devserver_test_support.hpp"
#include "nuvoplenk/clock.hpp"
#include "plenk_client/api_client.hpp"

namespace {

using namespace devserver_test;
using backend::BlockOutcome;
using backend::ClockAction;
using plenk_client::ActivityBlock;
using plenk_client::ApiClient;

// Ten minutes in milliseconds. Every block start a test sends is a multiple of this, except the
// one case that is off by 1 ms on purpose.
constexpr std::int64_t BLOCK = 600'000;

// Blocks well before now, so that no period of the test reaches them.
std::int64_t past_block(int blocks_ago) {
  const std::int64_t now = nuvoplenk::now_unix_ms();
  // The remainder is taken off first, so the result lies on a block boundary: with now =
  // 1,000,000,000 the remainder is 400,000, and 5 blocks ago gives 999,600,000 - 3,000,000 =
  // 996,600,000.
  return now - now % BLOCK - blocks_ago * BLOCK;
}

// Holds one server and one signed-in session per test. A test calls start() before anything else:
// flush() and upload() dereference session_, which is empty until then.
class TrackingTest : public DevServerTest {
 protected:
  void TearDown() override {
    // The entry is found by the server's URL, so it is dropped while server_ still exists. The
    // check covers a test that ends before start() made a server.
    if (server_) forget_entry(server_->url());
  }
  // Started, signed in and clocked in at Northwind Studio.
  DevServer& start(std::vector<std::string> args = {}) {
    server_ = std::make_unique<DevServer>(std::move(args));
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // reference cannot do.
    EXPECT_TRUE(server_->ready()) << server_->log();
    auto s = run(backend::login(server_->url(), EMAIL, PASSWORD));
    if (!s) {
      ADD_FAILURE() << "sign-in: " << to_string(s.error());
      // There is no session to go on with and no way to return without one, so this ends the whole
      // test process, not just this test.
      std::abort();
    }
    session_.emplace(std::move(s).value());
    EXPECT_TRUE(run(backend::clock_job(
        *session_, ClockAction::clock_in("c-northwind", backend::random_request_id()))));
    return *server_;
  }
  // Runs one flush to its end. If the job itself fails, the test is marked failed and a default
  // result comes back, so callers look at outcomes with at() or compare them whole.
  backend::ActivityFlushResult flush(std::vector<ActivityBlock> blocks,
                                     const std::string& company = "c-northwind") {
    auto r = run(backend::flush_activity_job(*session_, std::move(blocks), company, false));
    EXPECT_TRUE(r);
    return r ? *r : backend::ActivityFlushResult{};
  }
  // Sends one screenshot with a request id the caller picks, which the upload job does not allow.
  // That is what lets a test repeat an upload or send bytes the service refuses.
  plenk_client::ClientResult<plenk_client::ScreenshotRef> upload(
      const std::string& company, std::int64_t taken_at, const std::string& request_id,
      std::span<const std::uint8_t> jpeg) {
    // A span owns nothing, so the bytes are copied into a vector, and [=] gives the lambda its own
    // copies of the vector and both strings.
    std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
    auto r = run(session_->with_client(
        [=](ApiClient& c) { return c.upload_screenshot(company, taken_at, request_id, bytes); }));
    if (r) return *r;
    const auto* e = r.error().find<plenk_client::ClientError>();
    // An error that is no ClientError becomes status 0. No HTTP answer has that status, so it
    // cannot pass for one of the refusals a test expects.
    if (e == nullptr) return nuvoplenk::unexpected(plenk_client::ClientError::api(0, "", ""));
    return nuvoplenk::unexpected(*e);
  }

  std::unique_ptr<DevServer> server_;
  std::optional<backend::Session> session_;
};

TEST_F(TrackingTest, ActivityBlocksArriveAndARepeatReplacesTheCounts) {
  DevServer& server = start();
  const std::int64_t a = past_block(20);
  const std::int64_t b = a + BLOCK;
  EXPECT_EQ(flush({{a, 300, 600}, {b, 5, 10}}).outcomes,
            (std::vector<std::pair<std::int64_t, BlockOutcome>>{{a, BlockOutcome::Sent},
                                                                {b, BlockOutcome::Sent}}));
  // Each send of a block carries its counts so far; the last one stands.
  EXPECT_EQ(flush({{b, 42, 420}}).outcomes.at(0).second, BlockOutcome::Sent);
  auto st = state(server);
  ASSERT_EQ(count((*st)["activity"]), 2u);
  // This element points into the document st holds, so st has to outlive it.
  auto second = (*st)["activity"].at(1);
  EXPECT_EQ(std::int64_t(second["block_at"]), b);
  EXPECT_EQ(std::int64_t(second["active_seconds"]), 42);
  EXPECT_EQ(std::int64_t(second["tracked_seconds"]), 420);
  // Block b was posted twice, first with 5/10 and then with 42/420. The entry counts both posts
  // but holds only the later numbers, not the sums 47/430.
  EXPECT_EQ(std::int64_t(second["posts"]), 2);

  // What the service refuses for good: the flush gives those blocks up.
  struct Case {
    const char* name;
    std::string company;
    ActivityBlock block;
  };
  // Each case breaks one rule and is otherwise acceptable. Rejected differs from Failed, the
  // outcome for a block that may be sent again later.
  const std::vector<Case> refused = {
      {"not on a block boundary", "c-northwind", {a + 1, 1, 1}},
      {"more active than tracked seconds", "c-northwind", {a, 11, 10}},
      {"the manager role is not tracked", "c-summit", {a, 1, 1}},
      {"not a member", "c-quarry", {a, 1, 1}},
      {"no such company", "c-nowhere", {a, 1, 1}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flush({c.block}, c.company).outcomes.at(0).second, BlockOutcome::Rejected);
  }
  // Harbor Logistics tracks activity (without screenshots).
  EXPECT_EQ(flush({{a, 1, 2}}, "c-harbor").outcomes.at(0).second, BlockOutcome::Sent);
  // Two blocks of Northwind and one of Harbor. Both companies have a block at a, so the company is
  // part of what identifies an entry, and no refused block left one.
  EXPECT_EQ(count((*state(server))["activity"]), 3u);
}

TEST_F(TrackingTest, ScreenshotsAreStoredOnceAsJpegFiles) {
  TempDir data;
  // Nothing in the test creates the "shots" folder; the server is given a path below the temporary
  // one and has to make it.
  DevServer& server = start({"--data-dir", (data.path() / "shots").string()});
  EXPECT_EQ(server.data_dir(), data.path() / "shots");
  const std::vector<std::uint8_t> jpeg = make_jpeg(64, 48);
  const std::int64_t at = nuvoplenk::now_unix_ms() - 1234;
  ASSERT_TRUE(run(backend::upload_screenshot_job(*session_, "c-northwind", at, [&] {
    return nuvoplenk::Result<std::vector<std::uint8_t>>(jpeg);
  })));

  auto st = state(server);
  ASSERT_EQ(count((*st)["screenshots"]), 1u);
  auto shot = (*st)["screenshots"].at(0);
  const std::string id = text(shot["id"]);
  // The job chose this id itself, so the state is where the test learns it. The repeated upload
  // below needs the same one.
  const std::string request_id = text(shot["request_id"]);
  EXPECT_EQ(std::int64_t(shot["taken_at"]), at);
  // The upload passes no dimensions, so the service has to read 64 x 48 out of the JPEG.
  EXPECT_EQ(std::int64_t(shot["width"]), 64);
  EXPECT_EQ(std::int64_t(shot["height"]), 48);
  const fs::path file = text(shot["file"]);
  EXPECT_EQ(file.parent_path(), server.data_dir());
  const std::string bytes(jpeg.begin(), jpeg.end());
  // The file holds the very bytes sent; re-encoding the picture would break this comparison.
  EXPECT_EQ(read_file(file), bytes);
  auto res = server.client().Get("/_dev/screenshots/" + id + ".jpg");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(res->body, bytes);

  // Another attempt at the same screenshot gets the same answer, and no file.
  auto again = upload("c-northwind", at, request_id, jpeg);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, id);
  EXPECT_EQ(count((*state(server))["screenshots"]), 1u);
  // Counts the folder's entries: a default-built directory_iterator is the end iterator.
  EXPECT_EQ(std::distance(fs::directory_iterator(server.data_dir()), fs::directory_iterator()), 1);

  struct Case {
    const char* name;
    std::string company;
    std::vector<std::uint8_t> body;
    ApiFailure want;
  };
  // FF D8 is the marker a JPEG starts with, but the rest is zeros. The expected answer is 413 and
  // not not_a_jpeg, so the length has to be judged before the content.
  std::vector<std::uint8_t> huge(1'900'001, 0);
  huge[0] = 0xFF;
  huge[1] = 0xD8;
  // "cut short" drops the last two bytes, the end-of-image marker, and "too wide" is one pixel
  // over the 2560 accepted below.
  const std::vector<Case> refused = {
      {"screenshots off", "c-harbor", jpeg, {403, "screenshots_off"}},
      {"manager", "c-summit", jpeg, {403, "not_tracked"}},
      {"not a JPEG", "c-northwind", {'G', 'I', 'F', '8', '9', 'a'}, {400, "not_a_jpeg"}},
      {"cut short", "c-northwind", {jpeg.begin(), jpeg.end() - 2}, {400, "not_a_jpeg"}},
      {"too wide", "c-northwind", make_jpeg(2561, 8), {400, "picture_too_large"}},
      {"too many bytes", "c-northwind", huge, {413, "screenshot_too_large"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Each case takes a new request id. With a used one the service would answer with the
    // screenshot already stored, and the case would test nothing.
    EXPECT_EQ(api_failure(upload(c.company, at, backend::random_request_id(), c.body)), c.want);
  }
  // The widest and highest picture the program makes is taken.
  EXPECT_TRUE(upload("c-northwind", at, backend::random_request_id(), make_jpeg(2560, 720)));
  // One from the job and one of 2560 x 720; the repeat and the refused uploads added none.
  EXPECT_EQ(count((*state(server))["screenshots"]), 2u);
}

TEST_F(TrackingTest, TimeRemovalCutsPeriodsAndDropsTheBlocksInside) {
  DevServer& server = start();
  auto data = run(backend::load_company_data_job(*session_, "u-dana", std::nullopt, 0,
                                                 nuvoplenk::now_unix_ms() + 86'400'000,
                                                 std::chrono::year(2026) / 11 / 1));
  ASSERT_TRUE(data && data->active_session);
  const plenk_client::TimeSession running = data->active_session->session;
  // All cuts below are relative to the start the service recorded, not to the test's own clock, so
  // the expected times can be compared exactly.
  const std::int64_t s = running.started_at;
  const std::int64_t a = past_block(20);
  ASSERT_EQ(flush({{a, 1, 2}, {a + BLOCK, 3, 4}}).outcomes.size(), 2u);

  // A second out of the running period: a closed period before the cut, and
  // the running one (still the same period) after it.
  ASSERT_TRUE(run(backend::remove_time_job(*session_, "c-northwind", s + 1000, s + 2000)));
  auto day = run(session_->with_client([&](ApiClient& c) {
    return c.work_day("c-northwind", s - 3'600'000, s + 3'600'000, "u-dana");
  }));
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 2u);
  EXPECT_EQ(day->sessions[0].session.started_at, s);
  EXPECT_EQ(day->sessions[0].session.ended_at, s + 1000);
  // The later piece keeps the id, so a client that knows the running period can still clock out
  // with it, as the end of this test does.
  EXPECT_EQ(day->sessions[1].session.id, running.id);
  EXPECT_EQ(day->sessions[1].session.started_at, s + 2000);
  EXPECT_FALSE(day->sessions[1].session.ended_at);
  ASSERT_EQ(day->breaks.size(), 1u);
  EXPECT_EQ(day->breaks[0].start, s + 1000);
  EXPECT_EQ(day->breaks[0].end, s + 2000);
  // The removed second shows up as a break between the two pieces: (s + 2000) - (s + 1000) = 1000.
  EXPECT_EQ(day->break_ms, 1000);

  // A range over the first block and half of the second: only the first goes.
  ASSERT_TRUE(run(backend::remove_time_job(*session_, "c-northwind", a, a + BLOCK + BLOCK / 2)));
  auto st = state(server);
  ASSERT_EQ(count((*st)["activity"]), 1u);
  // The range ends at a + 900,000 and the second block at a + 1,200,000. A block only partly
  // covered stays whole.
  EXPECT_EQ(std::int64_t((*st)["activity"].at(0)["block_at"]), a + BLOCK);
  // Index 1 is this removal; index 0 is the one-second cut above.
  EXPECT_EQ(std::int64_t((*st)["removals"].at(1)["blocks_removed"]), 1);
  // A range over the whole closed period removes it; the running one clocks out.
  ASSERT_TRUE(run(backend::remove_time_job(*session_, "c-northwind", s - 1, s + 1500)));
  ASSERT_TRUE(
      run(backend::clock_job(*session_, ClockAction::clock_out("c-northwind", running.id))));
  // st is a snapshot, so it is fetched again after the removal and the clock-out.
  st = state(server);
  ASSERT_EQ(count((*st)["periods"]), 1u);
  EXPECT_EQ(std::string_view((*st)["periods"].at(0)["id"]), running.id);
  EXPECT_FALSE((*st)["periods"].at(0)["ended_at"].is_null());
}

TEST_F(TrackingTest, InjectedFaultsFailAndHoldRequestsUntilCleared) {
  // The rule names the endpoint, the status to answer and, after the colon, how many requests it
  // applies to.
  DevServer& server = start({"--fail", "activity=503:1"});
  const std::int64_t a = past_block(5);
  // The first post meets the 503: the flush stops there and keeps both blocks.
  EXPECT_EQ(flush({{a, 1, 1}, {a + BLOCK, 2, 2}}).outcomes,
            (std::vector<std::pair<std::int64_t, BlockOutcome>>{{a, BlockOutcome::Failed}}));
  EXPECT_EQ(count((*state(server))["activity"]), 0u);
  // The count is used up: the next flush delivers both.
  EXPECT_EQ(flush({{a, 1, 1}, {a + BLOCK, 2, 2}}).outcomes.size(), 2u);
  EXPECT_EQ(count((*state(server))["activity"]), 2u);

  // Set and cleared at run time.
  const std::vector<std::uint8_t> jpeg = make_jpeg(16, 16);
  // Without a count the rule stays in force until the faults are set again.
  set_faults(server, R"({"fail":["screenshots=500"]})");
  EXPECT_EQ(api_failure(upload("c-northwind", a, backend::random_request_id(), jpeg)),
            (ApiFailure{500, "injected_fault"}));
  set_faults(server, "{}");
  EXPECT_TRUE(upload("c-northwind", a, backend::random_request_id(), jpeg));

  // A stall holds the request until the faults change.
  set_faults(server, R"({"stall":["companies=300s"]})");
  // Spawned instead of run, because this thread has to stay free to change the faults while the
  // load is held.
  auto held = backend::spawn(backend::load_company_data_job(*session_, "u-dana", std::nullopt, 0, 1,
                                                            std::chrono::year(2026) / 11 / 1));
  // Shared with the callback, so the promise still exists if an ASSERT below leaves the test while
  // the load is pending.
  auto promise = std::make_shared<std::promise<bool>>();
  auto done = promise->get_future();
  backend::join(held, [promise](nuvoplenk::Result<backend::CompanyData> r) {
    promise->set_value(r.has_value());
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The lookup gives an error until a companies request is listed as held. Without this wait the
  // check that the load is unfinished could pass simply because its request had not arrived yet.
  while ((*get_json(server, "/_dev/faults"))["held"]["companies"].error() != simdjson::SUCCESS) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stall never held the request";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
  set_faults(server, "{}");
  // 30 s is far below the stall's 300 s, so finishing in time shows that clearing the faults
  // released the request, not that the stall ran out.
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  // The released request goes on to a normal answer: a stall delays the load but does not fail it.
  EXPECT_TRUE(done.get());

  // Rules the endpoint refuses.
  auto c = server.client();
  auto bad = c.Post("/_dev/faults", R"({"fail":["nothing=500"]})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // The rule itself is valid here; only the content type is wrong.
  bad = c.Post("/_dev/faults", R"({"fail":["activity=503"]})", "text/plain");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 415);
  // Neither refused post left a rule behind.
  EXPECT_EQ(count((*get_json(server, "/_dev/faults"))["fail"]), 0u);
}

}  // namespace
