// Help text and the keyword hints of the option scanner.
#include "kivo_option_help.h"

#include <cstdio>
#include <iterator>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_input.h"
#include "kivo_listing.h"
#include "kivo_option.h"
#include "kivo_option_internal.h"
#include "numio.h"

using namespace kivo_option_internal;

// A function-local static, so every caller gets the same record, and all its routine pointers
// start out null until a program registers its parts.
KivoHelpParts& kivo_help_parts() {
  static KivoHelpParts parts{};
  return parts;
}

namespace {

// A part that was never registered prints nothing at all, not even an empty line.
void print_part(const char* (*part)()) {
  if (part != nullptr) printf("%s\n", part());
}

}  // namespace

// pcb is read without a null check, so a block must always be passed. The version and usage lines
// always print, and the rest follows only when Help.V is nonzero.
void ShowHelp(const CommandBlock* pcb) {
  printf("\nMain    : %s\n", kivo_progversion(pcb));
  printf("Usage   : %s %s\n", pcb->MainName ? pcb->MainName : "",
         pcb->MainHelp ? pcb->MainHelp : "");
  if (pcb->Help.V == 0) return;  // -h: the two lines only

  const KivoHelpParts& parts = kivo_help_parts();
  // The framework heading is printed only when there is a program section above it to separate it
  // from.
  if (parts.program_help != nullptr) {
    parts.program_help();
    printf("\nFramework options and settings\n==============================\n");
  }
  printf("\n%s\n", "KivoDefinition V2.32 2015-10-13 (V2.478)");
  printf("%s\n", "reference : V2.34 2011-05-14");
  printf("%s\n", KivoErrorVersion());
  printf("%s\n", KivoInputVersion());
  printf("%s\n", KivoOptionVersion());
  print_part(parts.image_version);
  print_part(parts.routine_version);
  printf("%s\n", numio_version());
  printf("%s\n", ixaio_version());

  ShowDataTypes();

  printf("\nList of options [<num of parameters>,<type>]");
  ShowOptions("-", pcb->co);
  // The image options are listed with -o when there is at least one block, and again with -i<n>
  // from two blocks on. With ImgBlkLen 3, both lists print, and the maximum input number shown
  // below is 2.
  if (pcb->ImgBlkLen > 0) ShowOptions("-o", pcb->io);
  if (pcb->ImgBlkLen > 1) ShowOptions("-i<n>", pcb->io);

  printf("\nNumber of image blocks            : %d\n", pcb->ImgBlkLen);
  if (pcb->ImgBlkLen > 1) printf("Maximum number <n> of input blocks: %d\n", pcb->ImgBlkLen - 1);
  if (pcb->ImgBlkLen > 0) printf("Dummy file name                   : %s\n", "/dev/null");
  printf("\n");

  if (pcb->ImgBlkLen > 0) ShowModes();
  ShowSys();

  printf("\nPredefined variables in expressions:\n");
  print_part(parts.expression_variables);
  printf("\nThe following keys in square brackets are replaced by parameters:\n");
  print_part(parts.replace_keys);
}

// Reads kOpenModes[0] to [8], so the table must keep at least nine entries. It prints the keywords
// users type, three to a row.
void ShowModes() {
  printf("Use -o%s with one of the following modes : \n", "mod");
  const NamedValue* m = kOpenModes;
  printf(" %8s, %8s, %8s\n %8s, %8s, %8s\n %8s, %8s, %8s\n", m[0].keyword, m[1].keyword,
         m[2].keyword, m[3].keyword, m[4].keyword, m[5].keyword, m[6].keyword, m[7].keyword,
         m[8].keyword);
}

void ShowSys() {
  printf("\n");
  printf("Use -%s and -%s with one of the following reference systems : \n", "rsys", "usys");
  const NamedValue* r = kRefSystems;
  printf(" %8s, %8s, %8s, %8s, %8s, %8s, %8s, %8s\n", r[0].keyword, r[1].keyword, r[2].keyword,
         r[3].keyword, r[4].keyword, r[5].keyword, r[6].keyword, r[7].keyword);
}

// Unlike the mode and system hints, this one and ShowAxis print the capitalised listing names, not
// the lower-case keywords.
void ShowPro() {
  printf("\n");
  printf("Use -%s with one of the following projection types : \n", "pro");
  printf(" %8s, %8s\n", kProjections[0].name, kProjections[1].name);
}

void ShowAxis() {
  printf("\n");
  printf("Use -%s with one of the following axis types : \n", "axis");
  printf(" %8s, %8s, %8s\n", kAxisTypes[0].name, kAxisTypes[1].name, kAxisTypes[2].name);
}
