// The engine's kernels with 16-byte SSSE3 vectors: the literal scanner's
// filter. This file alone is built with SSSE3 enabled; the scanner calls into
// it only when the processor has SSSE3.

#include "engine/simd/literal_scanner_kernel.h"
#include "engine/simd/vector_ssse3.h"

LiteralScanner::Marker ssse3LiteralMarker(int length) {
  return markerFor<Ssse3Vectors>(length);
}
