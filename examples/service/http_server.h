// epd_serve's HTTP side, on libmicrohttpd: a thread per connection (a bounded number of them),
// the token checked before anything else, bodies refused before they are read whole when over the
// route's limit, a request not received whole within its time dropped, and each update handed to
// the panel's worker in arrival order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "panel_service.h"
#include "request.h"

namespace epd::service {

struct ServerSettings {
  std::string address = "127.0.0.1";
  uint16_t port = 8213;                  // 0: any free port (port() says which)
  std::string token;                     // empty: none asked for (loopback only)
  std::string certificate_pem, key_pem;  // TLS when both are given
  unsigned connections = 16;
  unsigned idle_seconds = 10;     // a connection that sends nothing for this long is closed
  unsigned request_seconds = 30;  // and one whose request is not in whole after this long
  BodyLimits limits;
};

class HttpServer {
 public:
  HttpServer(const ServerSettings& settings, PanelService& service);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts listening; false with one line in `error` when it cannot.
  bool start(std::string& error);
  uint16_t port() const;
  // Takes no more connections; those open finish their requests.
  void stop_listening();
  // Waits, at most `longest`, until every request begun has been answered.
  void finish_answers(std::chrono::seconds longest);
  // Closes every connection and ends the server's threads.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace epd::service
