// "--help" and "--version", answered as by every Unix program.
#include "orbiscat_unix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ixaio.h"
#include "kivo_error.h"
#include "orbiscat_engine.h"

namespace {

struct RequestWord {
  const char* word;
  OrbiscatRequest request;
};
constexpr RequestWord kRequestWords[] = {
    {"--help", OrbiscatRequest::Help},
    {"--version", OrbiscatRequest::Version},
};

bool argv_is_option(const char* word) { return word[0] == '-' || word[0] == '+'; }

OrbiscatRequest request_of(const char* word) {
  for (const RequestWord& w : kRequestWords)
    if (word && std::strcmp(word, w.word) == 0) return w.request;
  return OrbiscatRequest::Run;
}

// How many words after an option the scanner takes as its values: a flag takes none (a
// program flag is listed with one parameter, but the sign is its value), every other kind
// its parameter count.
int value_count(const CommandBlock* pcb, int blk_no, int opt_no) {
  const OptionDescriptor& row = (blk_no == -1 ? pcb->co : pcb->io)[opt_no];
  return row.ptyp == IO_tpflag ? 0 : row.npar;
}

// Walks argv as the option scanner reads it, without applying anything: options and their
// values, then the positional parameters.
OrbiscatRequest find_request(char* argv[], const CommandBlock* pcb) {
  int arg_no = 0;
  int blk_no = 0, opt_no = 0, onoff = 0, status = Success;
  while (FindOption(argv, &arg_no, pcb, &blk_no, &opt_no, &onoff, &status)) {
    // An unknown word in option position: either the request, or the run fails here as
    // before, and nothing after it is looked at.
    if (status != Success) return request_of(argv[arg_no]);
    // An input-block option of this one-block program fails the same way.
    if (blk_no >= pcb->ImgBlkLen) return OrbiscatRequest::Run;
    // The scanner stops after -h and +h; so does the walk, and they print their own help.
    if (blk_no == -1 && opt_no == NHelp) return OrbiscatRequest::Run;
    for (int n = value_count(pcb, blk_no, opt_no); n > 0 && argv[arg_no + 1]; --n) ++arg_no;
  }
  // No positional parameter can be either word: a file name there would have been read as
  // an option, and neither is a number, an expression or a model.
  for (int i = arg_no + 1; argv[arg_no] && argv[i]; ++i)
    if (OrbiscatRequest r = request_of(argv[i]); r != OrbiscatRequest::Run) return r;
  return OrbiscatRequest::Run;
}

int repair(const char* file) {
  if (!file || argv_is_option(file)) {
    fprintf(stderr, "ERROR: --repair needs the name of a data file\n");
    return ScanEmpty;
  }
  long kept = -1;
  int err = 0, status = 0;
  const int cut = ixa_cut_to_complete_blocks(file, &kept, &err, &status);
  if (status != 0) {
    char* text = ixa_report_data_error(err);
    fprintf(stderr, "ERROR: %s cannot be repaired:%s", file, text ? text : "\n");
    std::free(text);
    return ExternalErrorReport;
  }
  if (cut) {
    printf("%s: cut back to its complete images, %ld bytes\n", file, kept);
  } else {
    printf("%s: whole, nothing to cut\n", file);
  }
  return fflush(stdout) == 0 ? Success : Failed;
}

}  // namespace

OrbiscatRequest orbiscat_request(char* argv[], CommandBlock* pcb, ImageBlock ib[]) {
  if (!argv || !argv[0]) return OrbiscatRequest::Run;
  if (argv[1] && std::strcmp(argv[1], "--repair") == 0) return OrbiscatRequest::Repair;
  orbiscat_init_options(pcb, ib);
  const OrbiscatRequest request = find_request(argv, pcb);
  FreeOptions(pcb);
  return request;
}

int orbiscat_answer(OrbiscatRequest request, char* argv[], CommandBlock* pcb, ImageBlock ib[]) {
  if (request == OrbiscatRequest::Repair) return repair(argv[2]);
  if (request == OrbiscatRequest::Version) {
    printf("%s\n", orbiscat_version);
  } else if (request == OrbiscatRequest::Help) {
    // The long help as "+h" prints it, from the same tables.
    orbiscat_init_options(pcb, ib);
    pcb->MainName = argv[0];
    pcb->Help.V = 1;
    pcb->Help.I = 1;
    ShowHelp(pcb);
    FreeOptions(pcb);
  }
  return fflush(stdout) == 0 ? Success : Failed;
}
