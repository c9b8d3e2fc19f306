// Helpers of the image-loop tests: Ixa files written and read back through the data-file
// library, independently of the image module under test.
#ifndef ORBIS_TESTS_KIVO_LOOP_TEST_SUPPORT_H
#define ORBIS_TESTS_KIVO_LOOP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ixaio.h"

namespace loop_support {

// One image to write: its number, its size, its values (first coordinate fastest) and
// further header keys.
struct Image {
  long number;
  long dim_1;
  long dim_2;
  std::vector<float> data;
  std::vector<std::pair<std::string, std::string>> keys;
};

// Values v(i, j) = 100 * number + 10 * j + i for a dim_1 x dim_2 image.
inline std::vector<float> ramp(long number, long dim_1, long dim_2) {
  std::vector<float> v(static_cast<std::size_t>(dim_1 * dim_2));
  for (long j = 0; j < dim_2; ++j)
    for (long i = 0; i < dim_1; ++i)
      v[j * dim_1 + i] = static_cast<float>(100 * number + 10 * j + i);
  return v;
}

// Writes the images into a new file; fails the test when the library refuses.
inline void write_images(const std::string& name, const std::vector<Image>& images) {
  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(stream, 0) << name << " error " << err;
  for (const Image& im : images) {
    for (const auto& [key, value] : im.keys)
      ASSERT_EQ(1, ixa_write_header_string(stream, im.number, 1, key.c_str(), value.c_str(), &err,
                                           &status));
    const long dim[3] = {2, im.dim_1, im.dim_2};
    ASSERT_EQ(1, ixa_write_data(stream, im.number, 1, dim, im.data.data(), MFloat, &err, &status))
        << "image " << im.number << " error " << err;
  }
  ASSERT_EQ(1, ixa_close_data_file(stream, &err, &status));
}

// One image read back: found when the file holds it.
struct ReadBack {
  bool found = false;
  long dim_1 = 0;
  long dim_2 = 0;
  std::vector<float> data;
};

// Reads image `number` of chain `chain`, and the key values asked for (empty when missing).
class File {
 public:
  explicit File(const std::string& name) {
    int err = 0, status = 0;
    stream_ = ixa_open_data_file(name.c_str(), "read", &err, &status);
  }
  ~File() {
    int err = 0, status = 0;
    if (stream_ >= 0) ixa_close_data_file(stream_, &err, &status);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return stream_ >= 0; }

  ReadBack image(long number, int chain = 1) const {
    ReadBack r;
    if (stream_ < 0) return r;
    int err = 0, status = 0;
    if (!ixa_test_header(stream_, number, chain, &err, &status)) return r;
    long* dim = nullptr;
    std::size_t size = 0;
    void* data = nullptr;
    if (!ixa_read_data(stream_, number, chain, &dim, &size, &data, MFloat, &err, &status) ||
        status != 0 || !dim || dim[0] < 2)
      return r;
    r.found = true;
    r.dim_1 = dim[1];
    r.dim_2 = dim[2];
    const float* values = static_cast<const float*>(data);
    r.data.assign(values, values + r.dim_1 * r.dim_2);
    return r;
  }

  std::string key(long number, const char* keyword, int chain = 1) const {
    if (stream_ < 0) return "";
    char value[1024] = "";
    int err = 0, status = 0;
    if (!ixa_read_header_line(stream_, number, chain, keyword, value, &err, &status) || status)
      return "";
    return value;
  }

  float key_float(long number, const char* keyword) const {
    float value = -12345.f;
    int err = 0, status = 0;
    if (stream_ >= 0) ixa_read_header_float(stream_, number, 1, keyword, &value, &err, &status);
    return value;
  }

  // The image numbers of chain 1 in increasing order.
  std::vector<long> numbers() const {
    std::vector<long> found;
    long min_number = 0, max_number = -1;
    int err = 0, status = 0;
    if (stream_ < 0 ||
        !ixa_search_minmax_number(stream_, 1, &min_number, &max_number, &err, &status))
      return found;
    for (long n = min_number; n <= max_number; ++n)
      if (ixa_test_header(stream_, n, 1, &err, &status)) found.push_back(n);
    return found;
  }

 private:
  int stream_ = -1;
};

}  // namespace loop_support

#endif
