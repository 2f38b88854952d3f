// Placing a picture on the glass: turned by a quarter, a half or three quarters (or as its shape
// asks), scaled to fit with white margins, to fill with cropping, or not at all, and averaged
// down to the glass's pixels in linear light as the rows arrive from a reader. Each glass pixel
// is the mean of the picture over its square, every source pixel weighted by how much of its
// own square falls there; the part of a square that no source pixel covers is white paper.
#pragma once

#include <cstdint>
#include <vector>

#include "image_readers.h"

namespace epd::picture {

// Grey levels in linear light, 0 black to 1 white, row after row.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<float> levels;

  GreyImage() = default;
  GreyImage(int w, int h, float level = 1.0f)
      : width(w), height(h), levels(static_cast<std::size_t>(w) * h, level) {}
  float at(int x, int y) const { return levels[static_cast<std::size_t>(y) * width + x]; }
  float& at(int x, int y) { return levels[static_cast<std::size_t>(y) * width + x]; }
};

enum class Fit : uint8_t {
  fit,   // the whole picture, as large as the glass allows, white margins beside or above it
  fill,  // the whole glass, the picture as small as covers it, cropped at two edges
  none,  // pixel for pixel, centred, cropped where it is larger than the glass
};

// A quarter turn is clockwise: the picture's left edge becomes its top edge.
enum class Turn : uint8_t { none, quarter, half, three_quarters, automatic };

int degrees_of(Turn turn);

// The turn `choice` gives a picture of `width` by `height`: itself, or for `automatic` a quarter
// turn when the picture is taller than wide (the glass is wider than tall), none otherwise.
Turn turn_for(Turn choice, int width, int height);

// A sink for the readers that builds the glass's grey image.
class GlassScaler : public ImageSink {
 public:
  // The glass is `glass_width` by `glass_height` pixels.
  GlassScaler(Fit fit, Turn turn, int glass_width, int glass_height);

  // Lets the reader shrink by as much as still leaves two source pixels or more across every
  // glass pixel in each direction. (libjpeg's shrinking averages in the stored codes; what is
  // left to average here is averaged in linear light.)
  int reduction_for(int width, int height) override;
  void begin(int width, int height) override;
  void pixels(int y, int first, int step, int count, const float* grey) override;

  // The glass's grey levels from all the pixels handed on so far. White before begin().
  GreyImage result() const;
  // 1 for each glass pixel the picture covers at least half of, 0 for the margins, row after row.
  std::vector<uint8_t> covered() const;
  // The turn used, once begin() has been called (the choice resolved for `automatic`).
  Turn turn() const { return turn_; }

 private:
  // Where one source position along one axis lands along one axis of the glass: the glass cells
  // from `first` on, `count` of them, with their weights from `weight` on in `weights_`.
  struct Span {
    int first = 0;
    int count = 0;
    int weight = 0;
  };
  // A source pixel's share of the two glass cells from `first` on (far 0 when it reaches one).
  struct Taps {
    int first = 0;
    float near = 0;
    float far = 0;
  };
  struct Axis {
    std::vector<Span> spans;
    std::vector<float> weights;
    std::vector<Taps> taps;       // each span as two taps, when none reaches more than two cells
    std::vector<float> coverage;  // of each glass cell by the scaled picture, 0 to 1
  };

  static double scale_of(Fit fit, double width, double height, double glass_width,
                         double glass_height);
  static Axis plan_axis(int source_length, bool reversed, double scale, double offset,
                        int glass_length);

  Fit fit_;
  Turn choice_;
  Turn turn_;
  int glass_width_;
  int glass_height_;
  bool begun_ = false;
  // The source's columns land on glass columns (no turn, half turn) or on glass lines (quarter
  // turns); its rows on the other.
  bool columns_to_lines_ = false;
  Axis source_columns_;
  Axis source_rows_;
  std::vector<float> sums_;  // weighted sums of grey per glass pixel
  std::vector<float> line_;  // one source row gathered along the glass axis its columns reach
};

}  // namespace epd::picture
