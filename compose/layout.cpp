// Reading the items of a layout and drawing them into one frame.
#include "layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <variant>

#include "decimal.h"
#include "epd_gui.h"
#include "frame.h"
#include "option_names.h"
#include "outline_text.h"

namespace epd::compose {
namespace {

// An error is one line whatever the layout held: a control character quoted from an item (a
// line feed written as \n inside quotes, say) is shown escaped.
std::string one_line(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const char character : text) {
    // The unsigned code matters where char is signed: a UTF-8 byte such as 0xC3 would compare as
    // negative, fall under 0x20 and be escaped, while here it passes through unchanged.
    const auto code = static_cast<unsigned char>(character);
    if (code == '\n') {
      line += "\\n";
    } else if (code == '\t') {
      line += "\\t";
    } else if (code < 0x20 || code == 0x7F) {
      // Two hex digits, high half first: the byte 0x1B becomes \x1b.
      line += "\\x";
      line += kHex[code >> 4];
      line += kHex[code & 0xF];
    } else {
      line += character;
    }
  }
  return line;
}

// One word of an item's line: `name` is empty for the text or file, else the field's name.
struct Word {
  std::string name;
  std::string value;
};

// The words of `line`, or an error.
std::optional<std::vector<Word>> words_of(const std::string& line, std::string& error) {
  std::vector<Word> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      at++;
      continue;
    }
    // A word ends at a blank outside quotes, so quoted and bare pieces that touch are joined: ab"c
    // d"e is the single value "abc de". A bare "" still makes a word, with an empty value.
    Word word;
    std::string text;
    bool quoted = false;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
      const char character = line[at++];
      // Only the first bare '=' splits name from value, so face=a=b has the value "a=b". Once a
      // quote has been seen the '=' is plain text, which lets a quoted text contain one.
      if (character == '=' && !quoted && word.name.empty() && text.find('"') == std::string::npos) {
        // An empty name marks the text or file argument, so a word that starts with '=' is named
        // "=" instead; store_fields() then rejects it as an unknown field.
        word.name = text.empty() ? "=" : text;
        text.clear();
        continue;
      }
      if (character != '"') {
        text += character;
        continue;
      }
      quoted = true;
      bool closed = false;
      while (at < line.size()) {
        const char inner = line[at++];
        if (inner == '"') {
          closed = true;
          break;
        }
        // After a backslash 'n' gives a line break and every other character stands for itself,
        // which covers \" and \\. A backslash that ends the line has nothing to escape, so it is
        // kept and the quote is then reported as open.
        if (inner == '\\' && at < line.size()) {
          const char escaped = line[at++];
          text += escaped == 'n' ? '\n' : escaped;
          continue;
        }
        text += inner;
      }
      if (!closed) {
        error = (word.name.empty() ? std::string("value") : word.name) + ": a quote is not closed";
        return std::nullopt;
      }
    }
    word.value = text;
    words.push_back(word);
  }
  return words;
}

// Leaves `number` untouched on failure, so an item keeps its default until a valid value arrives.
// The bounds are ints, so a value within them survives the narrowing cast.
bool whole(const std::string& text, int lowest, int highest, int& number) {
  const std::optional<int64_t> parsed = epd::whole_number(text, lowest, highest);
  if (!parsed) return false;
  number = static_cast<int>(*parsed);
  return true;
}

// "A,B,..." as `count` whole numbers from 0 to 1000.
bool numbers(const std::string& text, std::size_t count, std::vector<int>& values) {
  values.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    int value = 0;
    // At the last number `comma` is npos, and the huge length that results is cut by substr() to
    // the end of the text.
    if (!whole(text.substr(start, comma - start), 0, 1000, value)) return false;
    values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is checked last, so both too few and too many numbers fail; `values` may then hold
  // some numbers, and callers must not use it after a false return.
  return values.size() == count;
}

bool yes_or_no(const std::string& text, bool& flag) {
  if (text != "yes" && text != "no") return false;
  flag = text == "yes";
  return true;
}

bool colour_named(const std::string& text, bool& white) {
  if (text != "black" && text != "white") return false;
  white = text == "white";
  return true;
}

// The fields of one kind: how each is stored, and what it takes for the error line.
template <typename T>
struct Field {
  const char* name;
  std::string takes;
  bool (*store)(T& item, const std::string& value);
};

// Checks the far edges as well as the corner: 0,70,160,26 ends at column 160 and row 96 and fits a
// glass of 250 x 122, while 100,0,200,50 would end at 300 and fails. The numbers are at most 1000
// each, so the sums cannot overflow. `box` changes only on success.
bool store_box(Box& box, const std::string& value) {
  std::vector<int> v;
  if (!numbers(value, 4, v) || v[2] < 1 || v[3] < 1 || v[0] + v[2] > kGlassWidth ||
      v[1] + v[3] > kGlassHeight)
    return false;
  box = {v[0], v[1], v[2], v[3]};
  return true;
}

// The limits are exclusive, unlike the far edge of a box: a point names a pixel, so on a glass 250
// wide column 249 is the last one allowed.
bool store_point(int& x, int& y, const std::string& value) {
  std::vector<int> v;
  if (!numbers(value, 2, v) || v[0] >= kGlassWidth || v[1] >= kGlassHeight) return false;
  x = v[0];
  y = v[1];
  return true;
}

// These two strings must stay above the field tables: objects in one source file are initialised
// in order of definition, and the tables copy them into `takes` at start-up.
const std::string kBoxTakes = "X,Y,WIDTH,HEIGHT within the glass (" + std::to_string(kGlassWidth) +
                              " x " + std::to_string(kGlassHeight) + ")";
const std::string kPointTakes = "X,Y within the glass (0 to " + std::to_string(kGlassWidth - 1) +
                                ", 0 to " + std::to_string(kGlassHeight - 1) + ")";

// Each store function returns false to refuse a value, and store_fields() then quotes `takes` in
// the error. A refused font leaves a null pointer in the item, which does no harm because
// parse_layout() drops the item on an error.
const Field<TextItem> kTextFields[] = {
    {"font", "8, 12, 16, 20, 24 or Font8 ... Font24",
     [](TextItem& t, const std::string& v) { return (t.font = font_named(v)) != nullptr; }},
    {"scale", "1 to 15",
     [](TextItem& t, const std::string& v) { return whole(v, 1, 15, t.scale); }},
    {"face", "default or an outline font file",
     [](TextItem& t, const std::string& v) {
       // An empty value is refused because an empty `face` means a bitmap font in every later
       // step; accepting it would switch the item's font kind without a message.
       t.face = v == "default" ? epd::outline_text::default_face_file().string() : v;
       return !v.empty();
     }},
    {"size", "4 to 400 pixels",
     [](TextItem& t, const std::string& v) {
       // The range comes from outline_text, and the wording of `takes` above repeats it in
       // figures, so a change of the limits has to be made in both places.
       return whole(v, epd::outline_text::kSmallestPixels, epd::outline_text::kLargestPixels,
                    t.size);
     }},
    {"box", kBoxTakes, [](TextItem& t, const std::string& v) { return store_box(t.box, v); }},
    {"align", "left, centre (or center) or right",
     [](TextItem& t, const std::string& v) { return align_named(v, t.align); }},
    {"valign", "top, middle or bottom",
     [](TextItem& t, const std::string& v) { return vertical_named(v, t.vertical); }},
    {"colour", "black or white",
     [](TextItem& t, const std::string& v) { return colour_named(v, t.white); }},
};

const Field<PictureItem> kPictureFields[] = {
    {"box", kBoxTakes, [](PictureItem& p, const std::string& v) { return store_box(p.box, v); }},
    {"fit", "fit, fill or none",
     [](PictureItem& p, const std::string& v) { return fit_named(v, p.settings.fit); }},
    {"turn", "0, 90, 180, 270 or auto",
     [](PictureItem& p, const std::string& v) { return turn_named(v, p.settings.turn); }},
    {"dither", "floyd-steinberg, atkinson, bayer or threshold",
     [](PictureItem& p, const std::string& v) { return dither_named(v, p.settings.dither); }},
    {"tone", "auto or faithful",
     [](PictureItem& p, const std::string& v) { return tone_named(v, p.settings.tone.mode); }},
    {"light", "linear or srgb",
     [](PictureItem& p, const std::string& v) { return light_named(v, p.settings.tone.light); }},
    {"brightness", "-100 to 100",
     [](PictureItem& p, const std::string& v) { return percent(v, p.settings.tone.brightness); }},
    {"contrast", "-100 to 100",
     [](PictureItem& p, const std::string& v) { return percent(v, p.settings.tone.contrast); }},
    {"gamma", "0.1 to 10, at most two decimals",
     [](PictureItem& p, const std::string& v) { return gamma_value(v, p.settings.tone.gamma); }},
    {"stretch", "yes or no",
     [](PictureItem& p, const std::string& v) { return yes_or_no(v, p.settings.tone.stretch); }},
    {"invert", "yes or no",
     [](PictureItem& p, const std::string& v) { return yes_or_no(v, p.settings.invert); }},
};

// The defaults of a line item are valid positions, so this table cannot show that an end is
// missing; parse_layout() checks for `from` and `to` itself.
const Field<LineItem> kLineFields[] = {
    {"from", kPointTakes,
     [](LineItem& l, const std::string& v) { return store_point(l.x0, l.y0, v); }},
    {"to", kPointTakes,
     [](LineItem& l, const std::string& v) { return store_point(l.x1, l.y1, v); }},
    {"width", "1 to 20",
     [](LineItem& l, const std::string& v) { return whole(v, 1, 20, l.width); }},
    {"colour", "black or white",
     [](LineItem& l, const std::string& v) { return colour_named(v, l.white); }},
};

const Field<RectangleItem> kRectangleFields[] = {
    {"box", kBoxTakes, [](RectangleItem& r, const std::string& v) { return store_box(r.box, v); }},
    {"fill", "yes or no",
     [](RectangleItem& r, const std::string& v) { return yes_or_no(v, r.filled); }},
    {"width", "1 to 20",
     [](RectangleItem& r, const std::string& v) { return whole(v, 1, 20, r.width); }},
    {"colour", "black or white",
     [](RectangleItem& r, const std::string& v) { return colour_named(v, r.white); }},
};

template <typename T, std::size_t N>
std::string field_names(const Field<T> (&fields)[N]) {
  std::string names;
  for (const Field<T>& field : fields)
    names += (names.empty() ? "" : ", ") + std::string(field.name);
  return names;
}

// Stores the fields of `words` (from the second, or the third when `positional`) in `item`;
// returns the error line's text after the label, or nothing.
template <typename T, std::size_t N>
std::string store_fields(const std::vector<Word>& words, const char* kind, const char* argument,
                         const Field<T> (&fields)[N], T& item) {
  std::set<std::string> seen;
  // A kind without a text or file passes a null `argument`. Counting it as already present makes
  // the first unnamed word an error and skips the "missing" check at the end.
  bool have_argument = argument == nullptr;
  for (std::size_t i = 1; i < words.size(); i++) {
    const Word& word = words[i];
    if (word.name.empty()) {
      if (have_argument) {
        return argument == nullptr
                   ? std::string("'") + word.value + "': a " + kind + " takes fields NAME=VALUE"
                   : std::string(argument) + ": given twice ('" + word.value + "')";
      }
      // The argument is only counted here. Its member differs by kind (`text` or `file`), so
      // parse_layout() picks it out of the words afterwards, relying on there being exactly one.
      have_argument = true;
      continue;
    }
    const Field<T>* field = nullptr;
    for (const Field<T>& each : fields)
      if (word.name == each.name) field = &each;
    if (field == nullptr) {
      return word.name + ": not a field of a " + kind + " (" + field_names(fields) + ")";
    }
    // A repeated field is an error rather than the last one winning, so colour=black colour=white
    // is refused. The name goes into the set before its value is stored.
    if (!seen.insert(word.name).second) return word.name + ": given twice";
    if (!field->store(item, word.value)) {
      return word.name + ": takes " + field->takes + ", not '" + word.value + "'";
    }
  }
  if (!have_argument) return std::string(argument) + ": missing";
  return "";
}

}  // namespace

// Blank lines and comments are kept and numbered too, so that N in "NAME line N" matches the line
// in the file; parse_layout() skips them later.
std::vector<ItemLine> layout_lines(const std::string& text, const std::string& name,
                                   const std::string& folder) {
  std::vector<ItemLine> lines;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    // A file with CR LF line ends leaves the CR on each line, where it would otherwise become part
    // of the last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back({line, name + " line " + std::to_string(number), folder});
  }
  return lines;
}

// Works through the lines in order and stops at the first error. Each kind follows the same steps:
// store the fields, check what a single field cannot show, complete the file name where there is
// one, then append the item.
ParsedLayout parse_layout(const std::vector<ItemLine>& lines) {
  ParsedLayout parsed;
  int number = 0;
  for (const ItemLine& line : lines) {
    const std::size_t first = line.text.find_first_not_of(" \t");
    if (first == std::string::npos || line.text[first] == '#') continue;
    number++;
    std::string error;
    const auto words = words_of(line.text, error);
    // When the line could not be split there is no kind, and the label shows "?" in its place; the
    // label is needed before the split's own error can be reported.
    const std::string kind = words && !words->empty() ? (*words)[0].value : "";
    const std::string label = "item " + std::to_string(number) + " (" +
                              (kind.empty() ? "?" : kind) + ", " + line.origin + ")";
    // Drops the items read so far, so a caller gets either the whole layout or an error and cannot
    // draw half of one.
    const auto fail = [&](const std::string& what) {
      parsed.items.clear();
      parsed.error = one_line(label + ": " + what);
      return parsed;
    };
    if (!words) return fail(error);
    if (kind == "text") {
      TextItem item;
      item.label = label;
      std::string problem = store_fields(*words, "text", "text", kTextFields, item);
      if (problem.empty()) {
        for (std::size_t i = 1; i < words->size(); i++)
          if ((*words)[i].name.empty()) item.text = (*words)[i].value;
        // These look at the words and not at the item, because a field given with its default
        // value, such as scale=1, cannot be told from one left out.
        bool has_font = false, has_face = false, has_size = false;
        for (const Word& word : *words) {
          has_font = has_font || word.name == "font" || word.name == "scale";
          has_face = has_face || word.name == "face";
          has_size = has_size || word.name == "size";
        }
        // The allowed forms are neither group, font and scale alone, or face and size together.
        // For example size=20 without a face fails here, since the size would have no effect on a
        // bitmap font.
        if (has_font && (has_face || has_size)) {
          problem = "face: an outline face goes without font and scale";
        } else if (has_face != has_size) {
          problem = has_face ? "size: an outline face needs its size in pixels"
                             : "face: size goes with an outline face (face=default or a file)";
        }
      }
      if (!problem.empty()) return fail(problem);
      // Only a relative name gets the folder: a.ttf in folder "layouts" becomes layouts/a.ttf, and
      // /fonts/a.ttf stays. An empty face must stay empty, or a bitmap text would turn into an
      // outline one.
      if (!line.folder.empty() && !item.face.empty() && item.face.front() != '/')
        item.face = line.folder + "/" + item.face;
      parsed.items.emplace_back(item);
    } else if (kind == "picture") {
      PictureItem item;
      item.label = label;
      const std::string problem = store_fields(*words, "picture", "file", kPictureFields, item);
      if (!problem.empty()) return fail(problem);
      for (std::size_t i = 1; i < words->size(); i++)
        if ((*words)[i].name.empty()) item.file = (*words)[i].value;
      if (!line.folder.empty() && !item.file.empty() && item.file.front() != '/')
        item.file = line.folder + "/" + item.file;
      parsed.items.emplace_back(item);
    } else if (kind == "line") {
      LineItem item;
      item.label = label;
      const std::string problem = store_fields(*words, "line", nullptr, kLineFields, item);
      if (!problem.empty()) return fail(problem);
      bool from = false, to = false;
      for (const Word& word : *words) {
        from = from || word.name == "from";
        to = to || word.name == "to";
      }
      // With both ends absent `from` is the one reported.
      if (!from || !to) return fail(std::string(from ? "to" : "from") + ": missing");
      parsed.items.emplace_back(item);
    } else if (kind == "rectangle") {
      RectangleItem item;
      item.label = label;
      const std::string problem =
          store_fields(*words, "rectangle", nullptr, kRectangleFields, item);
      if (!problem.empty()) return fail(problem);
      parsed.items.emplace_back(item);
    } else {
      return fail("kind: '" + kind + "' is none of text, picture, line and rectangle");
    }
  }
  return parsed;
}

namespace {

uint16_t colour_of(bool white) {
  return white ? PIXEL_WHITE : PIXEL_BLACK;
}

// The second corner passed is the one just past the area, x + width and y + height: the whole
// glass is 0,0 to 250,122, not 249,121.
void paint(int x, int y, int width, int height, bool white) {
  Gui_ClearWindows(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                   static_cast<uint16_t>(x + width), static_cast<uint16_t>(y + height),
                   colour_of(white));
}

std::string plural(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// What a text item draws, made before anything is drawn: its lines placed in the box and, in an
// outline font, each shown line's picture.
struct PreparedText {
  // Holds one entry in `shown` for each line that fits and the text of the others in `left_out`;
  // report() numbers its warnings from the two together.
  TextLayout placed;
  // Stays empty for a bitmap font. Otherwise entry l belongs to placed.shown[l], and
  // draw_outline_lines() indexes both by the same l.
  std::vector<epd::outline_text::TextPicture> pictures;
  // Characters the font lacks. An outline font counts them while preparing, a bitmap font only
  // when draw_text_lines() has run, so the value is complete only after drawing.
  int missing = 0;
};

// What an item needs before the frame is started: a line and a rectangle need nothing.
using Prepared = std::variant<std::monostate, PreparedText, epd::picture::Picture>;

// The outline faces of one composition, each looked up once for its file and size.
using Faces =
    std::map<std::pair<std::string, int>, std::shared_ptr<const epd::outline_text::OutlineFace>>;

// Each prepare() fills `prepared` and returns the error line's text after the label, or nothing.
std::string prepare(const PictureItem& picture, Faces&, Prepared& prepared) {
  // The picture is read and fitted to its box here, so a file that cannot be opened or decoded
  // stops the composition before any item is drawn.
  std::FILE* file = std::fopen(picture.file.c_str(), "rb");
  if (file == nullptr) return "file: cannot open " + picture.file + ": " + std::strerror(errno);
  std::string error;
  std::optional<epd::picture::Picture> boxed =
      box_picture(file, picture.settings, picture.box.width, picture.box.height, error);
  // Closed before the result is looked at, so the error return below does not leave the file open.
  std::fclose(file);
  if (!boxed) return "file: " + picture.file + ": " + error;
  prepared = std::move(*boxed);
  return "";
}

// No result from lay_out_text() means that not even one character cell fits, which is an error.
// Lines that merely do not all fit are left in `placed` for report() to warn about.
std::string prepare_in_bitmap_font(const TextItem& text, const std::string& printed,
                                   PreparedText& prepared) {
  std::optional<TextLayout> placed = lay_out_text(printed, *text.font, text.scale, text.align,
                                                  text.vertical, text.box.width, text.box.height);
  if (!placed) {
    return "box: " + std::to_string(text.box.width) + " x " + std::to_string(text.box.height) +
           " is smaller than one cell of " + name_of(*text.font) + " at scale " +
           std::to_string(text.scale);
  }
  prepared.placed = std::move(*placed);
  return "";
}

std::string prepare_in_outline_font(const TextItem& text, const std::string& printed, Faces& faces,
                                    PreparedText& prepared) {
  // The lookup adds a null entry for a new file and size, and the reference lets the load below
  // fill it in place. Two texts with the same face and size therefore share one face, while
  // another size gets its own entry.
  auto& face = faces[{text.face, text.size}];
  if (!face) {
    try {
      face = epd::outline_text::shared_face(text.face, text.size);
    } catch (const std::runtime_error& error) {
      return std::string("face: ") + error.what();
    }
  }
  // At least one whole line must fit. With an ascender of 50 and a descender of 14 a line takes 64
  // rows: a box 70 high is accepted, one 60 high is refused.
  const int line_rows = face->ascender() + face->descender();
  if (line_rows > text.box.height) {
    return "box: " + std::to_string(text.box.height) +
           " pixels high is lower than one line of the face at size " + std::to_string(text.size) +
           " (" + std::to_string(line_rows) + " pixels)";
  }
  // A candidate line is measured by rendering it, so the width that decides a break is the width
  // that will be drawn.
  std::vector<std::string> lines = wrap_words(
      printed, [&](std::string_view line) { return face->render(line).width <= text.box.width; });
  // The callback does more than measure: it keeps the picture it renders and adds up the missing
  // characters. Drawing relies on one call for each shown line, in order, so that `pictures` and
  // `shown` stay in step.
  prepared.placed =
      place_lines(std::move(lines), line_rows, face->line_height(), text.align, text.vertical,
                  text.box.width, text.box.height, [&](std::string_view line) {
                    prepared.pictures.push_back(face->render(line));
                    prepared.missing += prepared.pictures.back().missing;
                    return prepared.pictures.back().width;
                  });
  return "";
}

// Puts the PreparedText into the variant first, since draw() fetches it with std::get, which
// throws if the slot holds another type. Both font paths work on the printable() form of the text,
// not on the raw one.
std::string prepare(const TextItem& text, Faces& faces, Prepared& prepared) {
  PreparedText& made = prepared.emplace<PreparedText>();
  const std::string printed = printable(text.text);
  return text.face.empty() ? prepare_in_bitmap_font(text, printed, made)
                           : prepare_in_outline_font(text, printed, faces, made);
}

std::string prepare(const LineItem&, Faces&, Prepared&) {
  return "";
}

std::string prepare(const RectangleItem&, Faces&, Prepared&) {
  return "";
}

// Draws the pictures of a text's lines in an outline font, the ink kept inside the item's box.
void draw_outline_lines(const TextItem& text, const PreparedText& prepared) {
  for (std::size_t l = 0; l < prepared.pictures.size(); l++) {
    const auto& line = prepared.pictures[l];
    const PlacedLine& place = prepared.placed.shown[l];
    for (int y = 0; y < line.height; y++)
      for (int x = 0; x < line.width; x++) {
        // The place is relative to the box and may be negative or run past its edge. The test has
        // to come before the conversion to uint16_t, where a negative position would wrap to a
        // large one.
        const int px = place.x + x, py = place.y + y;
        // Pixels without ink are skipped, so what earlier items drew shows through between the
        // strokes.
        if (!line.at(x, y) || px < 0 || py < 0 || px >= text.box.width || py >= text.box.height)
          continue;
        Gui_SetPixel(static_cast<uint16_t>(text.box.x + px), static_cast<uint16_t>(text.box.y + py),
                     colour_of(text.white));
      }
  }
}

// The warnings of a text drawn: characters shown as a box, lines that did not fit.
void report(const TextItem& text, const PreparedText& prepared, Composed& result) {
  if (prepared.missing > 0) {
    result.warnings.push_back(text.label + ": " + plural(prepared.missing, "character") +
                              " the font lacks shown as a box");
  }
  const std::vector<std::string>& left_out = prepared.placed.left_out;
  const std::size_t shown = prepared.placed.shown.size();
  for (std::size_t l = 0; l < left_out.size(); l++) {
    result.warnings.push_back(text.label + ": line " + std::to_string(shown + l + 1) + " of " +
                              std::to_string(shown + left_out.size()) +
                              " does not fit in the box: \"" + left_out[l] + "\"");
  }
  // Keeps a true set by an earlier item; a plain assignment would let the last text decide for the
  // whole composition.
  result.left_out = result.left_out || !left_out.empty();
}

// Each draw() puts its item into the frame over the items before it.
void draw(const TextItem& text, Prepared& prepared, uint8_t* frame, Composed& result) {
  PreparedText& made = std::get<PreparedText>(prepared);
  // The same test as in prepare(), so the text is drawn by the path it was prepared for.
  // draw_text_lines() takes the frame itself, while the outline path draws with Gui_SetPixel() and
  // needs the frame resumed first.
  if (text.face.empty()) {
    made.missing = draw_text_lines(made.placed, *text.font, text.scale, colour_of(text.white),
                                   text.box.x, text.box.y, frame);
  } else {
    resume_frame(frame);
    draw_outline_lines(text, made);
  }
  report(text, made, result);
}

// Sets white pixels as well as black ones, so a picture hides what lies under it, unlike text in
// an outline font.
void draw(const PictureItem& picture, Prepared& prepared, uint8_t* frame, Composed&) {
  resume_frame(frame);
  const epd::picture::Picture& drawn = std::get<epd::picture::Picture>(prepared);
  for (int y = 0; y < drawn.height; y++)
    for (int x = 0; x < drawn.width; x++)
      Gui_SetPixel(static_cast<uint16_t>(picture.box.x + x),
                   static_cast<uint16_t>(picture.box.y + y), colour_of(drawn.white(x, y)));
}

void draw(const LineItem& line, Prepared&, uint8_t* frame, Composed&) {
  resume_frame(frame);
  // A shape's dot sits one column and one row up and left of its anchor.
  Gui_Draw_Line(static_cast<uint16_t>(line.x0 + 1), static_cast<uint16_t>(line.y0 + 1),
                static_cast<uint16_t>(line.x1 + 1), static_cast<uint16_t>(line.y1 + 1),
                colour_of(line.white), static_cast<uint32_t>(line.width), STROKE_SOLID);
}

void draw(const RectangleItem& rectangle, Prepared&, uint8_t* frame, Composed&) {
  resume_frame(frame);
  const Box& b = rectangle.box;
  if (rectangle.filled) {
    paint(b.x, b.y, b.width, b.height, rectangle.white);
    return;
  }
  // The outline is limited to the box, so its strips cannot reach outside: a box of 10 x 6 with
  // width 8 gets strips 6 thick and comes out solid.
  const int t = std::min({rectangle.width, b.width, b.height});
  // The strips for top, bottom, left and right lie inside the box and overlap at the corners,
  // which is harmless as they share one colour.
  paint(b.x, b.y, b.width, t, rectangle.white);
  paint(b.x, b.y + b.height - t, b.width, t, rectangle.white);
  paint(b.x, b.y, t, b.height, rectangle.white);
  paint(b.x + b.width - t, b.y, t, b.height, rectangle.white);
}

}  // namespace

// Every kind of item has its prepare() and draw(): std::visit does not compile for a kind without.
Composed compose(const std::vector<Item>& items, uint8_t* frame) {
  Composed result;
  // One slot for each item at the same index; a line or a rectangle leaves its slot in the empty
  // state.
  std::vector<Prepared> prepared(items.size());
  Faces faces;
  // All items are prepared before the first is drawn, so a bad file in the last item cannot leave
  // a frame with only the earlier ones.
  for (std::size_t i = 0; i < items.size(); i++) {
    const std::string problem =
        std::visit([&](const auto& item) { return prepare(item, faces, prepared[i]); }, items[i]);
    if (!problem.empty()) {
      result.error =
          std::visit([](const auto& item) { return item.label; }, items[i]) + ": " + problem;
      // Also done on an error, so the caller's buffer holds a white frame and not whatever was in
      // it before.
      start_frame(frame);
      return result;
    }
  }
  // Called once, ahead of the loop: each draw() only resumes the frame, which is how later items
  // land on top of earlier ones.
  start_frame(frame);
  for (std::size_t i = 0; i < items.size(); i++)
    std::visit([&](const auto& item) { draw(item, prepared[i], frame, result); }, items[i]);
  return result;
}

// Builds the items directly, without the checks of parse_layout(), so the caller must give a face
// that is not empty and a usable size. An error from compose() then starts with "the text: ".
std::vector<Item> outline_text_items(const std::string& text, const std::string& face, int size,
                                     Align align, VerticalAlign vertical, bool white) {
  TextItem item;
  item.label = "the text";
  item.text = text;
  item.face = face;
  item.size = size;
  item.align = align;
  item.vertical = vertical;
  item.white = white;
  std::vector<Item> items;
  // White ink would not show on the white frame, so a filled black rectangle goes first; the
  // default Box is the whole glass. The width of 1 is not used when filled, and the label can be
  // empty because preparing a rectangle cannot fail.
  if (white) items.emplace_back(RectangleItem{"", Box{}, true, 1, false});
  items.emplace_back(item);
  return items;
}

}  // namespace epd::compose
