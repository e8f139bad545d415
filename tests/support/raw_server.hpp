#pragma once
// A bare TCP server on 127.0.0.1 (ephemeral port) for what the fake service
// cannot do: replies byte by byte as a hostile service would write them (an
// endless body, a transfer coding of its own), or a proxy that only records
// who came to it.
//
//   test_support::RawServer raw([](test_support::RawConnection& c) {
//     c.read_head();
//     c.write("HTTP/1.1 200 OK\r\n...");
//   });
//
// Connections are served one at a time, on the server's thread; the handler
// returns to close its connection. The destructor breaks off a handler that
// is still reading or writing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class RawServer;

class RawConnection {
 public:
  RawConnection(int fd, RawServer& server) : fd_(fd), server_(server) {}
  // The request head, up to and with the empty line; less when the peer
  // stops sending first.
  std::string read_head();
  // Writes all of `bytes`; false once the peer has gone.
  bool write(std::string_view bytes);
  // Bytes written on this connection so far.
  std::size_t written() const { return written_; }

 private:
  int fd_;
  RawServer& server_;
  std::size_t written_ = 0;
};

class RawServer {
 public:
  using Handler = std::function<void(RawConnection&)>;

  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string base_url() const;
  // Connections accepted so far.
  std::size_t connections() const { return connections_; }
  // Bytes written by handlers, over all connections, so far.
  std::size_t written() const { return written_; }
  // The request heads read by handlers, in order.
  std::vector<std::string> heads() const;

 private:
  friend class RawConnection;
  void serve();

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> current_{-1};  // the connection being served
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> written_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace test_support
