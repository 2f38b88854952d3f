// PNG writing and reading through libpng. Calls libpng and the C library only.
#include "png_io.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "png_limits.h"
#include "whole_file.h"

namespace epd::picture {
namespace {

// Encodes pictures as PNG and reads PNGs back as one-bit pictures. The writers validate their
// input, then pass a lambda around write_file to in_memory, which collects the encoded bytes;
// those writing to a path go through write_whole, which stores the bytes only once encoding has
// succeeded. Reading runs from read_png into read_file, which converts to 8-bit grey and cuts at
// half. In both directions libpng's errors jump back into write_file or read_file, so the strings
// and vectors they use belong to their callers.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Callers may pass null when they do not want the reason.
void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// libpng reports errors by longjmp; these keep the message and return to our setjmp.
void on_png_error(png_structp png, png_const_charp message) {
  // This is the message string given when the png struct was created, so the text outlives the
  // jump.
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  // libpng requires its error handler not to return; this lands at the setjmp in write_file or
  // read_file.
  png_longjmp(png, 1);
}
// Warnings are dropped and the work goes on.
void on_png_warning(png_structp, png_const_charp) {}

// The rows of a picture as libpng takes them, `bit_depth` bits a pixel; a palette (when given)
// makes them indices into it; `quick` compresses for speed rather than size. No object with a
// destructor lives in this frame, where libpng's longjmp may land.
bool write_file(std::FILE* file, int width, int height, int bit_depth, int colour_type,
                const png_color* palette, int colours, const png_byte* rows, std::size_t row_bytes,
                std::string& message, bool quick = false) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  if (quick) {
    // The fastest level with the smallest match table: a 1-bit picture of the glass is mostly
    // long runs, which it still finds, for about half the default's work and a few more bytes.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_mem_level(png, 1);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(png, info, palette, colours);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, rows + static_cast<std::size_t>(y) * row_bytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The picture's rows packed a bit a pixel, most significant first, 1 white.
std::vector<png_byte> packed_rows(const Picture& picture) {
  // Rounded up to whole bytes: a width of 10 takes 2 bytes, and the 6 spare bits stay 0.
  const std::size_t row_bytes = static_cast<std::size_t>((picture.width + 7) / 8);
  std::vector<png_byte> rows(row_bytes * static_cast<std::size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.white(x, y)) {
        // Pixel x = 10 goes to byte 1 with mask 0x80 >> 2 = 0x20.
        rows[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<png_byte>(0x80 >> (x % 8));
      }
    }
  }
  return rows;
}

bool write_picture(std::FILE* file, const Picture& picture, std::string& message) {
  const std::vector<png_byte> rows = packed_rows(picture);
  // The row length must match the one packed_rows uses, since write_file steps through the rows by
  // it.
  return write_file(file, picture.width, picture.height, 1, PNG_COLOR_TYPE_GRAY, nullptr, 0,
                    rows.data(), static_cast<std::size_t>((picture.width + 7) / 8), message);
}

}  // namespace

namespace {

// What `write` (a call that writes a PNG into a stdio stream) writes, in memory.
template <typename Write>
std::optional<std::string> in_memory(Write write, std::string* error) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::string message;
  bool encoded = false;
  {
    // The inner block makes the stream close before bytes and size are used below.
    File file(open_memstream(&bytes, &size));
    if (!file) {
      set_error(error, std::string("cannot encode a picture: ") + std::strerror(errno));
      return std::nullopt;
    }
    // The flush brings out write errors that stdio's buffering would otherwise hide until the
    // close.
    encoded = write(file.get(), message) && std::fflush(file.get()) == 0;
  }  // closing the stream sets bytes and size for the last time
  std::optional<std::string> png;
  if (encoded) {
    // Built with an explicit length, because PNG data contains zero bytes.
    png.emplace(bytes, size);
  } else {
    // The message is empty when libpng raised no error of its own, for instance when the flush
    // failed.
    set_error(error, "cannot encode a picture: " + (message.empty() ? "write failed" : message));
  }
  // The buffer of open_memstream belongs to the caller, also after a failed encoding.
  std::free(bytes);
  return png;
}

// Writes the PNG that `write` makes to `path` whole (epd::write_file_whole).
template <typename Write>
bool write_whole(const std::string& path, Write write, std::string* error) {
  std::string message;
  // The PNG is complete in memory before the path is touched, so a failed encoding leaves an
  // existing file as it was.
  const std::optional<std::string> png = in_memory(write, &message);
  if (!png) {
    set_error(error, path + ": " + message);
    return false;
  }
  if (const auto problem = epd::write_file_whole(path, *png)) {
    set_error(error, *problem);
    return false;
  }
  return true;
}

}  // namespace

bool write_png(const std::string& path, const Picture& picture, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width * picture.height)) {
    set_error(error, "picture has no pixels");
    return false;
  }
  return write_whole(
      path,
      [&](std::FILE* file, std::string& message) { return write_picture(file, picture, message); },
      error);
}

bool write_png_pixels(const std::string& path, int width, int height, int channels,
                      std::span<const uint8_t> pixels, std::string* error) {
  // Signs and channels are tested before the casts to size_t. A 100 x 50 RGB picture must come
  // with exactly 15,000 bytes.
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(channels)) {
    set_error(error, path + ": the pixels do not make a picture of that size");
    return false;
  }
  const std::size_t row_bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  return write_whole(
      path,
      [&](std::FILE* file, std::string& message) {
        // At 8 bits a sample the caller's bytes already have libpng's row layout, so they are
        // written without repacking.
        return write_file(file, width, height, 8,
                          channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, nullptr, 0,
                          pixels.data(), row_bytes, message);
      },
      error);
}

std::optional<std::string> encode_png(const Picture& picture, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width * picture.height)) {
    set_error(error, "picture has no pixels");
    return std::nullopt;
  }
  return in_memory(
      [&](std::FILE* file, std::string& message) { return write_picture(file, picture, message); },
      error);
}

std::optional<std::string> encode_packed_png(int width, int height, std::span<const uint8_t> rows,
                                             std::size_t row_bytes, std::string* error) {
  if (width <= 0 || height <= 0 || row_bytes < static_cast<std::size_t>((width + 7) / 8) ||
      rows.size() != row_bytes * static_cast<std::size_t>(height)) {
    set_error(error, "picture has no pixels");
    return std::nullopt;
  }
  return in_memory(
      [&](std::FILE* file, std::string& message) {
        return write_file(file, width, height, 1, PNG_COLOR_TYPE_GRAY, nullptr, 0, rows.data(),
                          row_bytes, message, true);
      },
      error);
}

std::optional<std::string> encode_palette_png(int width, int height,
                                              const std::vector<uint8_t>& indices,
                                              const std::vector<Colour>& palette,
                                              std::string* error) {
  if (width <= 0 || height <= 0 ||
      indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      palette.empty() || palette.size() > 256) {
    set_error(error, "picture has no pixels or no palette");
    return std::nullopt;
  }
  // Each index must name an existing entry: a palette of 4 colours allows 0 to 3.
  for (uint8_t index : indices) {
    if (index >= palette.size()) {
      set_error(error, "picture uses a colour beyond its palette");
      return std::nullopt;
    }
  }
  std::vector<png_color> colours;
  for (const Colour& c : palette)
    colours.push_back(png_color{c.red, c.green, c.blue});
  return in_memory(
      [&](std::FILE* file, std::string& message) {
        // colours and indices live outside write_file's frame and stay valid for the whole
        // synchronous call.
        return write_file(file, width, height, 8, PNG_COLOR_TYPE_PALETTE, colours.data(),
                          static_cast<int>(colours.size()), indices.data(),
                          static_cast<std::size_t>(width), message);
      },
      error);
}

namespace {

// Reads the PNG in `file` into `picture`, a row at a time through `row`. As in write_file, no
// object with a destructor lives in this frame: libpng's longjmp may land here.
bool read_file(std::FILE* file, Picture& picture, std::vector<png_byte>& row,
               std::string& message) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (message.empty()) message = "not a PNG";
    return false;
  }
  png_init_io(png, file);
  // Set before png_read_info, so that the bounds are in place when the header is parsed.
  epd::picture::bound_png_reading(png, epd::picture::kLargestPngSide);
  png_read_info(png, info);
  // Whatever the file holds, read it as 8-bit grey.
  png_set_expand(png);
  png_set_strip_16(png);
  // Alpha is discarded, not blended: a fully transparent black pixel still reads as black.
  png_set_strip_alpha(png);
  // Palette images carry the colour bit too, so they are converted along with RGB; grey ones skip
  // this.
  if ((png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) != 0) {
    // The 1 converts coloured pixels without a warning or error, and the negative values select
    // libpng's default weights.
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  }
  // Must follow the transformations above and precede the queries below, which then describe the
  // converted rows rather than the stored ones.
  png_read_update_info(png, info);
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  // One 8-bit channel is what lets the loop below take row[x] as pixel x.
  if (png_get_channels(png, info) != 1 || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    message = "unexpected pixel format";
    return false;
  }
  picture = Picture(width, height);
  row.resize(png_get_rowbytes(png, info));
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < width; ++x)
      picture.set(x, y, row[static_cast<std::size_t>(x)] >= 128);
  }
  // Reads on to the end of the PNG, so an error after the last row still fails the read.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<Picture> read_png(const std::string& path, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    set_error(error, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // These three are owned here because a jump inside read_file would skip the destructors of its
  // own locals.
  std::string message;
  Picture picture;
  std::vector<png_byte> row;
  if (!read_file(file.get(), picture, row, message)) {
    set_error(error, path + ": " + message);
    return std::nullopt;
  }
  return picture;
}

// White prints as a dot and black as a hash, and every row ends in a line feed, so a 3 x 2 picture
// gives 8 characters.
std::string ascii_art(const Picture& picture) {
  std::string text;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x)
      text += picture.white(x, y) ? '.' : '#';
    text += '\n';
  }
  return text;
}

}  // namespace epd::picture
