// A frame composed of several items, drawn in order, each over the ones before: text in one of
// the five fonts or in an outline font, in a box, aligned; a picture in a box; a line; a
// rectangle. Items are read from lines of a small format, given on the command line or in a
// layout file:
//
//   # a comment; blank lines are skipped
//   text "12:30" face=default size=56 box=0,0,250,70 align=centre valign=middle
//   text "Mon 21 Dec" font=16 box=0,70,160,26
//   picture weather.png box=170,72,80,50 fit=fit
//   line from=0,70 to=249,70 width=2
//   rectangle box=0,0,250,122 width=1
//
// Each line: the kind, then for text its text and for a picture its file, then fields NAME=VALUE
// in any order. A value with spaces is written in double quotes, where \" is a quote, \\ a
// backslash and \n a line break. Every position is in pixels of the glass, 250 across and 122
// down from the top left. Calls the canvas, the fonts, the picture library and outline_text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "glass_picture.h"
#include "text_layout.h"

namespace epd::compose {

struct Box {
  int x = 0;
  int y = 0;
  int width = kGlassWidth;
  int height = kGlassHeight;
  bool operator==(const Box&) const = default;
};

struct TextItem {
  std::string label;  // "item 2 (text, argument 2)", for the messages
  std::string text;
  const GuiFont* font = &Font16;  // a bitmap font, when `face` is empty
  int scale = 1;
  std::string face;  // an outline font file, when not empty
  int size = 0;      // its pixels per em
  Box box;
  Align align = Align::left;
  VerticalAlign vertical = VerticalAlign::top;
  bool white = false;  // the ink's colour
};

struct PictureItem {
  std::string label;  // "item 2 (text, argument 2)", for the messages
  std::string file;
  Box box;
  PictureSettings settings{picture::Fit::fit, picture::Turn::none, picture::Dither::floyd_steinberg,
                           false, picture::Tone{}};
};

struct LineItem {
  std::string label;  // "item 2 (text, argument 2)", for the messages
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width = 1;
  bool white = false;
};

struct RectangleItem {
  std::string label;  // "item 2 (text, argument 2)", for the messages
  Box box;
  bool filled = false;
  int width = 1;  // of the outline
  bool white = false;
};

using Item = std::variant<TextItem, PictureItem, LineItem, RectangleItem>;

// An item's line of the format, with where it came from for the error lines.
struct ItemLine {
  std::string text;
  std::string origin;  // "layout.txt line 3", or "argument 2"
  std::string folder;  // where a relative picture or face file name starts; empty: the current one
};

struct ParsedLayout {
  std::vector<Item> items;
  std::string error;  // when not empty: one line naming the item and the field
};

// The items of `lines` (comments and blank lines skipped), or the first error.
ParsedLayout parse_layout(const std::vector<ItemLine>& lines);

// The lines of a layout file's text, each named "NAME line N", its pictures' relative file names
// starting in `folder` (the layout file's own).
std::vector<ItemLine> layout_lines(const std::string& text, const std::string& name,
                                   const std::string& folder = "");

struct Composed {
  std::string error;                  // when not empty: nothing could be drawn
  std::vector<std::string> warnings;  // characters drawn as boxes, lines that did not fit
  bool left_out = false;              // lines of text did not fit in their boxes
};

// Draws `items` into `frame` (4000 bytes, set up here, white first) in order. Reads the pictures
// and opens the outline fonts first: an error there names its item, and the frame is left white.
Composed compose(const std::vector<Item>& items, uint8_t* frame);

// Text in the outline font `face` at `size` pixels per em over the whole glass, aligned as given,
// white on black when `white`: the items epd_panel's text and the service's text compose.
std::vector<Item> outline_text_items(const std::string& text, const std::string& face, int size,
                                     Align align, VerticalAlign vertical, bool white);

}  // namespace epd::compose
