// Checks before the output file is opened.
#include "orbiscat_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fieldmap.h"
#include "filename.h"
#include "formats.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_parameter.h"
#include "kivo_replacekey.h"
#include "orbiscat_azimuthal.h"
#include "orbiscat_image.h"
#include "orbiscat_models.h"

namespace {

constexpr const char* kModule = "orbiscat";

// A value that refers to a header key can only be checked with the image.
bool deferred(const char* text) { return std::strchr(text, '[') != nullptr; }

double gib(unsigned long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024 * 1024); }

void check_memory(const ImageBlock& out, int* pstatus) {
  long dim[3] = {0, 512, 512};
  for (int j = 1; j <= 2; ++j) {
    if (!out.Dim[j].I) continue;
    if (deferred(out.Dim[j].V)) return;
    char name[32], reason[2048];
    std::snprintf(name, sizeof name, "output dimension %d", j);
    const int status = parameter_integer_check(name, out.Dim[j].V, &dim[j], reason, sizeof reason);
    if (status == UnknownUnit) {
      fprintf(stderr, "ERROR: %s\n", reason);
      SetKivoError(kModule, "orbiscat_check_output", out.Dim[j].V);
      *pstatus = status;
      return;
    }
    if (status != Success || dim[j] < 1) return;  // refused with the image, by its own rule
  }
  const unsigned long long pixels =
      static_cast<unsigned long long>(dim[1]) * static_cast<unsigned long long>(dim[2]);
  const unsigned long long limit = orbiscat_memory_limit();
  if (limit == 0 || pixels <= limit / sizeof(float)) return;
  const unsigned long long bytes = pixels > ~0ULL / sizeof(float) ? ~0ULL : pixels * sizeof(float);
  fprintf(stderr,
          "ERROR: The output image of %ld x %ld pixels needs %.4g GiB (%llu bytes); this machine "
          "has %.3g GiB of memory\n",
          dim[1], dim[2], gib(bytes), bytes, gib(limit));
  SetKivoError(kModule, "orbiscat_check_output", "output dimensions");
  *pstatus = NotEnoughMemoryAvailable;
}

// The table file must be a regular file that can be read: a FIFO or a device would hang
// the table reader or feed it without end.
void check_table(const char* rest, int* pstatus) {
  char name[IO_len];
  orbiscat_next_field(rest, name);
  EditLine(Trim, name);
  if (name[0] == '\0') CopyLine("xy.txt", name, IO_len, 0);
  if (deferred(name)) return;
  const char* why = nullptr;
  struct stat st {};
  if (stat(name, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is no regular file";
  } else if (access(name, R_OK) != 0) {
    why = std::strerror(errno);
  }
  if (!why) return;
  // The table reader's own line first, as the model would print it.
  fprintf(stderr, "from_table : table_table_ReadXYDouble : %s\n", why);
  fprintf(stderr, "ERROR: The table file %s cannot be read: %s\n", name, why);
  SetKivoError(kModule, "from_table", name);
  *pstatus = Failed;
}

// A float option as the image will read it; false when it refers to a header key.
bool option_value(CommandBlock* pcb, const char* name, float* value, int* pstatus) {
  const IO_flexp* raw = static_cast<const IO_flexp*>(option_parameter_search(name, pcb, pstatus));
  if (*pstatus != Success || deferred(raw->V)) return false;
  *value = option_float(name, pcb, pcb->ib, nullptr, 1, pstatus).V;
  return *pstatus == Success;
}

float field_value(const char* field, int* pstatus) {
  const float v = floatexpr(field, pstatus);
  if (*pstatus != Success) SetKivoErrorMessage(field);
  return v;
}

// The sphere models on a profile of a few entries: their own checks of the parameters.
void check_spheres(CommandBlock* pcb, int type, const char* first, const char* rest, int* pstatus) {
  float dre = 0, vfr = 0, d = 1;
  if (!option_value(pcb, "dre", &dre, pstatus) || !option_value(pcb, "vfr", &vfr, pstatus) ||
      !option_value(pcb, "d", &d, pstatus))
    return;
  char field[IO_len];
  float R = 0, Z = 0;
  if (type == MonoDisperse) {
    if (deferred(first)) return;
    R = field_value(first, pstatus);
  } else {
    rest = orbiscat_next_field(rest, field);
    if (deferred(field)) return;
    R = field_value(field, pstatus);
    if (*pstatus != Success) return;
    orbiscat_next_field(rest, field);
    if (deferred(field)) return;
    Z = field_value(field, pstatus);
  }
  if (*pstatus != Success) return;
  // A detector of 100 um pixels 1 m from the sample at 0.1 nm: s from 0 to 0.007 1/nm.
  constexpr long kEntries = 8;
  float profile[kEntries];
  const RadialProfile p{profile, kEntries, -1.0f, 0.1f};
  const ProfileGeometry g{0.0f, 0.5f, 1e-4f, 1.0f, 1e-10f};
  const ModelRun run{d, 1.0f, 1, 0};
  if (type == MonoDisperse) {
    diluted_spheres(p, g, run, {R, dre, vfr}, pstatus);
  } else {
    diluted_schulz(p, g, run, {R, dre, vfr}, Z, pstatus);
  }
}

// The user function, compiled and evaluated as the image will, on a profile from s = 0 to
// about 10 1/nm: an expression that does not compile, or that gives a value nowhere there,
// would stop the run inside the image loop.
void check_function(const char* rest, int* pstatus) {
  char expression[IO_len];
  CopyLine(rest, expression, IO_len, 0);
  EditLine(Trim, expression);
  if (expression[0] == '\0') CopyLine("-1", expression, IO_len, 0);
  if (deferred(expression)) return;
  // 16 pixels of 0.1 m, 1 m from the sample at 0.1 nm: scattering angles up to about 57 deg.
  constexpr long kEntries = 16;
  float profile[kEntries];
  const RadialProfile p{profile, kEntries, -1.0f, 0.1f};
  const ProfileGeometry g{0.0f, 0.5f, 0.1f, 1.0f, 1e-10f};
  from_function(p, g, ModelRun{1.0f, 1.0f, 1, 0}, expression, pstatus);
  if (*pstatus != Success) {
    fprintf(stderr,
            "ERROR: -rad: the user function \"%s\" cannot be evaluated; give an expression of _s "
            "(1/nm) or _q (2*pi*_s), e.g. Function,exp(-_s*10)\n",
            expression);
  }
}

void check_model(CommandBlock* pcb, int* pstatus) {
  const IO_line rad = option_line("rad", pcb, pcb->ib, nullptr, 1, pstatus);
  if (*pstatus != Success || deferred(rad.V)) return;
  char first[IO_len];
  const char* rest = orbiscat_next_field(rad.V, first);
  const int type = string2distributiontype(first);
  switch (type) {
    case MonoDisperse:
    case Schulz:
      check_spheres(pcb, type, first, rest, pstatus);
      return;
    case File:
      check_table(rest, pstatus);
      return;
    case Function:
      check_function(rest, pstatus);
      return;
    default:
      orbiscat_unknown_model(rad.V, first, "orbiscat_check_output", pstatus);
  }
}

// A NeXus or TIFF file needs the writers' module, loaded here: a program installed without
// it refuses the run before any file is made.
void check_writers(const char* what, const char* name, int* pstatus) {
  std::string why;
  if (formats_load(&why)) return;
  fprintf(stderr, "ERROR: %s %s cannot be written: %s\n", what, name, why.c_str());
  SetKivoError(kModule, "orbiscat_check_output", name);
  *pstatus = FileOpeningError;
}

// The full path of the output file of the first file step, or empty when it is not known
// before the image (a name that refers to header keys).
std::string output_path(const ImageBlock& out) {
  if (deferred(out.Name.V)) return {};
  std::vector<char> field(FILENAME_BUFLEN), numbered(FILENAME_BUFLEN), full(FILENAME_BUFLEN);
  if (!filename_parameter(field.data(), field.size(), out.Name.V, 0) ||
      !filename_pattern(numbered.data(), numbered.size(), field.data(),
                        out.FFirst.I ? out.FFirst.V : 1) ||
      !filename_full(full.data(), full.size(), numbered.data()))
    return {};
  return full.data();
}

void check_output_format(const ImageBlock& out, int* pstatus) {
  const std::string output = output_path(out);
  if (!output.empty() && fieldmap_format(output.c_str()) != FileFormat::kIxa)
    check_writers("The output file", output.c_str(), pstatus);
}

void check_azimuthal(CommandBlock* pcb, const ImageBlock& out, int* pstatus) {
  const IO_line azim = option_line("azim", pcb, pcb->ib, nullptr, 1, pstatus);
  if (*pstatus != Success || !azim.I || azim.V[0] == '\0' || deferred(azim.V)) return;
  const std::string output = output_path(out);
  azimuthal_check_destination(azim.V, output.empty() ? nullptr : output.c_str(), pstatus);
  if (*pstatus == Success && fieldmap_format(azim.V) == FileFormat::kNexus)
    check_writers("The azimuthal average", azim.V, pstatus);
}

// The size of output image `image` as it will be written: its dimensions over its binning
// factors; false when a value cannot be evaluated before the image (left to the image loop).
bool written_size(CommandBlock* pcb, ImageBlock ib[], long image, long size[2]) {
  const ImageBlock& out = ib[0];
  std::vector<long> num(static_cast<std::size_t>(pcb->ImgBlkLen), image);
  for (int j = 1; j <= 2; ++j) {
    if (!out.Dim[j].I) return false;
    int status = Success;
    const long dim = longkeyvalue(out.Dim[j].V, pcb, ib, num.data(), 0, &status);
    long bin = 1;
    if (status == Success && out.Bin[j].I)
      bin = longkeyvalue(out.Bin[j].V, pcb, ib, num.data(), 0, &status);
    if (status != Success) return false;
    size[j - 1] = dim / std::max(bin, 1L);
  }
  return true;
}

// A NeXus or TIFF file holds images of one size: a run that would write images of different
// sizes into one (sizes or binning that depend on the image number) is refused before the
// file is opened, not when the first odd image arrives.
void check_one_size(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  const ImageBlock& out = ib[0];
  const bool varies =
      (out.Dim[1].I && deferred(out.Dim[1].V)) || (out.Dim[2].I && deferred(out.Dim[2].V)) ||
      (out.Bin[1].I && deferred(out.Bin[1].V)) || (out.Bin[2].I && deferred(out.Bin[2].V));
  if (!varies || pcb->ImgBlkLen != 1) return;
  const std::string path = output_path(out);
  if (path.empty() || fieldmap_format(path.c_str()) == FileFormat::kIxa) return;
  const long first = out.First.I ? out.First.V : 1;
  const long last = out.Last.I ? out.Last.V : first;
  const long inc = out.Inc.I ? out.Inc.V : 1;
  if (inc == 0 || (last - first) / inc < 1) return;  // one image in each file
  long size0[2] = {0, 0};
  if (!written_size(pcb, ib, first, size0)) return;
  for (long image = first + inc; inc > 0 ? image <= last : image >= last; image += inc) {
    long size[2] = {0, 0};
    if (!written_size(pcb, ib, image, size)) return;
    if (size[0] == size0[0] && size[1] == size0[1]) continue;
    fprintf(stderr,
            "ERROR: %s: image %ld would have %ld x %ld pixels, image %ld %ld x %ld; a %s file "
            "holds images of one size: write one file per image (a number pattern in the name) "
            "or an Ixa file\n",
            path.c_str(), image, size[0], size[1], first, size0[0], size0[1],
            fieldmap_format(path.c_str()) == FileFormat::kNexus ? "NeXus" : "TIFF");
    SetKivoError(kModule, "orbiscat_check_output", path.c_str());
    *pstatus = SizeMismatch;
    return;
  }
}

}  // namespace

unsigned long long orbiscat_memory_limit() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page);
}

void orbiscat_check_output(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  *pstatus = Success;
  try {
    check_memory(ib[0], pstatus);
    if (*pstatus == Success) check_model(pcb, pstatus);
    if (*pstatus == Success) check_output_format(ib[0], pstatus);
    if (*pstatus == Success) check_azimuthal(pcb, ib[0], pstatus);
    if (*pstatus == Success) check_one_size(pcb, ib, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}
