// A 1-bit drawing surface for the bitmap generator: ink or no ink per pixel, simple shapes, and
// glyphs rasterised with FreeType in monochrome (so the same font file gives the same pixels on
// every run). Packs itself into the frame buffer's byte layout. Calls FreeType and the C++ library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace bitmaps {

class Raster {
 public:
  Raster(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Ink at (`x`, `y`); false outside the surface.
  bool ink(int x, int y) const;
  // Sets or clears the ink at (`x`, `y`); positions outside the surface are dropped.
  void set(int x, int y, bool ink = true);

  // Inks the rectangle of `width` by `height` pixels whose top-left pixel is (`x`, `y`).
  void fill_rect(int x, int y, int width, int height, bool ink = true);
  // Inks the outline, `thickness` pixels wide, of the rectangle (`x`, `y`, `width`, `height`).
  void frame_rect(int x, int y, int width, int height, int thickness = 1);
  // A straight line from (`x0`, `y0`) to (`x1`, `y1`), both ends included.
  void line(int x0, int y0, int x1, int y1);
  // The outline (`filled` false) or the disc of the circle of `radius` around (`cx`, `cy`).
  void circle(int cx, int cy, int radius, bool filled = false);
  // Copies the ink of `source` with its top-left pixel at (`x`, `y`).
  void paste(const Raster& source, int x, int y);

  // The surface turned on its side: pixel (x, y) of the result is pixel (y, x) of this one.
  Raster transposed() const;

  // Rows of whole bytes, row after row, most significant bit leftmost, bit 1 white (no ink).
  // The width must be a multiple of 8.
  std::vector<uint8_t> pack() const;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

// One face of a font file, rasterised in monochrome.
class Face {
 public:
  // Opens `font_path`; throws std::runtime_error when FreeType cannot read it.
  explicit Face(const std::string& font_path);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // The ink box of `text` at `pixel_size`, relative to the pen's start on the baseline (y down).
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
  };
  Box measure(const std::string& text, int pixel_size);

  // Draws `text` at `pixel_size` with the pen starting at (`x`, `baseline`) into `target`; with
  // `ink` false the glyphs clear the ink they cover (white text on black).
  void draw(Raster& target, const std::string& text, int pixel_size, int x, int baseline,
            bool ink = true);

  // Draws `text` with its ink box centred on (`cx`, `cy`), rounding towards the top left.
  void draw_centred(Raster& target, const std::string& text, int pixel_size, int cx, int cy,
                    bool ink = true);

 private:
  template <typename Visit>
  void for_each_glyph(const std::string& text, int pixel_size, Visit visit);

  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};

}  // namespace bitmaps
