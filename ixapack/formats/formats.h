// formats: the writers of the field's formats (NeXus/HDF5, nexus.h; TIFF, tiffout.h) reached
// through a table of their routines, so that a program that links this loader, and not the
// writers, needs libhdf5 and libtiff only in a run that writes such a file.
//
// The writers live in a plug-in module, orbiscat-formats.so, that formats_load opens with
// dlopen the first time a run asks for them. The module is looked for in two fixed places
// only, never where an environment variable, the working folder or a command line points:
//   1. <folder of the file that holds this loader>/<ORBIS_FORMATS_RELATIVE> (the program's
//      folder: bin/../lib/orbiscat in an install, BUILD/src/../lib/orbiscat in a build tree);
//   2. the compiled-in install folder (ORBIS_FORMATS_INSTALLED, LIBDIR/orbiscat).
// A target that links the writers themselves (target formats_linked) registers their table
// before main and needs no plug-in file.
#ifndef ORBIS_FORMATS_H
#define ORBIS_FORMATS_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "nexus.h"
#include "tiffout.h"

// The layout of the table below. A module whose table differs in layout number, release or
// size is refused: the routines take C++ records whose layout must match the caller's.
inline constexpr unsigned kFormatsLayout = 2;

// The writers' routines, each as its header (nexus.h, tiffout.h) describes it.
struct FormatsTable {
  unsigned layout;            // kFormatsLayout
  const char* release;        // ORBIS_FORMATS_RELEASE of the build that made the table
  std::size_t size;           // sizeof(FormatsTable)
  std::size_t run_info_size;  // sizeof(NexusRunInfo)
  NexusWriter* (*nexus_open)(const char* path, const NexusOptions& options, const NexusRunInfo& run,
                             std::string* reason);
  bool (*nexus_append)(NexusWriter* writer, long dim1, long dim2, const float* data,
                       std::span<const HeaderPair> header, std::string* reason);
  void (*nexus_next_image)(NexusWriter* writer, const NexusRunInfo& run);
  bool (*nexus_close)(NexusWriter* writer, std::string* reason);
  void (*nexus_abandon)(NexusWriter* writer);
  bool (*nexus_write_cansas)(const char* path, const NexusOptions& options,
                             std::span<const double> q, std::span<const double> intensity,
                             std::span<const double> idev, const std::string& intensity_units,
                             std::span<const HeaderPair> header, const NexusRunInfo& run,
                             std::string* reason);
  const char* (*nexus_version)(void);
  TiffWriter* (*tiffout_open)(const char* path, bool overwrite, std::string* reason);
  bool (*tiffout_append)(TiffWriter* writer, long dim1, long dim2, const float* data,
                         std::span<const HeaderPair> header, std::string* reason);
  bool (*tiffout_close)(TiffWriter* writer, std::string* reason);
  void (*tiffout_abandon)(TiffWriter* writer);
};

// The module's file name and the symbol that returns its table.
inline constexpr const char* kFormatsModule = "orbiscat-formats.so";
inline constexpr const char* kFormatsSymbol = "orbiscat_formats_table";

// The writers: the registered table, else the plug-in module's, loaded on the first call and
// kept for the life of the process. Null when the module cannot be loaded or its table does
// not fit; *message then says, in one line, which files were tried, why each failed
// (dlerror's reason, or the table that does not fit) and what to do ("reinstall orbiscat,
// or write an Ixa file (.ixa)"). A failed load is tried again on the next call. Not
// reentrant: the first call is made before any thread of the run starts.
const FormatsTable* formats_load(std::string* message);

// Makes `table` the writers of the process (null forgets it). Called before main by the
// writers linked in through the target formats_linked; tests may call it themselves.
void formats_register(const FormatsTable* table);

// The places formats_load looks for the module, in its order.
std::vector<std::string> formats_module_paths();

#endif
