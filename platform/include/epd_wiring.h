// How the panel is wired and what its controller holds, stated once for every layer: the pins in
// the GPIO library's numbering, the SPI channel and clock, the controller's memory (16 bytes by
// 250 rows, 8 pixels a byte) and the part of each memory row the glass shows. The panel driver
// re-exports these names through 2in13_epd.h; the backends, the simulator and the tools read them
// from here. Needs nothing but <cstdint>.
#pragma once

#include <cstdint>

// Wiring, in the GPIO library's pin numbering.
constexpr int PIN_CS = 10;   // chip select, active low, framed around every byte
constexpr int PIN_RST = 0;   // controller reset, active low
constexpr int PIN_DC = 6;    // 0 while a command byte is sent, 1 while a data byte is sent
constexpr int PIN_BUSY = 5;  // input with pull-down; high while the controller is busy
constexpr int SPI_CHANNEL = 0;
constexpr int SPI_CLOCK_HZ = 8000000;

// Frame geometry: the controller's memory as the full set-ups leave it.
constexpr uint32_t PANEL_ROW_BYTES = 16;
constexpr uint32_t PANEL_ROWS = 250;
constexpr uint32_t PANEL_FRAME_BYTES = PANEL_ROW_BYTES * PANEL_ROWS;

// Addition: the glass shows the first 122 of the 128 bit columns of each memory row; the last six
// lie beyond it.
constexpr uint32_t PANEL_GLASS_COLUMNS = 122;
