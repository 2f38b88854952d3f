// A fresh folder under the system's temporary one, removed with everything in it when the object
// goes. Header-only, for the Linux backend's tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace epd::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "epd-linux-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(root_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string file(const std::string& name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

}  // namespace epd::testing
