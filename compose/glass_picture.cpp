// The steps from a picture file to the glass's picture.
#include "glass_picture.h"

namespace epd::compose {

std::optional<epd::picture::Picture> glass_picture(std::FILE* file, const PictureSettings& settings,
                                                   std::string& error,
                                                   const picture::ReadLimits& limits) {
  return box_picture(file, settings, kGlassWidth, kGlassHeight, error, limits);
}

std::optional<epd::picture::Picture> box_picture(std::FILE* file, const PictureSettings& settings,
                                                 int width, int height, std::string& error,
                                                 const picture::ReadLimits& limits) {
  // The lambda captures by reference, which holds because the read finishes before this call
  // returns.
  return box_picture(
      [&](picture::ImageSink& sink) { return picture::read_image(file, sink, limits); }, settings,
      width, height, error);
}

std::optional<epd::picture::Picture> glass_picture(const PictureRead& read,
                                                   const PictureSettings& settings,
                                                   std::string& error) {
  return box_picture(read, settings, kGlassWidth, kGlassHeight, error);
}

// The other overloads end here. `error` is written only when the read fails, so callers must go by
// the returned optional and not by the text.
std::optional<epd::picture::Picture> box_picture(const PictureRead& read,
                                                 const PictureSettings& settings, int width,
                                                 int height, std::string& error) {
  picture::GlassScaler scaler(settings.fit, settings.turn, width, height);
  // The reader feeds the watch, which stands in front of the scaler, so one pass over the rows
  // serves both the level survey and the scaling.
  picture::LevelWatch watch(scaler);
  if (auto failure = read(watch)) {
    error = *failure;
    return std::nullopt;
  }
  // Taken only after a complete read, since both answers depend on the rows that have passed
  // through.
  const picture::ToneSurvey survey{watch.black_and_white(), scaler.covered()};
  // Toning comes before dithering because it needs the grey levels, which dithering reduces to
  // black and white.
  epd::picture::Picture picture =
      picture::dither(picture::toned(scaler.result(), settings.tone, survey), settings.dither);
  // Inverting last leaves tone and dither working on the picture's own levels, and flips the
  // margins along with the rest.
  if (settings.invert) {
    for (uint8_t& pixel : picture.pixels)
      pixel = pixel != 0 ? 0 : 1;
  }
  return picture;
}

}  // namespace epd::compose
