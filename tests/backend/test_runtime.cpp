#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.hpp"

#include "backend/async_mutex.hpp"
#include "backend/runtime.hpp"

using nuvoplenk::Result;
using namespace std::chrono_literals;

namespace {

// Runs a coroutine to its end on a private io_context, as a UI thread would.
using test_support::run_here;

asio::awaitable<Result<int>> answer() { co_return 42; }

asio::awaitable<Result<int>> throws() {
  throw std::runtime_error("boom");
  co_return 0;
}

}  // namespace

TEST(Runtime, JoinDeliversTheJobsResultOnTheCallersExecutor) {
  asio::io_context ui;
  std::thread::id ran_on;
  std::optional<Result<int>> got;
  backend::join(backend::spawn(answer()), asio::bind_executor(ui, [&](Result<int> r) {
                  ran_on = std::this_thread::get_id();
                  got.emplace(std::move(r));
                }));
  ui.run();  // returns once the handler ran: join keeps the context busy until then
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Runtime, JobErrorsPassThroughUnchanged) {
  auto job = []() -> asio::awaitable<Result<int>> {
    co_return nuvoplenk::unexpected(nuvoplenk::Error::message("nope").context("outer"));
  };
  auto r = run_here(backend::join(backend::spawn(job()), asio::use_awaitable));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "outer: nope");
}

TEST(Runtime, AJobThatThrowsEndsAsRequestTaskFailed) {
  auto r = run_here(backend::join(backend::spawn(throws()), asio::use_awaitable));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "request task failed: job ended abnormally: boom");
}

TEST(Runtime, AHandleCanBeJoinedTwiceAndAfterTheJobEnded) {
  auto h = backend::spawn(answer());
  EXPECT_EQ(*run_here(backend::join(h, asio::use_awaitable)), 42);
  EXPECT_EQ(*run_here(backend::join(h, asio::use_awaitable)), 42);
}

TEST(Runtime, ADroppedHandlesJobRunsToItsEnd) {
  std::promise<void> done;
  auto job = [](std::promise<void>& p) -> asio::awaitable<Result<void>> {
    co_await backend::wait(20ms);
    p.set_value();
    co_return Result<void>{};
  };
  (void)backend::spawn(job(done));
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

// Two jobs suspend until a third one releases them. Had the waiting jobs held
// the two worker threads, the third could never run and this would hang.
TEST(Runtime, WaitingJobsHoldNoWorker) {
  auto gate = std::make_shared<asio::steady_timer>(backend::network_runtime().executor(),
                                                   asio::steady_timer::time_point::max());
  auto waiter = [](std::shared_ptr<asio::steady_timer> g) -> asio::awaitable<Result<int>> {
    boost::system::error_code ec;
    co_await g->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return 1;
  };
  auto opener = [](std::shared_ptr<asio::steady_timer> g) -> asio::awaitable<Result<int>> {
    co_await backend::wait(50ms);  // let both waiters suspend first
    g->cancel();
    co_return 2;
  };
  auto a = backend::spawn(waiter(gate));
  auto b = backend::spawn(waiter(gate));
  auto c = backend::spawn(opener(gate));
  auto all = [&]() -> asio::awaitable<int> {
    int sum = 0;
    sum += *co_await backend::join(a, asio::use_awaitable);
    sum += *co_await backend::join(b, asio::use_awaitable);
    sum += *co_await backend::join(c, asio::use_awaitable);
    co_return sum;
  };
  EXPECT_EQ(run_here(all()), 4);
}

TEST(Runtime, RunBlockingUsesThePoolAndResumesOnAWorker) {
  auto job = []() -> asio::awaitable<Result<std::vector<std::thread::id>>> {
    std::vector<std::thread::id> ids{std::this_thread::get_id()};
    auto r = co_await backend::run_blocking([] { return std::this_thread::get_id(); });
    ids.push_back(*r);
    ids.push_back(std::this_thread::get_id());
    auto failed = co_await backend::run_blocking([]() -> int { throw std::runtime_error("x"); });
    if (failed || failed.error().text != "job ended abnormally: x") {
      co_return nuvoplenk::unexpected(nuvoplenk::Error::message("blocking failure not reported"));
    }
    co_return ids;
  };
  auto r = run_here(backend::join(backend::spawn(job()), asio::use_awaitable));
  ASSERT_TRUE(r) << to_string(r.error());
  auto ids = *r;
  EXPECT_NE(ids[1], ids[0]);  // the blocking part ran elsewhere
  EXPECT_NE(ids[1], ids[2]);  // and the job came back to a worker
}

TEST(Runtime, WaitHookReplacesTheTimer) {
  std::vector<std::chrono::milliseconds> waits;
  backend::set_wait_hook([&](std::chrono::milliseconds d) { waits.push_back(d); });
  auto job = []() -> asio::awaitable<Result<void>> {
    co_await backend::wait(std::chrono::hours(1));
    co_return Result<void>{};
  };
  auto r = run_here(backend::join(backend::spawn(job()), asio::use_awaitable));
  backend::set_wait_hook(nullptr);
  EXPECT_TRUE(r);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{std::chrono::hours(1)});
}

// Many jobs on both workers increment a plain counter under the mutex; each
// holds it across a suspension. Without mutual exclusion the count would be off
// or the overlap check would trip.
TEST(AsyncMutex, SerialisesJobsAcrossWorkersWithoutBlockingThem) {
  auto mu = std::make_shared<backend::AsyncMutex>();
  auto inside = std::make_shared<std::atomic<int>>(0);
  auto count = std::make_shared<int>(0);
  auto job = [](std::shared_ptr<backend::AsyncMutex> mu, std::shared_ptr<std::atomic<int>> in,
                std::shared_ptr<int> n) -> asio::awaitable<Result<bool>> {
    auto lock = co_await mu->lock();
    bool overlap = in->fetch_add(1) != 0;
    asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
    co_await t.async_wait(asio::use_awaitable);
    ++*n;
    in->fetch_sub(1);
    co_return overlap;
  };
  std::vector<backend::JobHandle<bool>> handles;
  for (int i = 0; i < 50; ++i) handles.push_back(backend::spawn(job(mu, inside, count)));
  auto all = [&]() -> asio::awaitable<bool> {
    bool any = false;
    for (auto& h : handles) any |= *co_await backend::join(h, asio::use_awaitable);
    co_return any;
  };
  EXPECT_FALSE(run_here(all()));
  EXPECT_EQ(*count, 50);
}

TEST(AsyncMutex, WaitersAreServedInOrder) {
  backend::AsyncMutex mu;
  asio::io_context ctx;
  std::vector<int> order;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        auto held = co_await mu.lock();
        for (int i = 0; i < 3; ++i) {
          asio::co_spawn(
              ctx,
              [&, i]() -> asio::awaitable<void> {
                auto l = co_await mu.lock();
                order.push_back(i);
              },
              asio::detached);
        }
        asio::steady_timer t(ctx, 5ms);
        co_await t.async_wait(asio::use_awaitable);  // all three are queued now
        order.push_back(-1);
      },
      asio::detached);
  ctx.run();
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2}));
}
