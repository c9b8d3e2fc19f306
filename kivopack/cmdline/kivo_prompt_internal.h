// State shared by the prompt readers and the positional routines of the prompt module.
#ifndef ORBIS_KIVO_PROMPT_INTERNAL_H
#define ORBIS_KIVO_PROMPT_INTERNAL_H

namespace kivo_prompt_internal {

// The answer buffer of the prompt readers (BufLen characters).
char* answer_buffer();

// True when the last read met the end of the answer stream.
bool& input_ended();

}  // namespace kivo_prompt_internal

#endif
