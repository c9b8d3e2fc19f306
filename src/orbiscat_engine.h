// One orbiscat simulation as a library call: the program's parameters in, the image, its
// header keys, the mask, the geometry maps and the azimuthal average out.
//
// The command-line program and the Python module both run through orbiscat_engine_run, so
// there is one route from parameters to pixels. orbiscat_simulate builds the program's own
// argument list from its parameters and runs that route with the output going to a private
// Ixa file in the temporary folder, which it reads back and removes: the image, the keys and
// the maps are therefore exactly what the program's file holds for the same parameters.
//
// The framework underneath keeps process-wide state (the error block, the option tables, the
// file table): calls are serialized by a lock inside, and standard output and standard error
// of the run are captured into the result instead of reaching the terminal.
#ifndef ORBIS_ORBISCAT_ENGINE_H
#define ORBIS_ORBISCAT_ENGINE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kivo_option.h"

// The run of the program after its command-line requests (help, version) and setup files:
// argv (null-terminated, argv[0] the program name) holds the options and positional
// parameters. Reads them, checks everything that can be checked before the output file is
// opened, computes and writes the image and the azimuthal average. Returns the status (not
// yet reported: the caller gives it to ReportKivoStatus). pcb and ib are the run's records
// (zeroed); they stay defined until FreeOptions(pcb). before_checks (may be null) runs once
// the parameters are read, before the checks, for the caller's own summary lines.
using OrbiscatBeforeChecks = void (*)(CommandBlock* pcb, ImageBlock ib[], void* user);
int orbiscat_engine_run(char* argv[], CommandBlock* pcb, ImageBlock ib[],
                        OrbiscatBeforeChecks before_checks = nullptr, void* user = nullptr);

// The result of one simulation.
struct OrbiscatResult {
  long dim_1 = 0, dim_2 = 0;
  std::vector<float> data;  // dim_1 * dim_2, dim 1 fastest: the file's image
  std::vector<std::pair<std::string, std::string>> header;  // the file's keys, in file order
  std::vector<std::uint32_t> mask;  // per pixel: bit 0 module gap, bit 8 beamstop/arm/file;
                                    // empty without mask options
  std::vector<float> q, solid_angle, polarization;  // the geometry maps (1/nm, sr, 1)
  struct Bin {
    double q, mean, error;
    long pixels;
  };
  std::vector<Bin> azimuthal;  // the azimuthal average, filled when asked for
  int status = 0;              // Success (0) or the program's status
  std::string message;         // what the run printed on standard error
  std::string output;          // what the run printed on standard output
};

// What a simulation takes beyond the program's arguments.
struct OrbiscatRequestFlags {
  bool maps = true;       // the geometry maps (+gmap)
  bool azimuthal = true;  // the azimuthal average (-azim into a private file)
  bool summary = true;    // the planning summary (+plan), in result->output
  // Non-empty: the output goes into this file (its name chooses the format) and is not read
  // back; maps, average and summary are left as args asks for them.
  std::string file;
};

// Runs the program's route for args (options and positional parameters as on the command
// line, without the program name; no positional parameter, since the output file is given
// as -onam; "-setup <file>" as on the command line) and fills *result. Returns result->status; on
// failure result->message holds the program's messages and status line, and nothing of the run
// remains on disk.
int orbiscat_simulate(const std::vector<std::string>& args, const OrbiscatRequestFlags& flags,
                      OrbiscatResult* result);

#endif
