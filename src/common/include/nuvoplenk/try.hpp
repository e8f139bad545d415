#pragma once
// Stopping at the first failure of a chain of steps that give Results:
//
//   NUVOPLENK_CO_TRY(auto entry, co_await detail::open_session_entry(server));
//   NUVOPLENK_CO_TRYV(co_await detail::write_entry(entry, secret));
//
// When the Result failed, the coroutine (CO_) or function returns its error
// as it is; the caller's Result takes it as its own error type (a
// ClientError, say, as the root of a general Error). Otherwise
// NUVOPLENK_CO_TRY declares `var` with the value, and NUVOPLENK_CO_TRYV goes
// on. At most one NUVOPLENK_TRY or NUVOPLENK_CO_TRY per line.
#include <utility>

#include "nuvoplenk/result.hpp"

#define NUVOPLENK_TRY(var, ...) \
  NUVOPLENK_TRY_(return, NUVOPLENK_TRY_NAME_(__LINE__), var, __VA_ARGS__)
#define NUVOPLENK_CO_TRY(var, ...) \
  NUVOPLENK_TRY_(co_return, NUVOPLENK_TRY_NAME_(__LINE__), var, __VA_ARGS__)
#define NUVOPLENK_CO_TRYV(...)                                \
  if (auto nuvoplenk_tried = (__VA_ARGS__); !nuvoplenk_tried) \
  co_return ::nuvoplenk::unexpected(std::move(nuvoplenk_tried).error())

#define NUVOPLENK_TRY_(ret, tmp, var, ...)                       \
  auto tmp = (__VA_ARGS__);                                      \
  if (!tmp) ret ::nuvoplenk::unexpected(std::move(tmp).error()); \
  var = std::move(tmp).value()
#define NUVOPLENK_TRY_NAME_(line) NUVOPLENK_TRY_JOIN_(nuvoplenk_tried_, line)
#define NUVOPLENK_TRY_JOIN_(a, b) a##b
