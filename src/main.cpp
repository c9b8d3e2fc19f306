// orbiscat: the small-angle scattering pattern of a dilute suspension of spheres on a flat
// area detector, written as an image into an Ixa data file.
#include "kivo_error.h"
#include "kivo_option.h"
#include "orbiscat_engine.h"
#include "orbiscat_help.h"
#include "orbiscat_unix.h"

int main(int /*argc*/, char* argv[]) {
  // The run's options live here until the end; the records are large, so not on the stack.
  static CommandBlock cb;
  static ImageBlock ib[1];
  orbiscat_register_help();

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

  // The setup file's summary lines come once the parameters are read, before the checks.
  const int status = orbiscat_engine_run(
      run_argv, &cb, ib,
      [](CommandBlock* pcb, ImageBlock ibs[], void* user) {
        orbiscat_setup_summary(*static_cast<const OrbiscatSetup*>(user), pcb, ibs);
      },
      &setup);

  // The positional parameters and the per-image function look the options up in the tables:
  // they are freed only now.
  FreeOptions(&cb);
  return ReportKivoStatus(status, 0);
}
