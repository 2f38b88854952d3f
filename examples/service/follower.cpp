// Following a URL with libcurl.
#include "follower.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "decimal.h"

namespace epd::service {

namespace {

// Fetches one URL again and again on its own thread and hands changed content to the panel
// service. Each round of run() calls fetch_once, whose libcurl callbacks fill a Fetch with the
// body and the headers that matter, and then waits for the schedule or a stop. The validators and
// the body last shown are used only by that thread and carry over from one fetch to the next. The
// atomic stop flag is shared with the caller of stop(): it ends both the wait and a running
// transfer.
struct Fetch {
  std::string body;
  std::size_t largest = 0;
  bool too_large = false;
  std::string etag, last_modified, content_type;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto* fetch = static_cast<Fetch*>(context);
  const std::size_t bytes = size * count;
  // Checked before appending, so the body never grows past `largest`. Returning fewer bytes than
  // given makes libcurl fail with a write error, and too_large records the real cause.
  if (fetch->body.size() + bytes > fetch->largest) {
    fetch->too_large = true;
    return 0;  // ends the transfer
  }
  fetch->body.append(data, bytes);
  return bytes;
}

// The value of header line `line` when it is `name`, without the line's end; nothing else.
std::optional<std::string> header_value(std::string_view line, std::string_view name) {
  // The length test comes first, so the colon lookup and the comparison stay inside the line,
  // which has no terminating zero. Case is ignored, as HTTP header names require.
  if (line.size() <= name.size() + 1 || line[name.size()] != ':' ||
      strncasecmp(line.data(), name.data(), name.size()) != 0)
    return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  // A header that is present but blank gives an empty string, not nullopt, so it overwrites an
  // earlier value.
  return std::string(value);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context) {
  auto* fetch = static_cast<Fetch*>(context);
  const std::string_view line(data, size * count);
  // A redirect's headers come first; the last response's are the ones kept.
  if (line.rfind("HTTP/", 0) == 0) {
    fetch->etag.clear();
    fetch->last_modified.clear();
    fetch->content_type.clear();
  }
  if (auto v = header_value(line, "ETag")) fetch->etag = *v;
  if (auto v = header_value(line, "Last-Modified")) fetch->last_modified = *v;
  if (auto v = header_value(line, "Content-Type")) fetch->content_type = *v;
  // Anything but the full count would make libcurl abort the transfer.
  return size * count;
}

int on_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than zero tells libcurl to abort, which is how stop() reaches a transfer under
  // way.
  return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

// The body is a layout when the server says it is text, or the URL's path ends in .layout.
bool is_layout(const std::string& content_type, const std::string& url) {
  // The query and fragment are cut off first, so "panel.layout?v=2" still counts as a layout. With
  // neither present, find_first_of gives npos and the whole URL is kept.
  const std::string path = url.substr(0, url.find_first_of("?#"));
  const bool named = path.size() > 7 && path.compare(path.size() - 7, 7, ".layout") == 0;
  return named || content_type.rfind("text/", 0) == 0;
}

}  // namespace

std::optional<std::chrono::seconds> duration_named(std::string_view text) {
  int64_t unit = 1;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    unit = text.back() == 's' ? 1 : text.back() == 'm' ? 60 : 3600;
    text.remove_suffix(1);
  }
  const std::optional<int64_t> count = epd::whole_number(text, 1, 86400);
  // The first limit applies to the bare count, the second to the seconds: "5m" gives 300, "24h"
  // gives exactly 86400 and passes, "25h" gives 90000 and is refused. As the count is at most
  // 86400, the product cannot overflow.
  if (!count || *count * unit > 86400) return std::nullopt;
  return std::chrono::seconds(*count * unit);
}

Follower::Follower(FollowSettings settings, PanelService& service)
    : settings_(std::move(settings)), service_(service) {
  // Started in the body, when every member the thread uses has been constructed. The service is
  // held by reference and must outlive the follower.
  thread_ = std::thread([this] { run(); });
}

Follower::~Follower() {
  // A std::thread destroyed while still joinable ends the program, so the destructor has to join.
  stop();
}

void Follower::stop() {
  {
    // The flag is set under the mutex so that it cannot change between run() testing it and going
    // to sleep, which would lose the wake-up.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // After a first stop() the thread is no longer joinable, so a later call, such as the
  // destructor's, does nothing here.
  if (thread_.joinable()) thread_.join();
}

void Follower::run() {
  int failures = 0;
  for (;;) {
    if (stopping_) return;
    // One success resets the count. With a schedule of 300 s, failures in a row wait 300, 600,
    // 1200 and then 2400 s, where it stays.
    failures = fetch_once() ? 0 : failures + 1;
    // After failures in a row the wait doubles, up to eight times the schedule's.
    const auto wait = settings_.every * (failures == 0 ? 1 : 1 << std::min(failures - 1, 3));
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wake-ups; true means stop, false means the wait ran out and
    // the next fetch is due.
    if (wake_.wait_for(lock, wait, [this] { return stopping_.load(); })) return;
  }
}

bool Follower::fetch_once() {
  // Returns false so that a failure can be logged and returned in one statement.
  const auto say = [this](const std::string& line) {
    std::fprintf(stderr, "epd_serve: follow %s: %s\n", settings_.url.c_str(), line.c_str());
    return false;
  };
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return say("libcurl could not be set up");
  Fetch fetch;
  fetch.largest = settings_.largest;
  curl_slist* headers = nullptr;
  if (!etag_.empty()) headers = curl_slist_append(headers, ("If-None-Match: " + etag_).c_str());
  if (!last_modified_.empty())
    headers = curl_slist_append(headers, ("If-Modified-Since: " + last_modified_).c_str());
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so the protocols are limited for them too, not just for the first URL.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout.count()));
  // Refuses a file whose announced size is too large before it is read; on_body counts the bytes
  // when no size is announced.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.largest));
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "epd_serve");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetch);
  // Progress reporting is off by default, and on_progress would not be called without this.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping_);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl does not copy the header list, so it is freed only after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Tested before the general result, because a transfer ended by on_body would otherwise be
  // reported as a write error.
  if (fetch.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return say("larger than " + std::to_string(settings_.largest) + " bytes; the glass kept");
  }
  if (result != CURLE_OK) {
    return say(std::string(*error ? error : curl_easy_strerror(result)) + "; the glass kept");
  }
  if (status == 304) return true;  // not modified
  if (status != 200) return say("HTTP status " + std::to_string(status) + "; the glass kept");
  etag_ = fetch.etag;
  last_modified_ = fetch.last_modified;
  // Catches unchanged content from servers that ignore conditional requests, and saves the panel a
  // needless refresh.
  if (fetch.body == last_body_) return true;  // the same content: nothing to show

  const bool layout = is_layout(fetch.content_type, settings_.url);
  Update update;
  update.route = layout ? Route::layout : Route::picture;
  const std::size_t size = fetch.body.size();
  if (layout && size > BodyLimits{}.layout)
    return say("a layout larger than 1 MiB; the glass kept");
  std::optional<std::future<Answer>> answer = service_.submit(update, fetch.body);
  if (!answer) return say("the service's queue is full; tried again later");
  // Blocks until the service has answered, so the follower has one update under way at a time;
  // stop() waits for this as well.
  const Answer done = answer->get();
  if (done.status != 200) {
    // The next fetch tries again: the content is not taken as shown.
    etag_.clear();
    last_modified_.clear();
    std::string line = done.body;
    while (!line.empty() && line.back() == '\n')
      line.pop_back();
    return say("not shown: " + line);
  }
  // Remembered only after status 200, so the comparison above is with content that was really
  // shown.
  last_body_ = std::move(fetch.body);
  return true;
}

}  // namespace epd::service
