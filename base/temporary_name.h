// The one suffix of the simulator's files while they are being written: a file is written as
// NAME + kTemporarySuffix and renamed to NAME once whole. Tests look for leftovers under it.
#pragma once

namespace epd {

inline constexpr const char kTemporarySuffix[] = ".part";

}  // namespace epd
