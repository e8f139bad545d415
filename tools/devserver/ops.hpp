#pragma once
// The service's twelve operations by the names the command line, the fault
// endpoint and the state dump use for them.
#include <array>
#include <optional>
#include <string_view>

namespace devserver {

enum class Op {
  Login,
  Refresh,
  Logout,
  Companies,
  ClockIn,
  ClockOut,
  ActiveSession,
  Day,
  Tracking,
  Activity,
  Screenshots,
  RemoveTime,
};

inline constexpr std::array<Op, 12> ALL_OPS = {
    Op::Login,         Op::Refresh, Op::Logout,   Op::Companies, Op::ClockIn,     Op::ClockOut,
    Op::ActiveSession, Op::Day,     Op::Tracking, Op::Activity,  Op::Screenshots, Op::RemoveTime,
};

constexpr std::string_view op_name(Op op) {
  switch (op) {
    case Op::Login:
      return "login";
    case Op::Refresh:
      return "refresh";
    case Op::Logout:
      return "logout";
    case Op::Companies:
      return "companies";
    case Op::ClockIn:
      return "clock-in";
    case Op::ClockOut:
      return "clock-out";
    case Op::ActiveSession:
      return "active-session";
    case Op::Day:
      return "day";
    case Op::Tracking:
      return "tracking";
    case Op::Activity:
      return "activity";
    case Op::Screenshots:
      return "screenshots";
    case Op::RemoveTime:
      return "remove-time";
  }
  return "?";
}

inline std::optional<Op> op_from_name(std::string_view name) {
  for (Op op : ALL_OPS) {
    if (op_name(op) == name) return op;
  }
  return std::nullopt;
}

}  // namespace devserver
