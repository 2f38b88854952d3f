// The choice of reader by a file's first byte, and the size check the readers share.
#include "image_readers.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace epd::picture {

// Chooses a picture decoder from a file's first byte and holds the size test the decoders share.
// read_image peeks at that byte, puts it back, and passes the stream, sink and limits on; the
// decoder's answer is returned unchanged. In both functions a string means refusal and an empty
// optional means success.
std::optional<std::string> check_size(const char* format, int64_t width, int64_t height,
                                      const ReadLimits& limits) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width <= 0 || height <= 0)
    return std::string(format) + " picture of zero size (" + size + ")";
  // The sides are tested first, so the 64-bit product cannot overflow. With the default limits
  // 30,000 x 20,000 passes the side test but fails on its 600,000,000 pixels.
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    return std::string(format) + " picture too large: " + size + " (at most " +
           std::to_string(limits.max_side) + " pixels a side and " +
           std::to_string(limits.max_pixels) + " pixels in all)";
  }
  return std::nullopt;
}

std::optional<std::string> read_image(std::FILE* file, ImageSink& sink, const ReadLimits& limits) {
  const int first = std::getc(file);
  if (first == EOF && std::ferror(file)) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  if (first == EOF) return std::string("empty file, not a picture");
  // The chosen reader expects an unread file, signature included.
  std::ungetc(first, file);
  switch (first) {
    case 0x89:
      return read_png(file, sink, limits);
    case 0xFF:
      return read_jpeg(file, sink, limits);
    case 'P':
      return read_pnm(file, sink, limits);
    default:
      return std::string("not a picture this tool reads (PNG, JPEG, PBM or PGM)");
  }
}

}  // namespace epd::picture
