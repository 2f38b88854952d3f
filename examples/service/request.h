// The requests epd_serve takes, read from what the HTTP library hands over (method, path, query
// parameters, the Authorization header) before the panel is touched: what to do and with which
// options, or the status and one line that says what is wrong. No I/O here: the fuzz target and
// the tests call it as the server does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts.h"
#include "glass_picture.h"
#include "layout.h"
#include "text_layout.h"

namespace epd::service {

enum class Route : uint8_t {
  picture,  // POST/PUT: the body is a picture file
  layout,   // POST/PUT: the body is a layout (the compose format)
  text,     // POST/PUT: the body is the text (UTF-8)
  clear,    // POST/PUT
  sleep,    // POST/PUT
  glass,    // GET: the glass as a PNG
  status,   // GET: JSON
  page,     // GET: the page
  script,   // GET: the page's script
  style,    // GET: the page's style sheet
  icon,     // GET: no icon (an empty answer, so that a browser asks once and sees no error)
  sim,      // GET: a file of the simulator's output folder (simulated panel only)
};

// Which refresh an update asks for: the refresh policy's choice unless full or partial is given.
enum class Forced : uint8_t { policy, full, partial };

struct Update {
  Route route = Route::clear;
  Forced forced = Forced::policy;
  bool full = false;  // as asked (forced says which wins)
  bool partial = false;
  compose::PictureSettings picture;  // picture
  std::optional<compose::Box> box;   // picture: a region update of this box of the glass
  const GuiFont* font = &Font16;     // text
  int scale = 1;                     // text
  int size = 0;                      // text in the default outline face, pixels per em; 0: none
  compose::Align align = compose::Align::left;
  compose::VerticalAlign vertical = compose::VerticalAlign::top;
  bool invert = false;   // picture, text
  std::string sim_file;  // sim: the file's name
};

struct Parsed {
  std::optional<Update> update;  // nothing when the request is refused
  int status = 200;              // then the HTTP status
  std::string error;             // and one line that says why
  std::size_t body_limit = 0;    // the largest body the route takes, in bytes
};

using Query = std::vector<std::pair<std::string, std::string>>;

struct BodyLimits {
  std::size_t picture = 32u << 20;
  std::size_t layout = 1u << 20;
  std::size_t text = 64u << 10;
};

// The route of `method` and `path` with the options of `query`: an unknown path is 404, a method
// the path does not take 405, an unknown option, one given twice or a wrong value 400 with the
// option named.
Parsed parse_request(std::string_view method, std::string_view path, const Query& query,
                     const BodyLimits& limits = {});

// The Content-Length header's value as a number; nothing when it is not a plain decimal one.
std::optional<uint64_t> content_length(std::string_view value);

// For a layout sent over the network: the error line of its first item that names a file (a
// picture, an outline face other than the default) outside `folder` (empty: no folder, so no
// file), by an absolute name or one that goes up with ..; empty when there is none. The items'
// relative names already start with `folder` (layout_lines).
std::string layout_file_refused(const std::vector<compose::Item>& items, const std::string& folder);

// Whether `authorization` (the header's value, nothing when absent) is "Bearer TOKEN" with the
// token `expected`, compared in time that does not depend on where they differ.
bool authorised(std::optional<std::string_view> authorization, std::string_view expected);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

// The box "X,Y,W,H" inside the glass, or nothing.
std::optional<compose::Box> box_named(std::string_view value);

}  // namespace epd::service
