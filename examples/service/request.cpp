// Reading epd_serve's requests against a table of routes and one of options, named as
// epd_panel's command line names them (without the dashes).
#include "request.h"

#include <set>
#include <variant>

#include "decimal.h"
#include "option_names.h"
#include "outline_text.h"

namespace epd::service {

using namespace compose;

namespace {

// One bit for each route, so an option can name its routes in a single mask. Route values must
// stay below the width of unsigned for the shift to be defined.
constexpr unsigned bit(Route route) {
  return 1u << static_cast<int>(route);
}
constexpr unsigned kPicture = bit(Route::picture);
constexpr unsigned kText = bit(Route::text);
constexpr unsigned kLayout = bit(Route::layout);
constexpr unsigned kClear = bit(Route::clear);

struct RouteEntry {
  std::string_view path;
  Route route;
  bool update;  // POST or PUT; else GET (and HEAD)
};

// The order is also the order in which routes_taking() lists paths in error lines. The simulator's
// files are matched by prefix in parse_request() instead, as their names are not fixed.
const RouteEntry kRoutes[] = {
    {"/picture", Route::picture, true},   {"/layout", Route::layout, true},
    {"/text", Route::text, true},         {"/clear", Route::clear, true},
    {"/sleep", Route::sleep, true},       {"/glass.png", Route::glass, false},
    {"/status", Route::status, false},    {"/", Route::page, false},
    {"/page.js", Route::script, false},   {"/page.css", Route::style, false},
    {"/favicon.ico", Route::icon, false},
};

bool whole(std::string_view value, int lowest, int highest, int& number) {
  const std::optional<int64_t> parsed = epd::whole_number(value, lowest, highest);
  if (!parsed) return false;
  // Written only on success, so a refused value leaves the caller's default in place. The cast
  // loses nothing, since both bounds are ints.
  number = static_cast<int>(*parsed);
  return true;
}

// A switch: given alone (`?invert`) or as yes or no.
bool flag(std::string_view value, bool& on) {
  // The assignment is also the result: `on` becomes true and so does the return value, which here
  // means that the value was accepted.
  if (value.empty() || value == "yes") return on = true;
  if (value == "no") {
    on = false;
    return true;
  }
  return false;
}

struct OptionEntry {
  std::string_view name;
  unsigned routes;
  std::string_view values;  // what the error line lists as accepted
  // Returns whether the value was accepted, not what it was. The lambdas in the table capture
  // nothing, which is what lets them convert to this plain function pointer.
  bool (*store)(Update& update, std::string_view value);
};

// Each row is all parse_request() needs for an option: its name, the routes that take it, the text
// for the error line and the function that stores it. The accepted values are written twice, in
// the text and in the function, so both have to change together.
const OptionEntry kOptions[] = {
    {"full", kPicture | kText | kLayout | kClear, "yes or no (or nothing)",
     [](Update& u, std::string_view v) { return flag(v, u.full); }},
    {"partial", kPicture | kText | kLayout | kClear, "yes or no (or nothing)",
     [](Update& u, std::string_view v) { return flag(v, u.partial); }},
    {"invert", kPicture | kText, "yes or no (or nothing)",
     [](Update& u, std::string_view v) { return flag(v, u.invert); }},
    {"fit", kPicture, "fit, fill or none",
     [](Update& u, std::string_view v) { return fit_named(v, u.picture.fit); }},
    {"turn", kPicture, "0, 90, 180, 270 or auto",
     [](Update& u, std::string_view v) { return turn_named(v, u.picture.turn); }},
    {"dither", kPicture, "floyd-steinberg, atkinson, bayer or threshold",
     [](Update& u, std::string_view v) { return dither_named(v, u.picture.dither); }},
    {"brightness", kPicture, "-100 to 100",
     [](Update& u, std::string_view v) { return percent(v, u.picture.tone.brightness); }},
    {"contrast", kPicture, "-100 to 100",
     [](Update& u, std::string_view v) { return percent(v, u.picture.tone.contrast); }},
    {"gamma", kPicture, "0.1 to 10, at most two decimals",
     [](Update& u, std::string_view v) { return gamma_value(v, u.picture.tone.gamma); }},
    {"stretch", kPicture, "yes or no (or nothing)",
     [](Update& u, std::string_view v) { return flag(v, u.picture.tone.stretch); }},
    {"light", kPicture, "linear or srgb",
     [](Update& u, std::string_view v) { return light_named(v, u.picture.tone.light); }},
    {"box", kPicture, "X,Y,W,H inside the glass (250 x 122)",
     [](Update& u, std::string_view v) {
       u.box = box_named(v);
       return u.box.has_value();
     }},
    {"font", kText, "8, 12, 16, 20, 24 or Font8 ... Font24",
     [](Update& u, std::string_view v) {
       // The font is replaced only when the name is known, so the pointer that perform()
       // dereferences is not set to null here.
       const GuiFont* font = font_named(v);
       if (font != nullptr) u.font = font;
       return font != nullptr;
     }},
    {"scale", kText, "1 to 15",
     [](Update& u, std::string_view v) { return whole(v, 1, 15, u.scale); }},
    // Outline text in the default face only: a file named by a client is not opened.
    {"face", kText, "default", [](Update&, std::string_view v) { return v == "default"; }},
    {"size", kText, "4 to 400",
     [](Update& u, std::string_view v) { return whole(v, 4, 400, u.size); }},
    {"align", kText, "left, centre (or center) or right",
     [](Update& u, std::string_view v) { return align_named(v, u.align); }},
    {"valign", kText, "top, middle or bottom",
     [](Update& u, std::string_view v) { return vertical_named(v, u.vertical); }},
};

// Returns a pointer into the table, and parse_request() uses that address as the option's identity
// to find repeats.
const OptionEntry* option_named(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The routes that take `entry`, for the error line.
std::string routes_taking(const OptionEntry& entry) {
  // For `invert` this gives "/picture, /text".
  std::string joined;
  for (const RouteEntry& route : kRoutes) {
    if (!(entry.routes & bit(route.route))) continue;
    if (!joined.empty()) joined += ", ";
    joined += route.path;
  }
  return joined;
}

Parsed refused(int status, std::string error) {
  Parsed parsed;
  parsed.status = status;
  parsed.error = std::move(error);
  return parsed;
}

// A file name the simulator writes into its folder: letters, digits, '.', '-' and '_', not
// starting with a dot (no folder, no hidden file, no way up).
bool simulator_file_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

// Whether `name` (a picture or face file of a layout, its folder already put before it) lies in
// `folder`: below it by a relative name with no way up.
bool inside(const std::string& name, const std::string& folder) {
  // The length test also guards the index into `name` on the next line. An empty folder lets
  // nothing through.
  if (folder.empty() || name.size() <= folder.size() + 1) return false;
  // The slash after the prefix matters: with the folder /srv/files, the name /srv/filesystem/a.png
  // starts with the same letters but is outside. It also means that the folder has to be given
  // without a slash at its end.
  if (name.compare(0, folder.size(), folder) != 0 || name[folder.size()] != '/') return false;
  // The added slashes let one search find `..` at the start, in the middle or at the end: a/../b
  // becomes /a/../b/, which holds /../ and is refused.
  const std::string rest = "/" + name.substr(folder.size() + 1) + "/";
  return rest.find("/../") == std::string::npos;
}

}  // namespace

// Cuts one number off the front in each round: from 10,20,100,50 the first takes 10 and leaves
// 20,100,50. The fourth takes all that remains, so a further comma ends up inside the number given
// to whole().
std::optional<Box> box_named(std::string_view value) {
  int numbers[4];
  for (int i = 0; i < 4; i++) {
    const std::size_t comma = i < 3 ? value.find(',') : value.size();
    if (comma == std::string_view::npos) return std::nullopt;
    if (!whole(value.substr(0, comma), 0, 250, numbers[i])) return std::nullopt;
    // The last round has no comma to skip; stepping one past the end would make substr throw.
    value = value.substr(comma == value.size() ? comma : comma + 1);
  }
  const Box box{numbers[0], numbers[1], numbers[2], numbers[3]};
  // Each number is at most 250, so the sums cannot overflow. On the 250 by 122 glass, 200,0,50,122
  // just fits, as 200 + 50 is 250, and 201,0,50,122 does not.
  if (box.width < 1 || box.height < 1 || box.x + box.width > kGlassWidth ||
      box.y + box.height > kGlassHeight)
    return std::nullopt;
  return box;
}

// Checks the path first, then the method, then the options, so an unknown path is 404 whatever the
// method. The first fault found ends the parsing, and its error line goes back through refused().
// Nothing is read from the body here; the caller gets its limit in `body_limit`.
Parsed parse_request(std::string_view method, std::string_view path, const Query& query,
                     const BodyLimits& limits) {
  const bool update_method = method == "POST" || method == "PUT";
  const bool read_method = method == "GET" || method == "HEAD";
  Update update;
  const RouteEntry* found = nullptr;
  for (const RouteEntry& entry : kRoutes) {
    if (entry.path == path) found = &entry;
  }
  if (found == nullptr && path.substr(0, 5) == "/sim/") {
    std::string_view name = path.substr(5);
    // The bare folder /sim/ stands for its index page.
    if (name.empty()) name = "index.html";
    if (!simulator_file_name(name)) return refused(404, "no such file of the simulator");
    if (!read_method) return refused(405, std::string(path) + " takes GET");
    if (!query.empty()) return refused(400, std::string(path) + " takes no options");
    update.route = Route::sim;
    update.sim_file = std::string(name);
    Parsed parsed;
    parsed.update = update;
    return parsed;
  }
  if (found == nullptr) {
    return refused(404, "no such path: " + std::string(path.substr(0, 200)) +
                            " (POST /picture, /layout, /text, /clear, /sleep; GET /, "
                            "/glass.png, /status)");
  }
  update.route = found->route;
  if (found->update && !update_method) {
    return refused(405, std::string(found->path) + " takes POST or PUT");
  }
  if (!found->update && !read_method) return refused(405, std::string(found->path) + " takes GET");

  std::set<const OptionEntry*> seen;
  for (const auto& [name, value] : query) {
    const OptionEntry* entry = option_named(name);
    if (entry == nullptr) {
      return refused(400, "unknown option " + std::string(name.substr(0, 64)) + " for " +
                              std::string(found->path));
    }
    // An option that exists but belongs elsewhere gets its own line: `fit` on /status answers "fit
    // goes with /picture, not with /status". Sleep and the reading routes appear in no mask, so
    // they take no options.
    if (!(entry->routes & bit(found->route))) {
      return refused(400, std::string(entry->name) + " goes with " + routes_taking(*entry) +
                              ", not with " + std::string(found->path));
    }
    // insert() reports false for an entry already in the set, which catches a repeat even when
    // both values are equal.
    if (!seen.insert(entry).second)
      return refused(400, std::string(entry->name) + " is given twice");
    if (!entry->store(update, value)) {
      return refused(400, std::string(entry->name) + " takes " + std::string(entry->values) +
                              ", not '" + std::string(value.substr(0, 64)) + "'");
    }
  }
  // Tested on the values and not on the names, so `full=no` together with `partial` is accepted
  // and forces a partial refresh.
  if (update.full && update.partial) return refused(400, "full and partial do not go together");
  if (update.full) update.forced = Forced::full;
  if (update.partial) update.forced = Forced::partial;
  // `face` stores nothing in the update, so the set of options seen is the only trace that it was
  // given. Thus `face=default` with `size=40` passes, while either alone is refused.
  const bool face = seen.count(option_named("face")) != 0;
  const bool size = seen.count(option_named("size")) != 0;
  if (face != size) return refused(400, face ? "face needs size" : "size goes with face");
  if (face && (seen.count(option_named("font")) != 0 || seen.count(option_named("scale")) != 0)) {
    return refused(400, "face goes without font and scale");
  }
  Parsed parsed;
  parsed.update = update;
  switch (update.route) {
    case Route::picture:
      parsed.body_limit = limits.picture;
      break;
    case Route::layout:
      parsed.body_limit = limits.layout;
      break;
    case Route::text:
      parsed.body_limit = limits.text;
      break;
    default:
      // Clear, sleep and the reading routes have no use for a body.
      parsed.body_limit = 0;
  }
  return parsed;
}

// Returns the line for the first refused item, or an empty string when all may be used. With no
// folder set, every picture item is refused, because inside() is then always false.
std::string layout_file_refused(const std::vector<Item>& items, const std::string& folder) {
  const std::string default_face = outline_text::default_face_file().string();
  for (const Item& item : items) {
    if (const auto* picture = std::get_if<PictureItem>(&item)) {
      if (!inside(picture->file, folder)) {
        return picture->label + ": " +
               (folder.empty() ? std::string("the service reads no picture files for layouts "
                                             "(epd_serve --files FOLDER names where they are)")
                               : "file: the service reads a layout's pictures from " + folder +
                                     " only, by a name relative to it without ..");
      }
    }
    if (const auto* text = std::get_if<TextItem>(&item)) {
      // A text item passes with no face, with the default face wherever that file lies, or with a
      // face inside the folder.
      if (!text->face.empty() && text->face != default_face && !inside(text->face, folder)) {
        return text->label + ": face: default, or a font file in the folder of layout files";
      }
    }
  }
  return "";
}

std::optional<uint64_t> content_length(std::string_view value) {
  // Nineteen digits at most, because the largest such number is below 2^64 and the sum in the loop
  // cannot wrap; a twentieth digit could. Signs and spaces are refused too, as only digits pass.
  if (value.empty() || value.size() > 19) return std::nullopt;
  uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number;
}

bool authorised(std::optional<std::string_view> authorization, std::string_view expected) {
  constexpr std::string_view kScheme = "Bearer ";
  // An empty expected token matches nothing, not even an empty one sent.
  if (!authorization || expected.empty()) return false;
  std::string_view given = *authorization;
  // The scheme is compared exactly, with its capital letter and single space.
  if (given.size() < kScheme.size() || given.substr(0, kScheme.size()) != kScheme) return false;
  given = given.substr(kScheme.size());
  // Every byte of the expected token is compared whatever the given one holds, and the lengths
  // are folded in: the time says nothing of how much of it was right.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); i++) {
    // A zero stands in where the given token is too short, so nothing is read past its end. A
    // longer one that begins with the expected token differs in no byte here and is refused only
    // by the length compared before the loop.
    const unsigned char theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= theirs ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // escape them as control characters. As it is they are copied unchanged, which keeps UTF-8
    // text whole.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace epd::service
