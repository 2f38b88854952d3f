// The panel state file: a line format read back strictly, written whole; the lock beside it.
// Calls POSIX and the standard library.
#include "panel_state.h"

#include "decimal.h"
#include "temporary_name.h"
#include "whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace epd::sim {
namespace {

constexpr std::string_view kMagic = "epd213 simulated panel state";
// 2: the film strip kept bounded, with counts of the whole of it. A state of version 1 (every
// refresh and program, one line each) is read and carried on in this version; a file of another
// version is replaced (with one line) by a state of this one.
constexpr std::string_view kVersion = "2";
constexpr std::string_view kVersion1 = "1";
// A state holds a bounded part of the film strip (some tens of KB); a file larger than this is no
// state of ours. Version 1 grew by a line per refresh, up to its own bound.
constexpr std::size_t kLargestState = 16u << 20;
constexpr std::size_t kLargestVersion1State = 256u << 20;
// Time between two tries for the lock in take_lock; a wait can overrun its deadline by about this
// much.
constexpr uint64_t kPollMs = 20;

// 64-bit FNV-1a: enough to tell a file changed by hand or cut short from one as written.
uint64_t checksum(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
#pragma GCC unroll 8
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string escaped(std::string_view text) {
  if (text.find_first_of("\\\t\n\r") == std::string_view::npos) return std::string(text);
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// The exact inverse of escaped. A backslash at the very end, or before a character escaped never
// puts there, gives nullopt, and the line that holds it is refused.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Appends two hex digits a byte, a byte's pair taken whole from a table.
void append_hex(std::string& text, const ImageMemory& memory) {
  static constexpr auto kPairs = [] {
    constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 512> pairs{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
      pairs[2 * byte] = kDigits[byte >> 4];
      pairs[2 * byte + 1] = kDigits[byte & 0x0F];
    }
    return pairs;
  }();
  const std::size_t at = text.size();
  text.resize(at + memory.size() * 2);
  char* digit = text.data() + at;
  for (uint8_t byte : memory) {
    std::memcpy(digit, &kPairs[2 * std::size_t{byte}], 2);
    digit += 2;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text must be exactly two digits per byte, so a picture of another size is refused. A bad
// digit halfway leaves `memory` partly overwritten; decode_panel_state then puts the power-on
// state back.
bool memory_of(std::string_view text, ImageMemory& memory) {
  if (text.size() != memory.size() * 2) return false;
  for (std::size_t i = 0; i < memory.size(); ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    memory[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// Where the run of counts equal to wear[from] ends: four counts to a word while they match.
std::size_t run_end(const WearCounts& wear, std::size_t from) {
  const uint64_t four = uint64_t{wear[from]} * 0x0001000100010001ull;
  std::size_t end = from + 1;
  while (end + 4 <= wear.size()) {
    uint64_t word = 0;
    std::memcpy(&word, &wear[end], sizeof word);
    if (word != four) break;
    end += 4;
  }
  while (end < wear.size() && wear[end] == wear[from])
    ++end;
  return end;
}

// Runs of equal counts: "VALUExLENGTH" separated by spaces.
std::string wear_text(const WearCounts& wear) {
  std::string text;
  for (std::size_t i = 0; i < wear.size();) {
    const std::size_t end = run_end(wear, i);
    if (!text.empty()) text += ' ';
    text += std::to_string(wear[i]) + "x" + std::to_string(end - i);
    i = end;
  }
  return text;
}

// Decimal digits only, at most `high` (the one decimal reader, base/decimal.h).
std::optional<uint64_t> number(std::string_view text, uint64_t high) {
  const auto value =
      epd::whole_number(text, 0, static_cast<int64_t>(std::min<uint64_t>(high, INT64_MAX)));
  if (!value) return std::nullopt;
  return static_cast<uint64_t>(*value);
}

bool wear_of(std::string_view text, WearCounts& wear) {
  std::size_t at = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view run = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // A space with nothing after it is refused, as in "0x3 ". Two spaces in a row leave an empty
    // run, which fails below for want of an 'x'.
    if (space != std::string_view::npos && text.empty()) return false;
    const std::size_t x = run.find('x');
    if (x == std::string_view::npos) return false;
    const auto value = number(run.substr(0, x), UINT16_MAX);
    const auto length = number(run.substr(x + 1), wear.size());
    // Checked before the loop writes, so a run cannot pass the end of `wear`. A length of 0 is
    // refused because wear_text never produces one.
    if (!value || !length || *length == 0 || at + *length > wear.size()) return false;
    for (uint64_t i = 0; i < *length; ++i)
      wear[at++] = static_cast<uint16_t>(*value);
  }
  // Runs that stop early are refused too, and so is an empty text.
  return at == wear.size();
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  out.reserve(20);  // a refresh's line, the longest, has 17
  for (;;) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line = line.substr(tab + 1);
  }
}

// Compares with refresh_kind_name, which the writer uses as well, so the two agree. Changing one
// of those names makes states that hold the earlier name read as damaged.
std::optional<RefreshKind> kind_named(std::string_view name) {
  for (RefreshKind kind : {RefreshKind::full, RefreshKind::fast, RefreshKind::partial}) {
    if (name == refresh_kind_name(kind)) return kind;
  }
  return std::nullopt;
}

// A record's line appended field by field, each after a tab, with no text of its own in between:
// a state holds some hundred such lines and is written at every checkpoint.
void append_field(std::string& text, std::string_view field) {
  text += '\t';
  text += field;
}

template <std::integral Number>
requires(!std::same_as<Number, bool>) void append_field(std::string& text, Number value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text += '\t';
  text.append(digits, static_cast<std::size_t>(end - digits));
}

template <typename... Fields>
void append_line(std::string& text, std::string_view name, const Fields&... fields) {
  text += name;
  (append_field(text, fields), ...);
  text += '\n';
}

std::string_view file_field(const std::string& name) {
  return name.empty() ? std::string_view("-") : std::string_view(name);
}

// A file name the page may use: one plain name of the folder, nothing that leads elsewhere.
std::optional<std::string> file_named(std::string_view field) {
  if (field == "-") return std::string();
  if (field.empty() || field.find('/') != std::string_view::npos || field[0] == '.')
    return std::nullopt;
  return std::string(field);
}

// Reads one line of the state into `state`; false when it is not as written.
class Reader {
 public:
  Reader(PanelState& state, int version) : state_(state), version_(version) {}

  bool take(std::string_view line) {
    const std::vector<std::string_view> f = fields(line);
    const std::string_view what = f[0];
    const auto n = [&](std::size_t i, uint64_t high = UINT64_MAX) {
      return i < f.size() ? number(f[i], high) : std::nullopt;
    };
    if (what == "written" && f.size() == 3 && step(1)) {
      const auto wall = n(1, INT64_MAX), virt = n(2);
      if (!wall || !virt) return false;
      state_.wall_ns = static_cast<int64_t>(*wall);
      state_.virtual_ns = *virt;
      return true;
    }
    if (what == "controller" && f.size() == 2 && step(2)) {
      if (f[1] != "asleep" && f[1] != "awake") return false;
      state_.asleep = f[1] == "asleep";
      return true;
    }
    if (what == "policy" && f.size() == 4 && step(3)) {
      const auto known = n(1, 1), partials = n(2, UINT32_MAX), last = n(3);
      if (!known || !partials || !last) return false;
      state_.policy = {*known == 1, static_cast<uint32_t>(*partials), *last};
      return true;
    }
    if (what == "picture" && f.size() == 2 && step(4)) return memory_of(f[1], state_.picture);
    if (what == "base" && f.size() == 2 && step(5)) return memory_of(f[1], state_.base);
    if (what == "glass" && f.size() == 2 && step(6)) return memory_of(f[1], state_.glass);
    if (what == "wear" && f.size() == 2 && step(7)) return wear_of(f[1], state_.wear);
    // A state of a checker with fewer rules (they are only ever added at the end) reads the
    // newer rules' counts as none.
    if (what == "tally" && f.size() >= 3 && f.size() <= kRuleCount + 2 && step(8)) {
      const auto violations = n(1, INT64_MAX);
      if (!violations) return false;
      state_.violations = static_cast<int64_t>(*violations);
      for (std::size_t r = 0; r + 2 < f.size(); ++r) {
        const auto count = n(r + 2, INT64_MAX);
        if (!count) return false;
        state_.tally[r] = static_cast<int64_t>(*count);
      }
      if (version_ == 1) stage_ = 9;  // version 1 had no counts of the strip: it held all of it
      return true;
    }
    // The summary's rows accounted for were added to the strip's counts; a state written before
    // them had every refresh and program accounted for.
    if (what == "strip" && (f.size() == 6 || f.size() == 8) && version_ == 2 && step(9)) {
      const auto refreshes = n(1, INT32_MAX), programs = n(2, INT32_MAX);
      const auto flagged = n(3, INT32_MAX), wear = n(4, UINT16_MAX), summary = n(5, INT64_MAX);
      if (!refreshes || !programs || !flagged || !wear || !summary || *flagged > *refreshes)
        return false;
      const auto rowed_refreshes = f.size() == 8 ? n(6, *refreshes) : refreshes;
      const auto rowed_programs = f.size() == 8 ? n(7, *programs) : programs;
      if (!rowed_refreshes || !rowed_programs) return false;
      state_.counts = {static_cast<int64_t>(*refreshes),
                       static_cast<int64_t>(*programs),
                       static_cast<int64_t>(*flagged),
                       static_cast<int>(*wear),
                       *summary,
                       static_cast<int64_t>(*rowed_refreshes),
                       static_cast<int64_t>(*rowed_programs)};
      return true;
    }
    // Version 1 numbered its programs and refreshes from 1 with none left out; its counts are
    // those of the lines read so far.
    const uint64_t programs =
        version_ == 1 ? state_.programs.size() : static_cast<uint64_t>(state_.counts.programs);
    const uint64_t refreshes =
        version_ == 1 ? state_.refreshes.size() : static_cast<uint64_t>(state_.counts.refreshes);
    const std::size_t program_fields = version_ == 1 ? 5 : 6;
    if (what == "program" && f.size() == program_fields && step(10)) {
      // Version 1's program lines had no count of refreshes.
      const std::size_t e = program_fields - 2;
      const auto number = n(1, version_ == 1 ? programs + 1 : programs), pid = n(2, INT32_MAX);
      const auto count = version_ == 1 ? std::optional<uint64_t>(0) : n(3, refreshes);
      auto command = unescaped(f[e + 1]);
      const uint64_t after = state_.programs.empty() ? 0 : state_.programs.back().number;
      if (!number || !pid || !count || !command || *number <= after ||
          (version_ == 1 && *number != programs + 1)) {
        return false;
      }
      const bool known = f[e] == "under way" || f[e] == "ended" ||
                         f[e] == "ended without finishing its files" || f[e] == "ended by SIGINT" ||
                         f[e] == "ended by SIGTERM" || f[e] == "ended by SIGHUP";
      if (!known) return false;
      ProgramRecord p;
      p.number = static_cast<int>(*number);
      p.pid = static_cast<long>(*pid);
      p.refreshes = static_cast<int64_t>(*count);
      p.command = std::move(*command);
      p.ending = std::string(f[e]);
      state_.programs.push_back(std::move(p));
      return true;
    }
    if (what == "refresh" && f.size() == 16 && step(11)) {
      RefreshRecord r;
      const auto sequence = n(1, version_ == 1 ? refreshes + 1 : refreshes),
                 program = n(2, programs);
      const auto kind = kind_named(f[3]);
      const auto option = n(4, 255), index = n(5), start = n(6), end = n(7);
      const auto ghosts = n(8, INT32_MAX), wear = n(9, UINT16_MAX), findings = n(10, INT64_MAX);
      auto file = file_named(f[11]), ghost = file_named(f[12]), wear_file = file_named(f[13]);
      const uint64_t after =
          state_.refreshes.empty() ? 0 : state_.refreshes.back().refresh.sequence;
      if (!sequence || !program || *program == 0 || !kind || !option || !index || !start || !end ||
          *end < *start || !ghosts || !wear || !findings || !file || !ghost || !wear_file ||
          *sequence <= after || (version_ == 1 && *sequence != refreshes + 1) || f[14] != "-" ||
          f[15] != "-") {
        return false;
      }
      r.refresh.sequence = static_cast<int>(*sequence);
      r.refresh.kind = *kind;
      r.refresh.option = static_cast<uint8_t>(*option);
      r.refresh.index = static_cast<std::size_t>(*index);
      r.refresh.start_ns = *start;
      r.refresh.end_ns = *end;
      r.refresh.ghost_pixels = static_cast<int>(*ghosts);
      r.refresh.wear_max = static_cast<int>(*wear);
      r.program = static_cast<int>(*program);
      r.findings = static_cast<int64_t>(*findings);
      r.file = std::move(*file);
      r.ghost_file = std::move(*ghost);
      r.wear_file = std::move(*wear_file);
      state_.refreshes.push_back(std::move(r));
      return true;
    }
    if (what == "finding" && f.size() == 7 && step(12)) {
      const auto refresh = n(1, refreshes), program = n(2, programs);
      const auto index = n(3), time = n(4), rule = n(5, kRuleCount - 1);
      auto text = unescaped(f[6]);
      if (!refresh || !program || *program == 0 || !index || !time || !rule || !text) return false;
      FindingRecord record;
      record.refresh = static_cast<int>(*refresh);
      record.program = static_cast<int>(*program);
      record.finding = {static_cast<Rule>(*rule), static_cast<std::size_t>(*index), *time,
                        std::move(*text)};
      state_.findings.push_back(std::move(record));
      return true;
    }
    return false;
  }

  // Whether every part a state has was there.
  bool whole() const { return stage_ >= 9; }

 private:
  // Lines come in their order; those of stages 10 to 12 may repeat or be left out.
  bool step(int stage) {
    if (stage < stage_ || (stage == stage_ && stage < 10)) return false;
    if (stage > stage_ + 1 && !(stage_ >= 9 && stage <= 12)) return false;
    stage_ = stage;
    return true;
  }

  PanelState& state_;
  int version_;
  int stage_ = 0;
};

// A state of version 1 held every refresh and program: the counts of the strip are theirs, and
// no summary row is accounted for (the summary of version 1 was written whole each time, so the
// next program writes its rows anew from them).
void count_version_1_strip(PanelState& state) {
  StripCounts& c = state.counts;
  c = {};
  c.refreshes = static_cast<int64_t>(state.refreshes.size());
  c.programs = static_cast<int64_t>(state.programs.size());
  for (const RefreshRecord& r : state.refreshes) {
    if (r.refresh.ghost_pixels > 0 || r.findings > 0) ++c.flagged;
    c.wear_max = std::max(c.wear_max, r.refresh.wear_max);
    ++state.programs[static_cast<std::size_t>(r.program) - 1].refreshes;
  }
}

// Its first bytes tell a state of ours, even one cut short within its first line.
bool begins_as_state(std::string_view bytes) {
  const std::string first = std::string(kMagic) + "\t";
  const std::size_t known = std::min(bytes.size(), first.size());
  return !bytes.empty() && bytes.substr(0, known) == std::string_view(first).substr(0, known);
}

// Reads errno as it stands, so call it before anything else that may set errno.
std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

// The white panel that every failed or missing reading falls back to. The constructor of PanelHold
// starts from it and decode_panel_state returns it with any damaged or foreign file.
PanelState power_on_state() {
  PanelState state;
  state.picture.fill(0xFF);
  state.base.fill(0xFF);
  state.glass.fill(0xFF);
  return state;
}

std::string encode_panel_state(const PanelState& s) {
  std::string text;
  // The three memories in hex and room for the rest, so that the text grows in place.
  text.reserve(6 * sizeof(ImageMemory) + 16384);
  text += std::string(kMagic) + "\t" + std::string(kVersion) + "\n";
  text += "written\t" + std::to_string(s.wall_ns) + "\t" + std::to_string(s.virtual_ns) + "\n";
  text += std::string("controller\t") + (s.asleep ? "asleep" : "awake") + "\n";
  text += "policy\t" + std::to_string(s.policy.glass_known ? 1 : 0) + "\t" +
          std::to_string(s.policy.partials_since_full) + "\t" +
          std::to_string(s.policy.last_full_second) + "\n";
  text += "picture\t";
  append_hex(text, s.picture);
  text += "\nbase\t";
  append_hex(text, s.base);
  text += "\nglass\t";
  append_hex(text, s.glass);
  text += "\n";
  text += "wear\t" + wear_text(s.wear) + "\n";
  text += "tally\t" + std::to_string(s.violations);
  for (int64_t count : s.tally)
    text += "\t" + std::to_string(count);
  text += "\n";
  const StripCounts& c = s.counts;
  append_line(text, "strip", c.refreshes, c.programs, c.flagged, c.wear_max, c.summary_bytes,
              c.rowed_refreshes, c.rowed_programs);
  for (const ProgramRecord& p : s.programs)
    append_line(text, "program", p.number, p.pid, p.refreshes, p.ending, escaped(p.command));
  for (const RefreshRecord& r : s.refreshes) {
    const Refresh& f = r.refresh;
    append_line(text, "refresh", f.sequence, r.program, refresh_kind_name(f.kind), f.option,
                f.index, f.start_ns, f.end_ns, f.ghost_pixels, f.wear_max, r.findings,
                file_field(r.file), file_field(r.ghost_file), file_field(r.wear_file), "-", "-");
  }
  for (const FindingRecord& f : s.findings) {
    append_line(text, "finding", f.refresh, f.program, f.finding.index, f.finding.time_ns,
                static_cast<int>(f.finding.rule), escaped(f.finding.text));
  }
  return sealed_panel_state(std::move(text));
}

std::string sealed_panel_state(std::string body) {
  char end[40];
  std::snprintf(end, sizeof end, "end\t%016llx\n", static_cast<unsigned long long>(checksum(body)));
  body += end;
  return body;
}

StateReading decode_panel_state(std::string_view bytes) {
  StateReading reading;
  reading.state = power_on_state();
  const std::string first = std::string(kMagic) + "\t";
  if (!begins_as_state(bytes)) {
    reading.outcome = StateFile::foreign;
    reading.problem = "it is not a panel state";
    return reading;
  }
  const auto damaged = [&reading](std::string why) {
    reading.outcome = StateFile::damaged;
    reading.problem = std::move(why);
    reading.state = power_on_state();
    return reading;
  };
  if (bytes.size() <= first.size() || bytes.back() != '\n') return damaged("it is cut short");
  const std::size_t end_line = bytes.rfind("\nend\t");
  if (end_line == std::string_view::npos) return damaged("it is cut short");
  const std::string_view body = bytes.substr(0, end_line + 1);
  char expected[40];
  std::snprintf(expected, sizeof expected, "end\t%016llx\n",
                static_cast<unsigned long long>(checksum(body)));
  if (bytes.substr(end_line + 1) != expected) return damaged("its checksum does not match");
  std::size_t line_start = body.find('\n') + 1;
  const std::string_view version = body.substr(first.size(), line_start - 1 - first.size());
  if (version != kVersion && version != kVersion1) return damaged("it is of another version");
  Reader reader(reading.state, version == kVersion1 ? 1 : 2);
  int line_number = 1;
  while (line_start < body.size()) {
    const std::size_t line_end = body.find('\n', line_start);
    ++line_number;
    if (!reader.take(body.substr(line_start, line_end - line_start)))
      return damaged("line " + std::to_string(line_number) + " is not as written");
    line_start = line_end + 1;
  }
  if (!reader.whole()) return damaged("parts of it are missing");
  if (version == kVersion1) count_version_1_strip(reading.state);
  reading.outcome = StateFile::read;
  return reading;
}

PanelHold::PanelHold(std::string path, bool fresh, uint64_t wait_ms) : path_(std::move(path)) {
  state_ = power_on_state();
  if (path_.empty()) return;
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (!may_hold()) return;
  take_lock(wait_ms);
  if (lock_ < 0) return;
  remove_dead_temporaries();
  read_state(fresh);
}

PanelHold::~PanelHold() {
  // Closing the descriptor releases the lock. The lock file stays, since removing it could let one
  // program hold the removed file while another locks a new one of the same name. Nothing is saved
  // here; that is up to save().
  if (lock_ >= 0) ::close(lock_);
}

// The lock goes beside a state that is a regular file (or none yet) in a folder this process may
// write: never beside a device, a pipe or a link given as the state, where it would make a file
// of its own.
bool PanelHold::may_hold() {
  const auto refuse = [this](const std::string& why) {
    std::fprintf(stderr,
                 "epd sim: the panel state %s %s; it is left alone, and the panel starts white "
                 "and does not last this run\n",
                 path_.c_str(), why.c_str());
    return false;
  };
  struct stat status;
  if (::lstat(path_.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return refuse("is not one (not a regular file)");
    if (status.st_uid != ::geteuid()) return refuse("is not one (another user's file)");
    // A file of the user's tells by its first bytes, before a lock is made beside it (under the
    // lock read_state reads it whole).
    const int file = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    char first[kMagic.size() + 1];
    const ssize_t got = file >= 0 ? ::pread(file, first, sizeof first, 0) : -1;
    if (file >= 0) ::close(file);
    if (got >= 0 && !begins_as_state({first, static_cast<std::size_t>(got)}))
      return refuse("is not one (it is not a panel state)");
  }
  std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  if (parent.empty()) parent = ".";
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    return refuse("is in a folder this program may not write (" + errno_text() + ")");
  return true;
}

void PanelHold::take_lock(uint64_t wait_ms) {
  const std::string lock_path = path_ + kPanelLockSuffix;
  // Never through a link: no following a symbolic one, and no file with another name (a hard
  // link planted as the lock) or of another user is written.
  lock_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat status;
  if (lock_ >= 0 && (::fstat(lock_, &status) != 0 || !S_ISREG(status.st_mode) ||
                     status.st_nlink != 1 || status.st_uid != ::geteuid())) {
    const std::string why = !S_ISREG(status.st_mode) ? "not a regular file"
                            : status.st_nlink != 1   ? "a file with other links"
                                                     : "another user's file";
    ::close(lock_);
    lock_ = -1;
    std::fprintf(stderr,
                 "epd sim: the panel's lock %s is %s; it is left alone, and the simulated panel "
                 "does not last this run\n",
                 lock_path.c_str(), why.c_str());
    return;
  }
  if (lock_ < 0) {
    std::fprintf(stderr,
                 "epd sim: cannot lock the simulated panel %s: %s; it does not last "
                 "this run\n",
                 lock_path.c_str(), errno_text().c_str());
    return;
  }
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    char holder[200] = {0};
    const ssize_t got = ::pread(lock_, holder, sizeof holder - 1, 0);
    std::string who = got > 0 ? std::string(holder, static_cast<std::size_t>(got)) : "";
    if (!who.empty() && who.back() == '\n') who.pop_back();
    for (char& c : who) {
      if (c == '\n' || c == '\t') c = ' ';
    }
    std::fprintf(stderr, "epd sim: the simulated panel %s is in use (%s); waiting up to %llu ms\n",
                 path_.c_str(), who.empty() ? "by another program" : who.c_str(),
                 static_cast<unsigned long long>(wait_ms));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool held = false;
    while (!held) {
      held = ::flock(lock_, LOCK_EX | LOCK_NB) == 0;
      if (held || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    if (!held) {
      std::fprintf(stderr,
                   "epd sim: the simulated panel %s is still in use; this run is refused (the "
                   "GPIO set-up fails, nothing it sends is kept)\n",
                   path_.c_str());
      ::close(lock_);
      lock_ = -1;
      refused_ = true;
      return;
    }
  }
  const std::string holder =
      "pid " + std::to_string(::getpid()) + ", " + this_program_command() + "\n";
  if (::pwrite(lock_, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size())) {
    [[maybe_unused]] const int cut = ::ftruncate(lock_, static_cast<off_t>(holder.size()));
  }
}

// A program killed while it wrote the state left its temporary; the lock held, no one else of
// ours writes one now. Only names of that form, regular files of this user, are removed.
void PanelHold::remove_dead_temporaries() const {
  std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  if (parent.empty()) parent = ".";
  const std::string state = std::filesystem::path(path_).filename().string();
  const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  DIR* entries = ::fdopendir(folder);
  if (entries == nullptr) {
    ::close(folder);
    return;
  }
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(entries)) {
    if (epd::is_whole_file_temporary(entry->d_name, state)) dead.emplace_back(entry->d_name);
  }
  for (const std::string& name : dead) {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
  ::closedir(entries);
}

void PanelHold::read_state(bool fresh) {
  const int file = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0 && errno == ENOENT) {
    writable_ = true;
    return;
  }
  struct stat status;
  const auto too_large = [&] {
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    if (size <= kLargestState) return false;
    const std::string version_1 = std::string(kMagic) + "\t" + std::string(kVersion1) + "\n";
    std::string first(version_1.size(), '\0');
    return size > kLargestVersion1State ||
           ::pread(file, first.data(), first.size(), 0) != static_cast<ssize_t>(first.size()) ||
           first != version_1;
  };
  if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || too_large()) {
    const std::string why = file < 0                       ? errno_text()
                            : !S_ISREG(status.st_mode)     ? "not a regular file"
                            : status.st_uid != ::geteuid() ? "another user's file"
                                                           : "far too large for one";
    if (file >= 0) ::close(file);
    std::fprintf(stderr,
                 "epd sim: the panel state %s is not one (%s); it is left alone, and the panel "
                 "starts white and does not last this run\n",
                 path_.c_str(), why.c_str());
    return;
  }
  std::string bytes;
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(file);
  StateReading reading = decode_panel_state(bytes);
  if (reading.outcome == StateFile::foreign) {
    std::fprintf(stderr,
                 "epd sim: the panel state %s is not one (%s); it is left alone, and the panel "
                 "starts white and does not last this run\n",
                 path_.c_str(), reading.problem.c_str());
    return;
  }
  writable_ = true;
  if (reading.outcome == StateFile::damaged) {
    std::fprintf(stderr,
                 "epd sim: the panel state %s is damaged (%s); the panel starts as at power-on, "
                 "white, and the film strip anew\n",
                 path_.c_str(), reading.problem.c_str());
    return;
  }
  if (fresh) return;
  state_ = std::move(reading.state);
  continued_ = true;
}

// Encodes the whole state each time, so the cost grows with the refreshes and findings recorded. A
// failure is printed once, though every failed call returns false; later calls still try to write.
bool PanelHold::save(const PanelState& state) {
  if (!writable_) return false;
  const std::optional<std::string> error = epd::write_file_whole(path_, encode_panel_state(state));
  if (!error) return true;
  if (!save_failed_) {
    std::fprintf(stderr, "epd sim: cannot keep the panel's state: %s\n", error->c_str());
    save_failed_ = true;
  }
  return false;
}

// The kernel gives the arguments separated by NUL bytes. The folder is dropped from the first and
// the rest are joined by spaces: "/usr/bin/demo", "--fast" becomes "demo --fast". At most 512
// bytes are read, and where nothing can be read the result is "a program".
std::string this_program_command() {
  std::string command;
  const int file = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    char buffer[512];
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    ::close(file);
    if (got > 0) command.assign(buffer, static_cast<std::size_t>(got));
  }
  std::string line;
  std::size_t start = 0;
  bool first = true;
  while (start < command.size()) {
    std::size_t end = command.find('\0', start);
    if (end == std::string::npos) end = command.size();
    std::string word = command.substr(start, end - start);
    if (first) {
      const std::size_t slash = word.rfind('/');
      if (slash != std::string::npos) word = word.substr(slash + 1);
      first = false;
    } else {
      line += ' ';
    }
    line += word;
    start = end + 1;
  }
  for (char& c : line) {
    // Control characters become '?', which keeps the holder line in the lock file to one line. The
    // unsigned cast keeps bytes from 0x80 up, such as those of UTF-8, from counting as negative
    // and being replaced.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  constexpr std::size_t kLongest = 100;
  // 97 characters and three dots make 100, which with the pid in front still fits the 200-byte
  // buffer take_lock reads it into.
  if (line.size() > kLongest) line = line.substr(0, kLongest - 3) + "...";
  return line.empty() ? "a program" : line;
}

}  // namespace epd::sim
