#pragma once
// A job timer that notes every wait and goes on at once, installed as
// backend::JobTimer for its lifetime.
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/runtime.hpp"

namespace test_support {

class FakeJobTimer final : public backend::JobTimer {
 public:
  FakeJobTimer() { set_instance(this); }
  ~FakeJobTimer() override { set_instance(nullptr); }
  FakeJobTimer(const FakeJobTimer&) = delete;
  FakeJobTimer& operator=(const FakeJobTimer&) = delete;

  boost::asio::awaitable<void> wait(std::chrono::milliseconds d) override {
    {
      std::lock_guard g(mu_);
      waits_.push_back(d);
    }
    co_return;
  }

  // The waits so far, oldest first; forgets them.
  std::vector<std::chrono::milliseconds> take_waits() {
    std::lock_guard g(mu_);
    return std::exchange(waits_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace test_support
