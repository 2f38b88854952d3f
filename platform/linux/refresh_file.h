// The refresh history in a small file, for a panel on a Raspberry Pi: EPD_REFRESH_STATE, by
// default /run/epd213/refresh-state (/run is emptied at every boot, as the panel's memories are
// at power-off). One line, written whole (base/whole_file.h),
// read strictly, with the boot it was written in: a file of another boot, or one not as written,
// reads as unknown glass. Used by the policy's store on the Pi and by the kernel-interface
// backend, which forgets the glass when a program sets the GPIO library up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace epd::refresh::file {

// What the refresh policy keeps (the library's StoredHistory, field for field).
struct StoredHistory {
  bool glass_known = false;  // the glass is known to show what the base memory holds
  uint32_t partials_since_full = 0;
  uint64_t last_full_second = 0;  // boot_second() of the last full refresh
};

inline constexpr const char kDefaultPath[] = "/run/epd213/refresh-state";

// EPD_REFRESH_STATE when set and not empty, else kDefaultPath.
std::string path_from_environment();

// The line of `history` written in boot `boot_id`, and back: nothing when `text` is not one
// whole line as written, or of another boot.
std::string encode(const StoredHistory& history, std::string_view boot_id);
std::optional<StoredHistory> decode(std::string_view text, std::string_view boot_id);

// This boot's identity (/proc/sys/kernel/random/boot_id), empty when unknown.
std::string boot_id();

StoredHistory read(const std::string& path);
bool write(const std::string& path, const StoredHistory& history, std::string& error);
// Marks the glass unknown at `path`: removes the file (no file reads as unknown glass).
void forget(const std::string& path);

// CLOCK_BOOTTIME in seconds: it never jumps when the network sets the wall clock after boot.
uint64_t boot_second();

}  // namespace epd::refresh::file
