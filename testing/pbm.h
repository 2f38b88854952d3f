// Raw 1-bit pictures as PBM files (P4): the committed golden pictures of the tests. PBM's bit 1 is
// black, the opposite sense to the frame buffer; the Picture keeps 1 for white.
#pragma once

#include <optional>
#include <string>

#include "png_io.h"

namespace epd::testing::pbm {

// Reads the P4 file at `path`; nothing when it is missing or malformed.
std::optional<epd::picture::Picture> read(const std::string& path);
// Writes `picture` to `path` as P4. Returns false on failure.
bool write(const std::string& path, const epd::picture::Picture& picture);

// A picture of the differences between `want` and `got` (of one size): black where they differ.
epd::picture::Picture difference(const epd::picture::Picture& want,
                                 const epd::picture::Picture& got);

}  // namespace epd::testing::pbm
