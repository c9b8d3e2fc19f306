// KivoImage, files: opening and closing the data file of an image block.
//
// Each image block owns at most one open data file at a time, held as a stream of the
// data-file library (ixaio.h) in ib[blkno].Stream (-1 when none). The routines here open the
// file that a block's name and file number designate, choose the library's opening mode from
// the block's open-mode bits, let several blocks that name the same file share one stream,
// tell whether a block's open file is still the right one, close a block's file without
// closing a stream that another block still uses, and find the image numbers in a file.
//
// Block numbers index ib[0 .. pcb->ImgBlkLen-1]; a number outside that range is refused with
// NotEnoughBlocks, null blocks with Failed. Every routine clears *pstatus on entry and
// registers itself as error context under the module name "KivoImage". A failed call into
// the data-file library leaves the library's status (ExternalErrorReport) and stores its error
// value with ReportKivoImageError as reporter, so that the final report prints its text.
//
// The routines keep module-wide name buffers and are not reentrant.
#ifndef ORBIS_KIVO_FILE_H
#define ORBIS_KIVO_FILE_H

#include <string>
#include <vector>

#include "kivo_option.h"
#include "nexus.h"

// 1 when block blkno has an open stream and that stream's file is the file that fname names
// with its number pattern filled with FileNumber (compared by full paths), else 0. Only the
// name field of fname counts ("img%%.ixa,1,9" names "img%%.ixa"). status: Success, or the
// block-number refusals above.
int AlreadyOpen(CommandBlock* pcb, ImageBlock ib[], int blkno, const char* fname, long FileNumber,
                int* pstatus);

// Opens the file of block blkno and stores its stream in ib[blkno].Stream.
//  - Header-key references in fname ("[Title,1]") are replaced first; a name for any block
//    but block 1 may refer to the first image of input block 1 (its First, or the smallest
//    image number of its open file when First was not given and Inc is positive, the
//    largest otherwise).
//  - The name field of the result gets its number pattern filled with FileNumber and is
//    expanded to a full path.
//  - The run's output settings go to the data-file library before any file is opened: the
//    general block, the data value offset and the output data type always; the BSL input
//    byte order, the maximum line width and the minimum header size only when given (a
//    given byte order other than 1 or 2 is not sent, a negative width or size is sent as 0).
//  - On entry to the library the block gets FileNumber, FileName (the name with its number
//    filled in, without path expansion) and StreamOpenMode (OpenMode, plus IO_Dummy when
//    the full name is "/dev/null").
//  - With IO_DontOpen or IO_Dummy the block gets no stream and the status is Success.
//    Otherwise the library mode is: IO_Old "read" with IO_FileProtect, else "old" (the file
//    must exist); IO_New "new"; neither: "read" with IO_FileProtect, else "any". A stream
//    of the same full name that is already open in a compatible mode is shared.
// status: Success; FileAlreadyOpen (the block keeps its stream and settings untouched);
// FileNameError (the name's folder cannot be resolved, or its full path does not fit into
// 1023 characters); FileNotFound (IO_Old and the file is missing; the library is not
// called); NotEnoughMemoryAvailable; the status of the key replacement or of
// SearchMinMaxImage; the library's status. After a failure past the name resolution the
// block keeps FileNumber, FileName and StreamOpenMode, and Stream stays -1.
void OpenImageFile(CommandBlock* pcb, ImageBlock ib[], int blkno, const char* fname,
                   long FileNumber, long OpenMode, int* pstatus);

// The file that the name fname designates for file number FileNumber, as OpenImageFile
// resolves it once the header-key references are replaced: numbered gets the name field with
// its number pattern filled in (what the block's FileName gets), full its full path; both
// have IO_len bytes. Only the folders of the name are looked at. status: Success;
// FileNameError (a null argument, a folder that cannot be resolved, a result beyond 1023
// characters); NotEnoughMemoryAvailable.
void image_file_name(const char* fname, long FileNumber, char* numbered, char* full, int* pstatus);

// The stream of an open file named fname_full (a full path) that fits the library mode, or
// a new stream from opening it with that mode; -1 with the library's status on failure.
int reopen_image_file(const char* fname_full, const char* mode, int* pstatus);

// Detaches block blkno from its file and closes the file when no other block uses the same
// stream and the block's stream mode has neither IO_DontOpen nor IO_Dummy. Afterwards the
// block's Stream is -1 and its FileName empty. status: Success; the library's status when
// closing fails (the block is then left as it was).
void CloseImageFile(CommandBlock* pcb, ImageBlock ib[], int blkno, int* pstatus);

// 1 when block blkno has an open stream that no other block has, else 0 (also for a block
// number outside the blocks). *pstatus is not changed.
int StreamCanBeClosed(CommandBlock* pcb, ImageBlock ib[], int blkno, int* pstatus);

// *pMinImage and *pMaxImage: the smallest and largest image number in chain Memory.V of the
// block's file. A block whose stream mode has IO_Dummy or IO_DontReadWrite has the empty
// range 1, 0. Returns 1 on success, else 0 with the library's status.
int SearchMinMaxImage(CommandBlock* pcb, ImageBlock ib[], int blkno, long* pMinImage,
                      long* pMaxImage, int* pstatus);

// The data-file library's text for one of its error values (ErrorValues of ixaio.h). The text
// is held by the module until the next call.
const char* ReportKivoImageError(int ExternalError);

// ---- Outputs in the field's formats ----
//
// The output block (block 0) whose file name ends in ".h5", ".nxs" or ".nx5" writes a
// NeXus file, one ending in ".tif" or ".tiff" a TIFF file (fieldmap_format); any other name
// an Ixa file as always. Such a block still holds a data-file stream: a private Ixa file
// in the temporary folder that receives every header key the Ixa writer writes, so that
// the other format takes exactly the same (key, value) pairs; the image data go to the
// format's writer only (kivo_format_write), which stages its file beside the target and
// renames it over the target when the block's file is closed. A failure leaves no file.
//   - An existing target is refused with ImageProtected ("<file> exists: -omod n replaces
//     the file") unless the block's open mode has IO_New; with it the file is replaced
//     atomically when it is complete.
//   - With the run's compression (cmpr) not "none" the NeXus chunks are deflated.
//   - The NeXus file takes kivo_output_run_info(), as it stands when the file's first image
//     is written.
//   - HDF5's and libtiff's reasons reach the error report; the status is FileWriteError.

// 1 when stream is the header stream of an output in another format, else 0.
int kivo_format_output(int stream);
// Opens the header stream of output target full_name (a full path) with the block's open
// mode; -1 with the status (ImageProtected, FileOpeningError) on failure.
int kivo_format_open(const CommandBlock* pcb, const char* full_name, long mode, int* pstatus);
// Appends image num of chain to the format's file: the header keys that its header stream
// holds and dim[1] x dim[2] floats. status: Success or FileWriteError.
void kivo_format_write(int stream, long num, int chain, const long* dim, const float* data,
                       int* pstatus);
// Finishes the format's file and releases the stream (also on failure, which leaves no
// file). status: Success or FileWriteError.
void kivo_format_close(int stream, int* pstatus);
// Drops the format's file and releases the stream: nothing of it remains.
void kivo_format_abandon(int stream);
// 1 when the output file full_name is in another format, exists and the open mode does not
// replace it.
int kivo_format_protected(const char* full_name, long mode);
// What the program knows beyond the header for a NeXus output (model, masks, maps): one
// record for the process, read when a NeXus file's first image is written.
NexusRunInfo& kivo_output_run_info();

// An image written beside the output image into the same Ixa file: the output's image
// number in memory `memory`, with the header keys Title and Units.
struct KivoExtraImage {
  int memory;
  std::string title;
  std::string units;
  std::vector<float> data;  // of the output image's size
};
// The extra images of the next output image: WriteImage writes them into an Ixa output after
// the image (and its variance) and empties the list; an output in another format drops them.
std::vector<KivoExtraImage>& kivo_output_extra_images();

// The memory sink of the output: a library caller that runs the image loop for one run
// (orbiscat's engine) takes the output image instead of a file. While a sink is set, the
// output block (block 0) opens a data-file stream that lives in memory only (the library's
// "temp" mode: no file is created, looked at or protected), the header and data are written
// into it exactly as into a file, and each image written into it (the image in its memory,
// the extra images in theirs) is handed to the sink as the file would hold it: its data read
// back as floats and its header's (key, value) pairs in the order the file would list them
// (ixa_header_keys). Only a caller's code sets it, for one run, and clears it with null;
// no option or file name reaches it. Not for concurrent runs: the framework's state is
// process-wide.
struct KivoMemorySink {
  // memory: 1 for the image, the extra images' memories for them; data: dim_1 * dim_2
  // floats, dim 1 fastest; both only valid during the call.
  void (*image)(void* user, int memory, long dim_1, long dim_2, const float* data,
                const std::vector<HeaderPair>& header);
  void* user;
};
void kivo_set_memory_sink(const KivoMemorySink* sink);
const KivoMemorySink* kivo_memory_sink();

#endif
