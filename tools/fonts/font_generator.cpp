// font_generator: writes the five glyph tables src/generated/font8.cpp ... font24.cpp, whose
// records are declared in the hand-written src/fonts.h, and beside them the tables of the
// characters beyond ASCII, font8_extended.cpp ... font24_extended.cpp with fonts_extended.cpp
// (their code points and the letters combining marks make), declared in the hand-written
// src/epd_text.h. The characters beyond ASCII come from fontNN_extended.txt where drawn there, else
// from the outline font (the larger fonts), else are composed of a base letter and a mark
// (extended_set.h). Font8 and Font12 are the project's own pixel art (font8.txt, font12.txt beside
// this file); the larger fonts are an outline font rasterised with FreeType, with pixel art in
// font16.txt, font20.txt and font24.txt replacing the glyphs that rasterise badly. Every font is
// checked against the placement rules of its cell before anything is written.
//
//   font_generator --sources DIR --outline-font FILE --output DIR
//   font_generator --sources DIR --outline-font FILE --dump FontNN
//
// --dump prints the final glyphs of one font in the pixel-art format, to start an override from.
// Exits 0 on success, 1 with a message on standard error otherwise. Calls FreeType (through
// outline_font), the pixel-art reader and the standard library.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "extended_set.h"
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
  // A capital that carries a mark above is made this many rows shorter (keeping its baseline),
  // and the mark sits this many blank rows above it.
  int capital_squash;
  int capital_gap;
};

const std::vector<FontPlan> kFontPlans = {
    {"Font8", "font8", 5, 8, 0, 5, 7, std::nullopt, 1, 0},
    {"Font12", "font12", 7, 12, 1, 8, 10, std::nullopt, 1, 1},
    {"Font16", "font16", 11, 16, 2, 10, 13, OutlineSettings{14.0, 12.5, 10, ""}, 1, 1},
    {"Font20", "font20", 14, 20, 2, 13, 17, OutlineSettings{18.0, 16.75, 13, ""}, 1, 1},
    {"Font24", "font24", 17, 24, 3, 16, 21, OutlineSettings{21.0, 19.0, 16, "gjpqy"}, 1, 1},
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

// The glyphs of the characters beyond ASCII, in the order of extended_characters().
struct ExtendedFont {
  std::vector<InkBitmap> glyphs;
  std::vector<std::string> failures;  // with --dump only: the characters that could not be made
  std::string sources;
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

// Row `y` of `glyph` as bytes of the table, with the row drawn in a comment.
void write_rows(std::ostringstream& out, const InkBitmap& glyph, int row_bytes) {
  for (int y = 0; y < glyph.height(); ++y) {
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

std::string extended_table_source(const FontPlan& plan, const ExtendedFont& font) {
  const int row_bytes = plan.width / 8 + (plan.width % 8 != 0 ? 1 : 0);
  const int glyph_bytes = row_bytes * plan.height;
  const auto& set = extended_characters();
  std::ostringstream out;
  out << "// Generated by tools/fonts/font_generator from " << font.sources << ".\n"
      << "// " << plan.record << " beyond ASCII: " << set.size()
      << " glyphs in the order of Gui_Extended_Codes, laid out as " << plan.record << "_Table.\n"
      << "// Do not edit: change the sources and build the regenerate_fonts target.\n"
      << "#include \"epd_text.h\"\n\n"
      << "const uint8_t " << plan.record << "_Extended_Table[GUI_EXTENDED_GLYPHS * " << glyph_bytes
      << "] = {\n";
  for (std::size_t i = 0; i < set.size(); ++i) {
    out << "    // " << extended_label(set[i]) << "\n";
    write_rows(out, font.glyphs[i], row_bytes);
  }
  out << "};\n";
  return out.str();
}

std::string hex_code(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  return text;
}

std::string extended_set_source() {
  const auto& set = extended_characters();
  std::ostringstream out;
  out << "// Generated by tools/fonts/font_generator from tools/fonts/extended_set.cpp.\n"
      << "// The characters beyond ASCII that the five fonts carry, and the letters a combining "
         "mark makes.\n"
      << "// Do not edit: change the sources and build the regenerate_fonts target.\n"
      << "#include \"epd_text.h\"\n\n"
      << "static_assert(GUI_EXTENDED_GLYPHS == " << set.size() << ");\n\n"
      << "const uint16_t Gui_Extended_Codes[GUI_EXTENDED_GLYPHS] = {\n";
  for (const ExtendedCharacter& character : set)
    out << "    " << hex_code(character.code) << ",  // " << character.name << "\n";
  out << "};\n\n";
  std::vector<std::string> pairs;
  for (const ExtendedCharacter& character : set)
    if (character.mark != Mark::none)
      pairs.push_back("    {" + hex_code(character.base) + ", " +
                      hex_code(combining_code(character.mark)) + ", " + hex_code(character.code) +
                      "},  // " + character.name + "\n");
  out << "static_assert(GUI_COMPOSITIONS == " << pairs.size() << ");\n\n"
      << "// Base letter, combining mark, the letter they make.\n"
      << "const GuiComposition Gui_Compositions[GUI_COMPOSITIONS] = {\n";
  for (const std::string& pair : pairs)
    out << pair;
  out << "};\n";
  return out.str();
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
    write_rows(out, glyph, row_bytes);
  }
  out << "};\n\n"
      << "const GuiFont " << plan.record << " = {" << plan.record << "_Table, " << plan.width
      << ", " << plan.height << "};\n";
  return out.str();
}

// `glyph` less `rows` of its rows, keeping its bottom row where it is: each time the row that
// repeats the one above it nearest the middle of the ink goes (or, with no repeat, the middle row).
InkBitmap squashed(const InkBitmap& glyph, int rows) {
  std::vector<std::string> lines;
  for (int y = 0; y < glyph.height(); ++y)
    lines.push_back(glyph.row_text(y));
  int top = glyph.top_ink_row(), bottom = glyph.bottom_ink_row();
  for (int step = 0; step < rows && bottom - top > 1; ++step) {
    const double middle = (top + bottom) / 2.0;
    int chosen = -1;
    for (int y = top + 1; y < bottom; ++y)
      if (lines[y] == lines[y - 1] &&
          (chosen < 0 || std::abs(y - middle) < std::abs(chosen - middle)))
        chosen = y;
    if (chosen < 0) chosen = static_cast<int>(middle);
    lines.erase(lines.begin() + chosen);
    lines.insert(lines.begin(), std::string(glyph.width(), '.'));
    ++top;
  }
  InkBitmap result(glyph.width(), glyph.height());
  for (int y = 0; y < glyph.height(); ++y)
    for (int x = 0; x < glyph.width(); ++x)
      result.set(x, y, lines[y][x] == '#');
  return result;
}

// `mark` (a band of rows as wide as the cell) put onto `glyph` with its bottom row on `bottom`,
// its top rows dropped where they would leave the cell.
void put_mark_above(InkBitmap& glyph, const InkBitmap& mark, int bottom) {
  const int first = mark.top_ink_row(), last = mark.bottom_ink_row();
  for (int y = last; y >= first; --y) {
    const int row = bottom - (last - y);
    if (row < 0) break;
    for (int x = 0; x < mark.width(); ++x)
      if (mark.ink(x, y)) glyph.set(x, row);
  }
}

bool is_capital(int base) {
  return base >= 'A' && base <= 'Z';
}

// A letter with a mark: the base letter of `ascii` with the mark of `art` (for outline fonts
// without such art, the mark of the lowercase letter that FreeType renders).
InkBitmap composed_letter(const FontPlan& plan, const ExtendedCharacter& character,
                          const std::vector<InkBitmap>& ascii, const ExtendedArt& art,
                          const OutlineFont* outline) {
  const auto ascii_glyph = [&](int code) -> const InkBitmap& { return ascii[code - kFirstCode]; };
  const int x_top = ascii_glyph('x').top_ink_row();
  const std::string name = mark_name(character.mark);
  const bool capital = is_capital(character.base);

  // The mark as a band of cell rows: drawn, or taken from the outline's lowercase letter.
  const InkBitmap* drawn = nullptr;
  if (capital && art.marks.contains(name + " capital")) drawn = &art.marks.at(name + " capital");
  if (drawn == nullptr && art.marks.contains(name)) drawn = &art.marks.at(name);
  InkBitmap mark(plan.width, 1);
  if (drawn != nullptr) {
    mark = *drawn;
  } else if (outline != nullptr) {
    const int plain = character.mark == Mark::cedilla ? 'c' : 'a';
    const int marked =
        character.mark == Mark::cedilla ? 0xE7 : 0xE0 + static_cast<int>(character.mark) - 1;
    const InkBitmap with = outline->render(marked, plan.width, plan.height, *plan.outline);
    const InkBitmap without = ascii_glyph(plain);
    mark = InkBitmap(plan.width, plan.height);
    for (int y = 0; y < plan.height; ++y)
      for (int x = 0; x < plan.width; ++x)
        if (with.ink(x, y) && !without.ink(x, y) &&
            (character.mark == Mark::cedilla ? y > plan.baseline : y < without.top_ink_row()))
          mark.set(x, y);
  } else {
    throw std::runtime_error(plan.record + ": no mark " + name + " for " +
                             extended_label(character));
  }
  if (mark.empty()) throw std::runtime_error(plan.record + ": the mark " + name + " has no ink");

  if (character.mark == Mark::cedilla) {
    // Below the baseline, where the letter has no ink.
    InkBitmap glyph = ascii_glyph(character.base);
    const int first = mark.top_ink_row();
    for (int y = first; y <= mark.bottom_ink_row(); ++y)
      for (int x = 0; x < plan.width; ++x)
        if (mark.ink(x, y)) glyph.set(x, plan.baseline + 1 + (y - first));
    return glyph;
  }
  if (capital) {
    InkBitmap glyph = squashed(ascii_glyph(character.base), plan.capital_squash);
    put_mark_above(glyph, mark, glyph.top_ink_row() - 1 - plan.capital_gap);
    return glyph;
  }
  InkBitmap glyph = ascii_glyph(character.base);
  if (character.base == 'i') {
    // The dot gives way to the mark.
    for (int y = 0; y < x_top; ++y)
      for (int x = 0; x < plan.width; ++x)
        glyph.set(x, y, false);
  }
  put_mark_above(glyph, mark, x_top - 2);
  return glyph;
}

// The box drawn for a character no font has: an outline over the capital rows.
InkBitmap replacement_box(const FontPlan& plan) {
  InkBitmap box(plan.width, plan.height);
  const int left = plan.width >= 7 ? 1 : 0;
  const int right = plan.width - 2;
  box.frame_rect(left, plan.capital_top, right - left + 1, plan.baseline - plan.capital_top + 1);
  return box;
}

ExtendedFont build_extended(const FontPlan& plan, const BuiltFont& ascii,
                            const std::filesystem::path& sources, const OutlineFont* outline_font,
                            bool tolerant) {
  const std::filesystem::path art_file = sources / (plan.file_stem + "_extended.txt");
  ExtendedArt art;
  const bool have_art = std::filesystem::exists(art_file);
  if (have_art) art = read_extended_art(art_file, plan.width, plan.height);
  ExtendedFont font;
  font.sources =
      ascii.sources + (have_art ? " and tools/fonts/" + plan.file_stem + "_extended.txt" : "");
  const OutlineFont* outline = plan.outline ? outline_font : nullptr;
  for (const ExtendedCharacter& character : extended_characters()) {
    const auto drawn = art.glyphs.find(character.code);
    if (drawn != art.glyphs.end()) {
      font.glyphs.push_back(drawn->second);
      continue;
    }
    try {
      if (character.code == kNoBreakSpace) {
        font.glyphs.emplace_back(plan.width, plan.height);
      } else if (character.code == kReplacementCode) {
        font.glyphs.push_back(replacement_box(plan));
      } else if (outline != nullptr) {
        // Straight from the outlines where they fit the cell; a marked capital rises above it
        // and is composed instead.
        try {
          font.glyphs.push_back(outline->render(character.code, plan.width, plan.height,
                                                *plan.outline, character.base));
        } catch (const std::runtime_error&) {
          if (character.mark == Mark::none) throw;
          font.glyphs.push_back(composed_letter(plan, character, ascii.glyphs, art, outline));
        }
      } else if (character.mark != Mark::none) {
        font.glyphs.push_back(composed_letter(plan, character, ascii.glyphs, art, nullptr));
      } else {
        throw std::runtime_error(art_file.string() + ": no glyph for " + extended_label(character));
      }
    } catch (const std::runtime_error& error) {
      if (!tolerant) throw;
      font.failures.push_back(error.what());
      font.glyphs.emplace_back(plan.width, plan.height);
    }
  }
  return font;
}

// Throws when a glyph beyond ASCII breaks a rule of its cell.
void check_extended(const FontPlan& plan, const ExtendedFont& font) {
  const auto& set = extended_characters();
  for (std::size_t i = 0; i < set.size(); ++i) {
    const InkBitmap& glyph = font.glyphs[i];
    const std::string what = plan.record + ": " + extended_label(set[i]);
    if (set[i].code == kNoBreakSpace) {
      if (!glyph.empty()) throw std::runtime_error(what + " has ink");
      continue;
    }
    if (glyph.empty()) throw std::runtime_error(what + " has no ink");
    // Letters stand on the baseline like their base letter.
    if (set[i].base != 0 && set[i].mark != Mark::cedilla &&
        glyph.bottom_ink_row() != plan.baseline && !(set[i].base == 'y'))
      throw std::runtime_error(what + " does not stand on the baseline");
  }
}

void dump(const BuiltFont& font, const ExtendedFont& extended) {
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const InkBitmap& glyph = font.glyphs[code - kFirstCode];
    std::cout << "glyph " << code << " " << label(code) << "\n";
    for (int y = 0; y < glyph.height(); ++y)
      std::cout << glyph.row_text(y) << "\n";
    std::cout << "\n";
  }
  const auto& set = extended_characters();
  for (std::size_t i = 0; i < set.size(); ++i) {
    const InkBitmap& glyph = extended.glyphs[i];
    std::cout << "glyph " << set[i].code << " " << extended_label(set[i]) << "\n";
    for (int y = 0; y < glyph.height(); ++y)
      std::cout << glyph.row_text(y) << "\n";
    std::cout << "\n";
  }
  for (const std::string& failure : extended.failures)
    std::cerr << "font_generator: " << failure << "\n";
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
  const bool dumping = options.contains("--dump");
  std::vector<BuiltFont> fonts;
  std::vector<ExtendedFont> extended;
  for (const FontPlan& plan : kFontPlans) {
    if (dumping && options["--dump"] != plan.record) continue;
    fonts.push_back(
        build_font(plan, options["--sources"], &outline_font, outline_file.filename().string()));
    extended.push_back(
        build_extended(plan, fonts.back(), options["--sources"], &outline_font, dumping));
  }
  if (dumping) {
    if (fonts.empty()) throw std::runtime_error("no font " + options["--dump"]);
    dump(fonts.front(), extended.front());
    return 0;
  }
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    check_placement(fonts[i]);
    check_extended(*fonts[i].plan, extended[i]);
  }
  const std::filesystem::path output = options["--output"];
  std::filesystem::create_directories(output);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const FontPlan& plan = *fonts[i].plan;
    epd::tools::write_file_whole(output / (plan.file_stem + ".cpp"), table_source(fonts[i]));
    epd::tools::write_file_whole(output / (plan.file_stem + "_extended.cpp"),
                                 extended_table_source(plan, extended[i]));
  }
  epd::tools::write_file_whole(output / "fonts_extended.cpp", extended_set_source());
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
