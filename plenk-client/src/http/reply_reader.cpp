#include "http/reply_reader.hpp"

#include <algorithm>
#include <cctype>

namespace plenk_client::http {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "8 MiB" for the real limit; the fuzzer's small ones in bytes.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t MIB = std::size_t{1024} * 1024;
  if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view SPACE = " \t";
  const auto first = s.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// Whether every coding in a Transfer-Encoding value is "chunked". Any other
// (gzip, deflate, ...) would have curl inflate the body as it arrives, so a
// small reply on the wire could become gigabytes in memory.
bool only_chunked(std::string_view value) {
  while (true) {
    const auto comma = value.find(',');
    const std::string_view coding = trimmed(value.substr(0, comma));
    if (!coding.empty() && !equals_ignoring_case(coding, "chunked")) return false;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

ReplyReader::Next ReplyReader::refuse(HttpErrorKind kind, std::string text) {
  refusal_ = HttpError{kind, std::move(text), {}};
  body_.clear();
  body_.shrink_to_fit();
  return Next::Refuse;
}

ReplyReader::Next ReplyReader::header_line(std::string_view line) {
  if (headers_done_) return Next::Continue;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return Next::Continue;  // the status line
  if (!equals_ignoring_case(trimmed(line.substr(0, colon)), "transfer-encoding")) {
    return Next::Continue;
  }
  // The service's own text is not repeated: it is not ours to show.
  if (!only_chunked(line.substr(colon + 1))) {
    return refuse(HttpErrorKind::Request, "the reply uses a transfer coding other than chunked");
  }
  return Next::Continue;
}

ReplyReader::Next ReplyReader::end_of_headers(long status) {
  if (headers_done_) return Next::Continue;  // the end of the trailers
  if (status >= 100 && status < 200) return Next::Continue;
  headers_done_ = true;
  status_ = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
  if (status_only_ && status_ >= 200 && status_ <= 299) {
    done_ = true;
    return Next::Done;
  }
  return Next::Continue;
}

ReplyReader::Next ReplyReader::body(std::string_view bytes) {
  if (bytes.size() > max_body_ - body_.size()) {
    return refuse(HttpErrorKind::Body, "the reply body is larger than " + size_text(max_body_));
  }
  body_.append(bytes);
  return Next::Continue;
}

HttpResponse ReplyReader::take(std::optional<HttpError> body_error) {
  if (refusal_) body_error = refusal_;
  return HttpResponse{status_, std::move(body_), std::move(body_error)};
}

}  // namespace plenk_client::http
