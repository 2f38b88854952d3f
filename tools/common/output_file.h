// Writing the generators' source files whole or not at all. Calls the standard library only.
#pragma once

#include <filesystem>
#include <string>

namespace epd::tools {

// The suffix of the temporary name a file is written under before it is renamed into place.
inline constexpr const char* temporary_suffix = ".partial";

// Writes `text` to `file` under a temporary name beside it (`file` + temporary_suffix), then
// renames it into place, so that `file` is always either its old self or wholly the new text, even
// when the program is stopped half way. Throws std::runtime_error naming the file when it cannot
// write or rename; the temporary file is removed then.
void write_file_whole(const std::filesystem::path& file, const std::string& text);

}  // namespace epd::tools
