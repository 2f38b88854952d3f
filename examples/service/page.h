// The page epd_serve serves at /: the glass as it is, the status, a form for a picture with its
// options and a box for quick text. Plain HTML and one script of its own, nothing fetched from
// elsewhere, so that it works on a LAN without the internet.
#pragma once

#include <string>

namespace epd::service {

const std::string& page_html();
const std::string& page_script();
const std::string& page_style();

}  // namespace epd::service
