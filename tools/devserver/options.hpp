#pragma once
// The command line: flags, durations and the fault rules, which the fault
// endpoint reads in the same syntax.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nuvoplenk/result.hpp"
#include "ops.hpp"

namespace devserver {

// OP=STATUS[:COUNT]: the next COUNT requests of OP (all while the rule stands
// when COUNT is left out) are answered with STATUS.
struct FailRule {
  Op op = Op::Login;
  int status = 500;
  std::optional<std::int64_t> count;
};

// OP=DURATION[:COUNT]: the next COUNT requests of OP are held this long first.
struct StallRule {
  Op op = Op::Login;
  std::chrono::milliseconds delay{0};
  std::optional<std::int64_t> count;
};

struct Options {
  std::uint16_t port = 0;  // 0: any free port
  std::optional<std::filesystem::path> data_dir;
  std::chrono::milliseconds access_ttl = std::chrono::minutes(15);
  std::chrono::milliseconds refresh_ttl = std::chrono::days(30);
  std::string demo_password = "nuvoplenk-demo";
  std::vector<FailRule> fails;
  std::vector<StallRule> stalls;
  bool help = false;
};

// The arguments after the program name; the error is a sentence for the user.
nuvoplenk::Result<Options, std::string> parse_options(std::span<const std::string_view> args);

// A whole number with one of the units ms, s, m, h, d; a bare number is
// seconds. At most ten years.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

nuvoplenk::Result<FailRule, std::string> parse_fail_rule(std::string_view text);
nuvoplenk::Result<StallRule, std::string> parse_stall_rule(std::string_view text);

// "15m", "20s", "500ms": the largest unit that divides the duration.
std::string format_duration(std::chrono::milliseconds d);

// The text of --help.
std::string help_text();

}  // namespace devserver
