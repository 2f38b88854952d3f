// PNG through libpng's row interface: one row in memory at a time. Interlaced pictures are read
// pass by pass, each pass's rows handed on with their place in the picture, so they too need no
// more than a row. libpng reports errors by longjmp: the functions that call setjmp hold no C++
// object of their own, only the state they reach through a pointer.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "image_readers.h"
#include "luminance.h"
#include "png_limits.h"

namespace epd::picture {
namespace {

struct PngRead {
  std::FILE* file = nullptr;
  // The first bytes, read before libpng to check the size: signature, IHDR length and type, width
  // and height. libpng reads them again from here.
  uint8_t start[24] = {};
  std::size_t start_served = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImageSink* sink = nullptr;
  char error[200] = {};
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;
  int interlace = PNG_INTERLACE_NONE;
  std::vector<uint8_t> row;
  std::vector<float> grey;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->error, sizeof read->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  while (length > 0 && read->start_served < sizeof read->start) {
    *data++ = read->start[read->start_served++];
    length--;
  }
  if (length > 0 && std::fread(data, 1, length, read->file) != length) {
    png_error(png, "the file ends before the picture does");
  }
}

uint32_t big_endian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The grey levels of `count` pixels of `channels` 8-bit samples each (grey, grey and alpha, RGB,
// RGB and alpha).
void grey_of_row(const uint8_t* samples, int channels, uint32_t count, float* grey) {
  const auto& linear = srgb_to_linear_table();
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* pixel = samples + static_cast<std::size_t>(i) * channels;
    float level;
    if (channels <= 2) {
      level = linear[pixel[0]];
    } else {
      level = luminance_of(linear[pixel[0]], linear[pixel[1]], linear[pixel[2]]);
    }
    if (channels == 2 || channels == 4) level = over_white(level, pixel[channels - 1] / 255.0f);
    grey[i] = level;
  }
}

// Reads the header and sets the transformations up to 8-bit grey or RGB, with or without alpha.
// Returns false on a libpng error (in read->error).
bool read_header(PngRead* read) {
  if (setjmp(png_jmpbuf(read->png))) return false;
  png_read_info(read->png, read->info);
  read->width = png_get_image_width(read->png, read->info);
  read->height = png_get_image_height(read->png, read->info);
  read->interlace = png_get_interlace_type(read->png, read->info);
  png_set_expand(read->png);
  png_set_strip_16(read->png);
  png_read_update_info(read->png, read->info);
  read->channels = png_get_channels(read->png, read->info);
  return true;
}

// Reads every row of every pass into the sink, then the chunks after the picture.
bool read_rows(PngRead* read) {
  if (setjmp(png_jmpbuf(read->png))) return false;
  const int passes = read->interlace == PNG_INTERLACE_ADAM7 ? PNG_INTERLACE_ADAM7_PASSES : 1;
  for (int pass = 0; pass < passes; pass++) {
    uint32_t columns = read->width, rows = read->height;
    int first_column = 0, column_step = 1, first_row = 0, row_step = 1;
    if (passes > 1) {
      columns = PNG_PASS_COLS(read->width, pass);
      rows = PNG_PASS_ROWS(read->height, pass);
      first_column = PNG_PASS_START_COL(pass);
      column_step = PNG_PASS_COL_OFFSET(pass);
      first_row = PNG_PASS_START_ROW(pass);
      row_step = PNG_PASS_ROW_OFFSET(pass);
    }
    if (columns == 0) continue;  // libpng skips passes that hold no pixel
    for (uint32_t r = 0; r < rows; r++) {
      png_read_row(read->png, read->row.data(), nullptr);
      grey_of_row(read->row.data(), read->channels, columns, read->grey.data());
      read->sink->pixels(first_row + static_cast<int>(r) * row_step, first_column, column_step,
                         static_cast<int>(columns), read->grey.data());
    }
  }
  png_read_end(read->png, nullptr);
  return true;
}

}  // namespace

std::optional<std::string> read_png(std::FILE* file, ImageSink& sink, const ReadLimits& limits) {
  PngRead read;
  read.file = file;
  const std::size_t got = std::fread(read.start, 1, sizeof read.start, file);
  if (got < 8 || png_sig_cmp(read.start, 0, 8) != 0) {
    return std::string("not a PNG file (its signature is wrong)");
  }
  if (got < sizeof read.start) return std::string("truncated PNG: the file ends in its header");
  if (std::memcmp(read.start + 12, "IHDR", 4) != 0) {
    return std::string("corrupt PNG: it does not begin with its IHDR chunk");
  }
  if (auto refused =
          check_size("PNG", big_endian(read.start + 16), big_endian(read.start + 20), limits)) {
    return refused;
  }
  read.sink = &sink;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, on_error, on_warning);
  if (read.png == nullptr) return std::string("libpng could not be set up");
  read.info = png_create_info_struct(read.png);
  if (read.info == nullptr) {
    png_destroy_read_struct(&read.png, nullptr, nullptr);
    return std::string("libpng could not be set up");
  }
  png_set_read_fn(read.png, &read, read_bytes);
  epd::picture::bound_png_reading(read.png, static_cast<uint32_t>(limits.max_side));

  std::optional<std::string> result;
  if (!read_header(&read)) {
    result = std::string("truncated or corrupt PNG: ") + read.error;
  } else {
    read.row.resize(png_get_rowbytes(read.png, read.info));
    read.grey.resize(read.width);
    sink.begin(static_cast<int>(read.width), static_cast<int>(read.height));
    if (!read_rows(&read)) result = std::string("truncated or corrupt PNG: ") + read.error;
  }
  png_destroy_read_struct(&read.png, &read.info, nullptr);
  return result;
}

}  // namespace epd::picture
