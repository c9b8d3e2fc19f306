// A run with one or more image blocks and their header blocks, for the header-block tests.
#ifndef ORBIS_TESTS_KIVO_HEADER_TEST_UTIL_H
#define ORBIS_TESTS_KIVO_HEADER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_header.h"
#include "kivo_option.h"
#include "numio.h"

namespace kivo_header_test {

// Option values as the scanner stores them: the text and the sign of the option.
inline void set_opt(IO_flexp& o, const char* text) {
  std::snprintf(o.V, sizeof o.V, "%s", text);
  o.I = 1;
}
inline void set_opt(IO_lvexp& o, const char* text) {
  std::snprintf(o.V, sizeof o.V, "%s", text);
  o.I = 1;
}
inline void set_opt(IO_line& o, const char* text) {
  std::snprintf(o.V, sizeof o.V, "%s", text);
  o.I = 1;
}

// A value as the file reader stores it in a header block.
inline void set_read(IO_float& f, float v) { f = {v, 1}; }

// What the error report prints for status (the error block is emptied).
inline std::string report(int status) {
  testing::internal::CaptureStderr();
  ReportKivoStatus(status, 0);
  return testing::internal::GetCapturedStderr();
}

class ImageRun {
 public:
  explicit ImageRun(int blocks = 1) : ib(blocks), ihb(blocks), num(blocks, 1) {
    InitOptions("", "", nullptr, 1, &cb, ib.data(), blocks);
    for (int k = 0; k < blocks; ++k) init_header_block(ihb.data(), k);
  }
  ~ImageRun() {
    for (ImageHeaderBlock& h : ihb) {
      int e = 0;
      if (h.Val.V) num_rmprog(h.Val.V, &e);
      if (h.ErrVal.V) num_rmprog(h.ErrVal.V, &e);
    }
    FreeOptions(&cb);
  }
  ImageRun(const ImageRun&) = delete;
  ImageRun& operator=(const ImageRun&) = delete;

  int balance(int blkno = 0) {
    int status = -99;
    balance_header_block(&cb, blkno, num.data(), ib.data(), ihb.data(), &status);
    return status;
  }

  CommandBlock cb{};
  std::vector<ImageBlock> ib;
  std::vector<ImageHeaderBlock> ihb;
  std::vector<long> num;
};

}  // namespace kivo_header_test

#endif
