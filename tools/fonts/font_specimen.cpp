// font_specimen: draws each of the five committed glyph tables, and each table of the characters
// beyond ASCII, as a PNG for a person to look at: all glyphs enlarged on a pixel grid (the
// baseline row tinted), then sample lines in the font at twice and at their real size.
//
//   font_specimen --output DIR      writes DIR/font8.png ... DIR/font24.png and
//                                   DIR/font8_extended.png ... DIR/font24_extended.png
//
// Exits 0 on success, 1 with a message on standard error otherwise. Reads the tables through the
// GuiFont records of src/fonts.h; writes through png_io.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "epd_text.h"
#include "fonts.h"
#include "png_io.h"

namespace {

struct Colour {
  uint8_t red, green, blue;
};
constexpr Colour kPaper{255, 255, 255};
constexpr Colour kInk{20, 20, 20};
constexpr Colour kPixelGrid{225, 225, 225};
constexpr Colour kCellBorder{150, 150, 150};
constexpr Colour kBaselineTint{214, 232, 255};
constexpr Colour kBaselineInk{10, 40, 110};

// An RGB picture, written out through png_io.
class Picture {
 public:
  Picture(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3, 255) {}

  void set(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* pixel = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
    pixel[0] = colour.red;
    pixel[1] = colour.green;
    pixel[2] = colour.blue;
  }
  void fill(int x, int y, int width, int height, Colour colour) {
    for (int row = y; row < y + height; ++row)
      for (int column = x; column < x + width; ++column)
        set(column, row, colour);
  }

  // Writes the picture to `file`; throws std::runtime_error when it cannot.
  void write_png(const std::filesystem::path& file) const {
    std::string error;
    if (!epd::picture::write_png_pixels(file.string(), width_, height_, 3, pixels_, &error))
      throw std::runtime_error(error);
  }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

int row_bytes(const GuiFont& font) {
  return font.width / 8 + (font.width % 8 != 0 ? 1 : 0);
}

// Whether pixel (x, y) of the glyph of `code` (any code point the font has) is kInk.
bool glyph_ink(const GuiFont& font, uint32_t code, int x, int y) {
  const uint8_t* glyph = Gui_Text_Glyph(&font, code);
  if (glyph == nullptr) return false;
  return (glyph[y * row_bytes(font) + x / 8] >> (7 - x % 8)) & 1;
}

// The bottom row of H, where every glyph sits.
int baseline_row(const GuiFont& font) {
  for (int y = font.height - 1; y >= 0; --y)
    for (int x = 0; x < font.width; ++x)
      if (glyph_ink(font, 'H', x, y)) return y;
  return font.height - 1;
}

// The code points of the UTF-8 `text`, as the text operations read them.
std::vector<uint32_t> code_points(const std::string& text) {
  std::vector<uint32_t> codes;
  const char* next = text.c_str();
  for (uint32_t code = Gui_Text_Next(&next, nullptr); code != 0;
       code = Gui_Text_Next(&next, nullptr))
    codes.push_back(code);
  return codes;
}

// Draws the UTF-8 `text` in `font` with each pixel a `scale` x `scale` square, cells side by side.
void draw_text(Picture& picture, int left, int top, const std::string& text, const GuiFont& font,
               int scale) {
  const std::vector<uint32_t> codes = code_points(text);
  for (size_t index = 0; index < codes.size(); ++index) {
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < font.width; ++x)
        if (glyph_ink(font, codes[index], x, y))
          picture.fill(left + (static_cast<int>(index) * font.width + x) * scale, top + y * scale,
                       scale, scale, kInk);
  }
}

const std::vector<std::string> kSampleLines = {
    "The quick brown fox jumps over the lazy dog.",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!",
    "0O 1lI| 23:59:59 -305 (a+b)*c=d {x[i]} <y>",
    "\"It's\" `q`; 50% & ~#$@ ^_^ a/b\\c? g j p q y",
};

const std::vector<std::string> extended_sample_lines = {
    "20 °C  −5 °C  ±0,5 µm  2×3÷4  €12,50  £8  ¥9  ½ ¼ ¾",
    "Müller café naïve Ærø Øst Åsa Straße garçon señor",
    "ÀÁÂÃÄÅ ÈÉÊË ÌÍÎÏ ÒÓÔÕÖ ÙÚÛÜ Ý Ñ Ç Ð Þ",
    "«Grüße» “quoted” ‘single’ – — • … ¡Olé! ¿Qué? ©®§¶",
};

void draw_specimen(const GuiFont& font, const std::string& name, const std::vector<uint32_t>& codes,
                   const std::vector<std::string>& kSampleLines,
                   const std::filesystem::path& file) {
  const int scale = std::max(4, 64 / font.height);
  const int columns = 16, gap = 6, margin = 12;
  const int rows = (static_cast<int>(codes.size()) + columns - 1) / columns;
  const int cell_width = font.width * scale + 1, cell_height = font.height * scale + 1;
  const int grid_width = columns * (cell_width + gap) - gap;
  const int grid_height = rows * (cell_height + gap) - gap;
  const int title_scale = 2, sample_scale = 2, line_gap = 4;
  size_t longest = 0;
  for (const std::string& line : kSampleLines)
    longest = std::max(longest, code_points(line).size());
  const int sample_width = static_cast<int>(longest) * font.width * sample_scale;
  const int title_height = font.height * title_scale;
  const int samples_top = margin + title_height + margin + grid_height + margin;
  const int lines = static_cast<int>(kSampleLines.size());
  const int samples_height =
      lines * (font.height * sample_scale + line_gap) + margin + lines * (font.height + line_gap);
  Picture picture(2 * margin + std::max(grid_width, sample_width),
                  samples_top + samples_height + margin);

  draw_text(picture, margin, margin,
            name + ": cells of " + std::to_string(font.width) + " x " +
                std::to_string(font.height) + " pixels",
            font, title_scale);
  const int baseline = baseline_row(font);
  for (int slot = 0; slot < static_cast<int>(codes.size()); ++slot) {
    const uint32_t code = codes[slot];
    const int left = margin + (slot % columns) * (cell_width + gap);
    const int top = margin + title_height + margin + (slot / columns) * (cell_height + gap);
    picture.fill(left, top, cell_width, cell_height, kPixelGrid);
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < font.width; ++x) {
        const bool on = glyph_ink(font, code, x, y);
        const Colour colour =
            on ? (y == baseline ? kBaselineInk : kInk) : (y == baseline ? kBaselineTint : kPaper);
        picture.fill(left + x * scale + 1, top + y * scale + 1, scale - 1, scale - 1, colour);
      }
    for (int x = 0; x < cell_width; ++x) {
      picture.set(left + x, top, kCellBorder);
      picture.set(left + x, top + cell_height - 1, kCellBorder);
    }
    for (int y = 0; y < cell_height; ++y) {
      picture.set(left, top + y, kCellBorder);
      picture.set(left + cell_width - 1, top + y, kCellBorder);
    }
  }
  for (int line = 0; line < lines; ++line)
    draw_text(picture, margin, samples_top + line * (font.height * sample_scale + line_gap),
              kSampleLines[line], font, sample_scale);
  const int real_size_top = samples_top + lines * (font.height * sample_scale + line_gap) + margin;
  for (int line = 0; line < lines; ++line)
    draw_text(picture, margin, real_size_top + line * (font.height + line_gap), kSampleLines[line],
              font, 1);
  picture.write_png(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--output") {
    std::cerr << "usage: font_specimen --output DIR\n";
    return 1;
  }
  try {
    const std::filesystem::path output = argv[2];
    std::filesystem::create_directories(output);
    const struct {
      const GuiFont* font;
      const char* name;
      const char* file;
      const char* extended_file;
    } fonts[] = {{&Font8, "Font8", "font8.png", "font8_extended.png"},
                 {&Font12, "Font12", "font12.png", "font12_extended.png"},
                 {&Font16, "Font16", "font16.png", "font16_extended.png"},
                 {&Font20, "Font20", "font20.png", "font20_extended.png"},
                 {&Font24, "Font24", "font24.png", "font24_extended.png"}};
    std::vector<uint32_t> ascii,
        extended(Gui_Extended_Codes, Gui_Extended_Codes + GUI_EXTENDED_GLYPHS);
    for (uint32_t code = 32; code <= 126; ++code)
      ascii.push_back(code);
    for (const auto& entry : fonts) {
      draw_specimen(*entry.font, entry.name, ascii, kSampleLines, output / entry.file);
      draw_specimen(*entry.font, std::string(entry.name) + " beyond ASCII", extended,
                    extended_sample_lines, output / entry.extended_file);
    }
  } catch (const std::exception& error) {
    std::cerr << "font_specimen: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
