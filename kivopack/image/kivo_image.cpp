// Image memory of header blocks and the helpers that the image sources share.
#include "kivo_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ixaio.h"
#include "kivo_file.h"
#include "kivo_image_internal.h"
#include "numio.h"

namespace kivo_image_internal {

void enter(const CommandBlock* pcb, const char* routine, int blkno, const char* extra) {
  if (pcb && pcb->TestBit) std::printf(" %s (blkno = %d)\n", routine, blkno);
  SetKivoError(ModuleName, routine, extra);
}

void library_error(int error_value) { SetKivoErrorExternal(error_value, ReportKivoImageError); }

void set_message(const char* message) {
  std::snprintf(KivoImageMessage(), KivoImageMessageLen, "%s", message ? message : "");
  SetKivoErrorMessage(KivoImageMessage());
}

long pixel_count(long dim_1, long dim_2) {
  if (dim_1 < 0 || dim_2 < 0) return -1;
  if (dim_1 == 0 || dim_2 == 0) return 0;
  // The byte count of the floats must fit into a size_t and the pixel count into a long.
  const unsigned long long limit =
      std::min<unsigned long long>(static_cast<unsigned long long>(LONG_MAX),
                                   std::numeric_limits<std::size_t>::max() / sizeof(float));
  if (static_cast<unsigned long long>(dim_1) > limit / static_cast<unsigned long long>(dim_2)) {
    return -1;
  }
  return dim_1 * dim_2;
}

float* alloc_pixels(std::size_t bytes) {
  // Large images are first touched page by page, and on a virtual machine each page fault
  // costs more than filling the page: ask for huge pages where the system grants them on
  // request. Memory from aligned_alloc is released with free, like the rest.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes < 2 * kHuge) return static_cast<float*>(std::malloc(bytes));
  const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
#ifdef MADV_HUGEPAGE
  if (p) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
  return static_cast<float*>(p);
}

}  // namespace kivo_image_internal

using kivo_image_internal::pixel_count;

void alloc_image_memory(CommandBlock* /*pcb*/, const long* Dim, ImageHeaderBlock* pihb,
                        float initdval, int initdflag, int var, float initvval, int initvflag,
                        int* pstatus) {
  *pstatus = Success;
  if (!pihb || !Dim) {
    *pstatus = Failed;
    return;
  }
  // Dim may be the block's own Dim: take the sizes before anything changes.
  const long dim_1 = Dim[1], dim_2 = Dim[2];
  if (dim_1 < 0 || dim_2 < 0) {
    *pstatus = OutOfRange;
    return;
  }
  const long n = pixel_count(dim_1, dim_2);
  if (n < 0) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  // Memory the block held before would otherwise be lost.
  std::free(pihb->Data);
  std::free(pihb->VarDat);
  pihb->Data = nullptr;
  pihb->VarDat = nullptr;
  pihb->LoopCount = 0;
  pihb->ActualLoopCount = 0;
  pihb->Dim[0] = 2;
  pihb->Dim[1] = dim_1;
  pihb->Dim[2] = dim_2;
  const std::size_t count = static_cast<std::size_t>(n);
  pihb->ImgByteLen = count * sizeof(float);
  if (count == 0) return;

  float* data = kivo_image_internal::alloc_pixels(pihb->ImgByteLen);
  float* vardat = nullptr;
  if (data && var) vardat = kivo_image_internal::alloc_pixels(pihb->ImgByteLen);
  if (!data || (var && !vardat)) {
    std::free(data);
    std::free(vardat);
    pihb->ImgByteLen = 0;
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  if (initdflag) {
    for (std::size_t k = 0; k < count; ++k) data[k] = initdval;
  }
  if (vardat && initvflag) {
    for (std::size_t k = 0; k < count; ++k) vardat[k] = initvval;
  }
  pihb->Data = data;
  pihb->VarDat = vardat;
}

void free_image_memory(ImageHeaderBlock* pihb) {
  if (!pihb) return;
  if (pihb->Header.I) {
    // A copy inherited from another block (an output made from an input's template) is
    // still that block's: releasing it here would break the next output made from it.
    char own[32];
    std::snprintf(own, sizeof own, "i%u", static_cast<unsigned>(pihb->blkno));
    if (std::strcmp(own, pihb->Header.V) == 0) ixa_free_header(pihb->Header.V);
    pihb->Header.I = 0;
  }
  std::free(pihb->Data);
  std::free(pihb->VarDat);
  pihb->Data = nullptr;
  pihb->VarDat = nullptr;
  pihb->Dim[0] = pihb->Dim[1] = pihb->Dim[2] = 0;
  pihb->ImgByteLen = 0;
  pihb->I = 0;
  pihb->LoopCount = 0;
  pihb->ActualLoopCount = 0;
  int errval = 0;
  if (pihb->Val.V) num_rmprog(pihb->Val.V, &errval);
  if (pihb->ErrVal.V) num_rmprog(pihb->ErrVal.V, &errval);
  pihb->Val.V = nullptr;
  pihb->ErrVal.V = nullptr;
}

void FreeImage(CommandBlock* /*pcb*/, int blkno, ImageHeaderBlock ihb[]) {
  if (!ihb || blkno < 0) return;
  free_image_memory(&ihb[blkno]);
}
