// A small program of the framework, built for the tests only: it copies the images of one
// input sequence into an output sequence through everything a real program uses (options,
// block prompts, the image loop). Usage:
//   kivo_copy_program [options] <input> <output> <first> <last> <inc> <dummy> <dim 1> <dim 2>
// Missing parameters are asked for on standard input. The exit status is the final status.
#include <cstring>

#include "kivo_error.h"
#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_loop.h"
#include "kivo_option.h"
#include "kivo_prompt.h"
#include "kivo_routine.h"

namespace {

constexpr int kBlocks = 2;  // the output and one input

// Output pixel (i, j) is input pixel (i, j) where the input has it; the variance likewise.
void copy_image(CommandBlock* /*pcb*/, long* /*num*/, ImageHeaderBlock* ihb, int* pstatus) {
  *pstatus = Success;
  ImageHeaderBlock& out = ihb[0];
  const ImageHeaderBlock& in = ihb[1];
  const long d1 = out.Dim[1] < in.Dim[1] ? out.Dim[1] : in.Dim[1];
  const long d2 = out.Dim[2] < in.Dim[2] ? out.Dim[2] : in.Dim[2];
  for (long j = 0; j < d2; ++j) {
    for (long i = 0; i < d1; ++i) {
      out.Data[j * out.Dim[1] + i] = in.Data[j * in.Dim[1] + i];
      if (out.VarDat && in.VarDat) out.VarDat[j * out.Dim[1] + i] = in.VarDat[j * in.Dim[1] + i];
    }
  }
}

int run(int argc, char* argv[]) {
  (void)argc;
  CommandBlock cb;
  ImageBlock ib[kBlocks];
  ImageHeaderBlock ihb[kBlocks];
  InitOptions("<input> <output> <first> <last> <inc> <dummy> <dim 1> <dim 2>",
              "kivo_copy_program V1.0", nullptr, 1, &cb, ib, kBlocks);
  for (int k = 0; k < kBlocks; ++k) init_header_block(ihb, k);

  int arg_no = 0;
  int status = Success;
  ReadOptions(argv, &arg_no, &cb, ib, &status);
  if (status == Success) {
    argv_start(&cb, 1);
    ArgvBlocks(&cb, ib, ihb, nullptr, nullptr, 0, 1, &status);
    for (int k = 0; k < kBlocks; ++k) free_image_memory(&ihb[k]);
  }
  if (status == Success) {
    argv_end(&cb);
    ImageLoop(&cb, ib, copy_image, nullptr, nullptr, 1, &status);
  }
  FreeOptions(&cb);
  return ReportKivoStatus(status, 0);
}

}  // namespace

int main(int argc, char* argv[]) { return run(argc, argv); }
