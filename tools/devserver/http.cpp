#include "http.hpp"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "faults.hpp"
#include "service.hpp"

namespace devserver {

namespace {

using nuvoplenk::unexpected;

// The segments after the leading "/": "/" gives one empty segment, and an
// empty segment anywhere (a doubled or trailing "/") matches no route.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

std::string_view path_of(const httplib::Request& req) {
  std::string_view target = req.target;
  return target.substr(0, target.find('?'));
}

// ---- the API's routes -------------------------------------------------------

struct Match {
  Op op;
  std::string_view method;
  std::string_view company = {};  // for the company operations
  std::string_view session = {};  // for the clock-out
};

bool segments_are(const std::vector<std::string_view>& s,
                  std::initializer_list<std::string_view> want) {
  if (s.size() != want.size()) return false;
  std::size_t i = 0;
  for (std::string_view w : want) {
    // "*" stands for an id, which may be any non-empty segment.
    if (w == "*" ? s[i].empty() : s[i] != w) return false;
    ++i;
  }
  return true;
}

std::optional<Match> match_api(const std::vector<std::string_view>& s) {
  if (segments_are(s, {"api", "auth", "mobile", "login"})) return Match{Op::Login, "POST"};
  if (segments_are(s, {"api", "auth", "mobile", "refresh"})) return Match{Op::Refresh, "POST"};
  if (segments_are(s, {"api", "auth", "logout"})) return Match{Op::Logout, "POST"};
  if (segments_are(s, {"api", "companies"})) return Match{Op::Companies, "GET"};
  if (segments_are(s, {"api", "me", "active-session"})) {
    return Match{Op::ActiveSession, "GET"};
  }
  if (s.size() < 4 || s[0] != "api" || s[1] != "companies" || s[2].empty()) return std::nullopt;
  const std::string_view c = s[2];
  if (segments_are(s, {"api", "companies", "*", "clock-in"})) {
    return Match{Op::ClockIn, "POST", c};
  }
  if (segments_are(s, {"api", "companies", "*", "sessions", "*", "clock-out"})) {
    return Match{Op::ClockOut, "POST", c, s[4]};
  }
  if (segments_are(s, {"api", "companies", "*", "day"})) return Match{Op::Day, "GET", c};
  if (segments_are(s, {"api", "companies", "*", "tracking"})) {
    return Match{Op::Tracking, "GET", c};
  }
  if (segments_are(s, {"api", "companies", "*", "activity"})) {
    return Match{Op::Activity, "POST", c};
  }
  if (segments_are(s, {"api", "companies", "*", "activity", "screenshots"})) {
    return Match{Op::Screenshots, "POST", c};
  }
  if (segments_are(s, {"api", "companies", "*", "time", "remove"})) {
    return Match{Op::RemoveTime, "POST", c};
  }
  return std::nullopt;
}

// ---- queries ----------------------------------------------------------------

Reply invalid_query(std::string message) { return api_error(400, "invalid_query", message); }

// The query holds exactly the allowed names, each at most once, and every
// required one.
std::optional<Reply> check_query(const httplib::Request& req,
                                 std::initializer_list<std::pair<std::string_view, bool>> allowed) {
  for (const auto& [name, value] : req.params) {
    bool known = false;
    for (const auto& [n, required] : allowed) known = known || n == name;
    if (!known) return invalid_query("unknown query parameter `" + name + "`");
    if (req.params.count(name) > 1) return invalid_query("repeated query parameter `" + name + "`");
  }
  for (const auto& [name, required] : allowed) {
    if (required && !req.has_param(std::string(name))) {
      return invalid_query("missing query parameter `" + std::string(name) + "`");
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

BodyResult<plenk_client::DayQuery> read_day_query(const httplib::Request& req) {
  if (auto bad = check_query(req, {{"from", true}, {"to", true}, {"user_id", false}})) {
    return unexpected(std::move(*bad));
  }
  const auto from = parse_int(req.get_param_value("from"));
  const auto to = parse_int(req.get_param_value("to"));
  if (!from || !to) return unexpected(invalid_query("`from` and `to` must be whole numbers"));
  if (*from >= *to) return unexpected(invalid_query("`from` must lie before `to`"));
  plenk_client::DayQuery q{*from, *to, std::nullopt};
  if (req.has_param("user_id")) {
    q.user_id = req.get_param_value("user_id");
    if (q.user_id->empty()) return unexpected(invalid_query("`user_id` must not be empty"));
  }
  return q;
}

BodyResult<Upload> read_upload(const httplib::Request& req) {
  if (auto bad = check_query(req, {{"taken_at", true}, {"request_id", true}})) {
    return unexpected(std::move(*bad));
  }
  Upload u;
  const auto taken_at = parse_int(req.get_param_value("taken_at"));
  if (!taken_at || *taken_at < 0) {
    return unexpected(invalid_query("`taken_at` must be a whole number of milliseconds"));
  }
  u.query.taken_at = *taken_at;
  u.query.request_id = req.get_param_value("request_id");
  if (!is_uuid(u.query.request_id)) return unexpected(invalid_query("`request_id` must be a UUID"));
  if (!is_media_type(req.get_header_value("Content-Type"), "application/octet-stream")) {
    return unexpected(
        api_error(415, "unsupported_media_type",
                  "A screenshot is sent as \"Content-Type: application/octet-stream\"."));
  }
  if (req.body.size() > MAX_SCREENSHOT_BYTES) {
    return unexpected(
        api_error(413, "screenshot_too_large", "A screenshot may have at most 1900000 bytes."));
  }
  const auto size = jpeg_size(req.body);
  if (!size) return unexpected(api_error(400, "not_a_jpeg", "The body is not a JPEG picture."));
  if (size->width > MAX_SCREENSHOT_WIDTH || size->height > MAX_SCREENSHOT_HEIGHT) {
    return unexpected(
        api_error(400, "picture_too_large", "A screenshot may be at most 2560 x 720 pixels."));
  }
  u.jpeg = req.body;
  u.size = *size;
  return u;
}

// Operations without a query take none.
template <class T>
BodyResult<T> no_query(const httplib::Request& req, BodyResult<T> body) {
  if (auto bad = check_query(req, {})) return unexpected(std::move(*bad));
  return body;
}

// ---- dispatch ---------------------------------------------------------------

// The HTTP library reads no body for a GET, so one that was sent shows only
// in the headers, and its bytes are still on the connection.
bool unread_body(const httplib::Request& req) {
  return req.method != "POST" && (req.get_header_value<std::uint64_t>("Content-Length") > 0 ||
                                  req.has_header("Transfer-Encoding"));
}

Reply call(const Match& m, const httplib::Request& req, Service& svc) {
  std::optional<std::string> auth_header;
  if (req.get_header_value_count("Authorization") == 1) {
    auth_header = req.get_header_value("Authorization");
  } else if (req.get_header_value_count("Authorization") > 1) {
    auth_header = "";  // more than one is no valid token
  }
  const Service::Bearer auth =
      auth_header ? Service::Bearer(*auth_header) : Service::Bearer(std::nullopt);
  const std::string type = req.get_header_value("Content-Type");
  const std::string_view body = req.body;
  // A GET's body is never read (see unread_body); a POST's is.
  const bool get_has_body = unread_body(req);
  switch (m.op) {
    case Op::Login:
      return svc.login(no_query(req, read_login(type, body)));
    case Op::Refresh:
      return svc.refresh(no_query(req, read_refresh(type, body)));
    case Op::Logout:
      return svc.logout(auth, no_query(req, read_no_body(!body.empty())));
    case Op::Companies:
      return svc.companies(auth, no_query(req, read_no_body(get_has_body)));
    case Op::ActiveSession:
      return svc.active_session(auth, no_query(req, read_no_body(get_has_body)));
    case Op::ClockIn:
      return svc.clock_in(auth, m.company, no_query(req, read_clock_in(type, body)));
    case Op::ClockOut:
      return svc.clock_out(auth, m.company, m.session, no_query(req, read_null(type, body)));
    case Op::Day: {
      auto q = read_day_query(req);
      if (q && get_has_body) q = unexpected(read_no_body(true).error());
      return svc.work_day(auth, m.company, q);
    }
    case Op::Tracking:
      return svc.tracking(auth, m.company, no_query(req, read_no_body(get_has_body)));
    case Op::Activity:
      return svc.activity(auth, m.company, no_query(req, read_activity(type, body)));
    case Op::Screenshots:
      return svc.screenshot(auth, m.company, read_upload(req));
    case Op::RemoveTime:
      return svc.remove_time(auth, m.company, no_query(req, read_time_range(type, body)));
  }
  return api_error(500, "internal_error", "Unknown operation.");
}

Reply method_not_allowed(std::string_view allowed) {
  Reply r = api_error(405, "method_not_allowed", "Use " + std::string(allowed) + " here.");
  r.headers.emplace_back("Allow", std::string(allowed));
  return r;
}

Reply dev_endpoint(const std::vector<std::string_view>& s, std::string_view method,
                   const httplib::Request& req, Service& svc, Faults& faults) {
  if (segments_are(s, {""})) {
    if (method != "GET") return method_not_allowed("GET");
    Reply r{200, "text/html; charset=utf-8", svc.page_html(faults), {}};
    // Every text on the page is escaped; the policy is a second fence: no
    // script runs and nothing loads from elsewhere.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
  }
  if (segments_are(s, {"_dev", "state"})) {
    if (method != "GET") return method_not_allowed("GET");
    return Reply::json(200, svc.state_json(faults));
  }
  if (segments_are(s, {"_dev", "faults"})) {
    if (method == "POST") {
      // A JSON content type also keeps a web page in a browser from changing
      // the faults with a plain form post.
      auto rules = read_faults(req.get_header_value("Content-Type"), req.body);
      if (!rules) return rules.error();
      faults.replace(rules->first, rules->second);
    } else if (method != "GET") {
      return method_not_allowed("GET, POST");
    }
    JsonOut out;
    faults.write(out);
    return Reply::json(200, out.take());
  }
  if (s.size() == 3 && s[0] == "_dev" && s[1] == "screenshots" && s[2].ends_with(".jpg")) {
    if (method != "GET") return method_not_allowed("GET");
    // The id only selects an entry of the service's own list, whose file name
    // the service made; it is never used as a path.
    auto bytes = svc.screenshot_bytes(s[2].substr(0, s[2].size() - 4));
    if (!bytes) return api_error(404, "not_found", "No such screenshot.");
    return Reply{200, "image/jpeg", std::move(*bytes), {}};
  }
  return api_error(404, "not_found", "Nothing is here.");
}

Reply route(const httplib::Request& req, Service& svc, Faults& faults) {
  const auto segments = split_path(path_of(req));
  // HEAD is a GET without the body, which the HTTP library drops.
  const std::string_view method = req.method == "HEAD" ? std::string_view("GET") : req.method;
  const auto m = match_api(segments);
  if (!m) return dev_endpoint(segments, method, req, svc, faults);
  if (method != m->method) return method_not_allowed(m->method);
  if (const auto status = faults.before(m->op)) {
    return api_error(
        *status, "injected_fault",
        "Injected fault on " + std::string(op_name(m->op)) + ": " + std::to_string(*status) + ".");
  }
  return call(*m, req, svc);
}

void apply(Reply r, httplib::Response& res) {
  res.status = r.status;
  for (auto& [name, value] : r.headers) res.set_header(name, value);
  if (!r.content_type.empty()) res.set_content(std::move(r.body), r.content_type.c_str());
}

// A path as it may stand in the log: printable ASCII only, the rest escaped,
// so that no request can forge a line.
std::string loggable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    }
  }
  return out;
}

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms.count()));
  return buf;
}

}  // namespace

void install_routes(httplib::Server& server, Service& service, Faults& faults) {
  // Every method and path lands in one handler, which does its own routing so
  // that unknown paths and wrong methods get the service's error body.
  auto handler = [&service, &faults](const httplib::Request& req, httplib::Response& res) {
    Reply r = route(req, service, faults);
    // Whatever follows an unread body on the connection is no request.
    if (unread_body(req)) r.headers.emplace_back("Connection", "close");
    apply(std::move(r), res);
  };
  const std::string all = R"([\s\S]*)";
  server.Get(all, handler);
  server.Post(all, handler);
  server.Put(all, handler);
  server.Patch(all, handler);
  server.Delete(all, handler);
  server.Options(all, handler);

  // Replies the HTTP library makes itself (a malformed request, a body beyond
  // the payload limit) get the error body too.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413) {
          apply(api_error(413, "payload_too_large", "The body is too large."), res);
        } else {
          apply(api_error(res.status, "bad_request", "The request could not be read."), res);
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string what = "unknown exception";
        try {
          if (e) std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          what = ex.what();
        } catch (...) {
        }
        std::fprintf(stderr, "internal error: %s\n", what.c_str());
        apply(api_error(500, "internal_error", "The development service failed."), res);
      });
  // Method, path and status only: a query, a header or a body may carry a
  // token or a password.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    const std::string line = utc_now() + " " + loggable(req.method) + " " + loggable(path_of(req)) +
                             " " + std::to_string(res.status) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  });
}

}  // namespace devserver
