#include "support/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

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

ScratchFiles::ScratchFiles()
    : source_(memfd_create("strrep-scratch-source", 0)),
      destination_(memfd_create("strrep-scratch-destination", 0)) {}

ScratchFiles::~ScratchFiles() {
  if (source_ >= 0) {
    close(source_);
  }
  if (destination_ >= 0) {
    close(destination_);
  }
}

bool ScratchFiles::reset(std::string_view bytes) {
  return pwrite(source_, bytes.data(), bytes.size(), 0) ==
             static_cast<ssize_t>(bytes.size()) &&
         ftruncate(source_, static_cast<off_t>(bytes.size())) == 0 &&
         lseek(source_, 0, SEEK_SET) == 0 &&
         lseek(destination_, 0, SEEK_SET) == 0;
}

std::optional<std::string> ScratchFiles::written() const {
  const off_t size = lseek(destination_, 0, SEEK_CUR);
  if (size < 0) {
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  if (pread(destination_, bytes.data(), bytes.size(), 0) != size) {
    return std::nullopt;
  }
  return bytes;
}

ScratchFiles& scratchFiles() {
  static ScratchFiles files;
  return files;
}
