// Addition: the refresh policy, one for every program that updates the panel. A partial refresh
// is quick and does not flash, and the ghost-free partial updates (2in13_epd.h) leave no ghost as
// long as the glass shows what the base memory holds; a full refresh drives every pixel through
// the whole waveform, which a long run of partial updates never gives the pixels it keeps
// changing. So: partial when the glass is known to match the base memory, full when it is not
// (the first update after power-on, or after a program that wrote the memories another way), and
// full again after `partialLimit` partial updates or `minuteLimit` minutes since the last full
// refresh. The history it decides on is kept between programs outside this library (a small
// file, or the simulated panel's state); here are only the decision and the bookkeeping, with
// no file and no clock of their own.
#pragma once

#include <cstdint>

// What is known of the panel between updates.
struct EPD_RefreshHistory {
  uint8_t glassKnown;          // 1: the glass is known to show what the base memory holds
  uint32_t partialsSinceFull;  // partial updates since the last full refresh
  uint64_t lastFullSecond;     // the panel clock's second of the last full refresh
};

// Default limits. 60 partial updates: the clock's one update a minute gets a full refresh once
// an hour, as it always had, and no pixel is driven by more than 60 partial refreshes in a row
// (projects with such panels use 5 to 100). 60 minutes: a picture updated rarely still gets a
// full refresh at its first update once the last full one is an hour old.
constexpr uint32_t EPD_REFRESH_PARTIALS_DEFAULT = 60;
constexpr uint32_t EPD_REFRESH_MINUTES_DEFAULT = 60;

// What EPD_Refresh_Choose decides, and why.
constexpr uint32_t EPD_REFRESH_PARTIAL = 0;             // a ghost-free partial update
constexpr uint32_t EPD_REFRESH_FULL_GLASS_UNKNOWN = 1;  // the glass may differ from the base memory
constexpr uint32_t EPD_REFRESH_FULL_PARTIALS = 2;       // partialLimit partial updates since a full
constexpr uint32_t EPD_REFRESH_FULL_MINUTES = 3;        // minuteLimit minutes since a full

// The refresh the next update should use at `nowSecond` of the panel clock. A null history, a
// clock behind the last full refresh (another clock, or one set back) and limits of 0 count as
// unknown glass.
uint32_t EPD_Refresh_Choose(const EPD_RefreshHistory* history, uint64_t nowSecond,
                            uint32_t partialLimit, uint32_t minuteLimit);
// One line, without a line end, saying what `choice` means.
const char* EPD_Refresh_Choice_Text(uint32_t choice);
// Notes an update that reached the glass at `nowSecond`: a full refresh (`full` non-zero) that
// wrote both memories (EPD_SetRAMValue_BaseMap), or a ghost-free partial update. Both leave the
// glass equal to the base memory.
void EPD_Refresh_Note(EPD_RefreshHistory* history, uint32_t full, uint64_t nowSecond);
