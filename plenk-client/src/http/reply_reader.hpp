#pragma once
// What the transport keeps of a reply while it arrives: the status, the one
// header that changes how the body is read, and the body up to a limit. It
// knows nothing of curl, so the reply fuzzer can play the network's part.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plenk_client/api_client.hpp"
#include "plenk_client/client_error.hpp"

namespace plenk_client::http {

// The most reply body (as delivered, after any decoding) that is read before
// the request fails. The largest real reply, a work day of 500 periods, is
// about 150 KB; a service that sends more is broken or hostile.
inline constexpr std::size_t MAX_REPLY_BODY = std::size_t{8} * 1024 * 1024;

class ReplyReader {
 public:
  // What the transfer does after each piece of the reply.
  enum class Next {
    Continue,  // go on reading
    Done,      // the reply is complete as far as its caller cares: stop here
    Refuse,    // stop; refusal() says why
  };

  // A status-only reader drops a 2xx body unread: its transfer is done once
  // the status is known. `max_body` is MAX_REPLY_BODY but for the fuzzer.
  explicit ReplyReader(bool status_only, std::size_t max_body = MAX_REPLY_BODY)
      : status_only_(status_only), max_body_(max_body) {}

  // One header line as received, without its line break. Lines after the
  // final header block (trailers) change nothing.
  Next header_line(std::string_view line);
  // The empty line that ends a header block, with that block's status;
  // interim (1xx) blocks come before the final one.
  Next end_of_headers(long status);
  Next body(std::string_view bytes);

  // The final header block has ended.
  bool headers_done() const { return headers_done_; }
  // The reader asked for the transfer to end with the reply it has.
  bool done() const { return done_; }
  const std::optional<HttpError>& refusal() const { return refusal_; }

  // The reply as read. A refusal of the body becomes its body error, and
  // so does `body_error` (the transport's own) when there is none.
  HttpResponse take(std::optional<HttpError> body_error = std::nullopt);

 private:
  Next refuse(HttpErrorKind kind, std::string text);

  bool status_only_;
  std::size_t max_body_;
  bool headers_done_ = false;
  bool done_ = false;
  std::uint16_t status_ = 0;
  std::optional<HttpError> refusal_;
  std::string body_;
};

}  // namespace plenk_client::http
