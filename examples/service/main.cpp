// epd_serve: the panel as a network service. Takes pictures, layouts and text over HTTP, shows
// each through the refresh policy in arrival order, and serves the glass, the status and a page.
// It owns the panel while it runs: on the simulated panel it holds it from its start to its end.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "decimal.h"
#ifdef EPD_SERVE_FOLLOW
#include <curl/curl.h>

#include "follower.h"
#endif
#include "http_server.h"
#include "panel_service.h"
#include "refresh_policy.h"
#include "stop_signals.h"

namespace {

using namespace epd::service;

// Status 2 covers whatever refuse() reports: a bad command line, token or certificate file,
// refresh limits, or an address the server cannot listen on. Status 3 means the panel could not be
// taken or set up.
constexpr int kExitBadInput = 2;
constexpr int kExitNoPanel = 3;

// The defaults in this text are typed by hand. Port 8213, 16 connections and the 10 and 30 seconds
// repeat the initialisers of ServerSettings, and 5m repeats CommandLine::every, so change both
// places together.
const char kUsage[] = R"(epd_serve: the 2.13-inch e-paper panel as an HTTP service

  epd_serve [--listen ADDRESS] [--port N] [--token FILE] [--cert FILE --key FILE]
            [--files FOLDER] [--queue N] [--connections N] [--idle-seconds N]
            [--request-seconds N] [--picture-bytes N] [--follow URL [--every TIME]]

--listen ADDRESS   the address to listen on (default 127.0.0.1). Any address but the loopback
                   needs --token.
--port N           the port (default 8213; 0: any free one). The line "epd_serve: listening on
                   URL" on standard output says which.
--token FILE       every request but the page must carry "Authorization: Bearer TOKEN", TOKEN
                   the file's first line (16 characters at least). The file must not be readable
                   by others.
--cert FILE --key FILE  TLS with this certificate and key (PEM). Without TLS the token crosses
                   the network in the clear: put a reverse proxy with TLS in front instead.
--files FOLDER     where the pictures and fonts a layout names are read from (relative names
                   only); without it a layout may name none.
--queue N          updates that may wait besides the one under way (default 8; more: 429).
--connections N    connections at once (default 16).
--idle-seconds N   a connection silent this long is closed (default 10).
--request-seconds N  a request not received whole this long after it began is dropped (30).
--picture-bytes N  the largest picture body (default 33554432); layouts take 1 MiB, text 64 KiB.
--follow URL       fetches the picture (or the layout: a text/ type, or a name ending in .layout)
                   at URL (http or https) every --every TIME (30s, 5m, 1h; default 5m) and shows
                   it when its content changed, with conditional requests; a failure is one line
                   on standard error, the next try later (up to 8 times the wait), the glass kept.

POST or PUT:  /picture?fit=..&turn=..&dither=..&light=..&brightness=..&contrast=..&gamma=..
                      &stretch&invert&full|partial&box=X,Y,W,H   (the body: a PNG, JPEG, PBM or
                                                                  PGM file)
              /text?font=..&scale=..|face=default&size=..&align=..&valign=..&invert&full|partial
                                                                 (the body: the text, UTF-8)
              /layout?full|partial                               (the body: a layout)
              /clear?full|partial    /sleep
GET:          /  (the page)   /glass.png   /status
Each update is answered with JSON: what was done, the refresh and how long it took, or
{"error": "..."} with a 4xx or 5xx status.

SIGTERM or SIGINT: the update under way ends, the controller sleeps, the service ends.
)";

// Hands back the exit status, so that main can print the reason and leave with a single return.
int refuse(const std::string& line) {
  std::fprintf(stderr, "epd_serve: %s\n", line.c_str());
  return kExitBadInput;
}

bool loopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1";
}

// The whole of a small file, or nothing with the reason in `error`.
std::optional<std::string> small_file(const std::string& path, std::string& error,
                                      struct stat* status_out = nullptr) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the S_ISREG test on
  // the open descriptor then turns such a file down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat status;
  std::optional<std::string> text;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "not a plain file";
  } else if (status.st_size > (1 << 20)) {
    error = "larger than 1 MiB";
  } else {
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    // read() may return less than was asked, so the loop goes on from where the last one ended:
    // for 1700 bytes, a read of 1000 leaves got at 1000 and the next asks for 700. If the file
    // shrank after fstat, the resize cuts off the unfilled zeros.
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    text = std::move(bytes);
    // Written on success only, so a caller must look at the returned text before it uses the
    // status.
    if (status_out != nullptr) *status_out = status;
  }
  ::close(fd);
  return text;
}

// The token of `path`: its first line. Nothing, with one line in `error`, when others may read or
// write the file, or the token is short or holds what a header cannot carry.
std::optional<std::string> token_of(const std::string& path, std::string& error) {
  // The status comes from the same open descriptor as the text, so the permissions tested below
  // belong to the file that was read, even if the path is replaced in between.
  struct stat status;
  std::string reason;
  const std::optional<std::string> text = small_file(path, reason, &status);
  if (!text) {
    error = "cannot read the token file " + path + ": " + reason;
    return std::nullopt;
  }
  // Tests the two permission bits for others: mode 0640 passes, 0644 is refused because its last
  // digit has the read bit.
  if (status.st_mode & (S_IROTH | S_IWOTH)) {
    error = "the token file " + path + " is readable or writable by others: chmod o-rw " + path;
    return std::nullopt;
  }
  // Without a newline, find gives npos and substr takes the whole text. A file with CRLF line ends
  // leaves a '\r' behind, which the next line removes before the length is counted.
  std::string token = text->substr(0, text->find('\n'));
  if (!token.empty() && token.back() == '\r') token.pop_back();
  // This also stops an empty first line. That matters because HttpServer takes an empty token to
  // mean that no token is asked for.
  if (token.size() < 16) {
    error = "the token in " + path + " is shorter than 16 characters";
    return std::nullopt;
  }
  for (const char c : token) {
    // Accepts '!' to '~'. Bytes above 127 are caught whether char is signed (negative, so below
    // the space) or unsigned (above '~').
    if (c <= ' ' || c > '~') {
      error = "the token in " + path + " holds a space or a character outside printable ASCII";
      return std::nullopt;
    }
  }
  return token;
}

// What the words of the command line say, before any file is opened. The three file names are kept
// as given; main reads the files and puts their contents into server.
struct CommandLine {
  ServerSettings server;
  ServiceSettings service;
  std::string token_file, certificate_file, key_file;
  std::string follow;
  std::chrono::seconds every{300};
  // Tells a given --every 5m from the default of 300 seconds, which have the same value.
  bool every_given = false;
  bool help = false;
};

// Returns nothing with the reason in `error` at the first bad word. --help returns at once, so
// later words and the checks after the loop are skipped. An option given twice keeps its last
// value.
std::optional<CommandLine> parse(int argc, char** argv, std::string& error) {
  CommandLine line;
  for (int i = 1; i < argc; i++) {
    const std::string_view word = argv[i];
    if (word == "--help") {
      line.help = true;
      return line;
    }
    // Takes the next word and moves i past it, so the loop does not read it as an option. It takes
    // that word whatever it looks like: "--token --port" names a file called "--port".
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) {
        error = std::string(word) + " needs a value (see --help)";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    // When the word is missing, value() has already written the reason, so only a number that does
    // not parse gets a message here.
    const auto number = [&](int64_t lowest, int64_t highest) -> std::optional<int64_t> {
      const std::optional<std::string> text = value();
      if (!text) return std::nullopt;
      const std::optional<int64_t> parsed = epd::whole_number(*text, lowest, highest);
      if (!parsed) {
        error = std::string(word) + " takes a whole number from " + std::to_string(lowest) +
                " to " + std::to_string(highest) + ", not '" + *text + "'";
      }
      return parsed;
    };
    std::optional<std::string> text;
    std::optional<int64_t> n;
    if (word == "--listen") {
      // The condition assigns and then tests whether a value was there, not what it holds: an
      // empty word still counts as a value.
      if (!(text = value())) return std::nullopt;
      line.server.address = *text;
    } else if (word == "--port") {
      if (!(n = number(0, 65535))) return std::nullopt;
      // number() was asked for 0 to 65535, which is the range of uint16_t, so the cast loses
      // nothing. Keep the bounds within the target type here and in the branches below.
      line.server.port = static_cast<uint16_t>(*n);
    } else if (word == "--token") {
      if (!(text = value())) return std::nullopt;
      line.token_file = *text;
    } else if (word == "--cert") {
      if (!(text = value())) return std::nullopt;
      line.certificate_file = *text;
    } else if (word == "--key") {
      if (!(text = value())) return std::nullopt;
      line.key_file = *text;
    } else if (word == "--files") {
      if (!(text = value())) return std::nullopt;
      line.service.files = *text;
      // "pictures//" becomes "pictures", but the size test leaves a lone "/" as the root folder.
      while (line.service.files.size() > 1 && line.service.files.back() == '/')
        line.service.files.pop_back();
    } else if (word == "--queue") {
      if (!(n = number(1, 256))) return std::nullopt;
      line.service.queue = static_cast<std::size_t>(*n);
    } else if (word == "--connections") {
      if (!(n = number(1, 1024))) return std::nullopt;
      line.server.connections = static_cast<unsigned>(*n);
    } else if (word == "--idle-seconds") {
      if (!(n = number(1, 3600))) return std::nullopt;
      line.server.idle_seconds = static_cast<unsigned>(*n);
    } else if (word == "--request-seconds") {
      if (!(n = number(1, 3600))) return std::nullopt;
      line.server.request_seconds = static_cast<unsigned>(*n);
    } else if (word == "--picture-bytes") {
      if (!(n = number(1, int64_t{1} << 30))) return std::nullopt;
      line.server.limits.picture = static_cast<std::size_t>(*n);
    } else if (word == "--follow") {
      if (!(text = value())) return std::nullopt;
      line.follow = *text;
      if (line.follow.rfind("http://", 0) != 0 && line.follow.rfind("https://", 0) != 0) {
        error = "--follow takes an http:// or https:// URL, not '" + line.follow + "'";
        return std::nullopt;
      }
    } else if (word == "--every") {
      if (!(text = value())) return std::nullopt;
#ifdef EPD_SERVE_FOLLOW
      const auto every = duration_named(*text);
      if (!every) {
        error = "--every takes 1s to 24h (30s, 5m, 1h, or seconds), not '" + *text + "'";
        return std::nullopt;
      }
      line.every = *every;
#endif
      line.every_given = true;
    } else {
      error = "unknown option " + std::string(word) + " (see --help)";
      return std::nullopt;
    }
  }
  // The checks from here on need the whole line, so they come after the loop and the options may
  // stand in any order.
  if (line.every_given && line.follow.empty()) {
    error = "--every goes with --follow URL";
    return std::nullopt;
  }
#ifndef EPD_SERVE_FOLLOW
  if (!line.follow.empty()) {
    error = "--follow needs libcurl, which this build was made without (libcurl4-openssl-dev)";
    return std::nullopt;
  }
#endif
  // Unequal only when exactly one of the two names is empty; both or neither pass.
  if (line.certificate_file.empty() != line.key_file.empty()) {
    error = "--cert and --key go together";
    return std::nullopt;
  }
  if (line.token_file.empty() && !loopback(line.server.address)) {
    error = "listening on " + line.server.address +
            " needs --token FILE: only the loopback is served without a token";
    return std::nullopt;
  }
  return line;
}

// The folder the simulator writes its page into, for the page's link to it.
std::string simulator_folder() {
#ifdef EPD_SERVE_SIMULATED
  // A variable set to nothing counts as unset. The fallback is a relative path, so it depends on
  // the working directory.
  const char* folder = std::getenv("EPD_SIM_OUT");
  return folder != nullptr && *folder != '\0' ? folder : "epd_sim_out";
#else
  return "";
#endif
}

}  // namespace

// Everything that can be refused from words and files is checked before the panel is touched. Then
// come the signal mask, the ownership, the service, the server and the follower, each needing
// those before it. Shutdown goes from the sources of work inwards.
int main(int argc, char** argv) {
  // Standard output into a pipe or file is otherwise fully buffered, and a program waiting there
  // for the "listening on" line would not see it while the service runs.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::string error;
  std::optional<CommandLine> line = parse(argc, argv, error);
  if (!line) return refuse(error);
  if (line->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line->token_file.empty()) {
    const std::optional<std::string> token = token_of(line->token_file, error);
    if (!token) return refuse(error);
    line->server.token = *token;
  }
  if (!line->certificate_file.empty()) {
    const auto certificate = small_file(line->certificate_file, error);
    if (!certificate) return refuse("cannot read " + line->certificate_file + ": " + error);
    const auto key = small_file(line->key_file, error);
    if (!key) return refuse("cannot read " + line->key_file + ": " + error);
    line->server.certificate_pem = *certificate;
    line->server.key_pem = *key;
  }
  const std::optional<epd::refresh::Limits> limits = epd::refresh::limits_from_environment(error);
  if (!limits) return refuse(error);
  line->service.limits = *limits;
  line->service.sim_folder = simulator_folder();

  // The stop signals go to this thread only: every thread made from here on has them blocked.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  // A new thread inherits the mask of the one that makes it, so this must stay ahead of
  // PanelService and HttpServer, which start threads.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Otherwise a write to a connection the client has closed could end the whole process; now such
  // a write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);

  // The panel is this service's for all its run: the other programs are refused while it lives.
  std::optional<epd::refresh::Owner> owner = epd::refresh::Owner::take(error);
  if (!owner) {
    std::fprintf(stderr, "epd_serve: %s; not serving\n", error.c_str());
    return kExitNoPanel;
  }
  PanelService service(line->service);
  if (!service.ready()) {
    std::fprintf(stderr, "epd_serve: the GPIO library could not be set up; not serving\n");
    return kExitNoPanel;
  }
  // take() can succeed without holding the record and leave a remark in `error`; both together
  // lead to the second try.
  if (!owner->held() && !error.empty()) {
    // The simulated panel's folder is made as the panel is set up: the record once more there.
    error.clear();
    owner = epd::refresh::Owner::take(error);
    if (!owner) {
      service.stop();
      std::fprintf(stderr, "epd_serve: %s; not serving\n", error.c_str());
      return kExitNoPanel;
    }
  }
  // Text left here is a remark and not a refusal: serving goes on.
  if (!error.empty()) std::fprintf(stderr, "epd_serve: %s\n", error.c_str());
  epd::catch_stop_signals();
  // Declared after the service it refers to, so it is destroyed first on every return.
  HttpServer server(line->server, service);
  if (!server.start(error)) {
    service.stop();
    return refuse(error);
  }
  const bool tls = !line->server.certificate_pem.empty();
  const std::string host = line->server.address.find(':') != std::string::npos
                               ? "[" + line->server.address + "]"
                               : line->server.address;
  const std::string address =
      std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(server.port());
  // Uses the port the server reports, since --port 0 leaves the choice to the system. A failure to
  // announce is printed and does not stop the service.
  if (!owner->announce(address, error)) std::fprintf(stderr, "epd_serve: %s\n", error.c_str());
  std::printf("epd_serve: listening on %s/\n", address.c_str());

#ifdef EPD_SERVE_FOLLOW
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::optional<Follower> follower;
  if (!line->follow.empty()) {
    FollowSettings follow;
    follow.url = line->follow;
    follow.every = line->every;
    // A fetched picture is held to the same --picture-bytes limit as a posted one.
    follow.largest = line->server.limits.picture;
    follower.emplace(follow, service);
  }
#endif

  // The main thread waits here while the server's and the service's threads do the work.
  epd::wait_for_stop_request();
#ifdef EPD_SERVE_FOLLOW
  // The follower goes first because it uses the service that is stopped below.
  if (follower) follower->stop();
#endif
  // Closes only the listening socket. Open connections stay, so that requests waiting on the
  // service can still get their answers.
  server.stop_listening();
  service.stop();
  // The answers of the update that was under way and of those refused meanwhile go out before
  // the connections close.
  server.finish_answers(std::chrono::seconds(5));
  server.stop();
  std::fprintf(stderr, "epd_serve: stopped by a signal; the controller in deep sleep\n");
  epd::end_by_stop_signal();
  return 0;
}
