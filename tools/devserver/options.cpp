#include "options.hpp"

#include <charconv>
#include <utility>

namespace devserver {

namespace {

using nuvoplenk::unexpected;

std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t max) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || v < 0 || v > max) return std::nullopt;
  return v;
}

struct OpValue {
  Op op;
  std::string_view value;
  std::optional<std::int64_t> count;
};

// OP=VALUE[:COUNT], shared by both kinds of rule.
nuvoplenk::Result<OpValue, std::string> split_rule(std::string_view text, std::string_view flag) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    return unexpected("--" + std::string(flag) + " wants OP=VALUE[:COUNT], not \"" +
                      std::string(text) + "\"");
  }
  const auto op = op_from_name(text.substr(0, eq));
  if (!op) {
    return unexpected("unknown operation \"" + std::string(text.substr(0, eq)) +
                      "\" (see --help for the names)");
  }
  std::string_view value = text.substr(eq + 1);
  std::optional<std::int64_t> count;
  if (const auto colon = value.find(':'); colon != std::string_view::npos) {
    count = parse_whole(value.substr(colon + 1), 1'000'000'000);
    if (!count || *count == 0) {
      return unexpected("the count in \"" + std::string(text) + "\" must be a whole number from 1");
    }
    value = value.substr(0, colon);
  }
  return OpValue{*op, value, count};
}

}  // namespace

std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
  static constexpr std::int64_t TEN_YEARS_MS = 10LL * 366 * 86'400'000;
  struct Unit {
    std::string_view suffix;
    std::int64_t ms;
  };
  // "ms" before "m" and "s", so that the longest suffix wins.
  static constexpr Unit UNITS[] = {
      {"ms", 1}, {"s", 1'000}, {"m", 60'000}, {"h", 3'600'000}, {"d", 86'400'000}};
  std::int64_t scale = 1'000;
  for (const Unit& u : UNITS) {
    if (text.size() > u.suffix.size() && text.ends_with(u.suffix)) {
      text.remove_suffix(u.suffix.size());
      scale = u.ms;
      break;
    }
  }
  const auto n = parse_whole(text, TEN_YEARS_MS / scale);
  if (!n) return std::nullopt;
  return std::chrono::milliseconds(*n * scale);
}

std::string format_duration(std::chrono::milliseconds d) {
  const std::int64_t ms = d.count();
  struct Unit {
    const char* suffix;
    std::int64_t ms;
  };
  static constexpr Unit UNITS[] = {
      {"d", 86'400'000}, {"h", 3'600'000}, {"m", 60'000}, {"s", 1'000}};
  for (const Unit& u : UNITS) {
    if (ms != 0 && ms % u.ms == 0) return std::to_string(ms / u.ms) + u.suffix;
  }
  return std::to_string(ms) + "ms";
}

nuvoplenk::Result<FailRule, std::string> parse_fail_rule(std::string_view text) {
  auto parts = split_rule(text, "fail");
  if (!parts) return unexpected(std::move(parts).error());
  const auto status = parse_whole(parts->value, 599);
  if (!status || *status < 400) {
    return unexpected("the status in \"" + std::string(text) + "\" must be from 400 to 599");
  }
  return FailRule{parts->op, static_cast<int>(*status), parts->count};
}

nuvoplenk::Result<StallRule, std::string> parse_stall_rule(std::string_view text) {
  auto parts = split_rule(text, "stall");
  if (!parts) return unexpected(std::move(parts).error());
  const auto delay = parse_duration(parts->value);
  if (!delay) {
    return unexpected("the duration in \"" + std::string(text) +
                      "\" must be a whole number with ms, s, m, h or d");
  }
  return StallRule{parts->op, *delay, parts->count};
}

nuvoplenk::Result<Options, std::string> parse_options(std::span<const std::string_view> args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    std::optional<std::string_view> inline_value;
    if (const auto eq = flag.find('='); flag.starts_with("--") && eq != std::string_view::npos) {
      inline_value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    if (flag == "--help" || flag == "-h") {
      o.help = true;
      continue;
    }
    auto value = [&]() -> std::optional<std::string_view> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto bad = [&](std::string what) -> nuvoplenk::Result<Options, std::string> {
      return unexpected(std::string(flag) + ": " + std::move(what));
    };
    if (flag == "--port") {
      const auto v = value();
      const auto port = v ? parse_whole(*v, 65'535) : std::nullopt;
      if (!port) return bad("wants a port number from 0 to 65535");
      o.port = static_cast<std::uint16_t>(*port);
    } else if (flag == "--data-dir") {
      const auto v = value();
      if (!v || v->empty()) return bad("wants a folder");
      o.data_dir = std::filesystem::path(std::string(*v));
    } else if (flag == "--access-ttl" || flag == "--refresh-ttl") {
      const auto v = value();
      const auto d = v ? parse_duration(*v) : std::nullopt;
      if (!d) return bad("wants a duration such as 20s, 15m or 30d");
      (flag == "--access-ttl" ? o.access_ttl : o.refresh_ttl) = *d;
    } else if (flag == "--demo-password") {
      const auto v = value();
      // One word, so that the start-up line that shows it splits at blanks.
      if (!v || v->empty() || v->find_first_of(" \t\r\n") != std::string_view::npos) {
        return bad("wants a password without blanks");
      }
      o.demo_password = std::string(*v);
    } else if (flag == "--fail") {
      const auto v = value();
      if (!v) return bad("wants OP=STATUS[:COUNT]");
      auto rule = parse_fail_rule(*v);
      if (!rule) return unexpected(std::move(rule).error());
      o.fails.push_back(*rule);
    } else if (flag == "--stall") {
      const auto v = value();
      if (!v) return bad("wants OP=DURATION[:COUNT]");
      auto rule = parse_stall_rule(*v);
      if (!rule) return unexpected(std::move(rule).error());
      o.stalls.push_back(*rule);
    } else {
      return unexpected("unknown option \"" + std::string(args[i]) + "\"");
    }
  }
  return o;
}

std::string help_text() {
  // "OP is one of: login refresh ...", wrapped before column 80.
  std::string ops = "OP is one of:";
  std::size_t line_start = 0;
  for (Op op : ALL_OPS) {
    if (ops.size() - line_start + 1 + op_name(op).size() > 78) {
      ops += "\n ";
      line_start = ops.size() - 1;
    }
    ops += ' ';
    ops += op_name(op);
  }
  return R"(Usage: nuvoplenk-devserver [options]

A stand-in for the NuvoPlenk service on this computer, for development and
tests (not part of the product): plain HTTP on 127.0.0.1 only, every operation
of the service's API, state kept in memory, uploaded screenshots written as
JPEG files into a data folder.

Options:
  --port N                 port to listen on; 0 (the default) takes a free one
  --data-dir DIR           folder for the screenshots, created when missing and
                           kept at exit; default: a new temporary folder,
                           removed at exit
  --access-ttl DURATION    lifetime of access tokens (default 15m); below 60s
                           the desktop program refreshes before every request,
                           0s issues tokens that have already expired
  --refresh-ttl DURATION   lifetime of refresh tokens (default 30d)
  --demo-password TEXT     password of the demo accounts (default nuvoplenk-demo)
  --fail OP=STATUS[:COUNT] answer the next COUNT requests of OP (every one when
                           COUNT is left out) with STATUS (400 to 599) and an
                           error body, without doing anything; repeatable
  --stall OP=DURATION[:COUNT]
                           hold the next COUNT requests of OP for DURATION
                           before handling them; repeatable
  -h, --help               show this text

DURATION is a whole number with ms, s, m, h or d; a bare number is seconds.
)" + ops +
         R"(

Standard output, at start, one "key: value" line each, the last being "ready":
  listening: http://127.0.0.1:PORT
  port: PORT
  data-dir: DIR
  account: EMAIL PASSWORD NAME          (one line per demo account)
  company: ID ROLE TRACKING NAME        (one line per company of the first account)
  ready
TRACKING is "activity+screenshots" or "activity" followed by ",idle-limit=Nmin"
or ",no-idle-limit", or "no-tracking" (activity off, or the manager role).
Standard error: one line per request (UTC time, method, path, status); no
token, password or body is ever logged. SIGINT or SIGTERM stops the server,
which then exits with status 0. Bad options exit with status 2, a failure to
start with status 1.

Development endpoints (no token needed):
  GET  /                      what the service has received, as a page that
                              refreshes itself every 5 seconds
  GET  /_dev/state            the same as JSON (tokens and passwords left out)
  GET  /_dev/faults           the fault rules in force, with their counts left,
                              and under "held" the requests a stall holds now
  POST /_dev/faults           replace every rule, with a JSON body such as
                              {"fail":["activity=503:2"],"stall":["login=5s"]}
                              and "Content-Type: application/json"; {} clears
                              them. Any change lets go of requests held by a
                              stall.
  GET  /_dev/screenshots/ID.jpg   one received screenshot
)";
}

}  // namespace devserver
