// orbiscat: the small-angle scattering pattern of a dilute suspension of spheres on a flat
// area detector, written as an image into an Ixa data file.
#include "kivo_error.h"
#include "kivo_loop.h"
#include "kivo_option.h"
#include "orbiscat_azimuthal.h"
#include "orbiscat_exact.h"
#include "orbiscat_image.h"
#include "orbiscat_options.h"
#include "orbiscat_output.h"
#include "orbiscat_params.h"
#include "orbiscat_planning.h"
#include "orbiscat_setup.h"
#include "orbiscat_unix.h"

int main(int /*argc*/, char* argv[]) {
  // The run's options live here until the end; the records are large, so not on the stack.
  static CommandBlock cb;
  static ImageBlock ib[1];
  int arg_no = 0;

  // "--help" and "--version" as on every Unix program: the text, then exit status 0.
  if (const OrbiscatRequest request = orbiscat_request(argv, &cb, ib);
      request != OrbiscatRequest::Run)
    return orbiscat_answer(request, argv, &cb, ib);

  // Setup files become the options they stand for, in front of the user's own words.
  static OrbiscatSetup setup;
  if (const int status = orbiscat_setup_command_line(argv, &setup, &cb, ib); status != Success)
    return ReportKivoStatus(status, 0);
  if (setup.list) return orbiscat_setup_list();
  char** run_argv = setup.argv.empty() ? argv : setup.argv.data();
  // The walk above stopped at "-setup", which is no option code: "--help" behind it is seen
  // only now.
  if (!setup.argv.empty()) {
    if (const OrbiscatRequest request = orbiscat_request(run_argv, &cb, ib);
        request != OrbiscatRequest::Run)
      return orbiscat_answer(request, run_argv, &cb, ib);
  }

  // The azimuthal average of the image, written once the image is in its file.
  static AzimuthalResult azimuthal;

  int status = orbiscat_read_command_line(run_argv, &arg_no, &cb, ib);
  cb.MainData = &azimuthal;
  if (status == Success) orbiscat_positional_parameters(&cb, ib, &status);
  if (status == Success) orbiscat_setup_summary(setup, &cb, ib);
  // Everything that can be known before the output file is opened is checked first: a run
  // refused here creates and changes no file.
  if (status == Success) orbiscat_check_planning(&cb, ib, &status);
  if (status == Success) orbiscat_check_exact(&cb, ib, &status);
  if (status == Success) orbiscat_check_output(&cb, ib, &status);
  if (status == Success) ImageLoop(&cb, ib, orbiscat, orbiscat_init, nullptr, 1, &status);
  if (status == Success && azimuthal.held)
    azimuthal_write(azimuthal.file.c_str(), azimuthal.bins, azimuthal.extras, &status,
                    &azimuthal.context);

  // The positional parameters and the per-image function look the options up in the tables:
  // they are freed only now.
  FreeOptions(&cb);
  return ReportKivoStatus(status, 0);
}
