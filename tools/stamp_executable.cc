// Build step: stamps the CRC-32C of an executable's loadable segments into its
// self-check field, in place. Usage: stamp_executable FILE

#include <cstdio>
#include <vector>

#include "driver/elf_layout.h"
#include "driver/self_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stamp_executable FILE\n");
    return 2;
  }
  FILE* file = std::fopen(argv[1], "r+b");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> image;
  unsigned char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
    image.insert(image.end(), block, block + n);
  }
  ElfLayout layout;
  if (std::ferror(file) ||
      !readElfLayout(image.data(), image.size(), &layout)) {
    std::fprintf(stderr, "%s: not a well-formed ELF executable\n", argv[1]);
    std::fclose(file);
    return 1;
  }
  long field = findLoadedStampField(image.data(), layout);
  if (field < 0) {
    std::fprintf(stderr, "%s: no single self-check field found\n", argv[1]);
    std::fclose(file);
    return 1;
  }
  storeChecksum(
      image.data(), static_cast<size_t>(field),
      loadedChecksum(image.data(), layout, static_cast<size_t>(field)));
  long slot = field + static_cast<long>(kStampMarkerSize);
  if (std::fseek(file, slot, SEEK_SET) != 0 ||
      std::fwrite(image.data() + slot, 1, 8, file) != 8 ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
