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
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kivo_option.h"
#include "kivo_parameter.h"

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

// ---------------------------------------------------------------------------------------
// The engine's parameters, as the command-line program reads, shows and explains them.

// One program option: name, kind (IO_tpflexp, IO_tpline, IO_tpflag), default text, the
// quantity its value stands for (ParameterQuantity of kivo_parameter.h): a value whose units
// give another dimension is refused before the run; and its one line in the long help.
// Integer options (IO_tplong, IO_tplvexp) are read by the integer grammar, which has no
// units; their quantity is documentation.
struct OrbiscatOption {
  const char* name;
  int ptyp;
  const char* defval;
  int quantity = QuantityUnchecked;
  const char* meaning = nullptr;
};

// The row of a program option by name, or null.
const OrbiscatOption* orbiscat_option(const char* name);

// The program options in the order they are defined: the twelve of the particle model and
// the beam first, then those of the run (threads, planning).
extern const std::span<const OrbiscatOption> orbiscat_options;

// The version line the program prints ("orbiscat V4.73 2016-04-02").
extern const char* const orbiscat_version;

// Sets up *pcb and the one image block ib[0] (the output image) with their defaults, the
// option tables and the program options, the kivo reference system as default; nothing of
// the command line is read. FreeOptions releases the tables.
void orbiscat_init_options(CommandBlock* pcb, ImageBlock ib[]);

// One positional parameter as the help shows it.
struct OrbiscatPositional {
  const char* name;     // as in the usage line, "odim 1"
  const char* unit;     // of a plain number ("" for none)
  const char* defval;   // the default, or null for that of the program option of this name
  const char* meaning;  // one line
};

// The positional parameters in the order they are taken.
extern const std::span<const OrbiscatPositional> orbiscat_positionals;

// The usage text shown after the program name ("[options] " and the lines that follow).
const char* orbiscat_usage_text();

// Setup files: see the engine's setup module for the format; what the program needs of
// them.

// One key of a setup file and the command-line option it sets.
struct OrbiscatSetupKey {
  const char* key;      // "section.name", lower case
  const char* option;   // the option's code as typed after the sign: "opix" (output image), "d"
  int element;          // the value of a multi-value option it sets (1..3); 0 every one of them
  int values;           // how many values the option takes; 0 for a flag (yes or no)
  int quantity;         // ParameterQuantity of kivo_parameter.h: what the value must be
  const char* meaning;  // one line for the help and the manual
};

// One "key = value" line of a setup file.
struct OrbiscatSetupValue {
  const OrbiscatSetupKey* key;
  std::string value;  // as written, without quotes and blanks around it
  std::string file;   // the file as it was found
  int line;           // 1 for the first line
};

// The command line a run reads, and where its values come from.
struct OrbiscatSetup {
  bool list = false;                       // "+layouts" was given: list the layouts, run nothing
  std::vector<std::string> files;          // the setup files, as found, in the order given
  std::vector<OrbiscatSetupValue> values;  // every value of every file, in order
  std::vector<std::string> words;          // the command line with the files' options
  std::vector<char*> argv;                 // words as argv, null-terminated
  // What the user typed: the option values ("opix 1", "d 1") and the positional words.
  std::vector<std::string> typed_options;
  std::vector<std::string> positionals;
};

// Reads the options of argv (null-terminated, argv[0] the program name) as the option
// scanner will, with *pcb and ib[0] as scratch space (set up and released again). With
// "-setup" options: reads their files and fills setup->argv with the command line to run
// (program name, the files' options, then the user's words without the "-setup" options).
// Without them setup->argv stays empty and argv is run as it is. Returns Success, or the
// status of a failure, whose report is in the error block: ScanEmpty for "-setup" without
// a name, FileNotFound / FileReadError for a file that cannot be read (with the system's
// reason), the statuses of orbiscat_setup_parse.
int orbiscat_setup_command_line(char* argv[], OrbiscatSetup* setup, CommandBlock* pcb,
                                ImageBlock ib[]);

// Prints the shipped layouts on standard output: per folder a line with the folder, then
// one line per layout with its name (without ".setup") and the text of its first comment.
// Returns Success, or FileNotFound when no folder holds a layout (said on standard error).
int orbiscat_setup_list();

// Prints the help's section on setup files on standard output: the format in a few lines and
// every key of the table with its meaning, by section.
void orbiscat_setup_show_help();

// After the positional parameters: prints on standard output, for every key, the value the
// run uses and where it came from ("a.setup, line 4", "command line" or "default"). Prints
// nothing when no setup file was read.
void orbiscat_setup_summary(const OrbiscatSetup& setup, CommandBlock* pcb, ImageBlock ib[]);

#endif
