// The steps from a picture file to the glass's picture.
#include "glass_picture.h"

namespace panel_tool {

// Turns an image file into a one-bit picture of the glass's size, or of a given box, by scaling it
// while it is read, adjusting its tone, dithering it and inverting it on request.
std::optional<panel_sim::Picture> glass_picture(std::FILE* file, const PictureSettings& settings,
                                                std::string& error, const ReadLimits& limits) {
  return box_picture(file, settings, kGlassWidth, kGlassHeight, error, limits);
}

std::optional<panel_sim::Picture> box_picture(std::FILE* file, const PictureSettings& settings,
                                              int width, int height, std::string& error,
                                              const ReadLimits& limits) {
  GlassScaler scaler(settings.fit, settings.turn, width, height);
  // The scaler has a result to take only after a complete read; on failure the reason goes into
  // error and no picture is returned.
  if (auto failure = read_image(file, scaler, limits)) {
    error = *failure;
    return std::nullopt;
  }
  panel_sim::Picture picture = dither(toned(scaler.result(), settings.tone), settings.dither);
  if (settings.invert) {
    for (uint8_t& pixel : picture.pixels)
      pixel = pixel != 0 ? 0 : 1;
  }
  return picture;
}

}  // namespace panel_tool
