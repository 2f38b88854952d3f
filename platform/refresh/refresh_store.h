// Where the refresh policy's history is kept between programs: one implementation per backend.
// The simulated panel keeps it in its panel state; a Raspberry Pi in a small file under /run.
#pragma once

#include <cstdint>
#include <string>

#include "epd_refresh.h"

namespace epd::refresh::store {

// The history the last program left; unknown glass when there is none or it cannot be read.
// `where` says where it is kept.
EPD_RefreshHistory load(std::string& where);
// Stores `history`; false with one line in `error` when it cannot.
bool save(const EPD_RefreshHistory& history, std::string& error);
// The panel clock in seconds: what the minute limit is measured on.
uint64_t now_second();
// Lets go of the panel for a program that is done with it but goes on running (the Python
// module's Panel.close()). True when the panel must be set up again before the next use: the
// simulated panel ends its run here as at the end of a program (page, summary and state written,
// its lock freed for the next program at once). False on a Raspberry Pi, whose lines and SPI
// device stay the process's until it ends.
bool let_go();
// Where the panel's owner record is kept (refresh_policy.h's Owner), beside the history; empty
// when there is no lasting place for it.
std::string owner_path();

}  // namespace epd::refresh::store
