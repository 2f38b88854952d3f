// The policy over the backend's store. Calls the panel driver, its region update, the canvas
// record and epd_refresh.h.
#include "refresh_policy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "epd_gui.h"
#include "epd_region.h"
#include "refresh_store.h"

namespace epd::refresh {

// A null value keeps the default that Limits carries, so either setting can be given alone. The
// settings are checked in the order of the table and the first bad one ends the check: when both
// are bad, the error names only EPD_REFRESH_PARTIALS.
std::optional<Limits> limits_from(const char* partials, const char* minutes, std::string& error) {
  Limits limits;
  const struct {
    const char* name;
    const char* value;
    uint32_t* into;
  } settings[] = {{"EPD_REFRESH_PARTIALS", partials, &limits.partials},
                  {"EPD_REFRESH_MINUTES", minutes, &limits.minutes}};
  for (const auto& setting : settings) {
    if (setting.value == nullptr) continue;
    // The upper bound also keeps the number within uint32_t, so the cast below loses nothing.
    const std::optional<int64_t> value = whole_number(setting.value, 1, kLargestLimit);
    if (!value) {
      error = std::string(setting.name) + " is '" + setting.value +
              "', not a whole number from 1 to " + std::to_string(kLargestLimit);
      return std::nullopt;
    }
    *setting.into = static_cast<uint32_t>(*value);
  }
  return limits;
}

std::optional<Limits> limits_from_environment(std::string& error) {
  return limits_from(std::getenv("EPD_REFRESH_PARTIALS"), std::getenv("EPD_REFRESH_MINUTES"),
                     error);
}

Policy::Policy(Limits limits) : limits_(limits) {
  // Loaded in the body, not in the initialiser list: load() also writes where_, which is declared
  // after history_ and would not be constructed yet.
  history_ = store::load(where_);
}

std::optional<Policy> Policy::open(Limits limits, SetUp set_up, std::string* held) {
  if (std::string holder = held_elsewhere(); !holder.empty()) {
    if (held != nullptr) *held = std::move(holder);
    return std::nullopt;
  }
  std::optional<Policy> policy(std::in_place, limits);
  // A set-up that already succeeded in this process is used again unless the caller asks for a new
  // one. The check after it covers both cases.
  if (set_up == SetUp::again || !EPD_GPIO_Init_Succeeded()) EPD_GPIO_Init();
  if (!EPD_GPIO_Init_Succeeded()) policy.reset();
  return policy;
}

Decision Policy::decide(std::optional<Kind> forced) const {
  Decision decision;
  decision.choice =
      EPD_Refresh_Choose(&history_, store::now_second(), limits_.partials, limits_.minutes);
  // Only one choice means partial; whatever else the policy chooses is a full refresh, and the
  // reason text tells which.
  decision.kind = decision.choice == EPD_REFRESH_PARTIAL ? Kind::partial : Kind::full;
  decision.reason = EPD_Refresh_Choice_Text(decision.choice);
  // A forced kind that agrees with the policy keeps the policy's own reason. One that differs
  // changes kind and reason but not choice, so the two can disagree: partial forced on unknown
  // glass gives Kind::partial beside a choice that still says full.
  if (forced && *forced != decision.kind) {
    decision.kind = *forced;
    decision.reason = *forced == Kind::full
                          ? "full: asked for"
                          : std::string("partial: asked for, although the policy says ") +
                                EPD_Refresh_Choice_Text(decision.choice);
  }
  return decision;
}

void Policy::send(const uint8_t* frame, Kind kind) {
  if (kind == Kind::full) {
    EPD_HW_Init();
    EPD_SetRAMValue_BaseMap(frame);
  } else {
    EPD_Display_Partial(frame);
  }
}

Outcome Policy::update(const Update& update) {
  Outcome outcome;
  if (update.frame != nullptr) {
    const Decision decision = decide(update.forced);
    // Stays true for a whole frame, as send() reports nothing; only the region update can refuse,
    // for a box that is empty or off the canvas.
    bool sent = true;
    if (decision.kind == Kind::full || !update.box) {
      send(update.frame, decision.kind);
    } else {
      // Owns no mutex when the caller gave none. Declared before the canvas record is saved, so
      // the lock is held until the record has been put back.
      std::unique_lock<std::mutex> canvas;
      if (update.canvas != nullptr) canvas = std::unique_lock(*update.canvas);
      // Image is shared by the whole process and Image_Init overwrites it, so a copy is kept and
      // put back whether or not the region was sent.
      const GuiImage drawn_on = Image;
      // The region update reads the frame through the canvas record, and only reads it.
      Image_Init(const_cast<uint8_t*>(update.frame), PANEL_ROW_BYTES * 8, PANEL_ROWS, 90,
                 PIXEL_WHITE);
      const Box& box = *update.box;
      sent = EPD_Display_Region(box.x0, box.y0, box.x1, box.y1);
      Image = drawn_on;
    }
    if (sent) outcome.sent = decision;
  }
  // Sent also when there was no frame or the box was refused. The failure is read after it, so an
  // update whose deep sleep failed does not count as having reached the glass.
  EPD_DeepSleep();
  outcome.failure = EPD_Failure();
  // The order of the tests matters: record() runs only for an update that reached the glass, and
  // the general text is used only when the store failed without a line of its own.
  if (outcome.reached_glass() && !record(outcome.sent->kind, outcome.unstored) &&
      outcome.unstored.empty()) {
    outcome.unstored = "the refresh history could not be stored";
  }
  return outcome;
}

bool Policy::record(Kind kind, std::string& error) {
  // Noted in memory before the save, so this Policy's next decision counts the refresh even when
  // the file could not be written.
  EPD_Refresh_Note(&history_, kind == Kind::full ? 1 : 0, store::now_second());
  return store::save(history_, error);
}

bool Policy::keep(std::string& error) {
  return store::save(history_, error);
}

namespace {

// Whether this process holds the owner record: its own Policy::open goes on.
std::atomic<bool> owner_here{false};

// "pid N" and "address A" lines of the record, as the holder wrote them; what is not so is left
// out of the refusal.
std::string refusal_of(const std::string& record) {
  // Only lines ended by a newline count: "pid 42", a newline and then "addre" gives the pid and no
  // address.
  std::string pid, address;
  std::size_t start = 0;
  while (start < record.size()) {
    std::size_t end = record.find('\n', start);
    if (end == std::string::npos) break;  // a line not yet written whole
    const std::string line = record.substr(start, end - start);
    start = end + 1;
    if (line.rfind("pid ", 0) == 0) {
      const std::optional<int64_t> n = whole_number(line.c_str() + 4, 1, INT32_MAX);
      if (n) pid = std::to_string(*n);
    } else if (line.rfind("address ", 0) == 0) {
      const std::string value = line.substr(8);
      // The address goes into a message for the user, so it must begin with a web scheme and hold
      // only printable ASCII without spaces. Bytes above 127 fail whether char is signed (below
      // the space) or not (above 126).
      bool plain = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
      for (const char c : value)
        plain = plain && c > ' ' && c < 127;
      if (plain && value.size() < 200) address = value;
    }
  }
  return "the panel is held by epd_serve" + (pid.empty() ? "" : " (pid " + pid + ")") +
         (address.empty() ? "" : " at " + address) + ": send to it (docs/service.md)";
}

}  // namespace

std::string held_elsewhere() {
  // A lock of flock belongs to the opened file, not to the process: opened a second time here, the
  // record would look held by someone else.
  if (owner_here) return {};
  const std::string path = store::owner_path();
  if (path.empty()) return {};
  const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return {};  // no record: no service has held the panel here
  struct stat about {};
  std::string line;
  // A shared lock is refused only while someone holds the exclusive one, so programs that ask at
  // the same moment do not refuse each other. Closing the file gives the trial lock back.
  if (fstat(file, &about) == 0 && S_ISREG(about.st_mode) && flock(file, LOCK_SH | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    // Room for all that the refusal uses: a pid line has at most 15 bytes, and an address line at
    // most 208 with its value under 200.
    char record[512];
    // A failed read gives an empty record: the refusal then stands without pid and address.
    const ssize_t got = pread(file, record, sizeof record, 0);
    line = refusal_of(std::string(record, got > 0 ? static_cast<std::size_t>(got) : 0));
  }
  ::close(file);
  return line;
}

std::optional<Owner> Owner::take(std::string& error) {
  Owner owner;
  const std::string path = store::owner_path();
  if (path.empty()) return owner;
  // Never through a link, never truncated on opening: only a plain file is written, once locked.
  const int file =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (file < 0) {
    error = "cannot keep the panel's owner record " + path + ": " + std::strerror(errno) +
            "; other programs are not kept off the panel";
    return owner;
  }
  struct stat about {};
  if (fstat(file, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(file);
    error = "the panel's owner record " + path +
            " is not a plain file; other programs are not kept off the panel";
    return owner;
  }
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    // Kept at once, because close() may change errno.
    const int why = errno;
    ::close(file);
    error =
        why == EWOULDBLOCK ? held_elsewhere() : "cannot lock " + path + ": " + std::strerror(why);
    // The lock may have been let go between the two calls, and held_elsewhere() then returns
    // nothing; the refusal still needs its line.
    if (error.empty()) error = "the panel is held by epd_serve: send to it (docs/service.md)";
    return std::nullopt;
  }
  // Readable by the programs it refuses, whatever the service's umask.
  if (about.st_uid == geteuid()) fchmod(file, 0644);
  // From here the Owner's destructor closes the file and so ends the lock.
  owner.file_ = file;
  owner_here = true;
  // The lock keeps other programs out, not the text, so a failed write does not fail the taking;
  // the message is dropped.
  std::string unwritten;
  owner.write_record("", unwritten);
  return owner;
}

bool Owner::announce(const std::string& address, std::string& error) {
  return write_record(address, error);
}

bool Owner::write_record(const std::string& address, std::string& error) {
  if (file_ < 0) return true;
  std::string record = "pid " + std::to_string(getpid()) + "\n";
  if (!address.empty()) record += "address " + address + "\n";
  // Written over the old record and cut to length afterwards, so a shorter record leaves no tail
  // of a longer one and the file is not emptied in between.
  if (pwrite(file_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()) ||
      ftruncate(file_, static_cast<off_t>(record.size())) != 0) {
    error = std::string("cannot write the panel's owner record: ") + std::strerror(errno);
    return false;
  }
  return true;
}

Owner& Owner::operator=(Owner&& other) noexcept {
  if (this != &other) {
    // Closing the file held so far lets its lock go. The source is then set to -1, so that its
    // destructor neither closes the file taken over nor clears owner_here.
    if (file_ >= 0) ::close(file_);
    file_ = other.file_;
    other.file_ = -1;
  }
  return *this;
}

Owner::~Owner() {
  // An Owner that was moved from or never held the record must leave owner_here alone. Otherwise
  // the lock goes before the flag, so this process does not take its own lock for another's; the
  // file stays on disk, unlocked.
  if (file_ < 0) return;
  ::close(file_);
  owner_here = false;
}

}  // namespace epd::refresh
