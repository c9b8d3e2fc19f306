// One orbiscat simulation as a library call: the program's parameters in, the image, its
// header keys, the mask, the geometry maps and the azimuthal average out.
//
// The command-line program and the Python module both run through orbiscat_engine_run, so
// there is one route from parameters to pixels. orbiscat_simulate builds the program's own
// argument list from its parameters and runs that route with the output taken in memory (the
// image module's memory sink, kivo_file.h): the image and its header keys reach the result
// exactly as the writer would put them into the file, the maps as the images beside it, the
// mask and the azimuthal average from the run's own records. No file is made or read, unless
// the caller names an output file or its parameters name one (-azim, -mask, a setup file).
//
// The framework underneath keeps process-wide state by design (the error block, the option
// tables, the stream table, the output's run information): calls take turns under a lock
// inside, and what a run prints on standard output and standard error is captured into the
// result (in memory) instead of reaching the terminal.
//
// This is the engine's one public header: the command-line program and the Python module see
// only what is declared here; the rest of the engine's folder is its own.
#ifndef ORBIS_ORBISCAT_ENGINE_H
#define ORBIS_ORBISCAT_ENGINE_H

#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kivo_option.h"
#include "kivo_parameter.h"

// What a run keeps for a library caller (the engine's planning records).
struct PlanningRecords;

// The run of the program after its command-line requests (help, version) and setup files:
// argv (null-terminated, argv[0] the program name) holds the options and positional
// parameters. Reads them, checks everything that can be checked before the output file is
// opened, computes and writes the image and the azimuthal average. Returns the status (not
// yet reported: the caller gives it to ReportKivoStatus). pcb and ib are the run's records
// (zeroed); they stay defined until FreeOptions(pcb). before_checks (may be null) runs once
// the parameters are read, before the checks, for the caller's own summary lines. records
// (may be null) receives what the run keeps for a library caller (orbiscat_planning.h); an
// average of -azim is written into its file in either case.
using OrbiscatBeforeChecks = void (*)(CommandBlock* pcb, ImageBlock ib[], void* user);
int orbiscat_engine_run(char* argv[], CommandBlock* pcb, ImageBlock ib[],
                        OrbiscatBeforeChecks before_checks = nullptr, void* user = nullptr,
                        PlanningRecords* records = nullptr);

// size bytes for OrbiscatImageAllocator (freed with std::free); throws std::bad_alloc.
void* orbiscat_image_allocate(std::size_t size);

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
  std::vector<Bin> azimuthal;  // the azimuthal average (bins with pixels), when asked for
  int status = 0;              // Success (0) or the program's status
  std::string message;         // what the run printed on standard error
  std::string output;          // what the run printed on standard output
};

// What a simulation takes beyond the program's arguments.
struct OrbiscatRequestFlags {
  bool maps = true;       // the geometry maps (+gmap)
  bool azimuthal = true;  // the azimuthal average (as -azim computes it; no file)
  bool summary = true;    // the planning summary (+plan), in result->output
  // Non-empty: the output goes into this file (its name chooses the format) instead of the
  // result; maps, average and summary are left as args asks for them.
  std::string file;
};

// Runs the program's route for args (options as on the command line, without the program
// name and without positional parameters: the output is taken in memory; "-setup <file>" as
// on the command line) and fills *result. Returns result->status; on failure
// result->message holds the program's messages and status line, and nothing of the run
// remains on disk.
int orbiscat_simulate(const std::vector<std::string>& args, const OrbiscatRequestFlags& flags,
                      OrbiscatResult* result);

// Memory for many images: not cleared when allocated (every value is written), and a large
// block is aligned to and advised for huge pages, so that its first touch costs few page
// faults (clearing and faulting in a fresh batch cost more than its noise).
template <class T>
struct OrbiscatImageAllocator {
  using value_type = T;
  OrbiscatImageAllocator() = default;
  template <class U>
  OrbiscatImageAllocator(const OrbiscatImageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(orbiscat_image_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  // Default-initialized elements: resize leaves floats as they are.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const OrbiscatImageAllocator<U>&) const noexcept {
    return true;
  }
};
using OrbiscatImages = std::vector<float, OrbiscatImageAllocator<float>>;

// count images that differ only in the seed of the counting noise: image k is the image of
// args with "-seed <first_seed + k>" (args must not give -seed), bit for bit. What does not
// depend on the seed is computed once: one run of the program's route gives the expected
// counts after the masks, and each further image is the run's counting step
// (orbiscat_count_image: noise, then saturation clipping) applied to a copy of them, followed
// by the writer's marking of masked pixels, on up to threads threads (0: the available
// cores; each image on one thread; the threads are made once per batch). Without noise
// every image equals the first. A run whose output the writer changes in other ways
// (clipping, binning, scaling, an output data type other than float) is run once per seed
// instead. *data receives count * dim_1 * dim_2 floats, image after image; *first is the
// first run's result (status and messages as orbiscat_simulate; those of a failed later run
// in the fallback).
int orbiscat_simulate_batch(const std::vector<std::string>& args, long first_seed, long count,
                            int threads, OrbiscatResult* first, OrbiscatImages* data);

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
