// orbiscat: the small-angle scattering pattern of a dilute suspension of spheres on a flat
// area detector, written as an image into an Ixa data file.
#include "kivo_error.h"
#include "kivo_option.h"
#include "orbiscat_options.h"

int main(int /*argc*/, char* argv[]) {
  // The run's options live here until the end; the records are large, so not on the stack.
  static CommandBlock cb;
  static ImageBlock ib[1];
  int arg_no = 0;

  int status = orbiscat_read_command_line(argv, &arg_no, &cb, ib);

  FreeOptions(&cb);
  return ReportKivoStatus(status, 0);
}
