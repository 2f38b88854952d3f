// The signals that ask a program to stop (SIGINT, SIGTERM, SIGHUP), turned into a request the
// program looks at between two panel operations, so that the operation under way always ends and
// the controller is put to sleep before the program ends. Needs POSIX and the standard library.
#pragma once

namespace epd {

// From now on SIGINT, SIGTERM and SIGHUP only note a stop request (the first of them is kept);
// the actions they had before are kept for end_by_stop_signal. One the program was started
// ignoring (SIGHUP under nohup) stays ignored. Call it after the GPIO library is
// set up, so that what its backend does on those signals (send pending bytes) is what they do in
// the end.
void catch_stop_signals();

// Whether one of the three signals came since catch_stop_signals.
bool stop_requested();

// The signal that asked for the stop, 0 when none came.
int stop_signal();

// Waits, without using the processor, until a stop is requested; returns at once when one was.
void wait_for_stop_request();

// Gives the three signals back the actions they had before catch_stop_signals and ends the
// process by the signal that asked for the stop, as it would have ended at once without
// catch_stop_signals (a shell reports 128 + its number). Returns only when no stop was asked.
void end_by_stop_signal();

}  // namespace epd
