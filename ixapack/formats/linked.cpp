// Linked into a target (through formats_linked), makes the writers linked into it the ones
// formats_load returns: such a target needs no plug-in file.
#include "formats.h"

extern "C" const FormatsTable* orbiscat_formats_table();

namespace {

[[maybe_unused]] const bool registered = (formats_register(orbiscat_formats_table()), true);

}  // namespace
