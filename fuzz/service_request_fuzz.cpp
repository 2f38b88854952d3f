// Fuzz target: epd_serve's reading of a request, as the server hands it over: the method, the path,
// the query parameters, the Authorization and Content-Length headers and the body. The input is
// lines: METHOD, PATH, the query (NAME=VALUE pairs split at '&'), the Authorization header, the
// Content-Length header, then the body. A request is either an update or a file with its route's
// body limit, or a 4xx status with one line; a simulator file never names a folder or a hidden
// file; only the whole token passes; a body as text or a layout is laid out (the layout's files
// refused outside the folder) without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "layout.h"
#include "request.h"
#include "text_layout.h"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view method = next_line(rest);
  const std::string_view path = next_line(rest);
  std::string_view query_text = next_line(rest);
  const std::string_view authorization = next_line(rest);
  const std::string_view length = next_line(rest);
  const std::string body(rest);

  epd::service::Query query;
  while (!query_text.empty()) {
    const std::size_t amp = query_text.find('&');
    const std::string_view pair = query_text.substr(0, amp);
    const std::size_t equals = pair.find('=');
    query.emplace_back(
        std::string(pair.substr(0, equals)),
        equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1)));
    query_text = amp == std::string_view::npos ? std::string_view() : query_text.substr(amp + 1);
  }

  const epd::service::Parsed parsed = epd::service::parse_request(method, path, query);
  if (!parsed.update) {
    require(parsed.status >= 400 && parsed.status < 500);
    require(!parsed.error.empty() && parsed.error.find('\n') == std::string::npos);
  } else if (parsed.update->route == epd::service::Route::sim) {
    const std::string& name = parsed.update->sim_file;
    require(!name.empty() && name.front() != '.' && name.find('/') == std::string::npos);
  } else if (parsed.update->box) {
    const epd::compose::Box& box = *parsed.update->box;
    require(box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 &&
            box.x + box.width <= epd::compose::kGlassWidth &&
            box.y + box.height <= epd::compose::kGlassHeight);
  }

  const std::string token = "0123456789abcdef";
  const bool passes = epd::service::authorised(authorization, token);
  require(passes == (authorization == "Bearer " + token));

  if (const auto bytes = epd::service::content_length(length)) {
    require(!length.empty() && length.find_first_not_of("0123456789") == std::string_view::npos);
  }

  const std::string quoted = epd::service::json_string(body);
  for (const char c : quoted)
    require(static_cast<unsigned char>(c) >= 0x20);

  if (parsed.update && parsed.update->route == epd::service::Route::text &&
      parsed.update->size == 0) {
    const auto layout = epd::compose::lay_out_text(
        epd::compose::printable(body), *parsed.update->font, parsed.update->scale,
        parsed.update->align, parsed.update->vertical, epd::compose::kGlassWidth,
        epd::compose::kGlassHeight);
    if (layout) require(layout->cell_width > 0 && layout->cell_height > 0);
  }
  if (parsed.update && parsed.update->route == epd::service::Route::layout) {
    const epd::compose::ParsedLayout items =
        epd::compose::parse_layout(epd::compose::layout_lines(body, "the layout"));
    const std::string refused = epd::service::layout_file_refused(items.items, "");
    for (const epd::compose::Item& item : items.items) {
      if (std::holds_alternative<epd::compose::PictureItem>(item)) require(!refused.empty());
    }
  }
  return 0;
}
