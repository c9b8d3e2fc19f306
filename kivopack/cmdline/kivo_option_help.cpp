// Help text and the keyword hints of the option scanner.
#include <cstdio>
#include <iterator>

#include "kivo_option.h"
#include "kivo_option_internal.h"

using namespace kivo_option_internal;

void ShowHelp(const CommandBlock* pcb) {
  printf("\nMain    : %s\n", kivo_progversion(pcb));
  printf("Usage   : %s %s\n", pcb->MainName ? pcb->MainName : "",
         pcb->MainHelp ? pcb->MainHelp : "");
  // The long form (+h) lists versions, data types and all options as well; that listing
  // is not available yet, so +h shows the same two lines.
}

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
