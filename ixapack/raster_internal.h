// Private helpers shared by the raster sources.
#ifndef ORBIS_RASTER_INTERNAL_H
#define ORBIS_RASTER_INTERNAL_H

#include <cstddef>

namespace raster_internal {

// The process-wide debug switch of the module.
extern int debug_flag;

// Highest number of axes that orientation numbers distinguish.
constexpr long kMaxNumberedAxes = 9;

// True if order (length order[0] + 1) is a signed permutation of 1 ... order[0].
bool is_signed_permutation(const long order[]);

// Allocates n longs with malloc, or returns null when n is not positive or too large.
long* alloc_longs(long n);

// Prints the order vector as a debug line " <label> = (n: e1, e2, ...)".
void debug_print_order(const char* label, const long order[]);

}  // namespace raster_internal

#endif
