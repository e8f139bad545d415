#pragma once
// Runs a job on the network runtime and waits for its result. A job that
// does not end within a minute fails the test (the client's own time-out is
// 20 s).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "backend/runtime.hpp"
#include "nuvoplenk/error.hpp"

namespace test_support {

template <class T>
nuvoplenk::Result<T> run(boost::asio::awaitable<nuvoplenk::Result<T>> job) {
  auto promise = std::make_shared<std::promise<nuvoplenk::Result<T>>>();
  auto future = promise->get_future();
  backend::join(backend::spawn(std::move(job)),
                [promise](nuvoplenk::Result<T> r) { promise->set_value(std::move(r)); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "job did not end";
    return nuvoplenk::unexpected(nuvoplenk::Error::message("job did not end"));
  }
  return future.get();
}

}  // namespace test_support
