// A writers' module of another release: its table must be refused before any routine of it
// is called (it has none).
#include "formats.h"

extern "C" __attribute__((visibility("default"))) const FormatsTable* orbiscat_formats_table() {
  static const FormatsTable table = [] {
    FormatsTable t{};
    t.layout = kFormatsLayout;
    t.release = "0.0";
    t.size = sizeof(FormatsTable);
    t.run_info_size = sizeof(NexusRunInfo);
    return t;
  }();
  return &table;
}
