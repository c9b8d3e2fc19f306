// Outputs in the field's formats (NeXus, TIFF): a header stream in the temporary folder
// and the format's writer behind it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fieldmap.h"
#include "filename.h"
#include "formats.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_file.h"

namespace {

// Module name under which these outputs register their failures. It is the same name the block
// routines use, so one report covers both.
constexpr const char* kModule = "KivoImage";

// One output in another format. The writer is opened with the file's first image, when
// the run information is complete.
struct FormatOutput {
  // Stays -1 until the header file is open. It is the key by which find and forget locate the
  // output.
  int stream = -1;     // the header stream
  std::string folder;  // private folder of the header file
  std::string shadow;  // the header file
  std::string target;  // the output file
  FileFormat format = FileFormat::kIxa;
  bool overwrite = false;
  bool compress = false;
  const FormatsTable* writers = nullptr;  // loaded before anything is created
  // Null until the first image is written: kivo_format_write opens the writer of the output's
  // format then, and close or abandon finishes it.
  NexusWriter* nexus = nullptr;
  TiffWriter* tiff = nullptr;
};

// The open outputs of the process, one per header stream.
std::vector<FormatOutput>& outputs() {
  // Entries are held by value, so a pointer from find stays valid only until the list gains or
  // loses an entry. A negative stream, such as the -1 of a failed open, never matches one.
  static std::vector<FormatOutput> list;
  return list;
}

FormatOutput* find(int stream) {
  if (stream < 0) return nullptr;
  for (FormatOutput& o : outputs())
    if (o.stream == stream) return &o;
  return nullptr;
}

// Erases the entry of stream, if there is one. Pointers from find are invalid afterwards, which is
// why close and abandon copy the entry before calling this.
void forget(int stream) {
  std::vector<FormatOutput>& list = outputs();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->stream == stream) {
      list.erase(it);
      return;
    }
  }
}

// Removes the header file and its folder.
void remove_shadow(const FormatOutput& o) {
  // The file goes first because rmdir removes only an empty folder. An empty path, as on an output
  // whose folder was never made, is skipped.
  if (!o.shadow.empty()) unlink(o.shadow.c_str());
  if (!o.folder.empty()) rmdir(o.folder.c_str());
}

void report(const char* routine, const std::string& what, int status, int* pstatus) {
  SetKivoError(kModule, routine, what.c_str());
  *pstatus = status;
}

const char* format_name(FileFormat f) { return f == FileFormat::kNexus ? "NeXus" : "TIFF"; }

// The (key, value) pairs of a block's header, in the order the block holds them.
bool header_pairs(int stream, long num, int chain, std::vector<HeaderPair>* pairs) {
  // The capture-free lambda converts to a plain function pointer, and the user pointer carries the
  // vector, which only grows. Success needs both the library's result and a zero status.
  int errval = 0, st = 0;
  const auto visit = [](const char* key, const char* value, void* user) {
    static_cast<std::vector<HeaderPair>*>(user)->push_back({key, value});
  };
  return ixa_header_keys(stream, num, chain, visit, pairs, &errval, &st) && st == 0;
}

}  // namespace

// A stream counts as a format output from kivo_format_open until close or abandon removes its
// entry.
int kivo_format_output(int stream) { return find(stream) ? 1 : 0; }

int kivo_format_protected(const char* full_name, long mode) {
  if (!full_name || fieldmap_format(full_name) == FileFormat::kIxa) return 0;
  if (mode & IO_New) return 0;
  // Anything stat finds at the path protects it: an existing "scan.tif" opened without IO_New
  // gives 1. An Ixa name or a null name always gives 0.
  struct stat st {};
  return stat(full_name, &st) == 0 ? 1 : 0;
}

int kivo_format_open(const CommandBlock* pcb, const char* full_name, long mode, int* pstatus) {
  *pstatus = Success;
  try {
    FormatOutput o;
    o.target = full_name;
    o.format = fieldmap_format(full_name);
    o.overwrite = (mode & IO_New) != 0;
    o.compress =
        pcb->OutputCompression.V != UnCompressed && pcb->OutputCompression.V != InValidDCompression;
    // The target is checked before the writers are loaded or anything is created, so a refusal
    // leaves no folder behind.
    if (kivo_format_protected(full_name, mode)) {
      report("OpenImageFile", o.target + " exists: -omod n replaces the file", ImageProtected,
             pstatus);
      return -1;
    }
    std::string why;
    o.writers = formats_load(&why);
    if (!o.writers) {
      report("OpenImageFile", o.target + ": " + why, FileOpeningError, pstatus);
      return -1;
    }
    // The header file lives in a private folder: nothing else can take its name.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place and creates the folder,
    // so the string's writable data() is passed.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orbiscat-XXXXXX";
    if (!mkdtemp(folder.data())) {
      report("OpenImageFile",
             "cannot create a temporary folder for " + o.target + ": " + std::strerror(errno),
             FileOpeningError, pstatus);
      return -1;
    }
    o.folder = folder;
    o.shadow = folder + "/header.ixa";
    int errval = 0, st = 0;
    // The header stream is opened "new" in the fresh folder. On failure the folder is removed
    // again, together with a header file if one was made.
    o.stream = ixa_open_data_file(o.shadow.c_str(), "new", &errval, &st);
    if (o.stream < 0 || st != 0) {
      std::unique_ptr<char, decltype(&std::free)> why(ixa_report_data_error(errval), std::free);
      report("OpenImageFile", o.target + ": " + (why ? why.get() : "cannot open a header file"),
             FileOpeningError, pstatus);
      remove_shadow(o);
      return -1;
    }
    outputs().push_back(o);
    return o.stream;
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
    return -1;
  }
}

void kivo_format_write(int stream, long num, int chain, const long* dim, const float* data,
                       int* pstatus) {
  *pstatus = Success;
  FormatOutput* o = find(stream);
  if (!o || !dim || !data) {
    *pstatus = Failed;
    return;
  }
  try {
    std::vector<HeaderPair> header;
    // The header keys are read back from the header stream for image num of chain, so that header
    // has to be written there before this call.
    if (!header_pairs(stream, num, chain, &header))
      return report("WriteImage", o->target + ": cannot read back the image header", FileWriteError,
                    pstatus);
    std::string reason;
    // Each writer is opened with its file's first image, using the run information as it stands
    // then. A failed opening leaves it null, so ok below is false and the next image tries again.
    if (o->format == FileFormat::kNexus && !o->nexus) {
      const NexusOptions options{o->compress, o->overwrite};
      o->nexus =
          o->writers->nexus_open(o->target.c_str(), options, kivo_output_run_info(), &reason);
    } else if (o->format == FileFormat::kTiff && !o->tiff) {
      o->tiff = o->writers->tiffout_open(o->target.c_str(), o->overwrite, &reason);
    } else if (o->format == FileFormat::kNexus) {
      // Every NeXus image after the first is announced with the current run information before it
      // is appended.
      o->writers->nexus_next_image(o->nexus, kivo_output_run_info());  // its own maps and mask
    }
    const bool ok =
        o->format == FileFormat::kNexus
            ? o->nexus && o->writers->nexus_append(o->nexus, dim[1], dim[2], data, header, &reason)
            : o->tiff && o->writers->tiffout_append(o->tiff, dim[1], dim[2], data, header, &reason);
    if (!ok)
      report("WriteImage", o->target + " (" + format_name(o->format) + "): " + reason,
             FileWriteError, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void kivo_format_close(int stream, int* pstatus) {
  *pstatus = Success;
  FormatOutput* o = find(stream);
  if (!o) {
    *pstatus = Failed;
    return;
  }
  // Copied before forget erases the entry that o points to.
  const FormatOutput out = *o;
  forget(stream);
  int errval = 0, st = 0;
  // The header stream and its file go whatever the writer reports; only the writer's result
  // decides the status.
  ixa_close_data_file(out.stream, &errval, &st);
  remove_shadow(out);
  std::string reason;
  bool ok = true;
  if (out.nexus) ok = out.writers->nexus_close(out.nexus, &reason);
  if (out.tiff) ok = out.writers->tiffout_close(out.tiff, &reason);
  if (!ok)
    report("CloseImageFile", out.target + " (" + format_name(out.format) + "): " + reason,
           FileWriteError, pstatus);
}

// Works like close, except that the library abandons the header file and each writer drops its
// file. An unknown stream is ignored.
void kivo_format_abandon(int stream) {
  FormatOutput* o = find(stream);
  if (!o) return;
  const FormatOutput out = *o;
  forget(stream);
  int errval = 0, st = 0;
  ixa_abandon_data_file(out.stream, &errval, &st);
  remove_shadow(out);
  if (out.nexus) out.writers->nexus_abandon(out.nexus);
  if (out.tiff) out.writers->tiffout_abandon(out.tiff);
}

NexusRunInfo& kivo_output_run_info() {
  // One record for the process: what callers put in before a file's first image reaches that
  // file's writer.
  static NexusRunInfo info;
  return info;
}

std::vector<KivoExtraImage>& kivo_output_extra_images() {
  static std::vector<KivoExtraImage> images;
  return images;
}

namespace {
// The sink of the current run; null for a program's run into files.
const KivoMemorySink*& sink_slot() {
  static const KivoMemorySink* sink = nullptr;
  return sink;
}
}  // namespace

void kivo_set_memory_sink(const KivoMemorySink* sink) { sink_slot() = sink; }

const KivoMemorySink* kivo_memory_sink() { return sink_slot(); }
