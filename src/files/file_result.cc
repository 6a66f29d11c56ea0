#include "files/file_result.h"

#include <cstdio>
#include <cstring>

namespace {

// What could not be kept, for a step that would have widened access; null
// for any other step.
const char* notKept(FileStep step) {
  switch (step) {
    case FileStep::kWiderOwner:
      return "its owner";
    case FileStep::kWiderGroup:
      return "its group";
    case FileStep::kWiderOwnerAndGroup:
      return "its owner and group";
    case FileStep::kWiderAcl:
      return "its ACL";
    default:
      return nullptr;
  }
}

}  // namespace

const char* fileFailureReason(const FileResult& result, char* text,
                              size_t size) {
  const char* kept = notKept(result.step);
  if (kept == nullptr) {
    std::snprintf(text, size, "%s", std::strerror(result.error));
  } else {
    std::snprintf(text, size,
                  "%s cannot be kept (%s) and the new file would give wider "
                  "access",
                  kept, std::strerror(result.error));
  }
  return text;
}
