// Writing the synthetic picture files. libpng and libjpeg report errors by longjmp: the functions
// that call setjmp reach their state through a pointer and hold no C++ object of their own.
#include "panel_picture_files.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

namespace epd::testing::picture_files {
namespace {

// What one PNG is written from: its header, its rows (each asked for as it is written, once per
// pass of the interlacing), and where it goes: `file`, or `bytes` when there is none.
struct PngEncoding {
  int width = 0;
  int height = 0;
  int bit_depth = 8;
  int colour_type = PNG_COLOR_TYPE_GRAY;
  bool interlaced = false;
  int compression = -1;  // zlib's level, -1 its default
  std::vector<png_color> palette;
  // The pointer it returns has to stay valid until libpng has taken the row.
  std::function<const uint8_t*(int y)> row_at;
  std::FILE* file = nullptr;
  Bytes bytes;
};

// The rows of a raster as a PNG stores them.
struct PngWrite {
  const Raster* raster = nullptr;
  const PngSettings* settings = nullptr;
  std::vector<png_color> palette;
  std::vector<Bytes> rows;
};

// libpng's write callback; the io pointer is the PngEncoding that encode() handed to
// png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* write = static_cast<PngEncoding*>(png_get_io_ptr(png));
  write->bytes.insert(write->bytes.end(), data, data + length);
}

void no_flush(png_structp) {}

// The rows as the PNG stores them, and the palette of a palette picture.
void prepare_rows(PngWrite* write) {
  const Raster& raster = *write->raster;
  const PngSettings& settings = *write->settings;
  // Maps each colour to its place in the palette, in order of first appearance: pixels red, blue,
  // red give the row 0, 1, 0. An index is one byte, so at most 256 colours can be told apart.
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, uint8_t> indices;
  for (int y = 0; y < raster.height; y++) {
    Bytes row;
    if (settings.palette) {
      for (int x = 0; x < raster.width; x++) {
        const auto colour =
            std::make_tuple(raster.at(x, y, 0), raster.at(x, y, 1), raster.at(x, y, 2));
        auto found = indices.find(colour);
        if (found == indices.end()) {
          found = indices.emplace(colour, static_cast<uint8_t>(write->palette.size())).first;
          write->palette.push_back({std::get<0>(colour), std::get<1>(colour), std::get<2>(colour)});
        }
        row.push_back(found->second);
      }
    } else if (settings.bit_depth == 1) {
      // Rounds up to whole bytes, so a width of 10 takes 2 and the unused low bits stay 0.
      row.assign((static_cast<std::size_t>(raster.width) + 7) / 8, 0);
      for (int x = 0; x < raster.width; x++) {
        // The leftmost pixel is the highest bit, and a set bit is white: x = 10 sets 0x80 >> 2 =
        // 0x20 in byte 1.
        if (raster.at(x, y) >= 128) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
      }
    } else {
      for (int x = 0; x < raster.width; x++) {
        for (int c = 0; c < raster.channels; c++) {
          row.push_back(raster.at(x, y, c));
          // Writing the byte twice widens 8 bits to 16 over the full range: 0x12 becomes 0x1212,
          // and 0xFF becomes 0xFFFF.
          if (settings.bit_depth == 16) row.push_back(raster.at(x, y, c));  // v * 257
        }
      }
    }
    write->rows.push_back(std::move(row));
  }
}

// Writes one PNG and returns false when libpng reports an error. The file, if there is one, stays
// open for the caller to close.
bool encode(PngEncoding* encoding) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error in a libpng call below jumps back here with a non-zero value. `png` and `info` were
  // set before setjmp and are not changed afterwards, so they can still be destroyed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (encoding->file != nullptr) {
    png_init_io(png, encoding->file);
  } else {
    png_set_write_fn(png, encoding, append, no_flush);
  }
  png_set_compression_level(png, encoding->compression);
  png_set_IHDR(png, info, static_cast<png_uint_32>(encoding->width),
               static_cast<png_uint_32>(encoding->height), encoding->bit_depth,
               encoding->colour_type,
               encoding->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes it ahead of the image data.
  if (!encoding->palette.empty()) {
    png_set_PLTE(png, info, encoding->palette.data(), static_cast<int>(encoding->palette.size()));
  }
  png_write_info(png, info);
  // Adam7 takes 7 passes, no interlacing 1. Every pass is given all the rows, and libpng picks out
  // the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; pass++) {
    for (int y = 0; y < encoding->height; y++)
      png_write_row(png, encoding->row_at(y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// PNG numbers have their highest byte first: 00 00 01 0D is 269. Four bytes must be present from
// `at` on.
uint32_t read_u32(const Bytes& bytes, std::size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

void write_u32(Bytes& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

struct JpegWrite {
  const Raster* raster = nullptr;
  int quality = 95;
  bool progressive = false;
  std::vector<jpeg_scan_info> scans;  // a scan script of its own, when not empty
  // Allocated by libjpeg's memory destination; whoever called encode_jpeg() copies it and releases
  // it with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::jmp_buf jump{};
};

// Replaces libjpeg's own handler, which would end the process. libjpeg expects error_exit not to
// return, so this jumps back into encode_jpeg().
[[noreturn]] void on_jpeg_error(j_common_ptr common) {
  std::longjmp(static_cast<JpegWrite*>(common->client_data)->jump, 1);
}

bool encode_jpeg(JpegWrite* write) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  errors.error_exit = on_jpeg_error;
  encoder.client_data = write;
  // Set before the encoder is created, so that an error during creation lands here too; the zeroed
  // struct can be destroyed even then.
  if (setjmp(write->jump)) {
    jpeg_destroy_compress(&encoder);
    return false;
  }
  jpeg_create_compress(&encoder);
  jpeg_mem_dest(&encoder, &write->buffer, &write->size);
  const Raster& raster = *write->raster;
  encoder.image_width = static_cast<JDIMENSION>(raster.width);
  encoder.image_height = static_cast<JDIMENSION>(raster.height);
  encoder.input_components = raster.channels;
  encoder.in_color_space = raster.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and scans come
  // after, or the defaults would overwrite them.
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, write->quality, TRUE);
  if (write->progressive) jpeg_simple_progression(&encoder);
  if (!write->scans.empty()) {
    encoder.scan_info = write->scans.data();
    encoder.num_scans = static_cast<int>(write->scans.size());
  }
  jpeg_start_compress(&encoder, TRUE);
  // jpeg_write_scanlines advances next_scanline. With 3 channels and a width of 100, row 2 starts
  // at sample 2 * 100 * 3 = 600.
  while (encoder.next_scanline < encoder.image_height) {
    JSAMPROW row[1] = {
        const_cast<JSAMPLE*>(&raster.samples[static_cast<std::size_t>(encoder.next_scanline) *
                                             raster.width * raster.channels])};
    jpeg_write_scanlines(&encoder, row, 1);
  }
  // Writes out what is left and stores the final buffer and size in `write`.
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  return true;
}

}  // namespace

// Writes a white picture with a centred black square a third of the width wide. Only two rows are
// ever held in memory, however tall the picture is: a 300 by 400 picture has its square from x =
// 100 and y = 150.
void save_large_bitmap_png(const std::string& path, int width, int height) {
  const int side = width / 3;
  const int left = (width - side) / 2, top = (height - side) / 2;
  Bytes white((static_cast<std::size_t>(width) + 7) / 8, 0xFF);
  Bytes square = white;
  // Clears one bit per black pixel: x = 10 keeps all of byte 1 except 0x20.
  for (int x = left; x < left + side; x++)
    square[static_cast<std::size_t>(x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  PngEncoding encoding;
  encoding.width = width;
  encoding.height = height;
  encoding.bit_depth = 1;
  encoding.compression = 1;
  // Chooses between the two vectors without copying either, so the pointer remains valid after the
  // call.
  encoding.row_at = [&](int y) { return (y >= top && y < top + side ? square : white).data(); };
  encoding.file = std::fopen(path.c_str(), "wb");
  if (encoding.file == nullptr) throw std::runtime_error("cannot write " + path);
  const bool written = encode(&encoding);
  // Closed before the result is looked at, so the file does not stay open when the exception is
  // thrown.
  std::fclose(encoding.file);
  if (!written) throw std::runtime_error("libpng could not write " + path);
}

Raster grey_raster(int width, int height, const std::function<uint8_t(int, int)>& level) {
  Raster raster(width, height, 1);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++)
      raster.at(x, y) = level(x, y);
  }
  return raster;
}

Bytes png_of(const Raster& raster, const PngSettings& settings) {
  PngWrite write;
  write.raster = &raster;
  write.settings = &settings;
  // Has to run before the palette is copied below; the rows it builds stay in `write`, where
  // row_at points into them during encoding.
  prepare_rows(&write);
  // Indexed by the channel count, 1 to 4; entry 0 only fills the place.
  const int colour_types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  PngEncoding encoding;
  encoding.width = raster.width;
  encoding.height = raster.height;
  encoding.bit_depth = settings.bit_depth;
  encoding.colour_type = settings.palette ? PNG_COLOR_TYPE_PALETTE : colour_types[raster.channels];
  encoding.interlaced = settings.interlaced;
  encoding.palette = write.palette;
  encoding.row_at = [&](int y) { return write.rows[static_cast<std::size_t>(y)].data(); };
  if (!encode(&encoding)) throw std::runtime_error("libpng could not write the test picture");
  return encoding.bytes;
}

// Changes a copy of the picture so that its header states another size while the image data stays
// as it was.
Bytes with_png_size(Bytes png, uint32_t width, uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), width at 16, height at 20, CRC after 13 bytes.
  write_u32(png, 16, width);
  write_u32(png, 20, height);
  // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, and is stored right
  // after them at 29. Without the new value a reader would see a damaged header instead of the new
  // size.
  const uLong crc = crc32(crc32(0, nullptr, 0), &png[12], 4 + 13);
  write_u32(png, 29, static_cast<uint32_t>(crc));
  return png;
}

std::size_t png_image_data_offset(const Bytes& png) {
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return at + 8;
    // A chunk is length, type, data and checksum, so 12 bytes more than its data: from the IHDR at
    // 8 with 13 bytes the walk goes on to 33.
    at += 12 + read_u32(png, at);
  }
  throw std::runtime_error("the test picture has no IDAT chunk");
}

Bytes jpeg_of(const Raster& raster, int quality, bool progressive) {
  JpegWrite write;
  write.raster = &raster;
  write.quality = quality;
  write.progressive = progressive;
  if (!encode_jpeg(&write)) throw std::runtime_error("libjpeg could not write the test picture");
  Bytes bytes(write.buffer, write.buffer + write.size);
  std::free(write.buffer);
  return bytes;
}

// Makes one scan for the first coefficient and six for each of the other 63, so 1 + 63 * 6 = 379
// scans. The script names component 0 alone, so the raster should have one channel.
Bytes many_scan_jpeg_of(const Raster& raster) {
  JpegWrite write;
  write.raster = &raster;
  write.scans.push_back({1, {0}, 0, 0, 0, 0});
  for (int coefficient = 1; coefficient < 64; coefficient++) {
    // The first scan of a coefficient leaves out its lowest 5 bits; the inner loop then adds one
    // bit per scan, from 5 to 4 down to 1 to 0.
    write.scans.push_back({1, {0}, coefficient, coefficient, 0, 5});
    for (int precision = 5; precision > 0; precision--)
      write.scans.push_back({1, {0}, coefficient, coefficient, precision, precision - 1});
  }
  if (!encode_jpeg(&write)) throw std::runtime_error("libjpeg could not write the test picture");
  Bytes bytes(write.buffer, write.buffer + write.size);
  std::free(write.buffer);
  return bytes;
}

std::size_t jpeg_scan_data_offset(const Bytes& jpeg) {
  // Starts after the two-byte start marker. A segment's length counts its own two bytes but not
  // the marker, so a segment at 2 with length 16 is followed by one at 20.
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    if (jpeg[at] != 0xFF) break;
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // 0xDA starts a scan, whose coded data follows its header directly.
    if (jpeg[at + 1] == 0xDA) return at + 2 + length;
    at += 2 + length;
  }
  throw std::runtime_error("the test picture has no scan");
}

Bytes pgm_of(const Raster& raster) {
  Bytes bytes = bytes_of("P5\n" + std::to_string(raster.width) + " " +
                         std::to_string(raster.height) + "\n255\n");
  for (int y = 0; y < raster.height; y++) {
    for (int x = 0; x < raster.width; x++)
      bytes.push_back(raster.at(x, y));
  }
  return bytes;
}

Bytes pbm_of(const Raster& raster) {
  Bytes bytes =
      bytes_of("P4\n" + std::to_string(raster.width) + " " + std::to_string(raster.height) + "\n");
  for (int y = 0; y < raster.height; y++) {
    Bytes row((static_cast<std::size_t>(raster.width) + 7) / 8, 0);
    for (int x = 0; x < raster.width; x++) {
      // In PBM a set bit is black, so the comparison is the reverse of the one for a 1-bit PNG.
      if (raster.at(x, y) < 128) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
    }
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

void save(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // This catches a failed open as well, because the stream stays in its failed state through
  // write.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::FILE* stream_of(const Bytes& bytes) {
  // fmemopen refuses a buffer of size 0; an empty temporary file ends at once.
  if (bytes.empty()) return std::tmpfile();
  // The stream reads straight from `bytes`, which must outlive it; mode "rb" never writes, so
  // casting away const does no harm. The caller closes the stream.
  return fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
}

}  // namespace epd::testing::picture_files
