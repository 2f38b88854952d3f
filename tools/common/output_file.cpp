// Writing a file under a temporary name and renaming it into place.
#include "output_file.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace epd::tools {

void write_file_whole(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path temporary = file;
  temporary += temporary_suffix;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error(file.string() + ": cannot write");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error(file.string() + ": cannot rename into place: " + error.message());
  }
}

}  // namespace epd::tools
