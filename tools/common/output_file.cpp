// Writing a generated file whole, through the project's one way of doing it.
#include "output_file.h"

#include <stdexcept>

#include "whole_file.h"

namespace epd::tools {

void write_file_whole(const std::filesystem::path& file, const std::string& text) {
  if (const auto problem = epd::write_file_whole(file, text)) throw std::runtime_error(*problem);
}

}  // namespace epd::tools
