// The SPI calls that the panel driver makes, declared for the backends of platform/ (see
// wiringPi.h).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens SPI `channel` (0 or 1) with a clock of `speed` Hz in mode 0. Returns a file descriptor
// (zero or more) on success, -1 on failure.
int wiringPiSPISetup(int channel, int speed);
// Sends the `len` bytes at `data` on `channel` and returns when the transfer is over; the bytes
// clocked in replace those at `data`. Returns `len`, or -1 when the transfer failed.
int wiringPiSPIDataRW(int channel, unsigned char* data, int len);

#ifdef __cplusplus
}
#endif
