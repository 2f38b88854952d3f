// The GPIO calls that the panel driver and the demo make, declared for the backends of platform/:
// the panel simulator (sim) and the kernel-interface backend (linux). A build against the installed
// GPIO library (EPD_PLATFORM=wiringpi) uses that library's own header instead of this one.
// Pin numbers are the library's own numbering (0 is GPIO17, 5 is GPIO24, 6 is GPIO25, 10 is CE0).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Pin modes, levels and pull settings, with the library's values.
enum { INPUT = 0, OUTPUT = 1 };
enum { LOW = 0, HIGH = 1 };
enum { PUD_OFF = 0, PUD_DOWN = 1, PUD_UP = 2 };

// Sets up the library in its own pin numbering. Returns 0 on success, a negative value on failure.
int wiringPiSetup(void);
// Makes `pin` an input (`mode` INPUT) or an output (`mode` OUTPUT).
void pinMode(int pin, int mode);
// Switches the pull resistor of input `pin`: PUD_OFF, PUD_DOWN or PUD_UP.
void pullUpDnControl(int pin, int pud);
// Drives output `pin` to `value`: LOW (0) or HIGH (any other value), at once.
void digitalWrite(int pin, int value);
// Returns the present level of `pin`: 0 for low, non-zero for high.
int digitalRead(int pin);
// Returns after at least `ms` milliseconds.
void delay(unsigned int ms);
// Returns the milliseconds since wiringPiSetup; wraps after about 49 days.
unsigned int millis(void);

#ifdef __cplusplus
}
#endif
