// The bounds every reader of outside PNG files sets on libpng before it reads a chunk. Calls
// libpng only.
#pragma once

#include <png.h>

#include <cstdint>

namespace epd::picture {

// The largest side of a PNG picture any reader takes on.
inline constexpr uint32_t kLargestPngSide = 32768;
// The largest chunk libpng may allocate memory for: the chunks read are IHDR, PLTE (768 bytes) and
// tRNS (256 bytes); the picture data (IDAT) is inflated through a buffer of libpng's own.
inline constexpr png_alloc_size_t kLargestChunkBytes = 64 * 1024;
// How many chunks libpng keeps in memory at most (none is kept: they are all skipped).
inline constexpr png_uint_32 kMostCachedChunks = 32;

// Sets libpng's limits on `png` (a read struct): pictures at most `largestSide` pixels across and
// down; no chunk above kLargestChunkBytes allocated; and every ancillary chunk but tRNS, the
// known ones (text, palettes suggested, calibrations, profiles...) as much as the unknown ones,
// skipped unread: libpng reads such a chunk through a small buffer of its own and checks its CRC,
// but allocates nothing for it, whatever length it declares. Without this, a 41-byte file whose
// tEXt chunk declares 2 GB makes libpng allocate and zero 2 GB before it finds the file too
// short.
inline void bound_png_reading(png_structp png, uint32_t largestSide) {
  png_set_user_limits(png, largestSide, largestSide);
  png_set_chunk_malloc_max(png, kLargestChunkBytes);
  png_set_chunk_cache_max(png, kMostCachedChunks);
  // A negative count: every chunk libpng knows but IHDR, PLTE, tRNS, IDAT and IEND, and every
  // unknown one.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

}  // namespace epd::picture
