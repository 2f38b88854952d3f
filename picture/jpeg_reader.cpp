// JPEG through libjpeg's scanline interface: one scanline in memory at a time (a progressive
// JPEG's coefficients aside, which libjpeg keeps for the whole picture and which the decoder
// memory limit bounds). libjpeg shrinks the picture by 2, 4 or 8 while it decodes when the sink
// allows it, which spares most of the decoding of a photograph shown on a small panel. libjpeg
// reports errors by longjmp: the function that calls setjmp holds no C++ object of its own.
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "image_readers.h"
#include "luminance.h"

namespace epd::picture {
namespace {

// More scans than any encoder writes (a progressive JPEG has about ten): a file made to keep the
// decoder busy, each scan going over the whole picture again.
constexpr int kMostScans = 256;

struct JpegRead {
  jpeg_decompress_struct decoder{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char error[JMSG_LENGTH_MAX] = {};
  bool size_refused = false;
  int error_code = 0;
  ImageSink* sink = nullptr;
  const ReadLimits* limits = nullptr;
  std::vector<uint8_t> scanline;
  std::vector<float> grey;
};

[[noreturn]] void on_error(j_common_ptr common) {
  auto* read = reinterpret_cast<JpegRead*>(common->client_data);
  common->err->format_message(common, read->error);
  read->error_code = common->err->msg_code;
  std::longjmp(read->jump, 1);
}

// Warnings that leave the picture whole: extra bytes between markers, an unknown JFIF revision
// or Adobe transform, a damaged colour profile (not used here). Every other warning means that the
// picture's data is damaged or missing (libjpeg would go on and fill the rest with grey, which is
// no picture to show) and stops the reading.
bool leaves_picture_whole(int message_code) {
  switch (message_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
      return true;
    default:
      return false;
  }
}

void on_progress(j_common_ptr common) {
  auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
  if (decoder->input_scan_number > kMostScans) {
    auto* read = reinterpret_cast<JpegRead*>(common->client_data);
    std::snprintf(read->error, sizeof read->error, "more than %d scans", kMostScans);
    std::longjmp(read->jump, 1);
  }
}

void on_message(j_common_ptr common, int level) {
  if (level == -1 && !leaves_picture_whole(common->err->msg_code)) on_error(common);
}

// The grey levels of a scanline of `components` 8-bit samples a pixel: grey, RGB, or CMYK as
// libjpeg gives it (Adobe's inverted form, 255 no ink).
void grey_of_scanline(const uint8_t* samples, int components, int count, float* grey) {
  const auto& linear = srgb_to_linear_table();
  for (int i = 0; i < count; i++) {
    const uint8_t* pixel = samples + static_cast<std::size_t>(i) * components;
    if (components == 1) {
      grey[i] = linear[pixel[0]];
    } else if (components == 3) {
      grey[i] = luminance_of(linear[pixel[0]], linear[pixel[1]], linear[pixel[2]]);
    } else {
      const int key = pixel[3];
      grey[i] = luminance_of(linear[pixel[0] * key / 255], linear[pixel[1] * key / 255],
                             linear[pixel[2] * key / 255]);
    }
  }
}

bool decode(JpegRead* read, std::FILE* file) {
  if (setjmp(read->jump)) return false;
  jpeg_decompress_struct* decoder = &read->decoder;
  jpeg_create_decompress(decoder);
  read->progress.progress_monitor = on_progress;
  decoder->progress = &read->progress;
  decoder->mem->max_memory_to_use = static_cast<long>(read->limits->max_decoder_memory);
  jpeg_stdio_src(decoder, file);
  jpeg_read_header(decoder, TRUE);
  if (check_size("JPEG", decoder->image_width, decoder->image_height, *read->limits)) {
    read->size_refused = true;
    return false;
  }
  const bool four_inks =
      decoder->jpeg_color_space == JCS_CMYK || decoder->jpeg_color_space == JCS_YCCK;
  decoder->out_color_space =
      decoder->num_components == 1 ? JCS_GRAYSCALE : (four_inks ? JCS_CMYK : JCS_RGB);
  decoder->scale_num = 1;
  decoder->scale_denom = static_cast<unsigned int>(read->sink->reduction_for(
      static_cast<int>(decoder->image_width), static_cast<int>(decoder->image_height)));
  jpeg_start_decompress(decoder);
  const int width = static_cast<int>(decoder->output_width);
  const int components = decoder->output_components;
  read->scanline.resize(static_cast<std::size_t>(width) * components);
  read->grey.resize(static_cast<std::size_t>(width));
  read->sink->begin(width, static_cast<int>(decoder->output_height));
  while (decoder->output_scanline < decoder->output_height) {
    const int y = static_cast<int>(decoder->output_scanline);
    JSAMPROW rows[1] = {read->scanline.data()};
    if (jpeg_read_scanlines(decoder, rows, 1) != 1) return false;
    grey_of_scanline(read->scanline.data(), components, width, read->grey.data());
    read->sink->pixels(y, 0, 1, width, read->grey.data());
  }
  jpeg_finish_decompress(decoder);
  return true;
}

}  // namespace

std::optional<std::string> read_jpeg(std::FILE* file, ImageSink& sink, const ReadLimits& limits) {
  JpegRead read;
  read.sink = &sink;
  read.limits = &limits;
  read.decoder.err = jpeg_std_error(&read.errors);
  read.errors.error_exit = on_error;
  read.errors.emit_message = on_message;
  read.decoder.client_data = &read;
  std::optional<std::string> result;
  if (!decode(&read, file)) {
    if (read.size_refused) {
      result = check_size("JPEG", read.decoder.image_width, read.decoder.image_height, limits);
    } else if (read.error_code == JERR_EMPTY_IMAGE) {
      result = std::string("JPEG picture of zero size");
    } else if (read.error_code == JERR_NO_BACKING_STORE) {
      // libjpeg asks for a file to keep what the memory limit does not hold.
      char megabytes[32];
      std::snprintf(megabytes, sizeof megabytes, "%.3g",
                    static_cast<double>(limits.max_decoder_memory) / (1 << 20));
      result = std::string("JPEG needs more than the ") + megabytes +
               " MB the decoder may use (a progressive JPEG keeps the data of its whole picture)";
    } else if (read.error[0] == '\0') {
      result = std::string("truncated or corrupt JPEG: a scanline could not be read");
    } else {
      result = std::string("truncated or corrupt JPEG: ") + read.error;
    }
  }
  jpeg_destroy_decompress(&read.decoder);
  return result;
}

}  // namespace epd::picture
