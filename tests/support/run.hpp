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
  // One context per calling thread, never destroyed. A job on the network
  // runtime hands its result over with post(), and its worker may still be
  // inside that call (waking this thread) when the handler has run and
  // run() has returned; a context destroyed then would be pulled from under
  // it.
  thread_local asio::io_context& io = *new asio::io_context;
  io.restart();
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
