// Private helpers shared by the raster sources.
#ifndef ORBIS_RASTER_INTERNAL_H
#define ORBIS_RASTER_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace raster_internal {

// The module's debug switch (raster_debug), process-wide.
int& debug_level();

// Highest number of axes that orientation numbers distinguish.
constexpr long kMaxNumberedAxes = 9;

// True if order (length order[0] + 1) is a signed permutation of 1 ... order[0].
bool is_signed_permutation(const long order[]);

// Allocates n elements with malloc, or returns null when n is not positive or too large.
template <class T>
T* alloc_array(long n) {
  if (n <= 0 || static_cast<unsigned long>(n) > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(std::malloc(static_cast<std::size_t>(n) * sizeof(T)));
}

// Prints the order vector as a debug line " <label> = (n: e1, e2, ...)".
void debug_print_order(const char* label, const long order[]);

}  // namespace raster_internal

#endif
