// PBM (P1 text, P4 binary) and PGM (P2 text, P5 binary, 8 or 16 bits a sample) by hand, one row
// in memory at a time. PBM's 1 is black; PGM's 0 is black and its largest value white, its levels
// taken as sRGB codes like those of the other formats.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "image_readers.h"
#include "luminance.h"

namespace epd::picture {
namespace {

// Skips white space and comments (from '#' to the end of the line) before the next token.
void skip_space(std::FILE* file) {
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r')
        c = std::getc(file);
      continue;
    }
    if (!std::isspace(c)) {
      std::ungetc(c, file);
      return;
    }
  }
}

// A decimal number of the header or of a text raster; -1 when there is none, or it is larger
// than `largest`.
int64_t read_number(std::FILE* file, int64_t largest) {
  skip_space(file);
  int64_t value = 0;
  int digits = 0;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (!std::isdigit(c)) {
      std::ungetc(c, file);
      break;
    }
    value = value * 10 + (c - '0');
    digits++;
    if (value > largest) return -1;
  }
  return digits == 0 ? -1 : value;
}

struct Header {
  char kind = 0;  // '1', '2', '4' or '5'
  int64_t width = 0;
  int64_t height = 0;
  int64_t max_value = 1;
};

bool is_bitmap(char kind) {
  return kind == '1' || kind == '4';
}
const char* format_name(char kind) {
  return is_bitmap(kind) ? "PBM" : "PGM";
}

// The header up to and including the single white-space byte before the raster.
std::optional<std::string> read_header(std::FILE* file, Header& header) {
  const int p = std::getc(file);
  const int kind = std::getc(file);
  if (p != 'P' || (kind != '1' && kind != '2' && kind != '4' && kind != '5')) {
    return std::string(
        "not a picture this tool reads (of the Netpbm formats, PBM P1 and P4 and "
        "PGM P2 and P5)");
  }
  header.kind = static_cast<char>(kind);
  const std::string format = format_name(header.kind);
  constexpr int64_t kLargestSide = int64_t{1} << 40;
  header.width = read_number(file, kLargestSide);
  header.height = read_number(file, kLargestSide);
  if (header.width < 0 || header.height < 0) {
    return "truncated or corrupt " + format + ": its header has no valid width and height";
  }
  if (!is_bitmap(header.kind)) {
    header.max_value = read_number(file, 65535);
    if (header.max_value < 1) {
      return "truncated or corrupt " + format + ": its largest value is missing or not 1 to 65535";
    }
  }
  if (!std::isspace(std::getc(file))) {
    return "truncated or corrupt " + format + ": no white space after its header";
  }
  return std::nullopt;
}

// The rows of the raster into the sink, or the line that says what is wrong with them.
std::optional<std::string> read_raster(std::FILE* file, const Header& header, ImageSink& sink) {
  const int width = static_cast<int>(header.width);
  const std::string damaged = std::string("truncated or corrupt ") + format_name(header.kind);
  std::vector<float> levels(static_cast<std::size_t>(header.max_value) + 1);
  for (std::size_t v = 0; v < levels.size(); v++)
    levels[v] =
        is_bitmap(header.kind)
            ? (v == 0 ? 1.0f : 0.0f)
            : srgb_to_linear(static_cast<double>(v) / static_cast<double>(header.max_value));
  const int sample_bytes = header.max_value > 255 ? 2 : 1;
  std::size_t row_bytes = static_cast<std::size_t>(width) * sample_bytes;
  if (header.kind == '4') row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<uint8_t> row(row_bytes);
  std::vector<float> grey(static_cast<std::size_t>(width));

  for (int y = 0; y < header.height; y++) {
    if (header.kind == '4' || header.kind == '5') {
      if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
        return damaged + ": the picture ends at row " + std::to_string(y) + " of " +
               std::to_string(header.height);
      }
    }
    for (int x = 0; x < width; x++) {
      int64_t value;
      if (header.kind == '1') {
        skip_space(file);
        const int c = std::getc(file);
        value = c == '0' ? 0 : (c == '1' ? 1 : -1);
      } else if (header.kind == '2') {
        value = read_number(file, header.max_value);
      } else if (header.kind == '4') {
        value = (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
      } else if (sample_bytes == 1) {
        value = row[static_cast<std::size_t>(x)];
      } else {
        value =
            row[2 * static_cast<std::size_t>(x)] << 8 | row[2 * static_cast<std::size_t>(x) + 1];
      }
      if (value < 0 || value > header.max_value) {
        return damaged + ": row " + std::to_string(y) + " is cut short or holds a value that is " +
               "not 0 to " + std::to_string(header.max_value);
      }
      grey[static_cast<std::size_t>(x)] = levels[static_cast<std::size_t>(value)];
    }
    sink.pixels(y, 0, 1, width, grey.data());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_pnm(std::FILE* file, ImageSink& sink, const ReadLimits& limits) {
  Header header;
  if (auto error = read_header(file, header)) return error;
  if (auto error = check_size(format_name(header.kind), header.width, header.height, limits)) {
    return error;
  }
  sink.begin(static_cast<int>(header.width), static_cast<int>(header.height));
  return read_raster(file, header, sink);
}

}  // namespace epd::picture
