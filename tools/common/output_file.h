// Writing the generators' source files whole or not at all. Calls base/whole_file.h.
#pragma once

#include <filesystem>
#include <string>

namespace epd::tools {

// Writes `text` to `file` whole (epd::write_file_whole: a new file of a name of its own beside it,
// synced and renamed into place), so that `file` is always either its old self or wholly the new
// text, even when the program is stopped half way. Throws std::runtime_error with one line naming
// the file when it cannot be written; `file` is then as it was.
void write_file_whole(const std::filesystem::path& file, const std::string& text);

}  // namespace epd::tools
