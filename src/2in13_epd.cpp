#include "2in13_epd.h"

#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <array>
#include <cstdio>

namespace {

// The data bytes of the command sequences, each named after the field it sets.
constexpr uint8_t kGateLinesLow = static_cast<uint8_t>((PANEL_ROWS - 1) & 0xFF);  // lines less one
constexpr uint8_t kGateLinesHigh = static_cast<uint8_t>((PANEL_ROWS - 1) >> 8);
constexpr uint8_t kGateScanOrder = 0x00;  // first gate line first, no interlacing
constexpr uint8_t kDataEntryXUpYDown = 0x01;
constexpr uint8_t kFirstXByte = 0x00;
constexpr uint8_t kLastXByte = static_cast<uint8_t>(PANEL_ROW_BYTES - 1);
constexpr uint32_t kFirstRow = 0;
constexpr uint32_t kLastRow = PANEL_ROWS - 1;
constexpr uint8_t kNoHighByte = 0x00;     // a row number below 256 sent with a high byte of 0
constexpr uint8_t kBorderFull = 0x05;     // the full set-ups' border waveform
constexpr uint8_t kBorderPartial = 0x80;  // the partial updates' border waveform
constexpr uint8_t kTemperatureSensorInternal = 0x80;  // the controller's own sensor
constexpr uint8_t kUpdateControlRamNormal = 0x00;     // both memories used as written
constexpr uint8_t kUpdateControlSourceOutput = 0x80;  // the full set-up's source output setting
// Update options: one step a bit, from the top: enable clock, enable analog, load temperature,
// load waveform, display mode 2, display, disable analog, disable clock.
constexpr uint8_t kUpdateFull = 0xF7;             // every step but mode 2
constexpr uint8_t kUpdateFast = 0xC7;             // display with the waveform already loaded
constexpr uint8_t kUpdatePartial = 0xFF;          // every step: display mode 2
constexpr uint8_t kUpdateLoadTemperature = 0xB1;  // load the sensor's temperature and its waveform
constexpr uint8_t kUpdateLoadWaveform = 0x91;     // load the waveform of the written temperature
// The temperature written for the fast refresh: 100 degrees selects the controller's short
// waveform.
constexpr uint8_t kFastTemperatureLow = 0x64;
constexpr uint8_t kFastTemperatureHigh = 0x00;
constexpr uint8_t kDeepSleepKeepMemory = 0x01;
constexpr uint8_t kWhiteByte = 0xFF;

// Busy-loop units spent around the reset pulse, between the driver output bytes and after the deep
// sleep command.
constexpr uint32_t kResetDelayUnits = 10;
constexpr uint32_t kDriverOutputDelayUnits = 10;
constexpr uint32_t kDeepSleepDelayUnits = 100;

bool gpio_setup_succeeded = false;

// The first failure met since the last clearing, and whether sending stopped because of it.
uint32_t failure_met = EPD_FAILURE_NONE;
bool sending_stopped = false;

void note_failure(uint32_t failure) {
  if (failure_met == EPD_FAILURE_NONE) failure_met = failure;
  // A controller that did not finish, or that lost a byte, would misread whatever came next.
  if (failure != EPD_FAILURE_SETUP) sending_stopped = true;
}

// One byte in a chip-select frame of its own; DC settles while CS is low, before the clock runs.
void write_byte(uint8_t byte, int dcLevel) {
  if (sending_stopped) return;
  digitalWrite(PIN_CS, 1);
  digitalWrite(PIN_CS, 0);
  digitalWrite(PIN_DC, dcLevel);
  unsigned char buffer = byte;
  const int transferred = wiringPiSPIDataRW(SPI_CHANNEL, &buffer, 1);
  digitalWrite(PIN_CS, 1);
  if (transferred < 0) note_failure(EPD_FAILURE_TRANSFER);
}

void write_command(uint8_t command, uint8_t data) {
  Epaper_Write_Command(command);
  Epaper_Write_Data(data);
}

void write_command(uint8_t command, uint8_t first, uint8_t second) {
  write_command(command, first);
  Epaper_Write_Data(second);
}

uint8_t low_byte(uint32_t value) {
  return static_cast<uint8_t>(value & 0xFF);
}
uint8_t high_byte(uint32_t value) {
  return static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The reset pulse starts the controller afresh, and with it the driver's sending.
void reset_pulse() {
  sending_stopped = false;
  if (failure_met != EPD_FAILURE_SETUP) failure_met = EPD_FAILURE_NONE;
  digitalWrite(PIN_RST, 0);
  delay_xms(kResetDelayUnits);
  digitalWrite(PIN_RST, 1);
  delay_xms(kResetDelayUnits);
}

// The window and counters of a full set-up: every byte of every row, the first frame byte at X 0
// of row 249, rows filled downward.
void full_window() {
  write_command(CMD_RAM_X_WINDOW, kFirstXByte, kLastXByte);
  write_command(CMD_RAM_Y_WINDOW, low_byte(kLastRow), high_byte(kLastRow));
  Epaper_Write_Data(low_byte(kFirstRow));
  Epaper_Write_Data(high_byte(kFirstRow));
}

void full_counters() {
  write_command(CMD_RAM_X_COUNTER, kFirstXByte);
  write_command(CMD_RAM_Y_COUNTER, low_byte(kLastRow), high_byte(kLastRow));
}

// Gate lines, data entry, window, border: steps shared by both full set-ups.
void full_setup_geometry() {
  Epaper_Write_Command(CMD_DRIVER_OUTPUT);
  delay_xms(kDriverOutputDelayUnits);
  Epaper_Write_Data(kGateLinesLow);
  delay_xms(kDriverOutputDelayUnits);
  Epaper_Write_Data(kGateLinesHigh);
  delay_xms(kDriverOutputDelayUnits);
  Epaper_Write_Data(kGateScanOrder);

  write_command(CMD_DATA_ENTRY_MODE, kDataEntryXUpYDown);
  full_window();
  write_command(CMD_BORDER, kBorderFull);
}

void full_setup(bool withUpdateOptions) {
  reset_pulse();
  Epaper_READBUSY();
  Epaper_Write_Command(CMD_SW_RESET);
  Epaper_READBUSY();
  full_setup_geometry();
  if (withUpdateOptions) {
    write_command(CMD_UPDATE_CTRL1, kUpdateControlRamNormal, kUpdateControlSourceOutput);
  }
  write_command(CMD_TEMP_SENSOR, kTemperatureSensorInternal);
  full_counters();
  Epaper_READBUSY();
}

void update(uint8_t option) {
  write_command(CMD_UPDATE_CTRL2, option);
  Epaper_Write_Command(CMD_MASTER_ACTIVATE);
  Epaper_READBUSY();
}

// The frame loop: `rowCount` rows of `byteCount` bytes after `command`, each row `rowStride` bytes
// after the one before in `source` (0 sends the same row every time).
void write_rows(uint8_t command, const uint8_t* source, uint32_t rowStride, uint32_t byteCount,
                uint32_t rowCount) {
  Epaper_Write_Command(command);
  for (uint32_t row = 0; row < rowCount; row++) {
    for (uint32_t byte = 0; byte < byteCount; byte++) {
      Epaper_Write_Data(source[row * rowStride + byte]);
    }
  }
}

void write_frame(uint8_t command, const uint8_t* frame) {
  write_rows(command, frame, PANEL_ROW_BYTES, PANEL_ROW_BYTES, PANEL_ROWS);
}

// A row number as two data bytes, low byte first; `splitOn` decides whether the high byte is
// taken from the value or sent as 0 (and the low byte is then the value cut to 8 bits).
void write_row(uint32_t value, uint32_t splitOn) {
  if (splitOn > 255) {
    Epaper_Write_Data(static_cast<uint8_t>(value % 256));
    Epaper_Write_Data(static_cast<uint8_t>(value / 256));
  } else {
    Epaper_Write_Data(static_cast<uint8_t>(value));
    Epaper_Write_Data(kNoHighByte);
  }
}

void partial_opening() {
  reset_pulse();
  write_command(CMD_BORDER, kBorderPartial);
}

// A window of the partial operations; X bytes and rows are cut to 8 bits as they go out.
void partial_window(uint32_t x, uint32_t firstRow, uint32_t firstRowSplitOn, uint32_t lastRow,
                    const uint8_t* tile, uint32_t tileRows, uint32_t tileWidth) {
  const uint8_t firstX = static_cast<uint8_t>(x / 8);
  const uint8_t lastX = static_cast<uint8_t>(x / 8 + tileWidth / 8 - 1);
  const uint32_t byteCount = tileRows * tileWidth / 8;

  write_command(CMD_RAM_X_WINDOW, firstX, lastX);

  Epaper_Write_Command(CMD_RAM_Y_WINDOW);
  write_row(firstRow, firstRowSplitOn);
  write_row(lastRow, lastRow);

  write_command(CMD_RAM_X_COUNTER, firstX);

  Epaper_Write_Command(CMD_RAM_Y_COUNTER);
  write_row(firstRow, firstRowSplitOn);

  write_rows(CMD_WRITE_RAM_BW, tile, 0, byteCount, 1);
}

// The counters at the first byte of a window in frame coordinates (memory row kLastRow - frame
// row).
void window_counters(uint32_t firstByte, uint32_t firstRow) {
  write_command(CMD_RAM_X_COUNTER, static_cast<uint8_t>(firstByte));
  write_command(CMD_RAM_Y_COUNTER, low_byte(kLastRow - firstRow), high_byte(kLastRow - firstRow));
}

}  // namespace

void EPD_GPIO_Init() {
  puts("Init gpio for wiringpi\r");
  failure_met = EPD_FAILURE_NONE;
  sending_stopped = false;
  gpio_setup_succeeded = wiringPiSetup() >= 0;
  if (!gpio_setup_succeeded) {
    puts("wiringPi lib init failed! \r");
    note_failure(EPD_FAILURE_SETUP);
  }
  pinMode(PIN_CS, OUTPUT);
  pinMode(PIN_RST, OUTPUT);
  pinMode(PIN_DC, OUTPUT);
  pinMode(PIN_BUSY, INPUT);
  pullUpDnControl(PIN_BUSY, PUD_DOWN);
  wiringPiSPISetup(SPI_CHANNEL, SPI_CLOCK_HZ);
}

bool EPD_GPIO_Init_Succeeded() {
  return gpio_setup_succeeded;
}

uint32_t EPD_Failure() {
  return failure_met;
}

const char* EPD_Failure_Text(uint32_t failure) {
  switch (failure) {
    case EPD_FAILURE_NONE:
      return "no failure";
    case EPD_FAILURE_SETUP:
      return "the GPIO library could not be set up";
    case EPD_FAILURE_BUSY_TIMEOUT:
      return "the panel stayed busy past the wait's limit (check the panel's wiring and power)";
    case EPD_FAILURE_TRANSFER:
      return "an SPI transfer to the panel failed";
    default:
      return "unknown panel failure";
  }
}

// The test, benchmark and fuzz builds of the driver define EPD_REPLACEABLE_BUSY_LOOP, so that a
// recorder of the delays (testing/busy_loop_recorder.cpp) can stand in for this count-down.
#ifdef EPD_REPLACEABLE_BUSY_LOOP
__attribute__((weak))
#endif
void delay_xms(uint32_t xms) {
  while (xms-- != 0) {
    // volatile: the count-down is the delay itself and must not be dropped as code without effect.
    volatile uint32_t count = BUSY_LOOP_UNIT_COUNT;
    for (;;) {
      const uint32_t tested = count;
      count = tested - 1;
      if (tested == 0) break;
    }
  }
}

void Epaper_READBUSY() {
  if (sending_stopped) return;
  if (digitalRead(PIN_BUSY) == 0) return;
  const unsigned int start = millis();
  uint32_t reads = 0;
  while (digitalRead(PIN_BUSY) != 0) {
    // The clock is looked at every 256 reads only; a read itself is what paces the loop.
    if ((++reads & 0xFF) == 0 && millis() - start >= BUSY_WAIT_LIMIT_MS) {
      fprintf(stderr,
              "EPD busy wait: the busy line is still high after %u ms; giving up "
              "(check the panel's wiring and power)\n",
              BUSY_WAIT_LIMIT_MS);
      note_failure(EPD_FAILURE_BUSY_TIMEOUT);
      return;
    }
  }
}

void Epaper_Write_Command(uint8_t command) {
  write_byte(command, 0);
}

void Epaper_Write_Data(uint8_t data) {
  write_byte(data, 1);
}

void EPD_HW_Init() {
  full_setup(true);
}

void EPD_HW_Init_GUI() {
  full_setup(false);
}

void EPD_HW_Init_Fast() {
  reset_pulse();
  Epaper_Write_Command(CMD_SW_RESET);
  Epaper_READBUSY();

  // The software reset leaves the data entry mode at X up then Y up and the counters at row 0; a
  // frame written so would show mirrored against the full path. The same mode, window and
  // counters as a full set-up make the fast path show frames the same way round.
  write_command(CMD_DATA_ENTRY_MODE, kDataEntryXUpYDown);
  full_window();
  full_counters();

  write_command(CMD_TEMP_SENSOR, kTemperatureSensorInternal);
  update(kUpdateLoadTemperature);
  write_command(CMD_TEMP_WRITE, kFastTemperatureLow, kFastTemperatureHigh);
  update(kUpdateLoadWaveform);
}

void EPD_Update() {
  update(kUpdateFull);
}

void EPD_Update_Fast() {
  update(kUpdateFast);
}

void EPD_Part_Update() {
  update(kUpdatePartial);
}

// A null frame reads nothing: the writers then send nothing and refresh nothing.
void EPD_Display(const uint8_t* frame) {
  if (frame == nullptr) return;
  write_frame(CMD_WRITE_RAM_BW, frame);
  EPD_Update();
}

void EPD_WhiteScreen_ALL(const uint8_t* frame) {
  EPD_Display(frame);
}

void EPD_WhiteScreen_ALL_Fast(const uint8_t* frame) {
  if (frame == nullptr) return;
  write_frame(CMD_WRITE_RAM_BW, frame);
  EPD_Update_Fast();
}

void EPD_SetRAMValue_BaseMap(const uint8_t* frame) {
  if (frame == nullptr) return;
  write_frame(CMD_WRITE_RAM_BW, frame);
  write_frame(CMD_WRITE_RAM_BASE, frame);
  EPD_Update();
}

void EPD_WhiteScreen_White() {
  static constexpr std::array<uint8_t, PANEL_ROW_BYTES> kWhiteRow = [] {
    std::array<uint8_t, PANEL_ROW_BYTES> row{};
    row.fill(kWhiteByte);
    return row;
  }();
  write_rows(CMD_WRITE_RAM_BW, kWhiteRow.data(), 0, PANEL_ROW_BYTES, PANEL_ROWS);
  EPD_Update();
}

void EPD_DeepSleep() {
  write_command(CMD_DEEP_SLEEP, kDeepSleepKeepMemory);
  delay_xms(kDeepSleepDelayUnits);
}

// A null tile reads nothing: the partial operations then send nothing and refresh nothing.
void EPD_Dis_Part(uint32_t xStart, uint32_t yStart, const uint8_t* tileData, uint32_t tileRows,
                  uint32_t tileWidth) {
  if (tileData == nullptr) return;
  partial_opening();
  partial_window(xStart, yStart, yStart, yStart + tileRows - 1, tileData, tileRows, tileWidth);
  EPD_Part_Update();
}

void EPD_Dis_Part_myself(uint32_t xStart1, uint32_t yStart1, const uint8_t* tileData1,
                         uint32_t xStart2, uint32_t yStart2, const uint8_t* tileData2,
                         uint32_t xStart3, uint32_t yStart3, const uint8_t* tileData3,
                         uint32_t xStart4, uint32_t yStart4, const uint8_t* tileData4,
                         uint32_t xStart5, uint32_t yStart5, const uint8_t* tileData5,
                         uint32_t tileRows, uint32_t tileWidth) {
  const uint32_t xs[5] = {xStart1, xStart2, xStart3, xStart4, xStart5};
  const uint32_t ys[5] = {yStart1, yStart2, yStart3, yStart4, yStart5};
  const uint8_t* tiles[5] = {tileData1, tileData2, tileData3, tileData4, tileData5};
  for (const uint8_t* tile : tiles) {
    if (tile == nullptr) return;
  }
  partial_opening();
  for (int i = 0; i < 5; i++) {
    // The window starts one row above its y argument and is one row taller than the tile, so its
    // last row keeps what the picture memory held.
    partial_window(xs[i], ys[i] - 1, ys[i], ys[i] + tileRows - 1, tiles[i], tileRows, tileWidth);
  }
  EPD_Part_Update();
}

bool EPD_Display_Partial_Window(const uint8_t* frame, uint32_t firstByte, uint32_t firstRow,
                                uint32_t byteCount, uint32_t rowCount) {
  if (frame == nullptr || byteCount == 0 || rowCount == 0) return false;
  if (firstByte >= PANEL_ROW_BYTES || byteCount > PANEL_ROW_BYTES - firstByte) return false;
  if (firstRow >= PANEL_ROWS || rowCount > PANEL_ROWS - firstRow) return false;
  const uint32_t lastByte = firstByte + byteCount - 1;
  const uint32_t lastRow = firstRow + rowCount - 1;
  const uint8_t* first = frame + firstRow * PANEL_ROW_BYTES + firstByte;

  reset_pulse();
  Epaper_READBUSY();
  write_command(CMD_BORDER, kBorderPartial);
  write_command(CMD_DATA_ENTRY_MODE, kDataEntryXUpYDown);
  write_command(CMD_RAM_X_WINDOW, static_cast<uint8_t>(firstByte), static_cast<uint8_t>(lastByte));
  write_command(CMD_RAM_Y_WINDOW, low_byte(kLastRow - firstRow), high_byte(kLastRow - firstRow));
  Epaper_Write_Data(low_byte(kLastRow - lastRow));
  Epaper_Write_Data(high_byte(kLastRow - lastRow));

  window_counters(firstByte, firstRow);
  write_rows(CMD_WRITE_RAM_BW, first, PANEL_ROW_BYTES, byteCount, rowCount);
  EPD_Part_Update();
  // The glass now shows the window: the base memory takes it too.
  window_counters(firstByte, firstRow);
  write_rows(CMD_WRITE_RAM_BASE, first, PANEL_ROW_BYTES, byteCount, rowCount);

  full_window();
  full_counters();
  return true;
}

void EPD_Display_Partial(const uint8_t* frame) {
  EPD_Display_Partial_Window(frame, 0, 0, PANEL_ROW_BYTES, PANEL_ROWS);
}
