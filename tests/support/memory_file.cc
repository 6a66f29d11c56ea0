#include "support/memory_file.h"

MemoryFile::MemoryFile(std::string_view bytes) : bytes_(bytes) {
  // A stream opened for reading never writes to its buffer, so the copy is
  // read in place.
  file_ = bytes_.empty() ? std::fopen("/dev/null", "rb")
                         : fmemopen(bytes_.data(), bytes_.size(), "rb");
}

MemoryFile::~MemoryFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}
