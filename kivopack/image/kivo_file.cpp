// Opening, sharing and closing the data files of image blocks.
#include "kivo_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fieldmap.h"
#include "filename.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_replacekey.h"

namespace kivo_file_internal {

// Text of the last library error handed to the error report.
std::string& last_error_text() {
  static std::string text;
  return text;
}

// Name buffers of the last opening: the name as given, the name with its number filled in
// and its full path.
struct NameBuffers {
  char given[IO_len];
  char numbered[IO_len];
  char full[IO_len];
};

NameBuffers& names() {
  static NameBuffers buffers{};
  return buffers;
}

}  // namespace kivo_file_internal

namespace {

constexpr const char* kModule = "KivoImage";

// Library opening modes.
constexpr const char* kModeNew = "new";
constexpr const char* kModeOld = "old";
constexpr const char* kModeRead = "read";
constexpr const char* kModeAny = "any";
constexpr const char* kModeMemory = "temp";  // a stream in memory, no file

// Registers the routine as error context and traces it.
void enter(const CommandBlock* pcb, const char* routine, int blkno, const char* message) {
  SetKivoError(kModule, routine, message);
  if (pcb && pcb->TestBit) printf(" %s (blkno = %d)\n", routine, blkno);
}

// Checks the blocks and the block number; sets the status of a refusal.
bool valid_block(const CommandBlock* pcb, const ImageBlock ib[], int blkno, int* pstatus) {
  if (!pcb || !ib) {
    *pstatus = Failed;
    return false;
  }
  if (blkno < 0 || blkno >= pcb->ImgBlkLen) {
    char message[128];
    snprintf(message, sizeof message, "image block %d does not exist (blocks 0 to %d)", blkno,
             pcb->ImgBlkLen - 1);
    SetKivoErrorMessage(message);
    *pstatus = NotEnoughBlocks;
    return false;
  }
  return true;
}

// Records the library's error value of the call just made.
void library_error(int error_value) { SetKivoErrorExternal(error_value, ReportKivoImageError); }

// Copies text into a buffer of IO_len bytes; false when it does not fit, so that a cut path
// never names another file.
bool copy_fitting(char* out, const char* text) {
  const std::size_t len = std::strlen(text);
  if (len >= static_cast<std::size_t>(IO_len)) return false;
  std::memcpy(out, text, len + 1);
  return true;
}

// The output settings of the run, handed to the library before a file is opened.
void send_output_settings(const CommandBlock* pcb) {
  ixa_general_block(static_cast<int>(pcb->GeneralBlock.V));
  ixa_set_datavalueoffset(pcb->OutputDataValueOffset.V);
  ixa_set_datatype(static_cast<int>(pcb->OutputDataType.V));
  if (pcb->BslInputByteOrder.I &&
      (pcb->BslInputByteOrder.V == LowByteFirst || pcb->BslInputByteOrder.V == HighByteFirst))
    ixa_set_bsl_input_byteorder(static_cast<int>(pcb->BslInputByteOrder.V));
  if (pcb->MaxLineWidth.I)
    ixa_set_max_line_width(pcb->MaxLineWidth.V < 0 ? 0 : pcb->MaxLineWidth.V);
  if (pcb->MinHeaderSize.I)
    ixa_set_minimumheadersize(pcb->MinHeaderSize.V < 0 ? 0 : pcb->MinHeaderSize.V);
}

// Current image numbers of all blocks for a name that may refer to the first image of
// input block 1. Returns false with the status set when block 1's range cannot be found.
bool first_image_numbers(CommandBlock* pcb, ImageBlock ib[], std::vector<long>* num, int* pstatus) {
  num->assign(static_cast<std::size_t>(pcb->ImgBlkLen), 1L);
  for (int k = 0; k < pcb->ImgBlkLen; ++k) (*num)[k] = ib[k].First.V;
  if (pcb->ImgBlkLen > 1 && !ib[1].First.I && ib[1].Stream >= 0) {
    long min_image = 1, max_image = 0;
    if (!SearchMinMaxImage(pcb, ib, 1, &min_image, &max_image, pstatus)) return false;
    (*num)[1] = ib[1].Inc.V > 0 ? min_image : max_image;
  }
  return true;
}

// The library mode for the effective open mode, or null with FileNotFound when an old file
// is missing.
const char* library_mode(long mode, const char* full_name, int* pstatus) {
  const bool protect = (mode & IO_FileProtect) != 0;
  if (mode & IO_Old) {
    if (!filename_exists(full_name)) {
      *pstatus = FileNotFound;
      return nullptr;
    }
    return protect ? kModeRead : kModeOld;
  }
  if (mode & IO_New) return kModeNew;
  return protect ? kModeRead : kModeAny;
}

void open_image_file(CommandBlock* pcb, ImageBlock ib[], int blkno, const char* fname,
                     long FileNumber, long OpenMode, int* pstatus) {
  kivo_file_internal::NameBuffers& nb = kivo_file_internal::names();
  const char* given = fname ? fname : "";
  std::snprintf(nb.given, sizeof nb.given, "%s", given);
  enter(pcb, "OpenImageFile", blkno, nb.given);
  if (!valid_block(pcb, ib, blkno, pstatus)) return;
  if (pcb->TestBit > 2) ixaio_debug(1);

  // A name for another block may refer to the header of the first input image.
  std::vector<long> num;
  const long* pnum = nullptr;
  if (hasreplacekey(given) && blkno != 1) {
    if (!first_image_numbers(pcb, ib, &num, pstatus)) return;
    SetKivoError(kModule, "OpenImageFile", nb.given);
    pnum = num.data();
  }

  char replaced[IO_len];
  linekeyvalue(replaced, sizeof replaced, given, 0, pcb, ib, pnum, 1, pstatus);
  if (*pstatus != Success) return;
  SetKivoError(kModule, "OpenImageFile", replaced);

  image_file_name(replaced, FileNumber, nb.numbered, nb.full, pstatus);
  if (*pstatus != Success) return;
  SetKivoErrorMessage(nb.full);

  send_output_settings(pcb);

  // A block with an open stream is left exactly as it is: overwriting its mode would
  // decide the later closing of the stream it still holds.
  ImageBlock& block = ib[blkno];
  if (block.Stream >= 0) {
    *pstatus = FileAlreadyOpen;
    return;
  }
  long mode = OpenMode;
  if (std::strcmp(nb.full, DUMMYFILENAME) == 0) mode |= IO_Dummy;
  block.StreamOpenMode = mode;
  block.FileNumber = FileNumber;
  // Whole buffers: image_file_name made the name fit, and a formatted copy of it looks to the
  // compiler as if it could run on into the next buffer.
  static_assert(sizeof block.FileName == sizeof nb.numbered);
  std::memcpy(block.FileName, nb.numbered, sizeof block.FileName);

  if (mode & (IO_DontOpen | IO_Dummy)) return;

  // A caller that takes the output in memory: a stream without a file.
  if (blkno == 0 && kivo_memory_sink()) {
    block.Stream = reopen_image_file(nb.full, kModeMemory, pstatus);
    if (*pstatus != Success) block.Stream = -1;
    return;
  }

  // The output in another format: a header stream, the format's writer behind it.
  if (blkno == 0 && !(mode & (IO_Old | IO_FileProtect)) &&
      fieldmap_format(nb.full) != FileFormat::kIxa) {
    block.Stream = kivo_format_open(pcb, nb.full, mode, pstatus);
    return;
  }
  const char* lib_mode = library_mode(mode, nb.full, pstatus);
  if (!lib_mode) return;
  block.Stream = reopen_image_file(nb.full, lib_mode, pstatus);
  if (*pstatus != Success) block.Stream = -1;
}

}  // namespace

void image_file_name(const char* fname, long FileNumber, char* numbered, char* full, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  try {
    std::vector<char> field(FILENAME_BUFLEN), with_number(FILENAME_BUFLEN),
        full_path(FILENAME_BUFLEN);
    if (!fname || !numbered || !full || !filename_parameter(field.data(), field.size(), fname, 0) ||
        !filename_pattern(with_number.data(), with_number.size(), field.data(), FileNumber) ||
        !filename_full(full_path.data(), full_path.size(), with_number.data()) ||
        !copy_fitting(numbered, with_number.data()) || !copy_fitting(full, full_path.data()))
      *pstatus = FileNameError;
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

int AlreadyOpen(CommandBlock* pcb, ImageBlock ib[], int blkno, const char* fname, long FileNumber,
                int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "AlreadyOpen", blkno, nullptr);
  if (!valid_block(pcb, ib, blkno, pstatus)) return 0;
  if (ib[blkno].Stream < 0 || !fname) return 0;
  try {
    std::vector<char> field(FILENAME_BUFLEN), numbered(FILENAME_BUFLEN);
    if (!filename_parameter(field.data(), field.size(), fname, 0) ||
        !filename_pattern(numbered.data(), numbered.size(), field.data(), FileNumber))
      return 0;
    return filename_compare(numbered.data(), ib[blkno].FileName) == 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
    return 0;
  }
}

void OpenImageFile(CommandBlock* pcb, ImageBlock ib[], int blkno, const char* fname,
                   long FileNumber, long OpenMode, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  try {
    open_image_file(pcb, ib, blkno, fname, FileNumber, OpenMode, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

int reopen_image_file(const char* fname_full, const char* mode, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  int error_value = RoutineSucceeded;
  int stream = ixa_search_stream(fname_full, mode, &error_value, pstatus);
  library_error(error_value);
  if (*pstatus != Success) return -1;
  if (stream >= 0) return stream;
  stream = ixa_open_data_file(fname_full, mode, &error_value, pstatus);
  library_error(error_value);
  return *pstatus == Success ? stream : -1;
}

void CloseImageFile(CommandBlock* pcb, ImageBlock ib[], int blkno, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "CloseImageFile", blkno, nullptr);
  if (!valid_block(pcb, ib, blkno, pstatus)) return;
  ImageBlock& block = ib[blkno];
  if (!(block.StreamOpenMode & (IO_DontOpen | IO_Dummy)) &&
      StreamCanBeClosed(pcb, ib, blkno, pstatus)) {
    if (kivo_format_output(block.Stream)) {
      // Released also on failure: the format's file is gone then, nothing is left to close.
      kivo_format_close(block.Stream, pstatus);
      block.Stream = -1;
      block.FileName[0] = '\0';
      return;
    }
    int error_value = RoutineSucceeded;
    ixa_close_data_file(block.Stream, &error_value, pstatus);
    library_error(error_value);
    if (*pstatus != Success) return;
  }
  block.Stream = -1;
  block.FileName[0] = '\0';
  *pstatus = Success;
}

int StreamCanBeClosed(CommandBlock* pcb, ImageBlock ib[], int blkno, int* /*pstatus*/) {
  if (!pcb || !ib || blkno < 0 || blkno >= pcb->ImgBlkLen) return 0;
  const int stream = ib[blkno].Stream;
  if (stream < 0) return 0;
  for (int k = 0; k < pcb->ImgBlkLen; ++k)
    if (k != blkno && ib[k].Stream == stream) return 0;
  return 1;
}

int SearchMinMaxImage(CommandBlock* pcb, ImageBlock ib[], int blkno, long* pMinImage,
                      long* pMaxImage, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "SearchMinMaxImage", blkno, nullptr);
  if (!valid_block(pcb, ib, blkno, pstatus)) return 0;
  long min_image = 1, max_image = 0;
  int found = 1;
  const ImageBlock& block = ib[blkno];
  if (!(block.StreamOpenMode & (IO_Dummy | IO_DontReadWrite))) {
    int error_value = RoutineSucceeded;
    found = ixa_search_minmax_number(block.Stream, static_cast<int>(block.Memory.V), &min_image,
                                     &max_image, &error_value, pstatus);
    library_error(error_value);
  }
  if (pMinImage) *pMinImage = min_image;
  if (pMaxImage) *pMaxImage = max_image;
  return found;
}

const char* ReportKivoImageError(int ExternalError) {
  std::string& text = kivo_file_internal::last_error_text();
  char* report = ixa_report_data_error(ExternalError);
  try {
    text.assign(report ? report : "");
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  std::free(report);
  return text.c_str();
}
