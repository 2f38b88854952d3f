// The refresh history of a panel on a Raspberry Pi: the file of refresh_file.h.
#include "refresh_file.h"
#include "refresh_store.h"

namespace epd::refresh::store {

EPD_RefreshHistory load(std::string& where) {
  where = file::path_from_environment();
  const file::StoredHistory stored = file::read(where);
  return {static_cast<uint8_t>(stored.glass_known ? 1 : 0), stored.partials_since_full,
          stored.last_full_second};
}

bool save(const EPD_RefreshHistory& history, std::string& error) {
  return file::write(file::path_from_environment(),
                     {history.glassKnown == 1, history.partialsSinceFull, history.lastFullSecond},
                     error);
}

uint64_t now_second() {
  return file::boot_second();
}

bool let_go() {
  return false;
}

std::string owner_path() {
  return file::path_from_environment() + ".owner";
}

}  // namespace epd::refresh::store
