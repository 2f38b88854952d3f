// Comparing a 1-bit picture with a committed golden picture (PBM, tests/golden/...): with
// EPD_REGENERATE_GOLDEN set, the picture is written as the golden instead, with a copy at twice
// the size under golden_pictures/ of the folder the test runs in, to be looked at before the
// golden is committed. A difference writes a picture of it (black where they differ).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pbm.h"
#include "png_io.h"

using namespace epd::testing;

namespace golden_frame {

inline epd::picture::Picture doubled(const epd::picture::Picture& picture) {
  epd::picture::Picture large(picture.width * 2, picture.height * 2);
  for (int y = 0; y < large.height; ++y)
    for (int x = 0; x < large.width; ++x)
      large.set(x, y, picture.white(x / 2, y / 2));
  return large;
}

// `path` is the golden's path; `name` names it in the messages and the copies.
inline void expect_golden(const std::string& path, const std::string& name,
                          const epd::picture::Picture& got) {
  namespace fs = std::filesystem;
  if (std::getenv("EPD_REGENERATE_GOLDEN") != nullptr) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(pbm::write(path, got)) << path;
    fs::create_directories("golden_pictures");
    ASSERT_TRUE(epd::picture::write_png("golden_pictures/" + name + ".png", doubled(got)));
    return;
  }
  const auto want = pbm::read(path);
  ASSERT_TRUE(want.has_value()) << "no golden picture " << path;
  if (*want == got) return;
  const std::string difference =
      (fs::temp_directory_path() / ("epd_" + name + "_difference.png")).string();
  if (want->width == got.width && want->height == got.height)
    epd::picture::write_png(difference, pbm::difference(*want, got));
  ADD_FAILURE() << name << " differs from " << path << "; differences (black) in " << difference;
}

}  // namespace golden_frame
