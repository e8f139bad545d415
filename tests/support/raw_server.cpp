/*
 * Accepts TCP connections on a loopback port and hands each in turn to the handler on the server's
 * own thread. The handler works through RawConnection, which adds the heads read and the bytes
 * written to the server's shared record. current_ names the live connection, so the destructor can
 * break off its blocking calls before joining the thread.
 */
#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace test_support {

std::string RawConnection::read_head() {
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream or an error ends the read; what came so far, even nothing, is still recorded.
    // Body bytes that arrive in the same recv() as the empty line stay in the text.
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  std::lock_guard lock(server_.mutex_);
  server_.heads_.push_back(head);
  return head;
}

bool RawConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone must fail the write, not raise
    // SIGPIPE and end the test program.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::size_t>(n);
    server_.written_ += static_cast<std::size_t>(n);
  }
  return true;
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("raw server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname() below reads the choice back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener_);
    throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  // Wakes accept() and any read or write of the handler.
  ::shutdown(listener_, SHUT_RDWR);
  const int fd = current_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string RawServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void RawServer::serve() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Stored before stopping_ is tested, while the destructor sets stopping_ before it reads
    // current_: whichever side runs second sees the other's write, so the connection is shut down
    // either way.
    current_ = fd;
    // A stop that came between accept() and here found no connection.
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
    ++connections_;
    RawConnection connection(fd, *this);
    handler_(connection);
    current_ = -1;
    ::close(fd);
  }
}

}  // namespace test_support
