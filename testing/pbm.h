// Raw 1-bit pictures as PBM files (P4): the committed golden pictures of the tests. PBM's bit 1 is
// black, the opposite sense to the frame buffer; the Picture keeps 1 for white.
#pragma once

#include <optional>
#include <string>

#include "png_io.h"

namespace pbm {

// Reads the P4 file at `path`; nothing when it is missing or malformed.
std::optional<panel_sim::Picture> read(const std::string& path);
// Writes `picture` to `path` as P4. Returns false on failure.
bool write(const std::string& path, const panel_sim::Picture& picture);

// A picture of the differences between `want` and `got` (of one size): black where they differ.
panel_sim::Picture difference(const panel_sim::Picture& want, const panel_sim::Picture& got);

}  // namespace pbm
