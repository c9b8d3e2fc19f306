// The writers' table: the one symbol the plug-in module exports, and what formats_linked
// registers in a target that links the writers.
#include "formats.h"

namespace {

constexpr FormatsTable kTable{
    kFormatsLayout, ORBIS_FORMATS_RELEASE, sizeof(FormatsTable), sizeof(NexusRunInfo),
    nexus_open,     nexus_append,          nexus_next_image,     nexus_close,
    nexus_abandon,  nexus_write_cansas,    nexus_version,        tiffout_open,
    tiffout_append, tiffout_close,         tiffout_abandon,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const FormatsTable* orbiscat_formats_table() {
  return &kTable;
}
