#include "library/processors.h"

#include <sched.h>

int usableProcessors() {
  // A machine with more processors than one mask holds runs on the first
  // mask's worth: beyond that many threads there is nothing to gain here.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) {
    return 1;
  }
  const int count = CPU_COUNT(&mask);
  return count > 0 ? count : 1;
}
