// The libmicrohttpd side of epd_serve.
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "page.h"

namespace epd::service {

namespace {

using Clock = std::chrono::steady_clock;

// What one request gathers between the calls libmicrohttpd makes for it.
struct RequestState {
  Parsed parsed;
  std::string body;
  bool too_large = false;   // refused: the rest of the body is read and dropped, then 413
  std::size_t dropped = 0;  // bytes of it dropped so far
};

// How much of a body over the limit is read and dropped before the 413, so that a client that
// sends its body without waiting sees the answer instead of a reset connection. A body larger
// than that (by its Content-Length, or as it comes), or one whose client waits for "100
// Continue", is answered at once and the connection closed.
constexpr std::size_t kDropped = 1u << 20;

// The file of the simulator's output folder `name` (checked by parse_request), read whole; nothing
// when it is not there, not a plain file, or larger than a page or picture of it can be.
std::optional<std::string> simulator_file(const std::string& folder, const std::string& name) {
  if (folder.empty()) return std::nullopt;
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status;
  std::optional<std::string> bytes;
  constexpr off_t kLargest = 16 << 20;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kLargest) {
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    bytes = std::move(text);
  }
  ::close(fd);
  return bytes;
}

std::string type_of(const std::string& name) {
  const auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".png")) return "image/png";
  return "text/plain; charset=utf-8";
}

}  // namespace

struct HttpServer::Impl {
  ServerSettings settings;
  PanelService& service;
  MHD_Daemon* daemon = nullptr;

  // The open connections, for the request time limit: when each began waiting for its request.
  struct Open {
    int fd = -1;
    std::optional<Clock::time_point> receiving_since;  // nothing while the panel has it
  };
  std::mutex open_mutex;
  std::condition_variable open_changed;
  std::map<MHD_Connection*, Open> open;
  bool ending = false;
  std::thread reaper;
  std::size_t requests = 0;  // requests begun and not yet answered and done with (open_mutex)

  Impl(const ServerSettings& s, PanelService& p) : settings(s), service(p) {}

  void mark(MHD_Connection* connection, std::optional<Clock::time_point> since) {
    const std::lock_guard lock(open_mutex);
    const auto found = open.find(connection);
    if (found != open.end()) found->second.receiving_since = since;
  }

  // Shuts the sockets of connections whose request has not come in whole within its time (a
  // client sending a byte a second); libmicrohttpd then closes them. Sleeps without a deadline
  // while no connection is open.
  void reap() {
    std::unique_lock lock(open_mutex);
    while (!ending) {
      if (open.empty()) {
        open_changed.wait(lock);
        continue;
      }
      open_changed.wait_for(lock, std::chrono::seconds(1));
      const auto now = Clock::now();
      for (auto& [connection, state] : open) {
        if (state.receiving_since &&
            now - *state.receiving_since > std::chrono::seconds(settings.request_seconds)) {
          ::shutdown(state.fd, SHUT_RDWR);
          state.receiving_since.reset();
        }
      }
    }
  }

  static void notify(void* cls, MHD_Connection* connection, void**,
                     enum MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    {
      const std::lock_guard lock(self->open_mutex);
      if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        self->open[connection] = {info != nullptr ? info->connect_fd : -1, Clock::now()};
      } else {
        self->open.erase(connection);
      }
    }
    self->open_changed.notify_all();
  }

  static void completed(void* cls, MHD_Connection* connection, void** context,
                        enum MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    if (*context != nullptr) {
      delete static_cast<RequestState*>(*context);
      *context = nullptr;
      {
        const std::lock_guard lock(self->open_mutex);
        self->requests--;
      }
      self->open_changed.notify_all();
    }
    // The next request of a kept-alive connection has its own time.
    self->mark(connection, Clock::now());
  }

  static MHD_Result send(MHD_Connection* connection, const Answer& answer,
                         bool unauthorised = false, bool simulator = false) {
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    // The simulator's page carries its style sheet inline; nothing else here does.
    MHD_add_response_header(response, "Content-Security-Policy",
                            simulator ? "default-src 'self'; style-src 'self' 'unsafe-inline'"
                                      : "default-src 'self'; img-src 'self' blob:; "
                                        "frame-ancestors 'none'");
    if (unauthorised) MHD_add_response_header(response, "WWW-Authenticate", "Bearer");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  static MHD_Result error(MHD_Connection* connection, int status, const std::string& line) {
    return send(connection, {status, "{\"error\": " + json_string(line) + "}\n"}, status == 401);
  }

  static MHD_Result each_argument(void* cls, enum MHD_ValueKind, const char* key,
                                  const char* value) {
    static_cast<Query*>(cls)->emplace_back(key != nullptr ? key : "",
                                           value != nullptr ? value : "");
    return MHD_YES;
  }

  MHD_Result handle(MHD_Connection* connection, const char* url, const char* method,
                    const char* upload, std::size_t* upload_size, void** context) {
    auto* state = static_cast<RequestState*>(*context);
    if (state == nullptr) {
      // The headers are in; nothing of the body has been read.
      state = new RequestState;
      *context = state;
      {
        const std::lock_guard lock(open_mutex);
        requests++;
      }
      if (!settings.token.empty()) {
        const char* given =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        const std::optional<std::string_view> header =
            given != nullptr ? std::optional<std::string_view>(given) : std::nullopt;
        const bool page = std::strcmp(url, "/") == 0 || std::strcmp(url, "/page.js") == 0 ||
                          std::strcmp(url, "/page.css") == 0 ||
                          std::strcmp(url, "/favicon.ico") == 0;
        // The page and its script hold nothing of the panel; the page asks for the token.
        if (!page && !authorised(header, settings.token)) {
          return error(connection, 401, "this service needs Authorization: Bearer TOKEN");
        }
      }
      Query query;
      MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, each_argument, &query);
      state->parsed = parse_request(method, url, query, settings.limits);
      if (!state->parsed.update)
        return error(connection, state->parsed.status, state->parsed.error);
      const Update& update = *state->parsed.update;
      switch (update.route) {
        case Route::glass:
          return send(connection, service.glass());
        case Route::status:
          return send(connection, service.status());
        case Route::page:
          return send(connection, {200, page_html(), "text/html; charset=utf-8"});
        case Route::script:
          return send(connection, {200, page_script(), "text/javascript; charset=utf-8"});
        case Route::style:
          return send(connection, {200, page_style(), "text/css; charset=utf-8"});
        case Route::icon:
          return send(connection, {204, "", "image/x-icon"});
        case Route::sim: {
          const auto bytes = simulator_file(service_sim_folder(), update.sim_file);
          if (!bytes) return error(connection, 404, "no such file of the simulator");
          return send(connection, {200, *bytes, type_of(update.sim_file)}, false, true);
        }
        default:
          break;
      }
      // An update: its body refused before it is read when it says it is too large.
      const char* length =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      const std::optional<uint64_t> bytes =
          length != nullptr ? content_length(length) : std::nullopt;
      if (bytes && *bytes > state->parsed.body_limit) {
        const char* expect =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_EXPECT);
        if (expect != nullptr || *bytes - state->parsed.body_limit > kDropped) {
          return error(connection, 413, too_large(state->parsed));
        }
        state->too_large = true;
      }
      return MHD_YES;
    }
    if (*upload_size > 0) {
      // Chunked, or more than it said: refused as soon as it passes the limit.
      if (!state->too_large && state->body.size() + *upload_size > state->parsed.body_limit) {
        state->too_large = true;
        state->dropped = state->body.size();
        state->body.clear();
        state->body.shrink_to_fit();
      }
      if (state->too_large) {
        state->dropped += *upload_size;
        *upload_size = 0;
        if (state->dropped > state->parsed.body_limit + kDropped) {
          return error(connection, 413, too_large(state->parsed));
        }
        return MHD_YES;
      }
      state->body.append(upload, *upload_size);
      *upload_size = 0;
      return MHD_YES;
    }
    if (state->too_large) return error(connection, 413, too_large(state->parsed));
    // The whole body is in: the panel's turn, in arrival order.
    mark(connection, std::nullopt);
    std::optional<std::future<Answer>> answer =
        service.submit(*state->parsed.update, std::move(state->body));
    if (!answer) {
      return error(connection, 429,
                   "the queue of updates is full (or the service is stopping); "
                   "send again later");
    }
    return send(connection, answer->get());
  }

  static std::string too_large(const Parsed& parsed) {
    return "the body is larger than this path takes (" + std::to_string(parsed.body_limit) +
           " bytes)";
  }

  const std::string& service_sim_folder() const { return sim_folder; }
  std::string sim_folder;

  static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* upload,
                           std::size_t* upload_size, void** context) {
    return static_cast<Impl*>(cls)->handle(connection, url, method, upload, upload_size, context);
  }
};

HttpServer::HttpServer(const ServerSettings& settings, PanelService& service)
    : impl_(std::make_unique<Impl>(settings, service)) {
  impl_->sim_folder = service.sim_folder();
}

HttpServer::~HttpServer() {
  stop();
}

bool HttpServer::start(std::string& error) {
  const ServerSettings& s = impl_->settings;
  sockaddr_storage address{};
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION |
                   MHD_USE_ERROR_LOG | MHD_USE_ITC;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, s.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(s.port);
  } else if (inet_pton(AF_INET6, s.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(s.port);
    flags |= MHD_USE_IPv6;
  } else {
    error = "--listen takes an IPv4 or IPv6 address, not '" + s.address + "'";
    return false;
  }
  const bool tls = !s.certificate_pem.empty();
  if (tls) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
      error = "this libmicrohttpd was built without TLS";
      return false;
    }
    flags |= MHD_USE_TLS;
  }
  MHD_OptionItem options[] = {
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      {MHD_OPTION_CONNECTION_LIMIT, s.connections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, s.idle_seconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 64 * 1024, nullptr},
      {MHD_OPTION_THREAD_STACK_SIZE, 256 * 1024, nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::completed), impl_.get()},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::notify), impl_.get()},
      {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0,
       const_cast<char*>(s.certificate_pem.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(s.key_pem.c_str())},
      {MHD_OPTION_END, 0, nullptr},
  };
  impl_->reaper = std::thread([this] { impl_->reap(); });
  impl_->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::access, impl_.get(),
                                   MHD_OPTION_ARRAY, options, MHD_OPTION_END);
  if (impl_->daemon == nullptr) {
    error = "cannot listen on " + s.address + " port " + std::to_string(s.port) +
            (tls ? " with TLS (is the certificate and key a pair of PEM files?)"
                 : " (is the port taken?)");
    return false;
  }
  return true;
}

uint16_t HttpServer::port() const {
  if (impl_->daemon == nullptr) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info != nullptr ? info->port : 0;
}

void HttpServer::stop_listening() {
  if (impl_->daemon != nullptr) {
    const int socket = MHD_quiesce_daemon(impl_->daemon);
    if (socket >= 0) ::close(socket);
  }
}

void HttpServer::finish_answers(std::chrono::seconds longest) {
  std::unique_lock lock(impl_->open_mutex);
  impl_->open_changed.wait_for(lock, longest, [this] { return impl_->requests == 0; });
}

void HttpServer::stop() {
  if (impl_->daemon != nullptr) {
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
  }
  {
    const std::lock_guard lock(impl_->open_mutex);
    impl_->ending = true;
  }
  impl_->open_changed.notify_all();
  if (impl_->reaper.joinable()) impl_->reaper.join();
}

}  // namespace epd::service
