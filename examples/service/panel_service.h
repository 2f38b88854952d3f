// The panel behind epd_serve: one worker thread that takes the updates in arrival order from a
// bounded queue, makes each frame with the frame-making library, sends it through the refresh
// policy and answers with JSON. The driver and the canvas are the process's one panel; only the
// worker touches them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "epd_wiring.h"
#include "refresh_policy.h"
#include "request.h"

namespace epd::service {

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

struct ServiceSettings {
  refresh::Limits limits;
  std::size_t queue = 8;   // updates waiting besides the one under way
  std::string files;       // the folder a layout's pictures are read from; empty: none
  std::string sim_folder;  // the simulator's output folder, on the simulated panel
};

// What the panel did with one update.
struct PanelOutcome {
  bool set_up = true;  // false: the GPIO library could not be set up, nothing sent
  bool sent = false;   // a frame or a region was sent
  refresh::Kind kind = refresh::Kind::full;
  bool region = false;      // the region only, with one partial refresh
  std::string reason;       // the policy's line
  uint32_t failure = 0;     // EPD_FAILURE_*
  std::string store_error;  // the refresh history could not be stored
  double milliseconds = 0;
};

class PanelService {
 public:
  // Sets the GPIO library up and starts the worker; ready() says whether the set-up succeeded.
  explicit PanelService(ServiceSettings settings);
  ~PanelService();
  PanelService(const PanelService&) = delete;
  PanelService& operator=(const PanelService&) = delete;

  bool ready() const;
  const std::string& sim_folder() const { return settings_.sim_folder; }

  // Puts `update` with its body in line; nothing when the queue is full (or the service stops).
  std::optional<std::future<Answer>> submit(const Update& update, std::string body);

  Answer glass() const;   // the PNG of what the service last showed
  Answer status() const;  // JSON

  // Lets the update under way finish, answers those still waiting 503, leaves the controller in
  // deep sleep and ends the worker. Called once; the destructor calls it too.
  void stop();

 private:
  struct Job {
    Update update;
    std::string body;
    std::promise<Answer> answer;
  };

  static std::string encode_png_or_empty(const uint8_t* frame);
  void run();
  Answer perform(const Update& update, const std::string& body);
  // The one place that sends to the panel: set-up when due, the policy's decision (or the forced
  // refresh), the frame or its region, deep sleep, the driver's failure state, the record.
  // `frame` nothing: deep sleep only.
  PanelOutcome update_panel(const uint8_t* frame, Forced forced,
                            std::optional<compose::Box> region);
  Answer answer_of(const PanelOutcome& outcome, const std::string& done,
                   const std::vector<std::string>& warnings, const uint8_t* frame);

  ServiceSettings settings_;
  std::optional<refresh::Policy> policy_;
  bool set_up_ = false;  // the GPIO library set up, and no failure since
  uint8_t work_[PANEL_FRAME_BYTES];

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> queue_;
  bool stopping_ = false;
  bool awake_ = false;  // between an update's first command and its deep sleep
  uint8_t shown_[PANEL_FRAME_BYTES];
  std::string glass_png_;
  uint64_t full_count_ = 0, partial_count_ = 0, region_count_ = 0, update_count_ = 0;
  uint32_t partials_since_full_ = 0;
  bool glass_known_ = false;
  uint32_t failure_ = 0;
  std::string last_error_;

  std::thread worker_;
};

}  // namespace epd::service
