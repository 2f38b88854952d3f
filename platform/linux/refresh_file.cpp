// The refresh history's file. Calls POSIX, the standard library and base/ (numbers, whole files).
#include "refresh_file.h"

#include "decimal.h"
#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace epd::refresh::file {
namespace {

// Turns a refresh history into one tab-separated line and back, and keeps that line in a file.
// Writing joins the fields with the current boot id and hands the text to the whole-file writer.
// Reading checks the file, then the line, then the boot id, and any doubt on the way gives a
// default history, whose glass is unknown.
constexpr std::string_view kMagic = "epd213 refresh history 1";

}  // namespace

std::string path_from_environment() {
  const char* path = std::getenv("EPD_REFRESH_STATE");
  return path != nullptr && *path != '\0' ? path : kDefaultPath;
}

// Known glass, 3 partials and a last full refresh at second 120 end the line with 1, 3 and 120
// after the magic and the boot id.
std::string encode(const StoredHistory& h, std::string_view boot) {
  return std::string(kMagic) + "\t" + std::string(boot) + "\t" +
         std::to_string(h.glass_known ? 1 : 0) + "\t" + std::to_string(h.partials_since_full) +
         "\t" + std::to_string(h.last_full_second) + "\n";
}

std::optional<StoredHistory> decode(std::string_view text, std::string_view boot) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  std::string_view fields[6];
  std::size_t count = 0;
  for (;;) {
    const std::size_t tab = text.find('\t');
    // Six slots for five fields let one extra tab show up as a count of 6, refused below; a
    // seventh field stops here, before it would overrun the array.
    if (count == 6) return std::nullopt;
    fields[count++] = text.substr(0, tab);
    if (tab == std::string_view::npos) break;
    text = text.substr(tab + 1);
  }
  // An empty boot id never matches, or two boots without an id would pass for the same one.
  if (count != 5 || fields[0] != kMagic || boot.empty() || fields[1] != boot) return std::nullopt;
  // The second counts of the panel clock stay far below the largest signed 64-bit number.
  const auto known = whole_number(fields[2], 0, 1),
             partials = whole_number(fields[3], 0, UINT32_MAX),
             last = whole_number(fields[4], 0, INT64_MAX);
  if (!known || !partials || !last) return std::nullopt;
  return StoredHistory{*known == 1, static_cast<uint32_t>(*partials), static_cast<uint64_t>(*last)};
}

std::string boot_id() {
  const int file = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  char text[64];
  const ssize_t got = ::read(file, text, sizeof text);
  ::close(file);
  std::string id = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
  while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
    id.pop_back();
  // Refusing other characters also keeps tabs and newlines out of the encoded line.
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return {};
  }
  return id;
}

StoredHistory read(const std::string& path) {
  const StoredHistory unknown;
  // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a symbolic link as
  // the last path component.
  const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return unknown;
  struct stat status;
  char text[256];
  ssize_t got = -1;
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) got = ::read(file, text, sizeof text);
  ::close(file);
  // A full buffer may hold a cut-off line, so 256 bytes or more count as unknown.
  if (got <= 0 || static_cast<std::size_t>(got) == sizeof text) return unknown;
  const auto history = decode(std::string_view(text, static_cast<std::size_t>(got)), boot_id());
  return history ? *history : unknown;
}

bool write(const std::string& path, const StoredHistory& history, std::string& error) {
  if (const auto failed = epd::write_file_whole(path, encode(history, boot_id()))) {
    error = "cannot keep the refresh history: " + *failed;  // the line names the file
    return false;
  }
  return true;
}

void forget(const std::string& path) {
  ::unlink(path.c_str());
}

uint64_t boot_second() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint64_t>(now.tv_sec);
}

}  // namespace epd::refresh::file
