// The tone of a picture before it is dithered: an automatic tone for photographs, chosen from the
// picture's own histogram, or brightness, contrast, gamma and a level stretch set by hand; and the
// light the dithering works in. Linear light makes the share of white dots in an area its mean
// light (faithful, but photographs look dark beside the original on a screen, as the eye sees the
// dots' mean light and the original's codes alike); sRGB codes make it the area's stored code, as
// the usual image tools dither, which looks as light as the original does. Every tone works on
// the sRGB codes (as fractions, 0 black to 1 white), where equal steps look equal.
#pragma once

#include <cstdint>
#include <vector>

#include "image_readers.h"
#include "scaling.h"

namespace epd::picture {

enum class DitherLight : uint8_t { linear, srgb };

// automatic: a photograph's levels stretched as its histogram asks, with more contrast, when no
// tone is set by hand; a picture that is already black and white is left as it is.
// faithful: the picture's own levels, as stored.
enum class ToneMode : uint8_t { automatic, faithful };

struct Tone {
  double brightness = 0.0;  // -1 to 1: added to every level
  double contrast = 0.0;    // -1 to 1: levels moved away from (or towards) the middle by 1 + it
  double gamma = 1.0;       // 0.1 to 10: each level raised to 1 / gamma (above 1 lightens)
  bool stretch = false;     // the darkest 0.5 % of the picture to black, the lightest to white
  DitherLight light = DitherLight::srgb;
  ToneMode mode = ToneMode::automatic;  // used only when none of the four above is set

  // Whether brightness, contrast, gamma or the stretch is set: the tone is then as they say.
  bool by_hand() const { return brightness != 0.0 || contrast != 0.0 || gamma != 1.0 || stretch; }
};

// What the automatic tone decides from, beside the glass's levels: whether the source is already
// black and white, and which of the glass's cells the picture covers.
struct ToneSurvey {
  bool black_and_white = false;
  std::vector<uint8_t> covered;  // 1 for a cell the picture covers, row after row; empty: all
};

// A sink between a reader and the scaler that watches the source's own levels as they pass. A
// picture of a few flat levels at most (a 1-bit file, a two-level grey, a drawing in a few
// greys), or one nearly all of whose pixels lie within an eighth of black or of white with both
// present (line art and text drawn with smoothed edges), is already black and white: the
// automatic tone leaves it as it is.
class LevelWatch : public ImageSink {
 public:
  explicit LevelWatch(ImageSink& next) : next_(next) {}
  int reduction_for(int width, int height) override { return next_.reduction_for(width, height); }
  void begin(int width, int height) override;
  void pixels(int y, int first, int step, int count, const float* grey) override;

  bool black_and_white() const;

  static constexpr int kFewLevels = 16;

 private:
  ImageSink& next_;
  float levels_[kFewLevels] = {};
  int distinct_ = 0;  // up to kFewLevels, then kFewLevels + 1 for more
  uint64_t dark_ = 0, light_ = 0, all_ = 0;
};

// The levels to dither: `grey` (linear light) with `tone` applied, in the light tone.light says.
// By hand, in order: the stretch, contrast, brightness, gamma, each level kept within 0 to 1.
// The automatic tone, of a picture `survey` does not call black and white: the codes the
// picture covers stretched from their 1st to their 99th percentile to black and white, then 30 %
// more contrast.
GreyImage toned(const GreyImage& grey, const Tone& tone, const ToneSurvey& survey = {});

}  // namespace epd::picture
