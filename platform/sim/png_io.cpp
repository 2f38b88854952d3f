// PNG writing and reading through libpng. Calls libpng and the C library only.
#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace panel_sim {
namespace {

// The deleter drops fclose's result. That is enough for reading and for a write already given up,
// but write_whole closes a finished file by hand so that it sees a failure there.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A caller that does not want the reason passes nullptr, and the text is then dropped.
void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// libpng reports errors by longjmp; these keep the message and return to our setjmp.
void on_png_error(png_structp png, png_const_charp message) {
  // The pointer is the `message` given to png_create_write_struct or png_create_read_struct. That
  // string lives in write_whole or read_png, outside the frame the jump leaves, so its text is
  // still there afterwards.
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  // libpng requires that an error handler does not return; the jump lands at the setjmp in
  // write_file or read_file.
  png_longjmp(png, 1);
}
// Warnings are dropped and libpng carries on; without this handler it would print them on standard
// error.
void on_png_warning(png_structp, png_const_charp) {}

// Writes a `width` x `height` PNG of `bit_depth` and `colour_type` into `file`; `fill_row(y, row)`
// puts row y into `row`. No object with a destructor lives in this frame, where libpng's longjmp
// may land.
template <typename FillRow>
bool write_file(std::FILE* file, int width, int height, int bit_depth, int colour_type,
                std::span<png_byte> row, const FillRow& fill_row, std::string& message) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 when first called. An error in a later libpng call comes back here with a
  // nonzero value, so one branch cleans up for a missing info struct and for every failure below.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // The same buffer serves every row, so fill_row has to set all of its bytes or pixels of the
    // row before would show through.
    fill_row(y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes the PNG under a temporary name beside `path` and renames it into place.
template <typename FillRow>
bool write_whole(const std::string& path, int width, int height, int bit_depth, int colour_type,
                 std::size_t row_bytes, const FillRow& fill_row, std::string* error) {
  // The temporary lies in the same folder, so the rename stays on one file system and replaces an
  // older picture in one step. Until then `path` keeps its old content.
  const std::string temporary = path + ".part";
  std::string message;
  {
    File file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
      set_error(error, temporary + ": " + std::strerror(errno));
      return false;
    }
    std::vector<png_byte> row(row_bytes);
    // The flush comes before ferror because small writes may still sit in the C library's buffer.
    // If only the flush fails, libpng has left no message and the text becomes "write failed".
    if (!write_file(file.get(), width, height, bit_depth, colour_type, row, fill_row, message) ||
        std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
      file.reset();
      std::remove(temporary.c_str());
      set_error(error, path + ": " + (message.empty() ? "write failed" : message));
      return false;
    }
    // release() takes the handle from the unique_ptr, which would otherwise close it a second
    // time. The result counts: closing can report a write error that nothing showed before.
    if (std::fclose(file.release()) != 0) {
      std::remove(temporary.c_str());
      set_error(error, path + ": " + std::strerror(errno));
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The reason is taken before std::remove, which may change errno.
    set_error(error, path + ": " + std::strerror(errno));
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Stores one bit per pixel, 1 for white, with the leftmost pixel in the highest bit of its byte,
// as PNG orders them.
bool write_png(const std::string& path, const Picture& picture, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width * picture.height)) {
    set_error(error, "picture has no pixels");
    return false;
  }
  const auto pack_row = [&picture](int y, std::span<png_byte> row) {
    // The loop below only sets bits, and the buffer still holds the row before, so it is cleared
    // first. This also leaves the unused bits at the row's end at 0.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < picture.width; ++x) {
      // For x = 10 this is byte 1 and 0x80 >> 2 = 0x20, the third bit from the left.
      if (picture.white(x, y)) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
    }
  };
  // Rounds up to whole bytes: a width of 250 gives 257 / 8 = 32 bytes, the last one holding 2
  // pixels.
  return write_whole(path, picture.width, picture.height, 1, PNG_COLOR_TYPE_GRAY,
                     static_cast<std::size_t>((picture.width + 7) / 8), pack_row, error);
}

bool write_png_pixels(const std::string& path, int width, int height, int channels,
                      std::span<const uint8_t> pixels, std::string* error) {
  // The signs are tested before the casts, which would turn a negative size into a huge one. The
  // exact size match is what keeps copy_row inside `pixels`.
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(channels)) {
    set_error(error, path + ": the pixels do not make a picture of that size");
    return false;
  }
  const std::size_t row_bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  const auto copy_row = [&](int y, std::span<png_byte> row) {
    // Rows follow each other with no padding: at width 4 with 3 channels a row has 12 bytes, and
    // row 2 starts at byte 24.
    const auto first = pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes) * y;
    std::copy(first, first + static_cast<std::ptrdiff_t>(row_bytes), row.begin());
  };
  return write_whole(path, width, height, 8,
                     channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, row_bytes, copy_row,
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
  png_read_info(png, info);
  // Whatever the file holds, read it as 8-bit grey.
  png_set_expand(png);
  png_set_strip_16(png);
  // Also drops the alpha channel that png_set_expand makes out of a transparency chunk; the
  // colours are not blended with any background.
  png_set_strip_alpha(png);
  // Palette images carry the colour bit too, so they are turned to grey as well. The 1 asks for no
  // warning or error on coloured pixels, and the two -1 select libpng's default weights.
  if ((png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) != 0) {
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  }
  // Until this call the info struct describes the file; after it, the channels, depth and row size
  // are those of the converted rows, which the check and the buffer below rely on.
  png_read_update_info(png, info);
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  // The pixel loop takes one byte as one pixel, so anything but a single 8-bit channel is refused.
  if (png_get_channels(png, info) != 1 || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    message = "unexpected pixel format";
    return false;
  }
  picture = Picture(width, height);
  row.resize(png_get_rowbytes(png, info));
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    // Grey is cut in the middle: 127 becomes black, 128 white.
    for (int x = 0; x < width; ++x)
      picture.set(x, y, row[static_cast<std::size_t>(x)] >= 128);
  }
  // Reads on to the end of the PNG, so a file cut off after its last row still fails although its
  // pixels are all decoded.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// The message, picture and row buffer are declared here so that their destructors run even when
// libpng jumps inside read_file. A picture filled only in part is dropped with the error.
std::optional<Picture> read_png(const std::string& path, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    set_error(error, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string message;
  Picture picture;
  std::vector<png_byte> row;
  if (!read_file(file.get(), picture, row, message)) {
    set_error(error, path + ": " + message);
    return std::nullopt;
  }
  return picture;
}

// A row of white, black, white gives ".#." and a newline; the last row ends with a newline too.
std::string ascii_art(const Picture& picture) {
  std::string text;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x)
      text += picture.white(x, y) ? '.' : '#';
    text += '\n';
  }
  return text;
}

}  // namespace panel_sim
