// Inputs found by fuzzing the readers, kept as regressions: each failed before its fix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// Opens a data set and reads block `number` of memory 1 as floats into library memory.
// The data-file error value of the read, or -1 when the set does not open.
int read_frame_error(const std::string& name, long number) {
  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (stream < 0) return -1;
  long* dim = nullptr;
  void* data = nullptr;
  std::size_t size = 0;
  err = 0;
  ixa_read_data(stream, number, 1, &dim, &size, &data, MFloat, &err, &status);
  int close_err = 0, close_status = 0;
  ixa_close_data_file(stream, &close_err, &close_status);
  return err;
}

// A BSL header whose file-name line is empty names the header's own folder as binary file.
// A directory reports an end far beyond any data, so the frame's claimed size (here 2 TB)
// passed the size check and was allocated before the read failed.
TEST(IxaioFuzzFound, DirectoryAsBinaryFileIsRefusedBeforeAllocating) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string header = dir.file("H00.000");
  test_support::write_file(header, "t\ns\n1048576 524288 1 0 0 0 0 0 0 0\n\n");
  EXPECT_EQ(CouldNotGetBinaryArray, read_frame_error(header, 1));
}

// A header may name any file as binary part; a FIFO blocked the open until some writer came.
TEST(IxaioFuzzFound, FifoAsBinaryFileIsRefusedWithoutBlocking) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string fifo = dir.file("PIPE.DAT");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string header = dir.file("H00.000");
  test_support::write_file(header, "t\ns\n4 4 1 0 0 0 0 0 0 0\nPIPE.DAT\n");
  auto read = std::async(std::launch::async, [&] { return read_frame_error(header, 1); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Unblock the reader so that the test ends with a failure instead of hanging.
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "the read blocked on the FIFO";
  }
  EXPECT_EQ(CouldNotGetBinaryArray, read.get());
}

// A block id whose value runs on over its header's end marker ("1.Image.}" and a line end,
// no ";") took its value from the bytes behind the header. A new image written there became
// part of that value: it was reported written and could not be read back. The damaged block
// now ends the scan, so the new image takes its place behind the last sound block.
TEST(IxaioFuzzFound, ImageWrittenBehindAValueRunningOverItsEndMarkerReadsBack) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.file("f.ixa");
  test_support::write_file(name,
                           "{\nIXA_DataFormatVersion = 2.42 ;\nIXA_BlockBoundary = 1 ;\n}\n"
                           "{\nIXA_DataBlockID = 1.Image.}\nxyz{\nIXA_DaD = 2.Image ;\n}\n");
  int err = 0, status = 0;
  const int out = ixa_open_data_file(name.c_str(), "any", &err, &status);
  ASSERT_GE(out, 0) << err;
  const long dim[] = {2, 3, 2};
  const float image[] = {1.f, 2.f, 3.f, 4.f, 5.f, 6.f};
  EXPECT_EQ(1, ixa_write_data(out, 1, 1, dim, image, MFloat, &err, &status)) << err;
  ixa_close_data_file(out, &err, &status);
  ASSERT_EQ(0, status);

  const int in = ixa_open_data_file(name.c_str(), "read", &err, &status);
  ASSERT_GE(in, 0) << err;
  long* read_dim = nullptr;
  void* data = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(1, ixa_read_data(in, 1, 1, &read_dim, &size, &data, MFloat, &err, &status)) << err;
  ASSERT_EQ(sizeof image, size);
  EXPECT_EQ(3, read_dim[1]);
  EXPECT_EQ(2, read_dim[2]);
  EXPECT_EQ(0, std::memcmp(image, data, sizeof image));
  ixa_close_data_file(in, &err, &status);
}

}  // namespace
