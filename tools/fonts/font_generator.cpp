// font_generator: writes the five glyph tables src/generated/font8.cpp ... font24.cpp, whose
// records are declared in the hand-written src/fonts.h.
// Font8 and Font12 are the project's own pixel art (font8.txt, font12.txt beside this file); the
// larger fonts are an outline font rasterised with FreeType, with pixel art in font16.txt,
// font20.txt and font24.txt replacing the glyphs that rasterise badly. Every font is checked
// against the placement rules of its cell before anything is written.
//
//   font_generator --sources DIR --outline-font FILE --output DIR
//   font_generator --sources DIR --outline-font FILE --dump FontNN
//
// --dump prints the final glyphs of one font in the pixel-art format, to start an override from.
// Exits 0 on success, 1 with a message on standard error otherwise. Calls FreeType (through
// outline_font), the pixel-art reader and the standard library.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "glyph_grid.h"
#include "outline_font.h"
#include "output_file.h"

namespace epd::tools::fonts {
namespace {

// One font of the set: its cell, where capitals, baseline and descenders must sit, and where its
// glyphs come from.
struct FontPlan {
  std::string record;     // the GuiFont record, e.g. "Font16"
  std::string file_stem;  // the source unit and pixel-art file, e.g. "font16"
  int width;
  int height;
  int capital_top;                         // top row of a flat capital such as H
  int baseline;                            // bottom row of H
  int descender_bottom;                    // lowest row of g, j, p, q and y
  std::optional<OutlineSettings> outline;  // absent: pixel art only
};

const std::vector<FontPlan> kFontPlans = {
    {"Font8", "font8", 5, 8, 0, 5, 7, std::nullopt},
    {"Font12", "font12", 7, 12, 1, 8, 10, std::nullopt},
    {"Font16", "font16", 11, 16, 2, 10, 13, OutlineSettings{14.0, 12.5, 10, ""}},
    {"Font20", "font20", 14, 20, 2, 13, 17, OutlineSettings{18.0, 16.75, 13, ""}},
    {"Font24", "font24", 17, 24, 3, 16, 21, OutlineSettings{21.0, 19.0, 16, "gjpqy"}},
};

constexpr const char* descender_letters = "gjpqy";

std::string label(int code) {
  if (code == ' ') return "space";
  if (code == '\\') return "backslash";
  return std::string("'") + static_cast<char>(code) + "'";
}

struct BuiltFont {
  const FontPlan* plan;
  std::vector<InkBitmap> glyphs;  // codes 32 to 126
  std::string sources;            // the files the glyphs come from
  std::string description;        // what those are
};

BuiltFont build_font(const FontPlan& plan, const std::filesystem::path& sources,
                     const OutlineFont* outline_font, const std::string& outline_file_name) {
  const std::filesystem::path art_file = sources / (plan.file_stem + ".txt");
  std::map<int, InkBitmap> art;
  if (!plan.outline || std::filesystem::exists(art_file))
    art = read_pixel_art(art_file, plan.width, plan.height);
  BuiltFont font{&plan, {}, {}, {}};
  const std::string art_name = "tools/fonts/" + plan.file_stem + ".txt";
  if (plan.outline) {
    font.sources = outline_file_name + (art.empty() ? "" : " and " + art_name);
    font.description = outline_font->name() + " rasterised with FreeType" +
                       (art.empty() ? "." : "; the pixel art replaces some glyphs.");
  } else {
    font.sources = art_name;
    font.description = "The project's own pixel art.";
  }
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const auto found = art.find(code);
    if (found != art.end()) {
      font.glyphs.push_back(found->second);
    } else if (plan.outline) {
      font.glyphs.push_back(
          code == ' ' ? InkBitmap(plan.width, plan.height)
                      : outline_font->render(code, plan.width, plan.height, *plan.outline));
    } else {
      throw std::runtime_error(art_file.string() + ": no glyph for " + label(code));
    }
  }
  return font;
}

// Throws when the font breaks a placement rule of its cell.
void check_placement(const BuiltFont& font) {
  const FontPlan& plan = *font.plan;
  const auto glyph = [&](int code) -> const InkBitmap& { return font.glyphs[code - kFirstCode]; };
  const auto fault = [&](const std::string& what) {
    throw std::runtime_error(plan.record + ": " + what);
  };
  if (!glyph(' ').empty()) fault("the space has ink");
  for (int code = kFirstCode + 1; code <= kLastCode; ++code)
    if (glyph(code).empty()) fault(label(code) + " has no ink");
  if (glyph('H').top_ink_row() != plan.capital_top || glyph('H').bottom_ink_row() != plan.baseline)
    fault("H spans rows " + std::to_string(glyph('H').top_ink_row()) + " to " +
          std::to_string(glyph('H').bottom_ink_row()) + ", not " +
          std::to_string(plan.capital_top) + " to " + std::to_string(plan.baseline));
  for (const char* letter = descender_letters; *letter; ++letter)
    if (glyph(*letter).bottom_ink_row() != plan.descender_bottom)
      fault(label(*letter) + " ends on row " + std::to_string(glyph(*letter).bottom_ink_row()) +
            ", not " + std::to_string(plan.descender_bottom));
  if (glyph('_').bottom_ink_row() != plan.height - 1) fault("'_' is not on the bottom row");
  // The cell has no blank margin: some glyph reaches each of its rows and columns.
  std::vector<bool> row_reached(plan.height, false), column_reached(plan.width, false);
  for (const InkBitmap& each : font.glyphs)
    for (int y = 0; y < plan.height; ++y)
      for (int x = 0; x < plan.width; ++x)
        if (each.ink(x, y)) row_reached[y] = column_reached[x] = true;
  for (int y = 0; y < plan.height; ++y)
    if (!row_reached[y]) fault("no glyph reaches row " + std::to_string(y));
  for (int x = 0; x < plan.width; ++x)
    if (!column_reached[x]) fault("no glyph reaches column " + std::to_string(x));
}

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string table_source(const BuiltFont& font) {
  const FontPlan& plan = *font.plan;
  const int row_bytes = plan.width / 8 + (plan.width % 8 != 0 ? 1 : 0);
  const int glyph_bytes = row_bytes * plan.height;
  std::ostringstream out;
  out << "// Generated by tools/fonts/font_generator from " << font.sources << ".\n"
      << "// " << font.description << "\n"
      << "// " << plan.record << ": " << plan.width << " x " << plan.height << " pixel cells, "
      << row_bytes << (row_bytes == 1 ? " byte" : " bytes") << " per row, " << glyph_bytes
      << " bytes per glyph, codes 32 to 126, bit 1 ink.\n"
      << "// Do not edit: change the sources and build the regenerate_fonts target.\n"
      << "#include \"fonts.h\"\n\n"
      << "const uint8_t " << plan.record << "_Table[" << kGlyphCount * glyph_bytes << "] = {\n";
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const InkBitmap& glyph = font.glyphs[code - kFirstCode];
    out << "    // " << code << " " << label(code) << "\n";
    for (int y = 0; y < plan.height; ++y) {
      out << "   ";
      for (int byte = 0; byte < row_bytes; ++byte) {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (glyph.ink(byte * 8 + bit, y)) value |= 0x80u >> bit;
        out << " " << hex_byte(value) << ",";
      }
      out << "  // " << glyph.row_text(y) << "\n";
    }
  }
  out << "};\n\n"
      << "const GuiFont " << plan.record << " = {" << plan.record << "_Table, " << plan.width
      << ", " << plan.height << "};\n";
  return out.str();
}

void dump(const BuiltFont& font) {
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const InkBitmap& glyph = font.glyphs[code - kFirstCode];
    std::cout << "glyph " << code << " " << label(code) << "\n";
    for (int y = 0; y < glyph.height(); ++y)
      std::cout << glyph.row_text(y) << "\n";
    std::cout << "\n";
  }
}

int run(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2)
    options[argv[i]] = argv[i + 1];
  const bool complete = argc % 2 == 1 && options.contains("--sources") &&
                        options.contains("--outline-font") &&
                        (options.contains("--output") != options.contains("--dump"));
  if (!complete) {
    std::cerr << "usage: font_generator --sources DIR --outline-font FILE "
                 "(--output DIR | --dump FontNN)\n";
    return 1;
  }
  const std::filesystem::path outline_file = options["--outline-font"];
  const OutlineFont outline_font(outline_file);
  std::vector<BuiltFont> fonts;
  for (const FontPlan& plan : kFontPlans) {
    if (options.contains("--dump") && options["--dump"] != plan.record) continue;
    fonts.push_back(
        build_font(plan, options["--sources"], &outline_font, outline_file.filename().string()));
  }
  if (options.contains("--dump")) {
    if (fonts.empty()) throw std::runtime_error("no font " + options["--dump"]);
    dump(fonts.front());
    return 0;
  }
  for (const BuiltFont& font : fonts)
    check_placement(font);
  const std::filesystem::path output = options["--output"];
  std::filesystem::create_directories(output);
  for (const BuiltFont& font : fonts)
    epd::tools::write_file_whole(output / (font.plan->file_stem + ".cpp"), table_source(font));
  return 0;
}

}  // namespace
}  // namespace epd::tools::fonts

int main(int argc, char** argv) {
  try {
    return epd::tools::fonts::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "font_generator: " << error.what() << "\n";
    return 1;
  }
}
