// Appending into a damaged file: mode "append" writes at the end without taking the file's
// blocks in, so a new block behind a cut block would complete it with its own bytes, and one
// behind a damaged block would never be reached by a reader. Such a file is refused, as the
// scanning modes refuse a cut file, and stays byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::ScopedTempDir;

constexpr long kDim[] = {2, 3, 2};

// Writes image n (six floats n, n+1, ...) into the file in the given mode.
bool write_image(const std::string& name, const char* mode, long n) {
  float data[6];
  for (int i = 0; i < 6; ++i) data[i] = static_cast<float>(n + i);
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), mode, &err, &status);
  if (s < 0) return false;
  const bool wrote = ixa_write_data(s, n, 1, kDim, data, MFloat, &err, &status) == 1;
  ixa_close_data_file(s, &err, &status);
  return wrote && status == 0;
}

// True when image n of the file reads back as write_image wrote it.
bool image_reads_back(const std::string& name, long n) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (s < 0) return false;
  long* dim = nullptr;
  void* data = nullptr;
  std::size_t size = 0;
  bool same = ixa_read_data(s, n, 1, &dim, &size, &data, MFloat, &err, &status) == 1 &&
              size == 6 * sizeof(float);
  for (int i = 0; same && i < 6; ++i)
    same = static_cast<const float*>(data)[i] == static_cast<float>(n + i);
  ixa_close_data_file(s, &err, &status);
  return same;
}

std::string ending(const std::string& name, const std::string& what, std::size_t declared,
                   std::size_t in_file, const std::string& last, std::size_t keep) {
  return "ERROR: " + name + " ends inside " + what + " (" + std::to_string(declared) +
         " bytes declared, " + std::to_string(in_file) +
         " in the file): a run stopped while writing it. New images behind it would make it "
         "read as complete, so the file is not written. Its last complete image is " +
         last + ". Cut it back to its complete images (" + std::to_string(keep) +
         " bytes, kept byte for byte) with: orbiscat --repair " + name + "\n";
}

TEST(IxaDamage, AppendRefusesAFileEndingInsideOrBehindADamagedBlock) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.file("a.ixa");
  ASSERT_TRUE(write_image(name, "new", 1));
  const std::size_t one_image = read_file(name).size();
  ASSERT_TRUE(write_image(name, "any", 2));
  const std::string sound = read_file(name);
  const std::size_t two_images = sound.size();

  struct Case {
    const char* what;
    std::string content;
    std::string message;  // empty: the image is appended
  };
  const Case kCases[] = {
      {"cut inside image 2", sound.substr(0, two_images - 100),
       ending(name, "image 2", two_images, two_images - 100, "image 1", one_image)},
      {"a damaged block behind image 2", sound + "xyz{\n",
       ending(name, "a damaged block", two_images + 5, two_images + 5, "image 2", two_images)},
      {"a line end behind image 2", sound + "\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test_support::write_file(name, c.content);
    testing::internal::CaptureStderr();
    int err = 0, status = 0;
    const int s = ixa_open_data_file(name.c_str(), "append", &err, &status);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (c.message.empty()) {
      ASSERT_GE(s, 0) << printed;
      const float data[6] = {3, 4, 5, 6, 7, 8};
      EXPECT_EQ(1, ixa_write_data(s, 3, 1, kDim, data, MFloat, &err, &status));
      ixa_close_data_file(s, &err, &status);
      EXPECT_EQ(0, status);
      EXPECT_TRUE(image_reads_back(name, 2));
      EXPECT_TRUE(image_reads_back(name, 3));
      continue;
    }
    EXPECT_LT(s, 0);
    EXPECT_EQ(EndOfFileDetected, err);
    // The scan's own warning about the damaged block comes first; the refusal ends the text.
    const std::size_t n = c.message.size();
    EXPECT_EQ(c.message, printed.size() >= n ? printed.substr(printed.size() - n) : printed);
    if (s >= 0) ixa_close_data_file(s, &err, &status);
    EXPECT_EQ(c.content, read_file(name));
  }
}

// The scanning modes take a damaged block behind the complete ones (bytes the scan cannot read
// as a block) as the end of the file: the blocks before stay byte for byte, and a new image
// takes the damaged block's place, where every reader finds it. A cut block is refused instead
// (its missing bytes would be taken from the new image).
TEST(IxaDamage, ScanningModesWriteOverADamagedTailAndKeepTheBlocksBefore) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.file("d.ixa");
  for (const char* mode : {"any", "old"}) {
    for (const std::string& tail :
         {std::string("xyz{\n"), std::string("{\r\nIXA_DataBlockID = 3.Image.Psd ;\r\nDim_1")}) {
      SCOPED_TRACE(std::string(mode) + " behind " + tail);
      std::remove(name.c_str());
      ASSERT_TRUE(write_image(name, "new", 1));
      ASSERT_TRUE(write_image(name, "any", 2));
      const std::string sound = read_file(name);
      test_support::write_file(name, sound + tail);
      testing::internal::CaptureStderr();
      const bool wrote = write_image(name, mode, 3);
      const std::string printed = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(wrote) << printed;
      EXPECT_EQ(std::string::npos, printed.find("ends inside")) << printed;
      const std::string after = read_file(name);
      EXPECT_EQ(sound, after.substr(0, sound.size()));
      EXPECT_GT(after.size(), sound.size() + tail.size());
      EXPECT_TRUE(image_reads_back(name, 1));
      EXPECT_TRUE(image_reads_back(name, 2));
      EXPECT_TRUE(image_reads_back(name, 3));
    }
  }
}

}  // namespace
