#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "strrep-test-XXXXXX").string();
  root_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempFolder::path(std::string_view name) const {
  return root_ + "/" + std::string(name);
}

std::string TempFolder::write(std::string_view name,
                              std::string_view contents) const {
  std::ofstream(path(name), std::ios::binary) << contents;
  return path(name);
}

std::string TempFolder::read(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string TempFolder::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) {
    joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}
