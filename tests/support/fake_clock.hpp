#pragma once
// A clock that stands still at a time the test sets, installed as
// nuvoplenk::Clock for its lifetime.
#include <atomic>
#include <cstdint>

#include "nuvoplenk/clock.hpp"

namespace test_support {

class FakeClock final : public nuvoplenk::Clock {
 public:
  explicit FakeClock(std::int64_t now_unix_ms) : now_(now_unix_ms) { set_instance(this); }
  ~FakeClock() override { set_instance(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  std::int64_t now_unix_ms() const override { return now_.load(); }
  void set(std::int64_t now_unix_ms) { now_.store(now_unix_ms); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace test_support
