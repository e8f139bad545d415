#pragma once
// Runs one awaitable to its end on a private io_context, the way a UI thread
// would await work; a coroutine that throws fails the calling test.
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio.hpp>

namespace test_support {

template <class T>
T run_here(boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  return std::move(*out);
}

}  // namespace test_support
