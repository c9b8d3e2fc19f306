// Private to the sx module: the process-wide debug flags.
#ifndef ORBIS_SX_INTERNAL_H
#define ORBIS_SX_INTERNAL_H

namespace sx_internal {

struct DebugFlags {
  unsigned debug = 0;
  bool verbose = false;
  int level = 0;
  bool showdata = false;
  bool showtemp = false;
  bool sxdebug = false;
  bool sxraster = false;
};

// The flags last set with sx_debug_set.
const DebugFlags& debug_flags();

}  // namespace sx_internal

#endif
