// The worker of epd_serve: frames made as epd_panel makes them, sent through the refresh policy.
#include "panel_service.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "2in13_epd.h"
#include "epd_gui.h"
#include "frame.h"
#include "glass_picture.h"
#include "layout.h"
#include "outline_text.h"
#include "png_io.h"
#include "text_layout.h"

#ifndef EPD_SERVE_VERSION
// Used only when the build defines no version. It has to be a string literal, as status() passes
// it to json_string().
#define EPD_SERVE_VERSION "0"
#endif

namespace epd::service {

using namespace compose;

namespace {

Answer json_answer(int status, std::string body) {
  return {status, std::move(body) + "\n", "application/json"};
}

// The page's script reads the `error` member whenever a status request fails, so the name is part
// of the interface.
Answer error_answer(int status, const std::string& line) {
  return json_answer(status, "{\"error\": " + json_string(line) + "}");
}

std::string json_list(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); i++)
    out += (i ? ", " : "") + json_string(lines[i]);
  return out + "]";
}

// The picture file in `body`, read through a stream over the bytes (the readers take a FILE).
struct MemoryFile {
  // Null both for an empty body and for a failed fmemopen; perform() answers 400 in either case.
  // The stream reads the body's own bytes, so the body must outlive this object; the "rb" mode
  // never writes, which is what makes the const_cast acceptable.
  std::FILE* file;
  explicit MemoryFile(const std::string& body)
      : file(body.empty() ? nullptr : fmemopen(const_cast<char*>(body.data()), body.size(), "rb")) {
  }
  ~MemoryFile() {
    if (file != nullptr) std::fclose(file);
  }
  // A copy would close the same stream a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
};

const char* kind_name(refresh::Kind kind) {
  return kind == refresh::Kind::full ? "full" : "partial";
}

}  // namespace

// The worker is started last because it uses the members set before it, and until then they need
// no lock. When the policy cannot be opened no worker exists and ready() is false; a job submitted
// then would wait until stop() answers it.
PanelService::PanelService(ServiceSettings settings) : settings_(std::move(settings)) {
  start_frame(shown_);
  glass_png_ = encode_png_or_empty(shown_);
  // The history first, then the set-up (which marks the glass unknown until an update is
  // recorded). On the simulated panel this also makes the service the panel's holder.
  policy_ = refresh::Policy::open(settings_.limits);
  set_up_ = policy_.has_value();
  if (policy_) {
    // Copied out of the policy so that status() can report them under the mutex: policy_ itself
    // belongs to the worker once that runs.
    glass_known_ = policy_->history().glassKnown == 1;
    partials_since_full_ = policy_->history().partialsSinceFull;
  }
  if (set_up_) worker_ = std::thread([this] { run(); });
}

// The thread has to be joined before the members go: destroying a joinable std::thread ends the
// program.
PanelService::~PanelService() {
  stop();
}

// A failed encoding becomes an empty string, which glass() turns into a 500 answer.
std::string PanelService::encode_png_or_empty(const uint8_t* frame) {
  return epd::picture::encode_png(glass_of_frame(frame)).value_or("");
}

std::optional<std::future<Answer>> PanelService::submit(const Update& update, std::string body) {
  auto job = std::make_unique<Job>();
  job->update = update;
  job->body = std::move(body);
  // The future is taken before the job is queued, since from then on the worker may finish and
  // destroy the job at any moment.
  std::future<Answer> answer = job->answer.get_future();
  {
    const std::lock_guard lock(mutex_);
    // The job under way has already left the queue, so a limit of 8 allows nine unfinished updates
    // in all. On a refusal the body, already moved into the job, is dropped with it.
    if (stopping_ || queue_.size() >= settings_.queue) return std::nullopt;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return answer;
}

bool PanelService::ready() const {
  return worker_.joinable();
}

void PanelService::stop() {
  std::deque<std::unique_ptr<Job>> left;
  {
    const std::lock_guard lock(mutex_);
    // Both halves are needed: a first call without a worker must still answer the waiting jobs,
    // and a later call after the join has nothing left to do.
    if (stopping_ && !worker_.joinable()) return;
    stopping_ = true;
    // Taking the whole queue under the same lock that sets `stopping_` means the worker finds it
    // empty and submit() can add nothing more, so each waiting job is answered exactly once.
    left.swap(queue_);
  }
  wake_.notify_all();
  for (auto& job : left)
    job->answer.set_value(error_answer(503, "the service is stopping: nothing done"));
  // Joined without holding the mutex, because the update under way needs it in update_panel() and
  // answer_of() to finish.
  if (worker_.joinable()) worker_.join();
}

void PanelService::run() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends with an empty queue only when the service is stopping.
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Done without the lock, so that submit(), glass() and status() go on answering during a slow
    // refresh.
    Answer answer = perform(job->update, job->body);
    job->answer.set_value(std::move(answer));
  }
  // Every update leaves the controller asleep; this says so once more on the way out, and keeps
  // the history when nothing was sent.
  if (set_up_) {
    EPD_DeepSleep();
    std::string error;
    if (policy_) policy_->keep(error);
  }
}

PanelOutcome PanelService::update_panel(const uint8_t* frame, Forced forced,
                                        std::optional<Box> region) {
  PanelOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  if (!set_up_) {
    // After a failure: the set-up first, so that the history read after it says the glass is
    // unknown and the update is full.
    EPD_GPIO_Init();
    // Reopened after the GPIO set-up, never before it, so that the policy starts from the history
    // as the set-up left it.
    if (EPD_GPIO_Init_Succeeded()) policy_ = refresh::Policy::open(settings_.limits);
    if (!EPD_GPIO_Init_Succeeded() || !policy_) {
      policy_.reset();
      outcome.set_up = false;
      outcome.failure = EPD_Failure();
      return outcome;
    }
    set_up_ = true;
  }
  refresh::Update update;
  update.frame = frame;
  // Forced::policy sets neither, which leaves the choice of refresh to the policy.
  if (forced == Forced::full) update.forced = refresh::Kind::full;
  if (forced == Forced::partial) update.forced = refresh::Kind::partial;
  // The request's box lies inside the glass, so a partial refresh always sends it.
  if (region) {
    // The policy's box is given by two corners, not by a size: a request for 10,20,100,50 becomes
    // 10,20,110,70.
    update.box = refresh::Box{static_cast<uint16_t>(region->x), static_cast<uint16_t>(region->y),
                              static_cast<uint16_t>(region->x + region->width),
                              static_cast<uint16_t>(region->y + region->height)};
  }
  {
    // From the reset pulse of the update to its deep sleep.
    const std::lock_guard lock(mutex_);
    // With no frame the controller is only put to sleep, so status() keeps saying asleep.
    awake_ = frame != nullptr;
  }
  // The mutex is released for the refresh itself and taken again afterwards just to clear
  // `awake_`.
  refresh::Outcome done = policy_->update(update);
  {
    const std::lock_guard lock(mutex_);
    awake_ = false;
  }
  if (done.sent) {
    outcome.sent = true;
    outcome.kind = done.sent->kind;
    outcome.reason = done.sent->reason;
    // A box alone does not make a region: when the refresh turns out full, the update counts as a
    // full one.
    outcome.region = region && done.sent->kind == refresh::Kind::partial;
  }
  outcome.failure = done.failure;
  if (outcome.failure != EPD_FAILURE_NONE) {
    // Not recorded: the next update sets the panel up again and finds the glass unknown.
    set_up_ = false;
  } else if (outcome.sent) {
    outcome.store_error = std::move(done.unstored);
  } else if (policy_->keep(outcome.store_error)) {
    // Nothing was sent, as for a sleep request, so the history is stored here; the text is cleared
    // when keep() reports success.
    outcome.store_error.clear();
  }
  outcome.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

// Publishes an outcome to the state that glass() and status() read, all under one lock so that
// neither sees half an update. `frame` may be null only when nothing was sent, since a sent frame
// is copied below.
Answer PanelService::answer_of(const PanelOutcome& outcome, const std::string& done,
                               const std::vector<std::string>& warnings, const uint8_t* frame) {
  const std::lock_guard lock(mutex_);
  update_count_++;
  // This case has to come first: update_panel() has reset policy_ by then, and the success path
  // below dereferences it.
  if (!outcome.set_up) {
    failure_ = outcome.failure;
    last_error_ = "the GPIO library could not be set up; nothing sent";
    return error_answer(503, last_error_);
  }
  if (outcome.failure != EPD_FAILURE_NONE) {
    failure_ = outcome.failure;
    // `shown_` and its PNG stay as they were, so /glass.png goes on giving the last frame that was
    // sent without a failure.
    glass_known_ = false;
    last_error_ = std::string(EPD_Failure_Text(outcome.failure)) + "; the panel may not show the " +
                  (frame ? "picture" : "last picture");
    return error_answer(502, last_error_);
  }
  // Only the failure state is cleared by a success; `last_error_` keeps its line until another
  // error replaces it.
  failure_ = EPD_FAILURE_NONE;
  partials_since_full_ = policy_->history().partialsSinceFull;
  // Its place among the updates that reached the panel, in the order they were done.
  std::string body =
      "{\"done\": " + json_string(done) + ", \"update\": " + std::to_string(update_count_);
  if (outcome.sent) {
    if (outcome.kind == refresh::Kind::full) {
      full_count_++;
    } else {
      (outcome.region ? region_count_ : partial_count_)++;
    }
    glass_known_ = true;
    // Kept whole even after a region refresh, since the next picture in a box is drawn over this
    // copy.
    std::memcpy(shown_, frame, PANEL_FRAME_BYTES);
    glass_png_ = encode_png_or_empty(shown_);
    body += ", \"refresh\": \"" + std::string(kind_name(outcome.kind)) +
            (outcome.region ? " (region)" : "") + "\", \"reason\": " + json_string(outcome.reason);
  }
  char milliseconds[32];
  std::snprintf(milliseconds, sizeof milliseconds, "%.1f", outcome.milliseconds);
  body += ", \"milliseconds\": " + std::string(milliseconds);
  if (!warnings.empty()) body += ", \"warnings\": " + json_list(warnings);
  // A history that could not be stored does not fail the update: the answer is still 200, with the
  // reason added.
  if (!outcome.store_error.empty()) {
    last_error_ = outcome.store_error;
    body += ", \"history\": " + json_string(outcome.store_error);
  }
  return json_answer(200, body + "}");
}

Answer PanelService::perform(const Update& update, const std::string& body) {
  std::vector<std::string> warnings;
  std::string done;
  // Takes the mutex, so it must not be called where the lock is already held. A refusal happens
  // before update_panel(), leaving the panel, `shown_` and the counters untouched.
  auto refuse = [this](int status, const std::string& line) {
    const std::lock_guard lock(mutex_);
    last_error_ = line;
    return error_answer(status, line);
  };
  switch (update.route) {
    case Route::picture: {
      MemoryFile file(body);
      if (file.file == nullptr) return refuse(400, "the body holds no picture");
      PictureSettings settings = update.picture;
      // `invert` is shared by pictures and text, so the request holds it outside the picture
      // settings and it is joined to them here.
      settings.invert = update.invert;
      std::string error;
      if (update.box) {
        const auto picture =
            box_picture(file.file, settings, update.box->width, update.box->height, error);
        if (!picture) return refuse(400, "the picture: " + error);
        {
          const std::lock_guard lock(mutex_);
          // The box is drawn over the last frame shown, so the rest of the glass keeps its content
          // even if the policy chooses a full refresh.
          std::memcpy(work_, shown_, PANEL_FRAME_BYTES);
        }
        resume_frame(work_);
        for (int y = 0; y < picture->height; y++) {
          for (int x = 0; x < picture->width; x++) {
            // Picture coordinates are shifted by the box's corner: for the box 10,20,100,50 the
            // pixel (99, 49) lands at (109, 69).
            Gui_SetPixel(static_cast<uint16_t>(update.box->x + x),
                         static_cast<uint16_t>(update.box->y + y),
                         picture->white(x, y) ? PIXEL_WHITE : PIXEL_BLACK);
          }
        }
        done = "picture shown in the box";
      } else {
        const auto picture = glass_picture(file.file, settings, error);
        if (!picture) return refuse(400, "the picture: " + error);
        draw_picture(*picture, work_);
        done = "picture shown";
      }
      break;
    }
    case Route::text: {
      // A size above zero means outline text: parse_request() accepts `size` only together with
      // `face`, and from 4 upwards. Otherwise the bitmap font and its scale are used.
      if (update.size > 0) {
        const Composed composed = compose::compose(
            outline_text_items(body, outline_text::default_face_file().string(), update.size,
                               update.align, update.vertical, update.invert),
            work_);
        if (!composed.error.empty()) return refuse(400, composed.error);
        warnings = composed.warnings;
      } else {
        const std::string text = printable(body);
        const auto layout = lay_out_text(text, *update.font, update.scale, update.align,
                                         update.vertical, kGlassWidth, kGlassHeight);
        if (!layout) {
          return refuse(400, "scale: " + name_of(*update.font) + " at scale " +
                                 std::to_string(update.scale) + " is larger than the glass");
        }
        const int missing = draw_text(*layout, *update.font, update.scale, update.invert, work_);
        if (missing > 0) {
          warnings.push_back(std::to_string(missing) + " character" + (missing == 1 ? "" : "s") +
                             " the font lacks shown as a box");
        }
        const std::size_t total = layout->shown.size() + layout->left_out.size();
        for (std::size_t i = 0; i < layout->left_out.size(); i++) {
          warnings.push_back("line " + std::to_string(layout->shown.size() + i + 1) + " of " +
                             std::to_string(total) + " does not fit on the glass: \"" +
                             layout->left_out[i] + "\"");
        }
      }
      done = "text shown";
      break;
    }
    case Route::layout: {
      const ParsedLayout parsed = parse_layout(layout_lines(body, "the layout", settings_.files));
      if (!parsed.error.empty()) return refuse(400, parsed.error);
      if (parsed.items.empty()) return refuse(400, "the layout has no items");
      // The file names are checked before compose() is given the items; an empty string means that
      // none was refused.
      if (const std::string outside = layout_file_refused(parsed.items, settings_.files);
          !outside.empty())
        return refuse(400, outside);
      const Composed composed = compose::compose(parsed.items, work_);
      if (!composed.error.empty()) return refuse(400, composed.error);
      warnings = composed.warnings;
      done = "layout shown";
      break;
    }
    case Route::clear:
      start_frame(work_);
      done = "glass cleared";
      break;
    case Route::sleep: {
      // Returns from here because there is no frame: `work_` is not sent and `shown_` stays as it
      // is.
      const PanelOutcome outcome = update_panel(nullptr, Forced::policy, std::nullopt);
      return answer_of(outcome, "controller in deep sleep", warnings, nullptr);
    }
    default:
      return refuse(500, "not an update");
  }
  const PanelOutcome outcome = update_panel(work_, update.forced, update.box);
  return answer_of(outcome, done, warnings, work_);
}

Answer PanelService::glass() const {
  const std::lock_guard lock(mutex_);
  if (glass_png_.empty()) return error_answer(500, "the glass's picture could not be made");
  return {200, glass_png_, "image/png"};
}

// The member names are read by the page's script, so a renamed one breaks its status line.
// `waiting` leaves out the update under way, and a null `simulator` keeps the page's link hidden.
Answer PanelService::status() const {
  const std::lock_guard lock(mutex_);
  std::string body = "{\"version\": " + json_string(EPD_SERVE_VERSION);
  body += std::string(", \"controller\": \"") + (awake_ ? "awake" : "asleep") + "\"";
  body += ", \"failure\": " +
          json_string(failure_ == EPD_FAILURE_NONE ? "none" : EPD_Failure_Text(failure_));
  body += ", \"glass_known\": " + std::string(glass_known_ ? "true" : "false");
  body += ", \"refreshes\": {\"full\": " + std::to_string(full_count_) +
          ", \"partial\": " + std::to_string(partial_count_) +
          ", \"region\": " + std::to_string(region_count_) + "}";
  body += ", \"partials_since_full\": " + std::to_string(partials_since_full_);
  body += ", \"updates\": " + std::to_string(update_count_);
  body += ", \"waiting\": " + std::to_string(queue_.size());
  body +=
      ", \"last_error\": " + (last_error_.empty() ? std::string("null") : json_string(last_error_));
  body += ", \"simulator\": " +
          (settings_.sim_folder.empty() ? std::string("null") : json_string("/sim/index.html"));
  return json_answer(200, body + "}");
}

}  // namespace epd::service
