// The parts of the long help text ("+h") that belong to modules built on the option module:
// the image and routine modules' version lines, the image module's text on the variables of
// expressions and the help on header keys in square brackets, and the program's own section
// written for its users. The option module cannot call
// them itself (they depend on it), so a program that links them registers them here before
// it reads its command line. A part whose routine is null is left out of the help.
#ifndef ORBIS_KIVO_OPTION_HELP_H
#define ORBIS_KIVO_OPTION_HELP_H

struct KivoHelpParts {
  const char* (*image_version)();         // "KivoImage V..."
  const char* (*routine_version)();       // "KivoRoutine : V..."
  const char* (*expression_variables)();  // predefined variables in expressions
  const char* (*replace_keys)();          // keys in square brackets
  // The program's own section, printed right after the usage; the framework's options and
  // settings follow under their own heading.
  void (*program_help)();
};

// The registered parts (all null until a program sets them).
KivoHelpParts& kivo_help_parts();

#endif
