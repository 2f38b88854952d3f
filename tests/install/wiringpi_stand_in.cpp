// A stand-in for the installed GPIO library, built over our own declarations of its calls
// (platform/include), so that the build against an installed library (EPD_PLATFORM=wiringpi) can be
// configured, built, installed and used here. It behaves as the library does on a machine without
// the Pi's GPIO: setting it up fails, and so does every SPI call; the rest does nothing.
#include "wiringPi.h"
#include "wiringPiSPI.h"

int wiringPiSetup(void) {
  return -1;
}
void pinMode(int, int) {}
void pullUpDnControl(int, int) {}
void digitalWrite(int, int) {}
int digitalRead(int) {
  return 0;
}
void delay(unsigned int) {}
unsigned int millis(void) {
  return 0;
}
int wiringPiSPISetup(int, int) {
  return -1;
}
int wiringPiSPIDataRW(int, unsigned char*, int) {
  return -1;
}
