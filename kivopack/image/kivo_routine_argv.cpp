// Asking for the file names and image numbers of the image blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "filename.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_option.h"
#include "kivo_prompt.h"
#include "kivo_routine.h"
#include "kivo_steps.h"

namespace {

constexpr const char* kModule = "KivoRoutine";
constexpr const char* kRoutine = "ArgvBlocks";
constexpr const char* kDefaultInput = "input.ixa";
constexpr const char* kDefaultOutput = "output.ixa";
constexpr long kInputMode = IO_Old | IO_FileProtect;
constexpr long kOutputMode = IO_ImageProtect;

// The default output name made from input block 1's file name: without path, without a final
// ".gz", its extension replaced by extension.
std::string output_name_from_input(const char* input_name, const char* extension) {
  char field[IO_len];
  char base[IO_len];
  filename_parameter(field, sizeof field, input_name, 0);
  filename_name(base, sizeof base, field);
  std::string name = base;
  constexpr std::string_view kGzip = ".gz";
  if (name.size() > kGzip.size() && name.ends_with(kGzip)) name.resize(name.size() - kGzip.size());
  filename_body(base, sizeof base, name.c_str());
  name = base;
  name += extension;
  return name;
}

// Opens input block k's file, finds its image numbers and takes them as First and Last where
// the user gave none.
void open_input(CommandBlock* pcb, ImageBlock ib[], int k, int* pstatus) {
  ImageBlock& b = ib[k];
  OpenImageFile(pcb, ib, k, b.Name.V, b.FFirst.V, kInputMode, pstatus);
  if (*pstatus != Success) return;
  long min_image = 1, max_image = 0;
  if (!SearchMinMaxImage(pcb, ib, k, &min_image, &max_image, pstatus)) return;
  if (!b.First.I) b.First.V = min_image;
  if (!b.Last.I) b.Last.V = max_image;
}

// Closes the files of the input blocks first..last, stopping at the first failure.
void close_inputs(CommandBlock* pcb, ImageBlock ib[], int first, int last, int* pstatus) {
  for (int k = first; k <= last; ++k) {
    CloseImageFile(pcb, ib, k, pstatus);
    if (*pstatus != Success) return;
  }
}

// Text of a float or integer for a prompt.
std::string prompt_text(const char* format, double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
std::string prompt_text(const char* format, long value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Asks for the file name of each input block first..last and opens its file; num[k] becomes
// the block's first image.
void ask_inputs(CommandBlock* pcb, ImageBlock ib[], int first, int last, long num[], int* pstatus) {
  KivoSteps step(pstatus);
  char prompt[IO_len];
  for (int k = first; k <= last && step.ok(); ++k) {
    ImageBlock& b = ib[k];
    if (!b.OpenMode.I) b.OpenMode = {kInputMode, 1};
    std::snprintf(prompt, sizeof prompt, "Input sequence %d", k);
    const std::string defval = k == 1 ? kDefaultInput : ib[k - 1].Name.V;
    step(argv_filename, pcb, prompt, ib, k, defval.c_str());
    if (step(open_input, pcb, ib, k)) num[k] = b.First.V;
  }
}

// Asks for the output file name; its default is made from input block 1's name with
// Extension, when both exist.
void ask_output_name(CommandBlock* pcb, ImageBlock ib[], const char* Extension, bool has_inputs,
                     int* pstatus) {
  ImageBlock& out = ib[0];
  if (!out.OpenMode.I) out.OpenMode = {kOutputMode, 1};
  std::string defval = out.Name.V;
  if (!out.Name.I) {
    defval =
        Extension && has_inputs ? output_name_from_input(ib[1].Name.V, Extension) : kDefaultOutput;
  }
  argv_filename(pcb, "Output sequence", ib, 0, defval.c_str(), pstatus);
}

// Asks for the first, last and increment of input block 1's images and reads the header of
// its first image.
void ask_input_range(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[], long num[],
                     int* pstatus) {
  ImageBlock& in = ib[1];
  KivoSteps step(pstatus);
  step(argv_long, pcb, "First image of input sequence 1", &in.First, in.First.V);
  // A single image unless the command line goes on with a last image.
  const bool more_arguments = pcb->parg_no && *pcb->parg_no + 1 < pcb->argc;
  step(argv_long, pcb, "Last image of input sequence 1", &in.Last,
       more_arguments ? in.Last.V : in.First.V);
  step(argv_long, pcb, "Increment of input sequence 1", &in.Inc, 1L);
  num[1] = in.First.V;
  if (step(ReadImageHeader, pcb, ib, 1, num, ihb) && pcb->TestBit) PrintImageHeaderBlock(&ihb[1]);
}

// Asks for the first image of each input block first..last.
void ask_first_images(CommandBlock* pcb, ImageBlock ib[], int first, int last, long num[],
                      int* pstatus) {
  KivoSteps step(pstatus);
  char prompt[IO_len];
  for (int k = first; k <= last && step.ok(); ++k) {
    std::snprintf(prompt, sizeof prompt, "First image of input sequence %d", k);
    if (step(argv_long, pcb, prompt, &ib[k].First, ib[k].First.V)) num[k] = ib[k].First.V;
  }
}

// Builds the output's header block (from input block 1's header when there is one) and asks
// for its dummy and dimensions, each prompt showing what the header block holds.
void ask_output_image(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[],
                      KivoImageFunction InitFunction, bool has_inputs, bool input_1_asked,
                      long num[], int* pstatus) {
  ImageBlock& out = ib[0];
  num[0] = out.First.I ? out.First.V : (input_1_asked ? ib[1].First.V : 1);
  const ImageHeaderBlock* pTemplate = has_inputs && ihb[1].I ? &ihb[1] : nullptr;
  KivoSteps step(pstatus);
  step(NewImageHeader, pcb, ib, 0, num, ihb, pTemplate, InitFunction);
  // The header block shows what options, template and init callback make of the image.
  std::string text = prompt_text("Output dummy, e.g. %g", static_cast<double>(ihb[0].Dummy.V));
  step(argv_flexp, pcb, text.c_str(), &out.Dummy, out.Dummy.I ? out.Dummy.V : "");
  text = prompt_text("Output dimension 1, e.g. %ld", ihb[0].Dim[1]);
  step(argv_lvexp, pcb, text.c_str(), &out.Dim[1], out.Dim[1].I ? out.Dim[1].V : "");
  text = prompt_text("Output dimension 2, e.g. %ld", ihb[0].Dim[2]);
  step(argv_lvexp, pcb, text.c_str(), &out.Dim[2], out.Dim[2].I ? out.Dim[2].V : "");
}

void argv_blocks(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[],
                 KivoImageFunction InitFunction, const char* Extension, int block_1st,
                 int block_lst, int* pstatus) {
  const int first = std::max(block_1st, 1);
  const bool has_inputs = pcb->ImgBlkLen > 1;
  const bool ask_output = block_1st < 1;
  const bool ask_input_1 = first == 1 && has_inputs && block_lst >= 1;

  // Current image number of every block, for header-key references in option values.
  const std::size_t count = static_cast<std::size_t>(std::max(pcb->ImgBlkLen, block_lst + 1));
  std::vector<long> num;
  try {
    num.resize(count);
  } catch (const std::bad_alloc&) {
    std::printf("ERROR: Failed to allocate %lu bytes\n",
                static_cast<unsigned long>(count * sizeof(long)));
    std::exit(-1);
  }
  for (int k = 0; k < pcb->ImgBlkLen; ++k) num[k] = ib[k].First.V;

  KivoSteps step(pstatus);
  step(ask_inputs, pcb, ib, first, block_lst, num.data());
  if (ask_output) step(ask_output_name, pcb, ib, Extension, has_inputs);
  if (ask_input_1) step(ask_input_range, pcb, ib, ihb, num.data());
  step(ask_first_images, pcb, ib, std::max(first, 2), block_lst, num.data());
  if (ask_output) {
    step(ask_output_image, pcb, ib, ihb, InitFunction, has_inputs, ask_input_1, num.data());
  }
  step(close_inputs, pcb, ib, first, block_lst);
}

}  // namespace

void ArgvBlocks(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[],
                KivoImageFunction InitFunction, const char* Extension, int block_1st, int block_lst,
                int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  SetKivoError(kModule, kRoutine, nullptr);
  if (!pcb || !ib || !ihb) {
    *pstatus = Failed;
    return;
  }
  if (block_lst >= pcb->ImgBlkLen) {
    char message[128];
    std::snprintf(message, sizeof message, "blocks %d to %d asked for, blocks 0 to %d exist",
                  block_1st, block_lst, pcb->ImgBlkLen - 1);
    SetKivoErrorMessage(message);
    *pstatus = NotEnoughBlocks;
    return;
  }
  try {
    argv_blocks(pcb, ib, ihb, InitFunction, Extension, block_1st, block_lst, pstatus);
  } catch (const std::bad_alloc&) {
    SetKivoError(kModule, kRoutine, nullptr);
    *pstatus = NotEnoughMemoryAvailable;
  }
}
