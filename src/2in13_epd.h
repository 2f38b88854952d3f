// Panel driver of the 2.13-inch black-and-white e-paper panel: the byte transport to the panel's
// controller over SPI and four GPIO lines, and the controller's command sequences (set-ups,
// refreshes, frame writes, base picture, partial windows, deep sleep). It calls only the GPIO/SPI
// library and knows nothing of the canvas; frames are 4000 bytes, 250 rows of 16 bytes, most
// significant bit leftmost, bit 1 white.
#pragma once

#include <cstdint>

// The wiring and the frame geometry: PIN_CS, PIN_RST, PIN_DC, PIN_BUSY, SPI_CHANNEL,
// SPI_CLOCK_HZ, PANEL_ROW_BYTES, PANEL_ROWS, PANEL_FRAME_BYTES and PANEL_GLASS_COLUMNS.
#include "epd_wiring.h"

// One unit of delay_xms: a count-down from this value to 0.
constexpr uint32_t BUSY_LOOP_UNIT_COUNT = 12000;

// Longest wait for the busy line. A full refresh takes about 2 s at room temperature and several
// seconds in the cold; a line still high after 20 s means a panel that is missing, unpowered or
// miswired, and the wait gives up rather than hang the program for ever.
constexpr unsigned int BUSY_WAIT_LIMIT_MS = 20000;

// Controller commands.
constexpr uint8_t CMD_DRIVER_OUTPUT = 0x01;
constexpr uint8_t CMD_DEEP_SLEEP = 0x10;
constexpr uint8_t CMD_DATA_ENTRY_MODE = 0x11;
constexpr uint8_t CMD_SW_RESET = 0x12;
constexpr uint8_t CMD_TEMP_SENSOR = 0x18;
constexpr uint8_t CMD_TEMP_WRITE = 0x1A;
constexpr uint8_t CMD_MASTER_ACTIVATE = 0x20;
constexpr uint8_t CMD_UPDATE_CTRL1 = 0x21;
constexpr uint8_t CMD_UPDATE_CTRL2 = 0x22;
constexpr uint8_t CMD_WRITE_RAM_BW = 0x24;
constexpr uint8_t CMD_WRITE_RAM_BASE = 0x26;
constexpr uint8_t CMD_BORDER = 0x3C;
constexpr uint8_t CMD_RAM_X_WINDOW = 0x44;
constexpr uint8_t CMD_RAM_Y_WINDOW = 0x45;
constexpr uint8_t CMD_RAM_X_COUNTER = 0x4E;
constexpr uint8_t CMD_RAM_Y_COUNTER = 0x4F;

// Transport.

// Sets up the GPIO library, the four pins and SPI channel 0 at 8 MHz; prints
// "Init gpio for wiringpi\r" and, when the library set-up fails, "wiringPi lib init failed! \r".
void EPD_GPIO_Init();
// Addition: whether the last EPD_GPIO_Init set the GPIO library up; false before any.
bool EPD_GPIO_Init_Succeeded();
// Spends `xms` busy-loop units on the CPU; tied to no clock.
void delay_xms(uint32_t xms);
// Returns once the busy line reads low, or after BUSY_WAIT_LIMIT_MS with one line on standard
// error (a busy timeout, below). Reads nothing while sending is stopped.
void Epaper_READBUSY();
// Sends `command` as a command byte in a chip-select frame of its own; nothing while sending is
// stopped.
void Epaper_Write_Command(uint8_t command);
// Sends `data` as a data byte in a chip-select frame of its own; nothing while sending is stopped.
void Epaper_Write_Data(uint8_t data);

// Addition: the failure the driver met.
//
// Three failures are told apart: the GPIO library's set-up failed (wiringPiSetup returned a
// negative result), the busy line stayed high for BUSY_WAIT_LIMIT_MS (a panel missing, unpowered
// or miswired), or an SPI transfer failed (wiringPiSPIDataRW returned a negative result). Each is
// noted where it happens. After a busy timeout or a failed transfer the driver stops sending: every
// later command byte, data byte and busy wait is skipped, so the operation under way (and any that
// follows it without a reset pulse: a frame writer after a failed set-up, EPD_DeepSleep) sends
// nothing more into a controller that is not listening. Delays still run.
//
// Clearing: every operation that begins with the reset pulse (the three set-ups, EPD_Dis_Part,
// EPD_Dis_Part_myself and the partial updates below) clears a busy timeout or failed transfer and
// sends again; EPD_GPIO_Init clears every failure and notes a failed set-up anew. A failed set-up
// stops nothing (the set-up's own rule: the sequence goes on) and stays noted until the next
// EPD_GPIO_Init. When several failures are met before a clearing, the first is kept: it is the
// cause of the others. A program asks EPD_Failure after an operation or a run of operations, before
// the next reset pulse clears it.
constexpr uint32_t EPD_FAILURE_NONE = 0;
constexpr uint32_t EPD_FAILURE_SETUP = 1;
constexpr uint32_t EPD_FAILURE_BUSY_TIMEOUT = 2;
constexpr uint32_t EPD_FAILURE_TRANSFER = 3;
// The failure met since the last clearing, else EPD_FAILURE_NONE.
uint32_t EPD_Failure();
// One line for `failure` (one of the values above), without a newline; a line saying so for any
// other value.
const char* EPD_Failure_Text(uint32_t failure);

// Set-ups: each begins with the reset pulse and ends when the busy line falls.
void EPD_HW_Init();      // full set-up, with the update options
void EPD_HW_Init_GUI();  // full set-up without the update options, before drawing
// Reset, software reset, the full set-ups' data entry mode, window and counters (so that a frame
// shows the same way round as on the full path), and the preparation of the fast refresh.
void EPD_HW_Init_Fast();

// Update triggers: start a refresh from the picture memory and return when it is over.
void EPD_Update();       // full refresh
void EPD_Update_Fast();  // fast refresh
void EPD_Part_Update();  // partial refresh

// Frame writers: stream a whole frame into the picture memory, then refresh. A null frame reads
// nothing: nothing is sent and nothing refreshed.
void EPD_Display(const uint8_t* frame);
void EPD_WhiteScreen_ALL(const uint8_t* frame);
void EPD_WhiteScreen_ALL_Fast(const uint8_t* frame);
void EPD_SetRAMValue_BaseMap(const uint8_t* frame);  // into the picture and base memories
void EPD_WhiteScreen_White();

// Deep sleep: the controller ignores everything until the next reset pulse.
void EPD_DeepSleep();

// Partial windows, after a set-up and EPD_SetRAMValue_BaseMap. `xStart` is a pixel column (a
// multiple of 8) across the 128-pixel memory row, `yStart` a memory row; a tile is `tileRows` rows
// of `tileWidth` / 8 bytes. Arguments are not checked, but a null tile reads nothing: nothing is
// sent and nothing refreshed.
void EPD_Dis_Part(uint32_t xStart, uint32_t yStart, const uint8_t* tileData, uint32_t tileRows,
                  uint32_t tileWidth);
// Five windows of one size and one refresh. Each window's first row is its y argument less one.
void EPD_Dis_Part_myself(uint32_t xStart1, uint32_t yStart1, const uint8_t* tileData1,
                         uint32_t xStart2, uint32_t yStart2, const uint8_t* tileData2,
                         uint32_t xStart3, uint32_t yStart3, const uint8_t* tileData3,
                         uint32_t xStart4, uint32_t yStart4, const uint8_t* tileData4,
                         uint32_t xStart5, uint32_t yStart5, const uint8_t* tileData5,
                         uint32_t tileRows, uint32_t tileWidth);

// Additions: partial updates that leave no ghost.
//
// A partial refresh (update option 0xFF) drives only the pixels whose picture-memory bit
// (CMD_WRITE_RAM_BW) differs from their base-memory bit (CMD_WRITE_RAM_BASE); every other pixel
// keeps what the glass showed. These updates therefore write the new picture into the picture
// memory, refresh, and then write it into the base memory too, so that the base memory always
// equals the glass and a later update drives every pixel that changes. Start from a known glass:
// a full set-up and EPD_SetRAMValue_BaseMap (a full refresh that sets both memories). Each update
// begins with the reset pulse (it wakes the controller from deep sleep; both memories keep
// their contents), programs its own data entry mode, window and counters, and ends with the
// window and counters of a full set-up, so the frame writers may follow it directly.
//
// Coordinates are those of a frame: `firstRow` is a frame row (0 to PANEL_ROWS - 1, the same row
// order as the frame writers), `firstByte` a byte of the row (0 to PANEL_ROW_BYTES - 1).

// The frame bytes of rows `firstRow` to `firstRow + rowCount - 1`, bytes `firstByte` to
// `firstByte + byteCount - 1` of each row, taken from `frame` (a whole 4000-byte frame), with one
// partial refresh. Returns false and sends nothing when `frame` is null or the window is empty or
// reaches past the frame.
bool EPD_Display_Partial_Window(const uint8_t* frame, uint32_t firstByte, uint32_t firstRow,
                                uint32_t byteCount, uint32_t rowCount);
// The whole frame with one partial refresh; nothing when `frame` is null.
void EPD_Display_Partial(const uint8_t* frame);
