#include "2in13_epd.h"

#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cstdio>

namespace {

// One byte in a chip-select frame of its own; DC settles while CS is low, before the clock runs.
void write_byte(uint8_t byte, int dcLevel) {
  digitalWrite(PIN_CS, 1);
  digitalWrite(PIN_CS, 0);
  digitalWrite(PIN_DC, dcLevel);
  unsigned char buffer = byte;
  wiringPiSPIDataRW(SPI_CHANNEL, &buffer, 1);
  digitalWrite(PIN_CS, 1);
}

void reset_pulse() {
  digitalWrite(PIN_RST, 0);
  delay_xms(10);
  digitalWrite(PIN_RST, 1);
  delay_xms(10);
}

// Gate lines, data entry, window, border: steps shared by both full set-ups.
void full_setup_geometry() {
  Epaper_Write_Command(CMD_DRIVER_OUTPUT);
  delay_xms(10);
  Epaper_Write_Data(0xF9);
  delay_xms(10);
  Epaper_Write_Data(0x00);
  delay_xms(10);
  Epaper_Write_Data(0x00);

  Epaper_Write_Command(CMD_DATA_ENTRY_MODE);
  Epaper_Write_Data(0x01);

  Epaper_Write_Command(CMD_RAM_X_WINDOW);
  Epaper_Write_Data(0x00);
  Epaper_Write_Data(0x0F);

  Epaper_Write_Command(CMD_RAM_Y_WINDOW);
  Epaper_Write_Data(0xF9);
  Epaper_Write_Data(0x00);
  Epaper_Write_Data(0x00);
  Epaper_Write_Data(0x00);

  Epaper_Write_Command(CMD_BORDER);
  Epaper_Write_Data(0x05);
}

void full_setup_counters() {
  Epaper_Write_Command(CMD_TEMP_SENSOR);
  Epaper_Write_Data(0x80);

  Epaper_Write_Command(CMD_RAM_X_COUNTER);
  Epaper_Write_Data(0x00);

  Epaper_Write_Command(CMD_RAM_Y_COUNTER);
  Epaper_Write_Data(0xF9);
  Epaper_Write_Data(0x00);
}

void full_setup(bool withUpdateOptions) {
  reset_pulse();
  Epaper_READBUSY();
  Epaper_Write_Command(CMD_SW_RESET);
  Epaper_READBUSY();
  full_setup_geometry();
  if (withUpdateOptions) {
    Epaper_Write_Command(CMD_UPDATE_CTRL1);
    Epaper_Write_Data(0x00);
    Epaper_Write_Data(0x80);
  }
  full_setup_counters();
  Epaper_READBUSY();
}

void update(uint8_t option) {
  Epaper_Write_Command(CMD_UPDATE_CTRL2);
  Epaper_Write_Data(option);
  Epaper_Write_Command(CMD_MASTER_ACTIVATE);
  Epaper_READBUSY();
}

void write_frame(uint8_t command, const uint8_t* frame) {
  Epaper_Write_Command(command);
  for (uint32_t i = 0; i < PANEL_FRAME_BYTES; i++) Epaper_Write_Data(frame[i]);
}

// A row number as two data bytes, low byte first; `splitOn` decides whether the high byte is
// taken from the value or sent as 0.
void write_row(uint32_t value, uint32_t splitOn) {
  if (splitOn > 255) {
    Epaper_Write_Data(value % 256);
    Epaper_Write_Data(value / 256);
  } else {
    Epaper_Write_Data(value);
    Epaper_Write_Data(0x00);
  }
}

void partial_opening() {
  reset_pulse();
  Epaper_Write_Command(CMD_BORDER);
  Epaper_Write_Data(0x80);
}

void partial_window(uint32_t x, uint32_t firstRow, uint32_t firstRowSplitOn, uint32_t lastRow,
                    const uint8_t* tile, uint32_t tileRows, uint32_t tileWidth) {
  const uint32_t firstX = x / 8;
  const uint32_t lastX = x / 8 + tileWidth / 8 - 1;
  const uint32_t byteCount = tileRows * tileWidth / 8;

  Epaper_Write_Command(CMD_RAM_X_WINDOW);
  Epaper_Write_Data(firstX);
  Epaper_Write_Data(lastX);

  Epaper_Write_Command(CMD_RAM_Y_WINDOW);
  write_row(firstRow, firstRowSplitOn);
  write_row(lastRow, lastRow);

  Epaper_Write_Command(CMD_RAM_X_COUNTER);
  Epaper_Write_Data(firstX);

  Epaper_Write_Command(CMD_RAM_Y_COUNTER);
  write_row(firstRow, firstRowSplitOn);

  Epaper_Write_Command(CMD_WRITE_RAM_BW);
  for (uint32_t i = 0; i < byteCount; i++) Epaper_Write_Data(tile[i]);
}

}  // namespace

void EPD_GPIO_Init() {
  puts("Init gpio for wiringpi\r");
  if (wiringPiSetup() < 0) puts("wiringPi lib init failed! \r");
  pinMode(PIN_CS, OUTPUT);
  pinMode(PIN_RST, OUTPUT);
  pinMode(PIN_DC, OUTPUT);
  pinMode(PIN_BUSY, INPUT);
  pullUpDnControl(PIN_BUSY, PUD_DOWN);
  wiringPiSPISetup(SPI_CHANNEL, SPI_CLOCK_HZ);
}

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
  if (digitalRead(PIN_BUSY) == 0) return;
  const unsigned int start = millis();
  uint32_t reads = 0;
  while (digitalRead(PIN_BUSY) != 0) {
    // The clock is looked at every 256 reads only; a read itself is what paces the loop.
    if ((++reads & 0xFF) == 0 && millis() - start >= BUSY_WAIT_LIMIT_MS) {
      fprintf(stderr, "EPD busy wait: the busy line is still high after %u ms; giving up "
              "(check the panel's wiring and power)\n", BUSY_WAIT_LIMIT_MS);
      return;
    }
  }
}

void Epaper_Write_Command(uint8_t command) { write_byte(command, 0); }

void Epaper_Write_Data(uint8_t data) { write_byte(data, 1); }

void EPD_HW_Init() { full_setup(true); }

void EPD_HW_Init_GUI() { full_setup(false); }

void EPD_HW_Init_Fast() {
  reset_pulse();
  Epaper_Write_Command(CMD_SW_RESET);
  Epaper_READBUSY();

  Epaper_Write_Command(CMD_TEMP_SENSOR);
  Epaper_Write_Data(0x80);

  Epaper_Write_Command(CMD_UPDATE_CTRL2);
  Epaper_Write_Data(0xB1);
  Epaper_Write_Command(CMD_MASTER_ACTIVATE);
  Epaper_READBUSY();

  Epaper_Write_Command(CMD_TEMP_WRITE);
  Epaper_Write_Data(0x64);
  Epaper_Write_Data(0x00);

  Epaper_Write_Command(CMD_UPDATE_CTRL2);
  Epaper_Write_Data(0x91);
  Epaper_Write_Command(CMD_MASTER_ACTIVATE);
  Epaper_READBUSY();
}

void EPD_Update() { update(0xF7); }

void EPD_Update_Fast() { update(0xC7); }

void EPD_Part_Update() { update(0xFF); }

void EPD_Display(const uint8_t* frame) {
  Epaper_Write_Command(CMD_WRITE_RAM_BW);
  for (uint32_t row = 0; row < PANEL_ROWS; row++) {
    for (uint32_t byte = 0; byte < PANEL_ROW_BYTES; byte++) {
      Epaper_Write_Data(frame[row * PANEL_ROW_BYTES + byte]);
    }
  }
  EPD_Update();
}

void EPD_WhiteScreen_ALL(const uint8_t* frame) {
  write_frame(CMD_WRITE_RAM_BW, frame);
  EPD_Update();
}

void EPD_WhiteScreen_ALL_Fast(const uint8_t* frame) {
  write_frame(CMD_WRITE_RAM_BW, frame);
  EPD_Update_Fast();
}

void EPD_SetRAMValue_BaseMap(const uint8_t* frame) {
  write_frame(CMD_WRITE_RAM_BW, frame);
  write_frame(CMD_WRITE_RAM_BASE, frame);
  EPD_Update();
}

void EPD_WhiteScreen_White() {
  Epaper_Write_Command(CMD_WRITE_RAM_BW);
  for (uint32_t row = 0; row < PANEL_ROWS; row++) {
    for (uint32_t byte = 0; byte < PANEL_ROW_BYTES; byte++) Epaper_Write_Data(0xFF);
  }
  EPD_Update();
}

void EPD_DeepSleep() {
  Epaper_Write_Command(CMD_DEEP_SLEEP);
  Epaper_Write_Data(0x01);
  delay_xms(100);
}

void EPD_Dis_Part(uint32_t xStart, uint32_t yStart, const uint8_t* tileData, uint32_t tileRows,
                  uint32_t tileWidth) {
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
  partial_opening();
  for (int i = 0; i < 5; i++) {
    // The window starts one row above its y argument and is one row taller than the tile, so its
    // last row keeps what the image memory held.
    partial_window(xs[i], ys[i] - 1, ys[i], ys[i] + tileRows - 1, tiles[i], tileRows, tileWidth);
  }
  EPD_Part_Update();
}
