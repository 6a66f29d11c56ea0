// A folder of its own in the temp folder for a test, removed with all it holds
// when the object goes.

#ifndef SUPPORT_TEMP_FOLDER_H_
#define SUPPORT_TEMP_FOLDER_H_

#include <string>
#include <string_view>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of `name` in the folder.
  std::string path(std::string_view name) const;
  // Writes `contents` to `name`; returns its path.
  std::string write(std::string_view name, std::string_view contents) const;
  // The contents of `name`, or "<missing>".
  std::string read(std::string_view name) const;
  // The names in the folder, sorted, hidden ones included.
  std::string listing() const;

 private:
  std::string root_;
};

#endif  // SUPPORT_TEMP_FOLDER_H_
