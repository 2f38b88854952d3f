// A picture file made into what the glass shows: read row by row and scaled onto the glass (or a
// box of it) as it arrives, toned, dithered to one bit, optionally inverted.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "dithering.h"
#include "frame.h"
#include "image_readers.h"
#include "png_io.h"
#include "scaling.h"
#include "tone.h"

namespace epd::compose {

struct PictureSettings {
  picture::Fit fit = picture::Fit::fit;
  picture::Turn turn = picture::Turn::automatic;
  picture::Dither dither = picture::Dither::floyd_steinberg;
  bool invert = false;  // black and white exchanged, margins included
  picture::Tone tone;
};

// The glass's picture (250 by 122) of the picture in `file`; nothing, with the line that says why
// in `error`, when it cannot be read.
std::optional<epd::picture::Picture> glass_picture(std::FILE* file, const PictureSettings& settings,
                                                   std::string& error,
                                                   const picture::ReadLimits& limits = {});

// The same for a box of `width` by `height` pixels instead of the whole glass.
std::optional<epd::picture::Picture> box_picture(std::FILE* file, const PictureSettings& settings,
                                                 int width, int height, std::string& error,
                                                 const picture::ReadLimits& limits = {});

// The same steps for a picture that `read` hands to a sink (a reader of some other source, such
// as pixels already decoded in memory): `read` returns nothing when it handed the whole picture
// on, else the line that says why not.
using PictureRead = std::function<std::optional<std::string>(picture::ImageSink& sink)>;
std::optional<epd::picture::Picture> glass_picture(const PictureRead& read,
                                                   const PictureSettings& settings,
                                                   std::string& error);
std::optional<epd::picture::Picture> box_picture(const PictureRead& read,
                                                 const PictureSettings& settings, int width,
                                                 int height, std::string& error);

}  // namespace epd::compose
