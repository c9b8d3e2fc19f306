// Helpers shared by the sources of the image loop.
#ifndef ORBIS_KIVO_LOOP_INTERNAL_H
#define ORBIS_KIVO_LOOP_INTERNAL_H

#include <span>

#include "kivo_option.h"

namespace kivo_loop_internal {

constexpr const char* ModuleName = "KivoImage";

// Open-mode bits of a block that is never read from or written to.
constexpr long kNoReadWrite = IO_Dummy | IO_DontReadWrite;

// Registers routine as error context and, with TestBit, traces its entry.
void enter(const CommandBlock* pcb, const char* routine);

// First, last and increment of one block's numbers.
struct NumberRange {
  long first;
  long last;
  long inc;
};

// Range of a further input block k >= 2 from its own options and block 1's range: its own
// first number or block 1's; with its own last number its own increment or block 1's,
// otherwise block 1's last number and its own increment or 0 (it keeps its number).
NumberRange follow_block1(const IO_long& first, const IO_long& last, const IO_long& inc,
                          const NumberRange& block1);

// Range of the output derived from block 1's: its own first number or block 1's, its own
// last number or as many numbers as block 1 has, its own increment or block 1's.
NumberRange output_from_block1(const IO_long& first, const IO_long& last, const IO_long& inc,
                               const NumberRange& block1);

// Steps of one range: -1 for increment 0 (no limit), else (last - first) / inc + 1, at
// least 1.
long loop_count(const NumberRange& r);
// The smallest positive count, or 1 when no block limits the loop.
long loop_max(std::span<const long> counts);

// Prints the failure of a header-key replacement in the name of block blkno.
void report_name_replacement(int blkno, const char* name);

}  // namespace kivo_loop_internal

#endif
