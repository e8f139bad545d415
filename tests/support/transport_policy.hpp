#pragma once
// The client's transport policy as a test wants it, installed as
// plenk_client::TransportPolicy for the object's lifetime: every ApiClient
// created meanwhile also trusts the given root, or gives up after the given
// time instead of 20 seconds.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "plenk_client/api_client.hpp"

namespace test_support {

class TestTransportPolicy final : public plenk_client::TransportPolicy {
 public:
  struct Options {
    std::optional<std::string> extra_root_pem;
    std::optional<std::chrono::milliseconds> total_timeout;
  };

  explicit TestTransportPolicy(Options options) : options_(std::move(options)) {
    set_instance(this);
  }
  ~TestTransportPolicy() override { set_instance(nullptr); }
  TestTransportPolicy(const TestTransportPolicy&) = delete;
  TestTransportPolicy& operator=(const TestTransportPolicy&) = delete;

  std::optional<std::string> extra_root_pem() const override { return options_.extra_root_pem; }
  std::chrono::milliseconds total_timeout() const override {
    return options_.total_timeout.value_or(real().total_timeout());
  }

 private:
  Options options_;
};

}  // namespace test_support
