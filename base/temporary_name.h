// The one suffix of a file while it is being written: the simulator writes NAME + kTemporarySuffix,
// epd::write_file_whole a name of its own ending in it, and both rename it once whole. Tests look
// for leftovers under it.
#pragma once

namespace epd {

inline constexpr const char kTemporarySuffix[] = ".part";

}  // namespace epd
