// epd_serve --follow URL: fetches a picture or a layout on a schedule with libcurl and shows it
// through the service's queue when its content changed. Conditional requests (ETag,
// Last-Modified), timeouts, a size limit; after a failure one line on standard error and a longer
// wait, the last good picture staying on the glass.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "panel_service.h"

namespace epd::service {

struct FollowSettings {
  std::string url;
  std::chrono::seconds every{300};
  std::size_t largest = 32u << 20;   // bytes of a picture (a layout: 1 MiB)
  std::chrono::seconds timeout{60};  // for the whole of one fetch
};

// "30s", "5m", "1h" or a number of seconds: 1 s to 24 h; nothing else.
std::optional<std::chrono::seconds> duration_named(std::string_view text);

class Follower {
 public:
  Follower(FollowSettings settings, PanelService& service);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Ends the fetch under way (at its next progress call) and the schedule.
  void stop();

 private:
  void run();
  // One fetch; false after a failure, said in one line.
  bool fetch_once();

  FollowSettings settings_;
  PanelService& service_;
  std::string etag_, last_modified_, last_body_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace epd::service
