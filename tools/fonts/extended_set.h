// The characters beyond ASCII that every font carries: the Latin-1 supplement and the few signs
// dashboards use, with the letters that are composed of a base letter and a diacritic mark.
// Calls only the standard library.
#pragma once

#include <string>
#include <vector>

namespace epd::tools::fonts {

enum class Mark { none, grave, acute, circumflex, tilde, dieresis, ring, cedilla };

struct ExtendedCharacter {
  int code;          // Unicode code point
  const char* name;  // for comments and messages
  int base = 0;      // for a composed letter: the ASCII letter it is built on
  Mark mark = Mark::none;
};

// The set in ascending code order; the last is the replacement box of missing characters.
const std::vector<ExtendedCharacter>& extended_characters();

// The code point that draws the visible box for a character no font has.
constexpr int kReplacementCode = 0xFFFD;
// The no-break space, blank like the space.
constexpr int kNoBreakSpace = 0xA0;

// The mark's name in pixel-art files ("acute", ...) and its combining code point (U+0301, ...).
std::string mark_name(Mark mark);
int combining_code(Mark mark);

// "U+00B0 degree sign".
std::string extended_label(const ExtendedCharacter& character);

}  // namespace epd::tools::fonts
