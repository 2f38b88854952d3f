// The characters beyond ASCII of the font set.
#include "extended_set.h"

#include <cstdio>

namespace epd::tools::fonts {

namespace {

// Latin-1's letters with one mark, by the low byte of their code: base letter and mark.
struct Composed {
  // The full code, 0xC0 to 0xFF in the table below; make_set() subtracts 0xA0 to find the record
  // it belongs to.
  int code;
  // In the case of the composed letter, since the generator tells capitals from small letters by
  // it.
  int base;
  Mark mark;
};

// Builds the list in three steps: the 96 codes from 0xA0 to 0xFF, then base and mark for those
// that are composed, then 11 signs from higher up, 107 entries in all. The generator pairs glyphs
// with entries by index and writes its tables in this order, so moving an entry moves its glyph in
// each extended table.
std::vector<ExtendedCharacter> make_set() {
  // One letter a mark, for the table of composed letters below.
  const Mark g = Mark::grave, a = Mark::acute, c = Mark::circumflex, t = Mark::tilde,
             d = Mark::dieresis, r = Mark::ring, s = Mark::cedilla;
  // Indexed by code less 0xA0: entry 16 is the degree sign, 0xB0. A name left out would shift
  // those after it and leave a null pointer at the end. The records keep these pointers after the
  // function returns, which works because string literals live as long as the program.
  const char* const latin1_names[96] = {"no-break space",
                                        "inverted exclamation mark",
                                        "cent sign",
                                        "pound sign",
                                        "currency sign",
                                        "yen sign",
                                        "broken bar",
                                        "section sign",
                                        "diaeresis",
                                        "copyright sign",
                                        "feminine ordinal indicator",
                                        "left-pointing double angle quotation mark",
                                        "not sign",
                                        "soft hyphen",
                                        "registered sign",
                                        "macron",
                                        "degree sign",
                                        "plus-minus sign",
                                        "superscript two",
                                        "superscript three",
                                        "acute accent",
                                        "micro sign",
                                        "pilcrow sign",
                                        "middle dot",
                                        "cedilla",
                                        "superscript one",
                                        "masculine ordinal indicator",
                                        "right-pointing double angle quotation mark",
                                        "vulgar fraction one quarter",
                                        "vulgar fraction one half",
                                        "vulgar fraction three quarters",
                                        "inverted question mark",
                                        "A grave",
                                        "A acute",
                                        "A circumflex",
                                        "A tilde",
                                        "A diaeresis",
                                        "A ring",
                                        "AE",
                                        "C cedilla",
                                        "E grave",
                                        "E acute",
                                        "E circumflex",
                                        "E diaeresis",
                                        "I grave",
                                        "I acute",
                                        "I circumflex",
                                        "I diaeresis",
                                        "ETH",
                                        "N tilde",
                                        "O grave",
                                        "O acute",
                                        "O circumflex",
                                        "O tilde",
                                        "O diaeresis",
                                        "multiplication sign",
                                        "O stroke",
                                        "U grave",
                                        "U acute",
                                        "U circumflex",
                                        "U diaeresis",
                                        "Y acute",
                                        "THORN",
                                        "sharp s",
                                        "a grave",
                                        "a acute",
                                        "a circumflex",
                                        "a tilde",
                                        "a diaeresis",
                                        "a ring",
                                        "ae",
                                        "c cedilla",
                                        "e grave",
                                        "e acute",
                                        "e circumflex",
                                        "e diaeresis",
                                        "i grave",
                                        "i acute",
                                        "i circumflex",
                                        "i diaeresis",
                                        "eth",
                                        "n tilde",
                                        "o grave",
                                        "o acute",
                                        "o circumflex",
                                        "o tilde",
                                        "o diaeresis",
                                        "division sign",
                                        "o stroke",
                                        "u grave",
                                        "u acute",
                                        "u circumflex",
                                        "u diaeresis",
                                        "y acute",
                                        "thorn",
                                        "y diaeresis"};
  // Letters such as AE, O stroke, thorn and sharp s are absent because they have no base and mark
  // here; the generator needs a whole glyph for them, drawn or from the outline font. Each of the
  // 53 rows also becomes one row of Gui_Compositions, whose size the generated source asserts.
  const Composed composed[] = {
      {0xC0, 'A', g}, {0xC1, 'A', a}, {0xC2, 'A', c}, {0xC3, 'A', t}, {0xC4, 'A', d},
      {0xC5, 'A', r}, {0xC7, 'C', s}, {0xC8, 'E', g}, {0xC9, 'E', a}, {0xCA, 'E', c},
      {0xCB, 'E', d}, {0xCC, 'I', g}, {0xCD, 'I', a}, {0xCE, 'I', c}, {0xCF, 'I', d},
      {0xD1, 'N', t}, {0xD2, 'O', g}, {0xD3, 'O', a}, {0xD4, 'O', c}, {0xD5, 'O', t},
      {0xD6, 'O', d}, {0xD9, 'U', g}, {0xDA, 'U', a}, {0xDB, 'U', c}, {0xDC, 'U', d},
      {0xDD, 'Y', a}, {0xE0, 'a', g}, {0xE1, 'a', a}, {0xE2, 'a', c}, {0xE3, 'a', t},
      {0xE4, 'a', d}, {0xE5, 'a', r}, {0xE7, 'c', s}, {0xE8, 'e', g}, {0xE9, 'e', a},
      {0xEA, 'e', c}, {0xEB, 'e', d}, {0xEC, 'i', g}, {0xED, 'i', a}, {0xEE, 'i', c},
      {0xEF, 'i', d}, {0xF1, 'n', t}, {0xF2, 'o', g}, {0xF3, 'o', a}, {0xF4, 'o', c},
      {0xF5, 'o', t}, {0xF6, 'o', d}, {0xF9, 'u', g}, {0xFA, 'u', a}, {0xFB, 'u', c},
      {0xFC, 'u', d}, {0xFD, 'y', a}, {0xFF, 'y', d}};
  std::vector<ExtendedCharacter> set;
  // Both ends are included, and no code is skipped, so that code less 0xA0 is the index into the
  // set as well as into the names. Base and mark keep their defaults, 0 and none.
  for (int code = 0xA0; code <= 0xFF; ++code)
    set.push_back({code, latin1_names[code - 0xA0]});
  // Needs the loop above to have run, as it changes records in place and adds none.
  for (const Composed& each : composed) {
    // For 0xE9 the index is 73, the record named "e acute", which gets base 'e' and mark acute.
    set[each.code - 0xA0].base = each.base;
    set[each.code - 0xA0].mark = each.mark;
  }
  // Nothing sorts the set, so these must stay in ascending order and above 0xFF, with the
  // replacement box last. The generator writes the codes into a uint16_t array, so a new one must
  // also fit 16 bits.
  const ExtendedCharacter signs[] = {
      {0x2013, "en dash"},
      {0x2014, "em dash"},
      {0x2018, "left single quotation mark"},
      {0x2019, "right single quotation mark"},
      {0x201C, "left double quotation mark"},
      {0x201D, "right double quotation mark"},
      {0x2022, "bullet"},
      {0x2026, "horizontal ellipsis"},
      {0x20AC, "euro sign"},
      {0x2212, "minus sign"},
      {kReplacementCode, "replacement box"},
  };
  // Appending leaves the indices of the first 96 records as they were.
  for (const ExtendedCharacter& sign : signs)
    set.push_back(sign);
  return set;
}

}  // namespace

const std::vector<ExtendedCharacter>& extended_characters() {
  // Built on the first call and kept until the program ends, so callers may hold the reference,
  // and each sees the same order.
  static const std::vector<ExtendedCharacter> set = make_set();
  return set;
}

// These names are lookup keys: the generator searches the marks of the pixel art for the name, and
// for a capital first for the name followed by " capital". A changed spelling would no longer
// match the art. Note "dieresis" here against "diaeresis" in the character names.
std::string mark_name(Mark mark) {
  switch (mark) {
    case Mark::grave:
      return "grave";
    case Mark::acute:
      return "acute";
    case Mark::circumflex:
      return "circumflex";
    case Mark::tilde:
      return "tilde";
    case Mark::dieresis:
      return "dieresis";
    case Mark::ring:
      return "ring";
    case Mark::cedilla:
      return "cedilla";
    // Listed instead of a default label, so that a compiler that checks switches over enums can
    // report a mark added without a name.
    case Mark::none:
      break;
  }
  return "none";
}

// The codes have gaps, 0x303 being followed by 0x308, so they cannot be counted up from the enum's
// values. The generator puts the result between base and composed letter: 'e', 0x301, 0xE9.
int combining_code(Mark mark) {
  switch (mark) {
    case Mark::grave:
      return 0x300;
    case Mark::acute:
      return 0x301;
    case Mark::circumflex:
      return 0x302;
    case Mark::tilde:
      return 0x303;
    case Mark::dieresis:
      return 0x308;
    case Mark::ring:
      return 0x30A;
    case Mark::cedilla:
      return 0x327;
    case Mark::none:
      break;
  }
  // Zero stands for no mark; the generator leaves out characters without one before it writes the
  // pairs, so it does not reach the table.
  return 0;
}

// The generator uses this text in its messages, in the comments of the extended tables and in the
// glyph headings it dumps.
std::string extended_label(const ExtendedCharacter& character) {
  // Room to spare: "U+", at most eight hex digits of a 32-bit value and the terminator take 11
  // bytes.
  char code[16];
  // Pads to four digits but does not cut longer codes: 0xE9 gives "U+00E9" and 0x20AC gives
  // "U+20AC". The cast is there because %X takes an unsigned argument.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character.code));
  // The conversion comes first because two C strings cannot be joined with +.
  return std::string(code) + " " + character.name;
}

}  // namespace epd::tools::fonts
