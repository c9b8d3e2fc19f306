// Private to the sx module: its process-wide debug flags.
#ifndef ORBIS_SX_INTERNAL_H
#define ORBIS_SX_INTERNAL_H

namespace sx_internal {

// The module's debug flags as last set with sx_debug_set (bits as listed in sx.h),
// process-wide.
int& debug_level();

// The flags of debug_level() one by one.
struct DebugFlags {
  unsigned debug = 0;
  bool verbose = false;
  int level = 0;
  bool showdata = false;
  bool showtemp = false;
  bool sxdebug = false;
  bool sxraster = false;
};
DebugFlags debug_flags();

}  // namespace sx_internal

#endif
