#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_job_timer.hpp"
#include "support/run.hpp"

#include "backend/async_mutex.hpp"
#include "backend/resumer.hpp"
#include "backend/runtime.hpp"
#include "nuvoplenk/clock.hpp"
#include "platform/credential_store.hpp"
#include "plenk_client/api_client.hpp"

using nuvoplenk::Result;
using namespace std::chrono_literals;

namespace {

namespace asio = boost::asio;

// Runs a coroutine to its end on a private io_context, as a UI thread would.
using test_support::run_here;

asio::awaitable<Result<int>> answer() { co_return 42; }

asio::awaitable<Result<int>> throws() {
  throw std::runtime_error("boom");
  co_return 0;
}

// Jobs wait here until open(). Safe from any thread: the waiting handlers
// sit under a mutex, not in a shared Asio object (whose operations are not).
class Gate {
 public:
  asio::awaitable<void> pass() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          auto resume = backend::resumer(std::move(handler));
          std::unique_lock lock(mu_);
          if (open_) {
            lock.unlock();
            resume();
            return;
          }
          waiting_.push_back(std::move(resume));
          changed_.notify_all();
        },
        asio::use_awaitable);
  }

  // Whether `n` jobs wait here within a bounded time.
  bool wait_until_waiting(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_.size() >= n; });
  }

  void open() {
    std::vector<std::function<void()>> go;
    {
      std::lock_guard lock(mu_);
      open_ = true;
      go.swap(waiting_);
    }
    for (auto& resume : go) resume();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::function<void()>> waiting_;
};

// A job's value, or -1 when it gives none within a bounded time (a hang
// becomes a failure).
int bounded_join(backend::JobHandle<int> handle) {
  auto promise = std::make_shared<std::promise<int>>();
  auto future = promise->get_future();
  backend::join(std::move(handle), [promise](Result<int> r) { promise->set_value(r ? *r : -1); });
  if (future.wait_for(10s) != std::future_status::ready) return -1;
  return future.get();
}

}  // namespace

TEST(Runtime, JoinDeliversTheJobsResultOnTheCallersExecutor) {
  // Never destroyed, as in run_here: the worker that posts the result may
  // still be inside post() when run() returns.
  static auto& ui = *new asio::io_context;
  ui.restart();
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

// Two jobs suspend at a gate; while both wait, a third job still runs. Had
// the waiting jobs held the two worker threads, it could not.
TEST(Runtime, WaitingJobsHoldNoWorker) {
  auto gate = std::make_shared<Gate>();
  auto waiter = [](std::shared_ptr<Gate> g) -> asio::awaitable<Result<int>> {
    co_await g->pass();
    co_return 1;
  };
  auto a = backend::spawn(waiter(gate));
  auto b = backend::spawn(waiter(gate));
  ASSERT_TRUE(gate->wait_until_waiting(2));

  EXPECT_EQ(bounded_join(backend::spawn(answer())), 42);
  gate->open();
  EXPECT_EQ(bounded_join(a), 1);
  EXPECT_EQ(bounded_join(b), 1);
}

// A handler outside any job that throws leaves both workers running.
TEST(Runtime, AHandlerThatThrowsEndsNoWorker) {
  auto ex = backend::network_runtime().executor();
  for (int i = 0; i < 4; ++i) asio::post(ex, [] { throw std::runtime_error("stray"); });

  // Two handlers that wait for each other meet only on two live workers.
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  std::vector<std::future<bool>> met;
  for (int i = 0; i < 2; ++i) {
    auto p = std::make_shared<std::promise<bool>>();
    met.push_back(p->get_future());
    asio::post(ex, [meeting, p] {
      bool both = false;
      {
        std::unique_lock lock(meeting->mu);
        ++meeting->arrived;
        meeting->cv.notify_all();
        both = meeting->cv.wait_for(lock, 10s, [&] { return meeting->arrived == 2; });
      }
      p->set_value(both);
    });
  }
  for (auto& f : met) {
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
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

TEST(Runtime, AnInstalledJobTimerReplacesTheTimer) {
  test_support::FakeJobTimer timer;
  auto job = []() -> asio::awaitable<Result<void>> {
    co_await backend::wait(std::chrono::hours(1));
    co_return Result<void>{};
  };
  auto r = run_here(backend::join(backend::spawn(job()), asio::use_awaitable));
  EXPECT_TRUE(r);
  EXPECT_EQ(timer.take_waits(), std::vector<std::chrono::milliseconds>{std::chrono::hours(1)});
}

// Jobs still running when the program ends are abandoned, not stopped, so
// the real implementations of the seams they ask must outlive the objects
// destroyed at exit (one that did not crashed the program as it quit).
TEST(RuntimeDeathTest, JobsStillRunningAtExitFindTheRealSeams) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> running{false};
        auto job = [](std::atomic<bool>& r) -> asio::awaitable<Result<void>> {
          for (;;) {
            (void)nuvoplenk::now_unix_ms();
            (void)plenk_client::TransportPolicy::instance().total_timeout();
            (void)platform::CredentialFaults::instance().check(
                platform::CredentialFaults::Operation::Read, "service", "user");
            r = true;
            co_await backend::wait(0ms);
          }
        };
        (void)backend::spawn(job(running));
        while (!running) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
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
